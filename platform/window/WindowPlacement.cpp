// Where windows lie: position, size and show state, window and client rectangles and the
// mapping between them, system metrics and colours, and rectangle arithmetic.
#include <algorithm>
#include <cstring>

#include "WindowImpl.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/error.h"

using namespace ikw;
using namespace ikw::win;

namespace {

// Moves, sizes, orders, shows and hides windows, and converts between window, client and screen
// coordinates. MoveWindow, BringWindowToTop and ShowWindow work through SetWindowPos, which
// changes the shared Window state under the window lock and sends its messages with the lock
// released, because a window procedure may call back in or destroy the window. Client areas come
// from the window rectangle less NonClientInsets, and AdjustWindowRectEx does the reverse. The hit
// tests walk the z-order lists that SetWindowPos maintains, topmost first. System metrics, colours
// and plain rectangle arithmetic, which need no window, make up the rest.
void SendMoveAndSize(HWND hwnd, bool moved, bool sized) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return;
    }
    RECT client{};
    POINT origin{};
    bool minimized = false;
    {
        Guard lock(WindowLock());
        const RECT nc = NonClientInsets(*w);
        // For a child, rect is in the parent's client coordinates, so this origin is too; for a
        // top-level window it is on the screen.
        origin = POINT{w->rect.left + nc.left, w->rect.top + nc.top};
        // Clamped so that a window smaller than its frame reports an empty client area: with
        // insets of 4 on each side, a width of 100 gives 92 and a width of 6 gives 0, not -2.
        client = RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - nc.left - nc.right),
                      std::max<LONG>(0, w->rect.bottom - w->rect.top - nc.top - nc.bottom)};
        minimized = (w->style & WS_MINIMIZE) != 0;
    }
    // The values were copied out under the lock, which is released by now, as the window procedure
    // must run without it.
    if (sized) {
        Send(hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
             minimized ? 0 : MAKELPARAM(client.right, client.bottom));
    }
    if (moved) {
        Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
}

void Activate(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    // Child windows are not activated, so callers may pass one without checking.
    if (!w || (w->style & WS_CHILD) != 0) {
        return;
    }
    SetActiveWindow(hwnd);
}

} // namespace

// Works in a fixed order: the window may first edit the request, then the state changes under the
// lock, then the window is told the outcome, and only then come repainting, focus and activation.
// Those last steps rely on the new rectangle and style being in place.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    if ((flags & SWP_NOSENDCHANGING) == 0) {
        // The handler gets a pointer to wp and may change it, which is why position, size, order
        // and visibility below are taken from wp and not from the arguments.
        Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    }
    // The handler may have destroyed the window. The shared pointer w keeps the object alive but
    // does not show that the handle is still live, so it is looked up again.
    if (!Lookup(hwnd)) {
        return FALSE;
    }
    bool moved = false;
    bool sized = false;
    bool shown = false;
    bool hidden = false;
    {
        Guard lock(WindowLock());
        RECT r = w->rect;
        if ((wp.flags & SWP_NOMOVE) == 0 && (r.left != wp.x || r.top != wp.y)) {
            // Shifts all four edges, so the size is kept: {10, 10, 110, 60} moved to (30, 40)
            // becomes {30, 40, 130, 90}. The size step below then measures from the new corner,
            // and a cx of 50 puts the right edge at 80.
            OffsetRect(&r, wp.x - r.left, wp.y - r.top);
            moved = true;
        }
        // Negative sizes count as 0, both in the comparison and in the result, so the right and
        // bottom edges do not cross the left and top ones here.
        if ((wp.flags & SWP_NOSIZE) == 0 &&
            (r.right - r.left != std::max(wp.cx, 0) || r.bottom - r.top != std::max(wp.cy, 0))) {
            r.right = r.left + std::max(wp.cx, 0);
            r.bottom = r.top + std::max(wp.cy, 0);
            sized = true;
        }
        w->rect = r;
        // Follows the normal rectangle only while the window is not minimised. ShowWindow relies
        // on this: it sets WS_MINIMIZE before moving the window off the screen, so the place to
        // restore to survives.
        if ((w->style & WS_MINIMIZE) == 0) {
            w->restoreRect = r;
        }
        if ((wp.flags & SWP_NOZORDER) == 0) {
            std::vector<HWND>& siblings =
                (w->style & WS_CHILD) != 0 ? Lookup(w->parent)->children : TopLevelOrder();
            // Taken out first so that the window stands in the list once. The positions searched
            // for below must be found after this, since the erase shifts the entries.
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
            if (wp.hwndInsertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
                siblings.insert(siblings.begin(), hwnd);
            } else if (wp.hwndInsertAfter == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
                // Below the topmost windows.
                auto it = siblings.begin();
                // Skips the leading run of topmost windows. With T1 and T2 topmost in the order
                // T1, T2, A, a window B goes in as T1, T2, B, A.
                while (it != siblings.end() && Lookup(*it) && (Lookup(*it)->exStyle & WS_EX_TOPMOST) != 0) {
                    ++it;
                }
                siblings.insert(it, hwnd);
            } else if (wp.hwndInsertAfter == HWND_BOTTOM) {
                siblings.push_back(hwnd);
            } else if (wp.hwndInsertAfter == HWND_TOP) {
                siblings.insert(siblings.begin(), hwnd);
            } else {
                auto it = std::find(siblings.begin(), siblings.end(), wp.hwndInsertAfter);
                // Goes directly below the named window. If that one is not in this list, for
                // instance because it has another parent, the window goes to the top.
                siblings.insert(it == siblings.end() ? siblings.begin() : it + 1, hwnd);
            }
        }
        // Set only on a real change: showing a window that is already visible does not count as
        // shown and causes no repaint by itself.
        if ((wp.flags & SWP_SHOWWINDOW) != 0 && (w->style & WS_VISIBLE) == 0) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((wp.flags & SWP_HIDEWINDOW) != 0 && (w->style & WS_VISIBLE) != 0) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        // Comes after the last change to the rectangle and style and still under the lock, so what
        // is published is one consistent state.
        PublishWindow(*w);
    }
    // The flags are corrected to what really happened, so a handler of WM_WINDOWPOSCHANGED can
    // tell that a move to the same place was no move.
    if (!moved) {
        wp.flags |= SWP_NOMOVE;
    }
    if (!sized) {
        wp.flags |= SWP_NOSIZE;
    }
    Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if ((shown || sized || (flags & SWP_FRAMECHANGED) != 0) && (flags & SWP_NOREDRAW) == 0) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    // The parent must redraw the area that the window no longer covers. A top-level window has no
    // parent, so nothing is done for it.
    if ((moved || sized || hidden) && (flags & SWP_NOREDRAW) == 0) {
        if (WindowPtr p = Lookup(w->parent)) {
            InvalidateRect(p->Hwnd(), nullptr, TRUE);
        }
    }
    if (hidden) {
        HWND focus = GetFocus();
        // Keyboard focus must not stay in a window that was just hidden, nor in one of its
        // descendants.
        if (focus == hwnd || IsChild(hwnd, focus) != FALSE) {
            SetFocus(nullptr);
        }
    }
    // Visibility is asked again here because the handlers that ran since may have changed it.
    if ((flags & SWP_NOACTIVATE) == 0 && !hidden && IsWindowVisible(hwnd) != FALSE) {
        Activate(hwnd);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // The null second argument has no effect, since SWP_NOZORDER keeps the order as it is.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE |
                            (repaint != FALSE ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL BringWindowToTop(HWND hwnd) {
    // Without SWP_NOACTIVATE, a visible top-level window is also activated. For a child only the
    // order changes.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before the call, not whether the call succeeded. The old
// state is read once at the start, because the messages sent below can change it.
BOOL ShowWindow(HWND hwnd, int cmd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    bool wasVisible = false;
    bool minimized = false;
    bool child = false;
    {
        Guard lock(WindowLock());
        wasVisible = (w->style & WS_VISIBLE) != 0;
        minimized = (w->style & WS_MINIMIZE) != 0;
        child = (w->style & WS_CHILD) != 0;
    }
    const UINT noActivate = child ? SWP_NOACTIVATE : 0;
    switch (cmd) {
    case SW_HIDE:
        if (wasVisible) {
            Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: {
        if (!wasVisible) {
            Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        }
        // Saved only on the first minimising. Doing it again would store the off-screen rectangle,
        // and restoring would then leave the window out of sight.
        if (!minimized) {
            Guard lock(WindowLock());
            w->restoreRect = w->rect;
            w->style |= WS_MINIMIZE;
        }
        // Minimised windows sit far outside the screen, as they do on Windows.
        SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 24, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        if (!minimized) {
            // SetWindowPos sends no WM_SIZE, so it is sent here: SIZE_MINIMIZED with a zero size.
            SendMoveAndSize(hwnd, false, true);
        }
        break;
    }
    default: {
        // Other commands, SW_SHOW among them, make a minimised window visible without restoring
        // it.
        const bool restore =
            minimized && (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWDEFAULT);
        if (!wasVisible) {
            Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
        }
        const bool activate = !(cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWNA);
        if (restore) {
            RECT r{};
            {
                Guard lock(WindowLock());
                // WS_MINIMIZE must be cleared before SetWindowPos so that restoreRect is tracked
                // again and WM_SIZE reports SIZE_RESTORED with the client size.
                w->style &= ~WS_MINIMIZE;
                r = w->restoreRect;
            }
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_SHOWWINDOW | (activate ? noActivate : SWP_NOACTIVATE));
            SendMoveAndSize(hwnd, false, true);
        } else {
            // The null insert-after value means HWND_TOP, so showing a top-level window raises it,
            // while a child keeps its place in the order through SWP_NOZORDER.
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | (child ? SWP_NOZORDER : 0u) |
                             (activate ? noActivate : SWP_NOACTIVATE));
        }
        break;
    }
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    // The desktop is answered before the look-up, as the rectangle of the whole screen at (0, 0).
    if (hwnd == GetDesktopWindow() && rect != nullptr) {
        *rect = RECT{0, 0, ScreenWidth(), ScreenHeight()};
        return TRUE;
    }
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || rect == nullptr) {
        return FALSE;
    }
    Guard lock(WindowLock());
    *rect = ScreenRect(*w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (hwnd == GetDesktopWindow() && rect != nullptr) {
        *rect = RECT{0, 0, ScreenWidth(), ScreenHeight()};
        return TRUE;
    }
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || rect == nullptr) {
        return FALSE;
    }
    Guard lock(WindowLock());
    // The result starts at (0, 0), and only its right and bottom carry information. Width and
    // height stop at 0 when the frame is larger than the window.
    const RECT nc = NonClientInsets(*w);
    *rect = RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - nc.left - nc.right),
                 std::max<LONG>(0, w->rect.bottom - w->rect.top - nc.top - nc.bottom)};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || pt == nullptr) {
        return FALSE;
    }
    Guard lock(WindowLock());
    const POINT o = ClientOrigin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || pt == nullptr) {
        return FALSE;
    }
    Guard lock(WindowLock());
    const POINT o = ClientOrigin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// Adds the client origin of one window and subtracts that of the other. A handle that Lookup does
// not find, null included, adds nothing and so stands for the screen. From an origin of (100, 50)
// to one of (30, 20) each point moves by (70, 30).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT offset{0, 0};
    // Held over both look-ups so that the two origins belong to the same moment. The mutex is
    // recursive, so Lookup can take it again.
    Guard lock(WindowLock());
    if (WindowPtr f = Lookup(from)) {
        const POINT o = ClientOrigin(*f);
        offset.x += o.x;
        offset.y += o.y;
    }
    if (WindowPtr t = Lookup(to)) {
        const POINT o = ClientOrigin(*t);
        offset.x -= o.x;
        offset.y -= o.y;
    }
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += offset.x;
        points[i].y += offset.y;
    }
    // Each offset is cut to 16 bits: -1 becomes 0xFFFF, which the caller reads back as a signed
    // short.
    return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Guard lock(WindowLock());
    WindowPtr p = Lookup(parent);
    if (!p) {
        return nullptr;
    }
    // Looks at direct children only, hidden ones included. The point and the children's rectangles
    // are both in the parent's client coordinates, and the first hit is the topmost.
    for (HWND child : p->children) {
        WindowPtr c = Lookup(child);
        if (c && PtInRect(&c->rect, pt) != FALSE) {
            return child;
        }
    }
    RECT client{};
    GetClientRect(parent, &client);
    // Between the children the parent itself is the answer; outside its client area it is null.
    return PtInRect(&client, pt) != FALSE ? parent : nullptr;
}

HWND WindowFromPoint(POINT pt) {
    Guard lock(WindowLock());
    for (HWND top : TopLevelOrder()) {
        WindowPtr w = Lookup(top);
        // Hidden windows are passed over, so the point falls through to the next window in the
        // order.
        if (!w || (w->style & WS_VISIBLE) == 0 || PtInRect(&w->rect, pt) == FALSE) {
            continue;
        }
        HWND found = top;
        // Goes down one level at a time until no visible child holds the point. The point is
        // converted afresh from the screen at each level, because child rectangles are relative to
        // their own parent: with a client origin of (100, 50), screen point (130, 60) is tested as
        // (30, 10).
        for (;;) {
            WindowPtr f = Lookup(found);
            const POINT o = ClientOrigin(*f);
            const POINT local{pt.x - o.x, pt.y - o.y};
            HWND deeper = nullptr;
            for (HWND child : f->children) {
                WindowPtr c = Lookup(child);
                if (c && (c->style & WS_VISIBLE) != 0 && PtInRect(&c->rect, local) != FALSE) {
                    deeper = child;
                    break;
                }
            }
            if (deeper == nullptr) {
                return found;
            }
            found = deeper;
        }
    }
    return nullptr;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (rect == nullptr) {
        return FALSE;
    }
    const RECT nc = NonClientInsets(style, exStyle);
    rect->left -= nc.left;
    // A menu adds 19, the same height the metrics table gives for SM_CYMENU. With insets of 4, 23,
    // 4 and 4 and a menu, {0, 0, 100, 50} grows to {-4, -42, 104, 54}.
    rect->top -= nc.top + (menu != FALSE ? 19 : 0);
    rect->right += nc.right;
    rect->bottom += nc.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

HWND GetDesktopWindow() {
    // A fixed handle, so the rectangle calls above can recognise the desktop by comparing with it.
    return ToHwnd(0x00010000u);
}

int GetSystemMetrics(int index) {
    struct Metric {
        int index;
        int value;
    };
    static constexpr Metric kFixed[] = {
        {SM_CXVSCROLL, 16},     {SM_CYHSCROLL, 16},     {SM_CYCAPTION, 19},    {SM_CXBORDER, 1},
        {SM_CYBORDER, 1},       {SM_CXDLGFRAME, 3},     {SM_CYDLGFRAME, 3},    {SM_CXICON, 32},
        {SM_CYICON, 32},        {SM_CXCURSOR, 32},      {SM_CYCURSOR, 32},     {SM_CYMENU, 19},
        {SM_CXMIN, 112},        {SM_CYMIN, 27},         {SM_CXSIZE, 18},       {SM_CYSIZE, 18},
        {SM_CXFRAME, 4},        {SM_CYFRAME, 4},        {SM_CXDOUBLECLK, 4},   {SM_CYDOUBLECLK, 4},
        {SM_CXEDGE, 2},         {SM_CYEDGE, 2},         {SM_CXSMICON, 16},     {SM_CYSMICON, 16},
        {SM_CYSMCAPTION, 16},   {SM_CXMENUCHECK, 13},   {SM_CYMENUCHECK, 13},  {SM_CMONITORS, 1},
        {SM_XVIRTUALSCREEN, 0}, {SM_YVIRTUALSCREEN, 0}, {SM_REMOTESESSION, 0},
    };
    // Values that depend on the screen or the settings are worked out here at each call; the rest
    // come from the table. An index found in neither gives 0.
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
        return ScreenWidth();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return ScreenHeight();
    // The work area less a caption: the screen less a 28-pixel task bar and the caption.
    case SM_CYFULLSCREEN:
        return ScreenHeight() - 28 - 19;
    // On a screen of 800 by 600, this and the next case give 808 and 580.
    case SM_CXMAXIMIZED:
        return ScreenWidth() + 8;
    case SM_CYMAXIMIZED:
        return ScreenHeight() - 28 + 8;
    case SM_DBCSENABLED: {
        const std::string dbcs = Setting("IKW_DBCS");
        // A setting that is not empty overrides the code page: "1" gives 1, any other text gives
        // 0.
        if (!dbcs.empty()) {
            return dbcs == "1" ? 1 : 0;
        }
        const UINT acp = AnsiCodePage();
        // The double-byte code pages for Japanese, Simplified Chinese, Korean and Traditional
        // Chinese.
        return acp == 932 || acp == 936 || acp == 949 || acp == 950 ? 1 : 0;
    }
    default:
        break;
    }
    for (const Metric& m : kFixed) {
        if (m.index == index) {
            return m.value;
        }
    }
    return 0;
}

DWORD GetSysColor(int index) {
    // The classic colour scheme.
    static constexpr COLORREF kColors[] = {
        RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
        RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
        RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    };
    // The index is the position in the table, 0 to 24. Outside it the result is 0, which is also
    // the value of black, so a caller cannot tell the two apart.
    if (index < 0 || index >= static_cast<int>(std::size(kColors))) {
        return 0;
    }
    return kColors[index];
}

BOOL FlashWindow(HWND hwnd, BOOL) {
    return IsWindow(hwnd);
}

// Rectangles.
BOOL SetRect(LPRECT r, int l, int t, int rr, int b) {
    if (r == nullptr) {
        return FALSE;
    }
    *r = RECT{l, t, rr, b};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT r) {
    return SetRect(r, 0, 0, 0, 0);
}
BOOL CopyRect(LPRECT d, const RECT* s) {
    if (d == nullptr || s == nullptr) {
        return FALSE;
    }
    *d = *s;
    return TRUE;
}
// Moves each edge outwards, so the width grows by twice dx. Negative values shrink, and a width of
// 10 with dx -6 ends at -2, which IsRectEmpty counts as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (r == nullptr) {
        return FALSE;
    }
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (r == nullptr) {
        return FALSE;
    }
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
BOOL IsRectEmpty(const RECT* r) {
    // A null pointer counts as empty, and so does a width or height of zero.
    return r == nullptr || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (d == nullptr || a == nullptr || b == nullptr) {
        return FALSE;
    }
    // Built in a local first, so that d may be the same rectangle as a or b. {0, 0, 10, 10} and
    // {5, 5, 20, 20} give {5, 5, 10, 10}; rectangles that only touch at an edge give an empty
    // result, stored as zeros.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r) != FALSE) {
        *d = RECT{};
        return FALSE;
    }
    *d = r;
    return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
    if (d == nullptr || a == nullptr || b == nullptr) {
        return FALSE;
    }
    // An empty rectangle must not stretch the union towards its own corner, so the other one is
    // copied as it stands. When both are empty, the result is FALSE.
    if (IsRectEmpty(a) != FALSE) {
        *d = *b;
    } else if (IsRectEmpty(b) != FALSE) {
        *d = *a;
    } else {
        *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                  std::max(a->bottom, b->bottom)};
    }
    return IsRectEmpty(d) != FALSE ? FALSE : TRUE;
}
BOOL PtInRect(const RECT* r, POINT p) {
    // The left and top edges belong to the rectangle, the right and bottom ones do not. For two
    // rectangles that meet at x = 10, the point at 10 therefore lies in the right one only.
    return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE
                                                                                                : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    // Compares coordinates, so two empty rectangles at different places are not equal. A null
    // pointer makes the result FALSE, even when both are null.
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                   a->bottom == b->bottom
               ? TRUE
               : FALSE;
}
