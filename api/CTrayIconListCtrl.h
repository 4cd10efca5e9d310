// The row of the three tray icons in the preferences (list 205): an icon view whose selected
// icon is marked by frames of its own (drawn over the list's painting by a subclass), emptied
// and greyed while the tray icon is switched off.
#pragma once

#include "win/window.h"
// After the window types it builds on.
#include "win/controls.h"

class CTrayIconListCtrl {
public:
    CTrayIconListCtrl() = default;
    virtual ~CTrayIconListCtrl();
    CTrayIconListCtrl(const CTrayIconListCtrl&) = delete;
    CTrayIconListCtrl& operator=(const CTrayIconListCtrl&) = delete;

    // 1 with the icons loaded and the list filled or greyed; 0 without a window.
    int Initialize(HMODULE imageLibrary);
    void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }
    HWND GetHwnd() const { return m_hWnd; }
    // Clears the view bits and auto-arrange and adds the given bits.
    void SetStyle(DWORD style);
    int Enable();
    int Disable();
    void RedrawAll();
    void Paint();
    void OnSetFocus();
    void OnKillFocus();
    // Fills a request to insert icon `index` (selected when it is the selected one).
    void InitItem(LVITEMW& request, int index) const;

    void SetEnabled(BOOL enabled) { m_bEnabled = enabled; }
    BOOL IsEnabled() const { return m_bEnabled; }
    void SetSelected(int index) { m_nSelected = index >= 0 && index <= 2 ? index : 0; }
    int GetSelected() const { return m_nSelected; }
    BOOL HasFocus() const { return m_bFocus; }
    void SetPreviousProc(WNDPROC proc) { m_pfnPrevProc = proc; }
    WNDPROC GetPreviousProc() const { return m_pfnPrevProc; }

    static constexpr int kFirstIconId = 700;
    static constexpr int kIconCount = 3;
    static constexpr int kIconSize = 32;

private:
    HIMAGELIST m_hImageList{nullptr};
    HWND m_hWnd{nullptr};
    WNDPROC m_pfnPrevProc{nullptr};
    BOOL m_bEnabled{FALSE};
    int m_nSelected{0};
    BOOL m_bFocus{FALSE};
};

// The subclass of list 205: its object is in the list's user data.
LRESULT CALLBACK TrayIconListWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
