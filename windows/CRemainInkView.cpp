/*
 * Puts a child window over a dialog control and lets the current gauge paint it. CreateInPlace
 * hides the placeholder, makes the window through Create, moves it into place and, if the object
 * is a gauge, lays it out and publishes it in g_pCurrentSectorGraph. The window procedure paints
 * through that shared pointer, so it has to be cleared before the gauge goes.
 */
#include "windows/CRemainInkView.h"

#include "foundation/CTraceLog.h"
#include "win/gdi.h"
#include "win/resource.h"
#include "windows/CSectorGraph.h"

CRemainInkView::~CRemainInkView() {
    // Cleared before the window is destroyed, so that no paint message reaches a gauge whose
    // derived part is already gone. The window in turn goes before its class, which cannot be
    // unregistered while a window uses it.
    g_pCurrentSectorGraph = nullptr;
    if (m_hWnd != nullptr) {
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    if (m_bRegistered) {
        UnregisterClassW(kRemainInkViewClass, m_hInstance);
    }
}

BOOL CRemainInkView::RegisterClass() {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RemainInkViewWndProc;
    wc.hInstance = m_hInstance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kRemainInkViewClass;
    m_bRegistered = RegisterClassW(&wc) != 0;
    return m_bRegistered;
}

BOOL CRemainInkView::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, HWND parent,
                            UINT id) {
    if (className == nullptr) {
        if (!RegisterClass()) {
            OnRegisterFailed();
            return FALSE;
        }
        className = kRemainInkViewClass;
    }
    m_hWnd = CreateWindowExW(0, className, title, style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), m_hInstance, nullptr);
    return m_hWnd != nullptr;
}

BOOL CRemainInkView::CreateInPlace(HWND dialog, UINT placeholderId, DWORD style) {
    CTraceLog trace(u"CRemainInkView::CreateInPlace");
    m_hDialog = dialog;
    m_nPlaceholderID = placeholderId;
    HWND placeholder = GetDlgItem(dialog, static_cast<int>(placeholderId));
    RECT rect{};
    if (placeholder != nullptr) {
        GetClientRect(placeholder, &rect);
        ShowWindow(placeholder, SW_HIDE);
    }
    if (placeholder == nullptr ||
        !Create(nullptr, u"CSectorGraph", style | WS_CHILD, rect, dialog, placeholderId)) {
        trace.Print(u"the view is not made\n");
        m_rcClient = RECT{};
        m_rcWindow = RECT{};
        m_hDialog = nullptr;
        m_nPlaceholderID = 0;
        return FALSE;
    }
    // The move also records the client rectangle from which Recalculate lays out the dial, so it
    // comes first. The gauge is published after its layout; WM_CREATE had cleared the pointer.
    MoveOverPlaceholder();
    if (auto* gauge = dynamic_cast<CSectorGraph*>(this)) {
        gauge->Recalculate(TRUE);
        g_pCurrentSectorGraph = gauge;
    }
    ShowWindow(m_hWnd, SW_SHOW);
    return TRUE;
}

void CRemainInkView::MoveOverPlaceholder() {
    RECT placeholder{};
    RECT dialog{};
    GetWindowRect(GetDlgItem(m_hDialog, static_cast<int>(m_nPlaceholderID)), &placeholder);
    GetWindowRect(m_hDialog, &dialog);
    // The screen offset becomes a client position by taking off the dialog's frame, and for y the
    // caption too: with the placeholder at 130, the dialog at 100 and a frame of 3, x is 27.
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    const int x = placeholder.left - dialog.left - frame;
    const int y = placeholder.top - dialog.top - frame - GetSystemMetrics(SM_CYCAPTION);
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    GetClientRect(m_hWnd, &m_rcClient);
    GetWindowRect(m_hWnd, &m_rcWindow);
}

void CRemainInkView::Invalidate(BOOL erase) {
    if (m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, &m_rcClient, erase);
    }
}

LRESULT CALLBACK RemainInkViewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
        // The window is not laid out yet: nothing paints until its gauge says so.
        g_pCurrentSectorGraph = nullptr;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // BeginPaint and EndPaint run even without a gauge: they mark the area as painted, and
        // without them Windows would keep sending WM_PAINT.
        HDC hdc = BeginPaint(hwnd, &ps);
        if (g_pCurrentSectorGraph != nullptr) {
            g_pCurrentSectorGraph->Paint(hdc);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
