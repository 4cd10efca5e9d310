// A window that a dialog puts exactly over a hidden placeholder control, of a class of its own
// registered for the dialog's module. The class is registered once per window: a second view
// cannot be made while the first one's class exists.
#pragma once

#include "win/window.h"

constexpr char16_t kRemainInkViewClass[] = u"IKWRemainInkViewClass";

class CRemainInkView {
public:
    CRemainInkView() = default;
    virtual ~CRemainInkView();
    CRemainInkView(const CRemainInkView&) = delete;
    CRemainInkView& operator=(const CRemainInkView&) = delete;

    // Registers the class unless `className` names one, then makes the window. FALSE when the
    // class could not be registered or the window not made.
    virtual BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, HWND parent,
                        UINT id);
    // FALSE while a class of that name exists for the module.
    virtual BOOL RegisterClass();
    // Called when the registration failed; nothing to undo.
    virtual void OnRegisterFailed() {}

    // The module the class is registered for and the window made in.
    void SetInstance(HINSTANCE module) { m_hInstance = module; }
    // Takes the placeholder's place: hides it and shows this window over it. On failure the
    // rectangles, the dialog and the id are cleared.
    BOOL CreateInPlace(HWND dialog, UINT placeholderId, DWORD style);
    // Moves the window over the placeholder and records its rectangles.
    void MoveOverPlaceholder();
    void Invalidate(BOOL erase);

    HWND m_hWnd{nullptr};
    HWND m_hDialog{nullptr};
    HINSTANCE m_hInstance{nullptr};
    UINT m_nPlaceholderID{0};
    BOOL m_bVisible{TRUE};
    RECT m_rcClient{};
    RECT m_rcWindow{};

private:
    // Only the view that registered the class takes it away again.
    BOOL m_bRegistered{FALSE};
};

LRESULT CALLBACK RemainInkViewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
