// The agent answers from the scenario C:\ikw-progress.json (the progress service's format, see
// substitutes/progress-service/README.md), read at the first call of the process; a missing
// or malformed scenario is an agent without jobs.
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "ikw/root.h"
#include "progressservice/AgentScenario.h"
#include "win/module.h"
#include "win/types.h"

namespace {

progresssvc::Agent& TheAgent() {
    static std::once_flag once;
    static std::unique_ptr<progresssvc::Agent> agent;
    std::call_once(once, [] {
        progresssvc::Scenario scenario;
        std::string host;
        DWORD error = 0;
        if (ikw::MapPath(u"C:\\ikw-progress.json", host, error)) {
            std::ifstream in(host, std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            std::string message;
            progresssvc::ParseScenario(text.str(), scenario, message);
        }
        const std::u16string log = scenario.log.empty() ? u"C:\\ikw-progress.log" : scenario.log;
        agent = std::make_unique<progresssvc::Agent>(std::move(scenario), log);
    });
    return *agent;
}

std::u16string Text(LPCWSTR s) {
    return s != nullptr ? std::u16string(s) : std::u16string();
}

} // namespace

extern "C" IKW_API int PgOpen(LPCWSTR printer, LPCWSTR port, DWORD level, const void* data) {
    // The data block is the 4-byte Windows job id the caller opens for.
    return TheAgent().Open(Text(printer), Text(port), level, static_cast<const BYTE*>(data),
                           data != nullptr ? 4 : 0);
}
extern "C" IKW_API int PgClose(HANDLE) {
    return TheAgent().Close();
}
extern "C" IKW_API int PgTest(HANDLE) {
    return TheAgent().Test();
}
extern "C" IKW_API int PgGetCurrentJob(HANDLE) {
    return TheAgent().GetCurrentJob();
}
extern "C" IKW_API int PgTestJob(HANDLE, DWORD jobId) {
    return TheAgent().TestJob(jobId);
}
extern "C" IKW_API int PgSetJobInfo(HANDLE, DWORD jobId, DWORD infoId, const void* data) {
    // The library form passes no size: the agent reads the 32-bit values it takes.
    return TheAgent().SetJobInfo(jobId, infoId, static_cast<const BYTE*>(data), data != nullptr ? 4 : 0);
}
extern "C" IKW_API int PgGetJobInfo(HANDLE, DWORD jobId, DWORD infoId, void* buffer, DWORD size,
                                    DWORD* returned) {
    return TheAgent().GetJobInfo(jobId, infoId, static_cast<BYTE*>(buffer), size, returned);
}
extern "C" IKW_API int PgStartProgress(HANDLE, DWORD jobId) {
    return TheAgent().StartProgress(jobId);
}
extern "C" IKW_API int PgEndProgress(HANDLE, DWORD jobId) {
    return TheAgent().EndProgress(jobId);
}

IKW_ORDINAL_TABLE({53, "PgOpen"}, {4, "PgClose"}, {5, "PgTest"}, {102, "PgGetCurrentJob"}, {103, "PgTestJob"},
                  {200, "PgSetJobInfo"}, {202, "PgGetJobInfo"}, {300, "PgStartProgress"},
                  {301, "PgEndProgress"});
