// tray-click: a click on a notification icon of the machine root, as the desktop's shell makes
// it: the icon's callback message posted to its window with the mouse messages of the click.
// Run it with IKW_ROOT set to a machine root.
//
//   tray-click [--wait <seconds>] <tooltip> right|left|double
//   tray-click --help
//
// It waits up to the given real seconds (default 30) for an icon with that tooltip to show.
// Exit code 0 when the click was posted, 1 when no such icon showed in time or its window took
// no message, 2 for bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ikw/root.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/shellnotify.h"
#include "win/window.h"

namespace {

constexpr char kUsage[] = "usage: tray-click [--wait <seconds>] <tooltip> right|left|double\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("Clicks the notification icon of the machine root IKW_ROOT that shows <tooltip>.\n"
               "  --wait <seconds>   how long to wait for the icon to show (default 30, at most 3600)\n"
               "  right|left|double  the click: right or left button, or a left double click\n"
               "  --help             this text\n"
               "Exit code 0 when the click was posted, 1 when no such icon showed in time or its window\n"
               "took no message, 2 for bad arguments.\n",
               stdout);
    std::printf("The machine root: %s\n", ikw::RootDirForPeople().c_str());
    return 0;
}

// The mouse messages a click gives the icon's owner, in order.
bool ClickMessages(const std::string& button, std::vector<UINT>& out) {
    if (button == "right") {
        out = {WM_RBUTTONDOWN, WM_RBUTTONUP};
    } else if (button == "left") {
        out = {WM_LBUTTONDOWN, WM_LBUTTONUP};
    } else if (button == "double") {
        out = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            return Help();
        }
    }
    if (!ikw::RootIsThere("tray-click")) {
        return 1;
    }
    long waitSeconds = 30;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--wait") == 0) {
        if (i + 1 >= argc) {
            return Usage();
        }
        char* end = nullptr;
        waitSeconds = std::strtol(argv[i + 1], &end, 10);
        if (end == argv[i + 1] || *end != 0 || waitSeconds < 0 || waitSeconds > 3600) {
            return Usage();
        }
        i += 2;
    }
    std::vector<UINT> messages;
    if (argc - i != 2 || !ClickMessages(argv[i + 1], messages)) {
        return Usage();
    }
    const std::u16string tip = ikw::FromUtf8(argv[i]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        for (const ikw::windowtest::TrayIcon& icon : ikw::windowtest::TrayIcons()) {
            if (icon.tip != tip || (icon.flags & NIF_MESSAGE) == 0) {
                continue;
            }
            const HWND owner = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon.hwnd));
            for (const UINT message : messages) {
                if (!PostMessageW(owner, icon.callbackMessage, icon.id, static_cast<LPARAM>(message))) {
                    std::fprintf(stderr, "tray-click: the icon's window takes no message (error %lu)\n",
                                 static_cast<unsigned long>(GetLastError()));
                    return 1;
                }
            }
            std::printf("clicked the icon \"%s\" of process %lu (%s)\n", argv[i],
                        static_cast<unsigned long>(icon.processId), argv[i + 1]);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            std::fprintf(stderr,
                         "tray-click: no icon \"%s\" in the notification area of the machine root %s\n",
                         argv[i], ikw::RootDirForPeople().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
