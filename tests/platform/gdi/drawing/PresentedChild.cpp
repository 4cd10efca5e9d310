// A program the presenter's test starts: it shows one captioned window on the test's X server
// (with --foreground made its foreground window first, as a question does), writes
// "shown <its X window, in decimal>" once the server has it (0 when it was not shown), and ends
// at the next line of its input.
#include <cstring>
#include <iostream>
#include <string>

#include "ikw/windowtest.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

int main(int argc, char** argv) {
    const bool foreground = argc > 1 && std::strcmp(argv[1], "--foreground") == 0;
    HWND top = CreateWindowExW(0, u"STATIC", u"Вопрос", WS_OVERLAPPED | WS_CAPTION, 260, 240, 240, 120,
                               nullptr, nullptr, nullptr, nullptr);
    if (top != nullptr) {
        if (foreground) {
            SetForegroundWindow(top);
        }
        ShowWindow(top, SW_SHOW);
    }
    ikw::testing::WindowDriver::RunUntilIdle();
    const unsigned long xid = top != nullptr ? ikw::windowtest::PresentedWindow(top) : 0;
    ikw::windowtest::SyncPresenter();
    std::cout << "shown " << xid << std::endl;
    std::string line;
    std::getline(std::cin, line);
    if (top != nullptr) {
        DestroyWindow(top);
    }
    return xid != 0 ? 0 : 1;
}
