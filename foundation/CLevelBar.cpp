/*
 * Splits a control's client area into a filled and a remaining rectangle and paints them in two
 * colours. Each setter stores its value and runs Recalc, which turns range, position and
 * orientation into the two rectangles; Paint then fills them. Once Attach has subclassed the
 * control, the window procedure handles WM_SIZE and WM_PAINT and passes other messages to the old
 * procedure.
 */
#include "foundation/CLevelBar.h"

#include <cstdint>

#include "foundation/DialogFunctions.h"
#include "win/gdi.h"

CLevelBar::CLevelBar(int orientation)
    : m_nOrientation(orientation), m_crBar(GetSysColor(COLOR_WINDOWTEXT)),
      m_crBack(GetSysColor(COLOR_WINDOW)) {}

BOOL CLevelBar::Attach(HWND window) {
    return SubclassControl(m_hWnd, window, this, StaticWindowProc, m_pfnOldProc);
}

void CLevelBar::SetRange(int minimum, int maximum, BOOL redraw) {
    m_nMin = minimum;
    m_nMax = maximum;
    Recalc(redraw);
}

void CLevelBar::SetPos(int position, BOOL redraw) {
    m_nPos = position;
    Recalc(redraw);
}

void CLevelBar::SetBarColor(COLORREF color, BOOL redraw) {
    m_crBar = color;
    Recalc(redraw);
}

void CLevelBar::SetBackColor(COLORREF color, BOOL redraw) {
    m_crBack = color;
    Recalc(redraw);
}

void CLevelBar::Recalc(BOOL redraw) {
    const RECT& rc = m_rcClient;
    // from is the pixel where the fill starts and to the one where it ends when full. Orientations
    // 2 and 3 run from high to low, so one formula serves all four.
    int from = rc.left;
    int to = rc.right - 1;
    switch (m_nOrientation) {
    case 1:
        from = rc.top;
        to = rc.bottom - 1;
        break;
    case 2:
        from = rc.right - 1;
        to = rc.left;
        break;
    case 3:
        from = rc.bottom - 1;
        to = rc.top;
        break;
    default:
        break;
    }
    int c = m_nPos < m_nMax ? m_nPos : m_nMax;
    m_bEmpty = c <= m_nMin || m_nMax <= m_nMin ? TRUE : FALSE;
    // The rectangles worked out below still give the bar one pixel in this case, so Paint has to
    // test m_bEmpty.
    if (m_bEmpty) {
        c = m_nMin;
    }
    // A progress total from the agent can be large: the product needs 64 bits.
    const std::int64_t span = static_cast<std::int64_t>(m_nMax) - m_nMin;
    // With range 0 to 100, position 50 and a client 200 wide, orientation 0 gives 50 * 199 / 100 =
    // 99, and the bar covers pixels 0 to 99.
    const std::int64_t p = span > 0 ? from + (static_cast<std::int64_t>(c) - m_nMin) *
                                                 (static_cast<std::int64_t>(to) - from) / span
                                    : from;
    const int at = static_cast<int>(p);
    m_rcBar = rc;
    m_rcRest = rc;
    // The right and bottom of a RECT are exclusive, so at + 1 keeps pixel at in the bar; left and
    // top are inclusive and take at itself.
    switch (m_nOrientation) {
    case 1:
        m_rcBar.bottom = m_rcRest.top = at + 1;
        break;
    case 2:
        m_rcBar.left = m_rcRest.right = at;
        break;
    case 3:
        m_rcBar.top = m_rcRest.bottom = at;
        break;
    default:
        m_rcBar.right = m_rcRest.left = at + 1;
        break;
    }
    if (redraw && m_hWnd != nullptr) {
        InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

void CLevelBar::OnSize(UINT, int, int) {
    GetClientRect(m_hWnd, &m_rcClient);
    Recalc(TRUE);
}

void CLevelBar::Paint() {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    // Catches a size that OnSize has not recorded, such as at the first paint after Attach, when
    // m_rcClient may still be all zero.
    if (EqualRect(&client, &m_rcClient) == FALSE) {
        m_rcClient = client;
        Recalc(FALSE);
    }
    HDC hdc = GetDC(m_hWnd);
    if (hdc == nullptr) {
        return;
    }
    HBRUSH back = CreateSolidBrush(m_crBack);
    if (m_bEmpty) {
        FillRect(hdc, &m_rcClient, back);
    } else {
        HBRUSH bar = CreateSolidBrush(m_crBar);
        FillRect(hdc, &m_rcRest, back);
        FillRect(hdc, &m_rcBar, bar);
        DeleteObject(bar);
    }
    DeleteObject(back);
    ReleaseDC(m_hWnd, hdc);
}

LRESULT CALLBACK CLevelBar::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CLevelBar* self = SubclassedObject<CLevelBar>(hwnd);
    return self != nullptr ? self->WindowProc(hwnd, msg, wParam, lParam)
                           : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CLevelBar::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        // The control paints first, so the bar drawn by Paint ends up on top.
        CallOldWindowProc(m_pfnOldProc, hwnd, msg, wParam, lParam);
        Paint();
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return CallOldWindowProc(m_pfnOldProc, hwnd, msg, wParam, lParam);
    }
}
