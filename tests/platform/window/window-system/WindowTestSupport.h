// Helpers shared by the window system's tests: a window class whose procedure records messages.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win/window.h"

namespace wintest {

// Windows made by MakeWindow carry a pointer to the caller's Recorder, and RecordingProc uses it
// to log watched messages and offer every message to an optional handler. The Recorder must
// outlive its windows, since they hold only its address. Take hands over the log and empties it,
// so each call returns what came since the last.
struct Recorder {
    std::mutex mutex;
    std::vector<UINT> messages;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> handler;
    void Add(UINT m) {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(m);
    }
    std::vector<UINT> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(messages, {});
    }
};

// Messages the tests watch; everything else goes by unrecorded.
inline bool Watched(UINT m) {
    // WM_USER is 0x0400, so WM_APP and registered messages pass too; the three named ones lie
    // below it.
    return m >= WM_USER || m == WM_PAINT || m == WM_TIMER || m == WM_COPYDATA;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find a null pointer and get default handling.
    if (msg == WM_NCCREATE) {
        r = static_cast<Recorder*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(r));
    }
    if (r != nullptr) {
        if (Watched(msg)) {
            r->Add(msg);
        }
        // The mutex is free again here, so a handler may call Take.
        if (r->handler) {
            bool handled = false;
            const LRESULT result = r->handler(hwnd, msg, wParam, lParam, handled);
            if (handled) {
                return result;
            }
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline HWND MakeWindow(Recorder& r, const char16_t* cls = u"RecordingWindow",
                       const char16_t* title = u"recorder", DWORD style = WS_OVERLAPPEDWINDOW) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, title, style, 10, 10, 200, 100, nullptr, nullptr, nullptr, &r);
}

} // namespace wintest
