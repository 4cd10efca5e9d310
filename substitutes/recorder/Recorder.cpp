// Appends one line of JSON per call to C:\ikw-recorder.log: the program's Windows path, its
// command line exactly as received and its current directory. IKW_RECORDER_EXIT sets the exit
// code.
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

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
    // One write per line in append mode, so that programs running at once do not mix lines.
    const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::ofstream out(host, std::ios::binary | std::ios::app);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.close();
    return std::atoi(ikw::Setting("IKW_RECORDER_EXIT", "0").c_str());
}

} // namespace

IKW_WINMAIN(RecorderMain)
