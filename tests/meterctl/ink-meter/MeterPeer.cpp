// A second process with an ink meter and a track bar, for the test of commands from another
// process. Its host window ("IkwMeterPeer") holds one meter, set to a level of 40 on the peer's
// own thread, and one track bar; the peer writes the meter's handle and then the track bar's in
// hexadecimal, a line each, once all exist.
//   WM_USER+1 (sent to the host): returns the meter's mode * 1000 + its level in slot 1.
//   WM_CLOSE: ends the process.
#include <cstdio>

#include "meterctl/InkMeterState.h"
#include "meterctl/InkMeterWndProc.h"
#include "meterctl/MeterClasses.h"
#include "win/windows.h"

namespace {

HWND g_meter = nullptr;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_USER + 1: {
        const InkMeterState* s = InkMeterStateOf(g_meter);
        return s != nullptr ? s->iMode * 1000 + s->aLevel[0] : -1;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int main() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterMeterClasses(instance);
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = instance;
    wc.lpszClassName = u"IkwMeterPeer";
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, u"IkwMeterPeer", u"Meter Peer", WS_POPUP, 0, 0, 120, 140, nullptr, nullptr,
                                instance, nullptr);
    g_meter = CreateWindowExA(0, kInkMeterClass, "", WS_CHILD | WS_VISIBLE, 10, 10, 80, 100, host, nullptr,
                              instance, nullptr);
    HWND bar = CreateWindowExA(0, kTrackBarClass, "", WS_CHILD | WS_VISIBLE, 10, 110, 100, 24, host, nullptr,
                               instance, nullptr);
    if (host == nullptr || g_meter == nullptr || bar == nullptr) {
        return 1;
    }
    const InkMeterInitParams init{1, 0};
    SendMessageA(g_meter, WM_INKMETER_CMD, IMC_INIT_SINGLE, reinterpret_cast<LPARAM>(&init));
    InkMeterParams level{};
    level.aLevel[0] = 40;
    SendMessageA(g_meter, WM_INKMETER_CMD, IMC_SET_LEVEL, reinterpret_cast<LPARAM>(&level));
    std::printf("%lx\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(g_meter)));
    std::printf("%lx\n", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(bar)));
    std::fflush(stdout);
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
    }
    return 0;
}
