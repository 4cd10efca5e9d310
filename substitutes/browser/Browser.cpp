// The sample's browser: records each call as the recording program does, and on a machine whose
// windows show on an X display hands the address or page on to the desktop (DesktopOpener.h).
#include <cstdio>
#include <string>
#include <string_view>

#include "../recorder/CallRecord.h"
#include "DesktopOpener.h"
#include "ikw/display.h"
#include "ikw/text.h"

namespace {

// The argument as a trace line names it: its controls escaped, so that the line stays one line,
// and cut when it is long.
std::string Traced(std::u16string_view argument) {
    constexpr std::size_t kShown = 200;
    std::u16string shown;
    for (std::size_t i = 0; i < argument.size() && i < kShown; ++i) {
        const char16_t c = argument[i];
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            shown.append(escape, escape + std::char_traits<char>::length(escape));
        } else {
            shown.push_back(c);
        }
    }
    std::string traced = ikw::ToUtf8(shown);
    if (argument.size() > kShown) {
        traced += "... (" + std::to_string(argument.size()) + " characters)";
    }
    return traced;
}

void HandOn() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr) {
        return;
    }
    if (count == 2) {
        std::string why;
        const std::string target = DesktopTarget(std::u16string(ikw::WideView(args[1])), why);
        if (target.empty()) {
            std::fprintf(stderr, "browser: %s is not handed to the desktop: %s\n",
                         Traced(ikw::WideView(args[1])).c_str(), why.c_str());
        } else {
            OpenOnDesktop(target);
        }
    }
    LocalFree(args);
}

int Help() {
    std::fputs(
        "usage: browser.exe <address or page>\n"
        "Stands for the machine's web browser: appends one JSON line to C:\\ikw-recorder.log with its\n"
        "Windows path, its command line as received and its current folder; with windows shown on an\n"
        "X display it also hands an http or https address, or an .htm or .html page inside the\n"
        "machine root, to the desktop's xdg-open, and nothing else.\n"
        "  <address or page>   recorded, and handed on as above\n"
        "  --help              this text\n"
        "Exit code IKW_RECORDER_EXIT (default 0), 1 when the log cannot be written.\n",
        stdout);
    return 0;
}

int WINAPI BrowserMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrev*/, LPWSTR lpCmdLine, int nCmdShow) {
    if (ikw::AsksForHelp(lpCmdLine)) {
        return Help();
    }
    const int code = RecordCall(lpCmdLine, nCmdShow);
    if (ikw::ShowsWindowsOnDisplay()) {
        HandOn();
    }
    return code;
}

} // namespace

IKW_WINMAIN(BrowserMain)
