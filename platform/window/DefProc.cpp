// The default window procedure.
#include <algorithm>

#include "WindowImpl.h"
#include "ikw/text.h"

using namespace ikw;
using namespace ikw::win;

namespace {

// A null pointer or an integer resource id in place of a string gives an empty title, so WideView
// is handed only real string pointers. PublishWindow runs while the lock is still held, so it sees
// the title just written.
void StoreTitle(HWND hwnd, LPCWSTR text) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return;
    }
    {
        Guard lock(WindowLock());
        w->title = text != nullptr && !IS_INTRESOURCE(text) ? std::u16string(WideView(text)) : u"";
        PublishWindow(*w);
    }
}

// The max argument counts the terminator. With a ten character title and max 5, n is 4, out[4]
// gets the zero and 4 is returned. The early return for max 0 also keeps max - 1 from wrapping
// round to a huge count.
LRESULT CopyTitle(HWND hwnd, WPARAM max, LPARAM buffer) {
    auto* out = reinterpret_cast<LPWSTR>(buffer);
    if (out == nullptr || max == 0) {
        return 0;
    }
    const std::u16string title = TextOf(hwnd);
    const std::size_t n = std::min<std::size_t>(title.size(), max - 1);
    std::copy_n(title.begin(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Only a WS_CHILD window yields a handle here. For any other style the result is null, which is
// what stops WM_HELP and WM_CONTEXTMENU from climbing past a top-level window.
HWND ParentOrOwner(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    return (w->style & WS_CHILD) != 0 ? w->parent : nullptr;
}

} // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A null name leaves the title untouched, whereas WM_SETTEXT with null clears it.
        if (cs != nullptr && cs->lpszName != nullptr) {
            StoreTitle(hwnd, cs->lpszName);
        }
        return TRUE;
    }
    case WM_SETTEXT:
        StoreTitle(hwnd, reinterpret_cast<LPCWSTR>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_GETTEXT:
        return CopyTitle(hwnd, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(TextOf(hwnd).size());
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    // By the Win32 contract a window keeps getting WM_PAINT until its update region is validated,
    // so the pair is needed even though nothing is drawn between the calls.
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        WindowPtr w = Lookup(hwnd);
        if (!w) {
            return 0;
        }
        // The brush handle is copied under the lock and the drawing is done after it is released.
        // A class without a brush returns 0, which tells the sender that the background was not
        // erased.
        HBRUSH brush = nullptr;
        {
            Guard lock(WindowLock());
            brush = w->cls->brush;
        }
        if (brush == nullptr) {
            return 0;
        }
        RECT client{};
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    // WM_SIZE and WM_MOVE are derived from this message, so a window procedure that keeps it to
    // itself does not get them from here.
    case WM_WINDOWPOSCHANGED: {
        const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (wp == nullptr) {
            return 0;
        }
        WindowPtr w = Lookup(hwnd);
        if (!w) {
            return 0;
        }
        RECT client{};
        GetClientRect(hwnd, &client);
        POINT origin{};
        bool minimized = false;
        {
            Guard lock(WindowLock());
            const RECT nc = NonClientInsets(*w);
            // The client origin is the window corner plus the frame: a window at left 100 with an
            // inset of 8 reports 108.
            origin = POINT{w->rect.left + nc.left, w->rect.top + nc.top};
            minimized = (w->style & WS_MINIMIZE) != 0;
        }
        // A clear SWP_NOSIZE bit means the size may have changed. Both messages go out after the
        // lock is released, because they run the window's own procedure, and WM_SIZE goes before
        // WM_MOVE.
        if ((wp->flags & SWP_NOSIZE) == 0) {
            SendMessageW(hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                         minimized ? 0 : MAKELPARAM(client.right, client.bottom));
        }
        if ((wp->flags & SWP_NOMOVE) == 0) {
            SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        // Win32 reserves the low four bits of the command, so they are masked off before
        // comparing: 0xF063 is still SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Going through WM_CLOSE instead of destroying directly lets the window's procedure
            // ask the user or refuse.
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_SHOWMAXIMIZED);
            return 0;
        default:
            return 0;
        }
    case WM_SETICON: {
        WindowPtr w = Lookup(hwnd);
        if (!w) {
            return 0;
        }
        Guard lock(WindowLock());
        // Any wParam other than ICON_BIG selects the small icon. The previous handle goes back to
        // the sender and is not destroyed here.
        HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
        const HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        WindowPtr w = Lookup(hwnd);
        if (!w) {
            return 0;
        }
        Guard lock(WindowLock());
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_ACTIVATE:
        // Focus moves only when it is not already on this window or one of its descendants, so
        // activating a window does not take focus away from a control inside it. A minimized
        // window gets none.
        if (LOWORD(wParam) != WA_INACTIVE && IsIconic(hwnd) == FALSE) {
            HWND focus = GetFocus();
            if (focus == nullptr || (focus != hwnd && IsChild(hwnd, focus) == FALSE)) {
                SetFocus(hwnd);
            }
        }
        return 0;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        // The system colours of the control's kind, set on its DC, and their brush.
        const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
        auto hdc = reinterpret_cast<HDC>(wParam);
        SetTextColor(hdc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
        SetBkColor(hdc, GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(window ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_KEYDOWN:
        if (wParam == VK_F1) {
            // WM_HELP is sent to the window itself first, so its own procedure can answer. If it
            // does not, the WM_HELP case below hands the same structure to the parent, still
            // naming this window as the source.
            HELPINFO hi{sizeof(HELPINFO),
                        HELPINFO_WINDOW,
                        GetDlgCtrlID(hwnd),
                        hwnd,
                        GetWindowContextHelpId(hwnd),
                        {}};
            GetCursorPos(&hi.MousePos);
            SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
        }
        return 0;
    case WM_HELP:
    case WM_CONTEXTMENU:
        // A child passes these up to its parent.
        if (HWND parent = ParentOrOwner(hwnd)) {
            return SendMessageW(parent, msg, msg == WM_CONTEXTMENU ? wParam : wParam, lParam);
        }
        return 0;
    case WM_RBUTTONUP: {
        // The signed macros matter because client coordinates can be negative, for instance under
        // mouse capture. WM_CONTEXTMENU carries screen coordinates, hence the conversion.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &pt);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(proc, hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallProc(proc, hwnd, msg, wParam, lParam);
}
