// Appends one line of JSON per call to C:\ikw-recorder.log: the program's Windows path, its
// command line exactly as received and its current directory. IKW_RECORDER_EXIT sets the exit
// code.
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

constexpr const char16_t* kLogPath = u"C:\\ikw-recorder.log";

int WINAPI RecorderMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int nCmdShow) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const nlohmann::json record = {
        {"program", ikw::ToUtf8(ikw::WideView(program))},
        {"commandLine", ikw::ToUtf8(ikw::WideView(GetCommandLineW()))},
        {"arguments", ikw::ToUtf8(ikw::WideView(lpCmdLine))},
        {"currentDirectory", ikw::ToUtf8(ikw::CurrentDirectory())},
        {"show", nCmdShow},
    };
    std::string host;
    DWORD error = 0;
    if (!ikw::MapPath(kLogPath, host, error)) {
        return 1;
    }
    ikw::AppendCallRecord(kLogPath, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return std::atoi(ikw::Setting("IKW_RECORDER_EXIT", "0").c_str());
}

} // namespace

IKW_WINMAIN(RecorderMain)
