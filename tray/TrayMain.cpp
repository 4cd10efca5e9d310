// The tray icon program's entry. Before it reads its options (which may delete the option file),
// the program notes how it was started, for the programs that start it to be checked against:
// one JSON line per start in C:\ikw-tray.log of the root with its path, its command line, the
// arguments it was given and the option file named after "/FU" (found as named, else in the
// temporary folder) with its text.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/text.h"
#include "tray/CTrayIconApp.h"
#include "win/windows.h"

namespace {

constexpr const char16_t* kStartLog = u"C:\\ikw-tray.log";
// An option file is a few hundred bytes; anything far larger is not one.
constexpr DWORD kMaxOptionBytes = 64 * 1024;

bool ReadOptionFile(const std::u16string& path, std::u16string& text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxOptionBytes;
    std::vector<char> bytes(ok ? size : 0);
    DWORD got = 0;
    ok = ok && (size == 0 || (ReadFile(file, bytes.data(), size, &got, nullptr) && got == size));
    CloseHandle(file);
    if (ok) {
        text.assign(size / sizeof(char16_t), u'\0');
        std::copy_n(bytes.data(), text.size() * sizeof(char16_t), reinterpret_cast<char*>(text.data()));
    }
    return ok;
}

void RecordStart(LPWSTR lpCmdLine) {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::u16string optionFile;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(lpCmdLine, &count);
    std::vector<std::string> arguments;
    for (int i = 0; argv != nullptr && i < count; ++i) {
        arguments.push_back(ikw::ToUtf8(ikw::WideView(argv[i])));
        if (i + 1 < count && lstrcmpiW(argv[i], u"/FU") == 0) {
            optionFile = argv[i + 1];
        }
    }
    LocalFree(argv);
    std::u16string found;
    std::u16string text;
    if (!optionFile.empty()) {
        WCHAR temp[MAX_PATH] = {};
        const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
        if (ReadOptionFile(optionFile, text)) {
            found = optionFile;
        } else if (tempLength > 0 && tempLength < MAX_PATH && ReadOptionFile(temp + optionFile, text)) {
            found = temp + optionFile;
        }
    }
    const nlohmann::json record = {
        {"program", ikw::ToUtf8(ikw::WideView(program))},
        {"commandLine", ikw::ToUtf8(ikw::WideView(GetCommandLineW()))},
        {"arguments", arguments},
        {"optionFile", ikw::ToUtf8(found)},
        {"options", ikw::ToUtf8(text)},
    };
    ikw::AppendCallRecord(kStartLog, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

int WINAPI TrayMain(HINSTANCE hInstance, HINSTANCE hPrev, LPWSTR lpCmdLine, int nCmdShow) {
    RecordStart(lpCmdLine);
    return TrayWinMain(hInstance, hPrev, lpCmdLine, nCmdShow);
}

} // namespace

IKW_WINMAIN(TrayMain)
