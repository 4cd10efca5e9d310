// A wrapper of one window handle: the base of the dialog classes and of every control wrapper
// that a dialog owns as a member. It never destroys the window it wraps.
#pragma once

#include <string>

#include "win/types.h"

class CWindowBase {
public:
    CWindowBase() = default;
    virtual ~CWindowBase() = default;
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;

    // Each operation but Close does nothing and gives 0 while no window is attached.
    BOOL SetWindowText(LPCWSTR text);
    // The window's text (empty without a window or text); its length.
    int GetWindowText(std::u16string& text) const;
    BOOL ShowWindow(int cmdShow);
    BOOL EnableWindow(BOOL enable);
    BOOL Invalidate(BOOL erase);
    LRESULT SetButtonStyle(UINT style, BOOL redraw);
    LRESULT Close();

    HWND GetHwnd() const { return m_hWnd; }

    HWND m_hWnd{nullptr};
};
