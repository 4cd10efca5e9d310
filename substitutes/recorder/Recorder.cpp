// Appends one line of JSON per call to C:\ikw-recorder.log: the program's Windows path, its
// command line exactly as received and its current directory, and for a command line with
// /FU "file" what that file held when the program started (the caller may remove it later).
// IKW_RECORDER_EXIT sets the exit code.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

constexpr const char16_t* kLogPath = u"C:\\ikw-recorder.log";

// "--help" alone asks for the usage: a person at a terminal, never the system, which starts the
// program with its own switches.
bool AsksForHelp(LPCWSTR arguments) {
    std::u16string_view line = ikw::WideView(arguments);
    while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) {
        line.remove_suffix(1);
    }
    return line == u"--help";
}

int Help() {
    std::fputs("usage: <program> [arguments...]\n"
               "Stands for a program the system starts: appends one JSON line to C:\\ikw-recorder.log with\n"
               "its Windows path, its command line as received, its current folder and, after /FU, the\n"
               "option file's text.\n"
               "  arguments   any: they are recorded, never read\n"
               "  --help      this text\n"
               "Exit code IKW_RECORDER_EXIT (default 0), 1 when the log cannot be written.\n",
               stdout);
    return 0;
}

// The quoted path after " /FU ", empty when there is none.
std::u16string FileArgument(std::u16string_view line) {
    constexpr std::u16string_view kSwitch = u"/FU \"";
    const auto at = line.find(kSwitch);
    if (at == std::u16string_view::npos) {
        return {};
    }
    const auto start = at + kSwitch.size();
    const auto end = line.find(u'"', start);
    return end == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(line.substr(start, end - start));
}

// The file as UTF-16 text: whether it starts with a byte-order mark and ends with a zero
// character, and the text between. A file that does not open gives no record.
void RecordFile(const std::u16string& path, nlohmann::json& record) {
    std::string host;
    DWORD error = 0;
    if (path.empty() || !ikw::MapPath(path, host, error)) {
        return;
    }
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    const bool bom = !text.empty() && text.front() == u'\xFEFF';
    if (bom) {
        text.erase(0, 1);
    }
    const bool zero = !text.empty() && text.back() == u'\0';
    if (zero) {
        text.pop_back();
    }
    record["file"] = {{"path", ikw::ToUtf8(path)},
                      {"text", ikw::ToUtf8(text)},
                      {"byteOrderMark", bom},
                      {"zeroEnded", zero},
                      {"oddBytes", bytes.size() % 2 != 0}};
}

int WINAPI RecorderMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int nCmdShow) {
    if (AsksForHelp(lpCmdLine)) {
        return Help();
    }
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    nlohmann::json record = {
        {"program", ikw::ToUtf8(ikw::WideView(program))},
        {"commandLine", ikw::ToUtf8(ikw::WideView(GetCommandLineW()))},
        {"arguments", ikw::ToUtf8(ikw::WideView(lpCmdLine))},
        {"currentDirectory", ikw::ToUtf8(ikw::CurrentDirectory())},
        {"show", nCmdShow},
    };
    RecordFile(FileArgument(ikw::WideView(GetCommandLineW())), record);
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
