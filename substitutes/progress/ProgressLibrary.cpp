// Script lines: "job <agent job id> <windows job id>" (in the order the agent prints them),
// "info <agent job id> <info id> <32-bit value>", "fail <entry name>" (that entry answers 0).
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ikw/calllog.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/types.h"

namespace {

struct Job {
    DWORD agentId;
    DWORD winId;
    bool ended = false;
};

struct Script {
    std::vector<Job> jobs;
    std::map<std::pair<DWORD, DWORD>, DWORD> info;
    std::set<std::string> failing;
};

std::mutex g_lock;
Script g_script;

void Read() {
    g_script = {};
    std::string host;
    DWORD error = 0;
    if (!ikw::MapPath(u"C:\\ikw-progress.txt", host, error)) {
        return;
    }
    std::ifstream in(host);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "job") {
            Job job{};
            words >> job.agentId >> job.winId;
            g_script.jobs.push_back(job);
        } else if (kind == "info") {
            DWORD job = 0, id = 0, value = 0;
            words >> job >> id >> value;
            g_script.info[{job, id}] = value;
        } else if (kind == "fail") {
            std::string name;
            words >> name;
            g_script.failing.insert(name);
        }
    }
}

bool Record(const char* name, const std::string& args) {
    ikw::AppendCallRecord(u"C:\\ikw-progress.log", std::string("{\"call\":\"") + name + "\"" + args + "}");
    return g_script.failing.count(name) == 0;
}

Job* Current() {
    for (auto& job : g_script.jobs) {
        if (!job.ended) {
            return &job;
        }
    }
    return nullptr;
}

Job* Find(DWORD agentId) {
    for (auto& job : g_script.jobs) {
        if (job.agentId == agentId && !job.ended) {
            return &job;
        }
    }
    return nullptr;
}

} // namespace

extern "C" IKW_API int PgOpen(LPCWSTR printer, LPCWSTR port, DWORD level, const void* data) {
    std::lock_guard hold(g_lock);
    Read();
    DWORD winJob = 0;
    if (data != nullptr) {
        std::memcpy(&winJob, data, 4);
    }
    const std::string args = ",\"printer\":\"" + ikw::ToUtf8(printer) + "\",\"port\":\"" + ikw::ToUtf8(port) +
                             "\",\"level\":" + std::to_string(level) + ",\"job\":" + std::to_string(winJob);
    if (!Record("Open", args)) {
        return 0;
    }
    for (const auto& job : g_script.jobs) {
        if (job.winId == winJob) {
            return 0x51;
        }
    }
    return 0;
}
extern "C" IKW_API int PgClose(HANDLE) {
    std::lock_guard hold(g_lock);
    return Record("Close", "") ? 1 : 0;
}
extern "C" IKW_API int PgTest(HANDLE) {
    std::lock_guard hold(g_lock);
    return Record("Test", "") && Current() != nullptr ? 1 : 0;
}
extern "C" IKW_API int PgGetCurrentJob(HANDLE) {
    std::lock_guard hold(g_lock);
    const Job* job = Current();
    return Record("GetCurrentJob", "") && job != nullptr ? static_cast<int>(job->agentId) : 0;
}
extern "C" IKW_API int PgTestJob(HANDLE, DWORD jobId) {
    std::lock_guard hold(g_lock);
    return Record("TestJob", ",\"job\":" + std::to_string(jobId)) && Find(jobId) != nullptr ? 1 : 0;
}
extern "C" IKW_API int PgSetJobInfo(HANDLE, DWORD jobId, DWORD infoId, const void* data) {
    std::lock_guard hold(g_lock);
    DWORD value = 0;
    if (data != nullptr) {
        std::memcpy(&value, data, 4);
    }
    return Record("SetJobInfo", ",\"job\":" + std::to_string(jobId) + ",\"info\":" + std::to_string(infoId) +
                                    ",\"value\":" + std::to_string(value))
               ? 1
               : 0;
}
extern "C" IKW_API int PgGetJobInfo(HANDLE, DWORD jobId, DWORD infoId, void* buffer, DWORD size,
                                    DWORD* returned) {
    std::lock_guard hold(g_lock);
    if (!Record("GetJobInfo", ",\"job\":" + std::to_string(jobId) + ",\"info\":" + std::to_string(infoId))) {
        return 0;
    }
    const Job* job = Find(jobId);
    if (job == nullptr || buffer == nullptr || size < 4) {
        return 0;
    }
    DWORD value = 0;
    if (infoId == 3) {
        value = job->winId;
    } else if (auto it = g_script.info.find({jobId, infoId}); it != g_script.info.end()) {
        value = it->second;
    } else {
        return 0;
    }
    std::memcpy(buffer, &value, 4);
    if (returned != nullptr) {
        *returned = 4;
    }
    return 1;
}
extern "C" IKW_API int PgStartProgress(HANDLE, DWORD jobId) {
    std::lock_guard hold(g_lock);
    Record("StartProgress", ",\"job\":" + std::to_string(jobId));
    return 1;
}
extern "C" IKW_API int PgEndProgress(HANDLE, DWORD jobId) {
    std::lock_guard hold(g_lock);
    Record("EndProgress", ",\"job\":" + std::to_string(jobId));
    if (Job* job = Find(jobId)) {
        job->ended = true;
    }
    return 1;
}

IKW_ORDINAL_TABLE({53, "PgOpen"}, {4, "PgClose"}, {5, "PgTest"}, {102, "PgGetCurrentJob"}, {103, "PgTestJob"},
                  {200, "PgSetJobInfo"}, {202, "PgGetJobInfo"}, {300, "PgStartProgress"},
                  {301, "PgEndProgress"});
