// Another process of the user with a window, for the cross-process tests of the window table.
// Reports each step as a line on stdout and waits for the test's lines on stdin.
//   register PRINTER KIND   makes a window, registers it: "result R window W running X" (hex
//                           handles); then "release" releases it ("released"), and "exit" or
//                           the end of input ends the process without releasing.
//   hold-lock MAPNAME       owns the table's lock: "held"; "exit" ends the process holding it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "foundation/MapPrinterTable.h"
#include "ikw/text.h"
#include "win/synch.h"
#include "win/window.h"

namespace {

void Report(const std::string& line) {
    std::cout << line << std::endl;
}

std::string Hex(const void* handle) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handle)));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string command = argv[1];
    const std::u16string name = ikw::FromUtf8(argv[2]);
    if (command == "register" && argc == 4) {
        const int kind = std::atoi(argv[3]);
        HWND own = CreateWindowExW(0, u"STATIC", u"Peer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                   nullptr);
        HWND running = nullptr;
        HANDLE map = nullptr;
        const int result = MultiExecuteCheck(name.c_str(), u"USB001", kind, own, &running, &map);
        Report("result " + std::to_string(result) + " window " + Hex(own) + " running " + Hex(running));
        std::string line;
        while (std::getline(std::cin, line) && line != "exit") {
            if (line == "release") {
                ReleaseMapPrinter(map, name.c_str(), u"USB001", kind);
                Report("released");
            }
        }
        return 0;
    }
    if (command == "hold-lock") {
        HANDLE lock = CreateMutexW(nullptr, TRUE, (name + u"_Lock").c_str());
        if (lock == nullptr) {
            return 1;
        }
        Report("held");
        std::string line;
        std::getline(std::cin, line);
        return 0; // still holding it: the lock is abandoned
    }
    return 2;
}
