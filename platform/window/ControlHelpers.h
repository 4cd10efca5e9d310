// What the standard controls' files share: a control's state, made on its first use, its style,
// and the font messages every control answers.
#pragma once

#include <memory>

#include "WindowImpl.h"

namespace ikw::win {

template <class T>
inline T* StateOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    if (!w->control) {
        w->control = std::make_unique<T>();
    }
    return dynamic_cast<T*>(w->control.get());
}

// The window's style, 0 for a window that is gone.
inline DWORD StyleOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    return w->style;
}

// WM_SETFONT and WM_GETFONT; `handled` is false for any other message.
LRESULT FontMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);

} // namespace ikw::win
