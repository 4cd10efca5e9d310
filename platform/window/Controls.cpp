// The standard controls: static, button and edit, and the registration of the system's window
// classes.
#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "ControlHelpers.h"
#include "WindowImpl.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {

// For a window that is gone, handled stays true with a result of 0, so the control procedures that
// call this first stop there, whatever the message.
LRESULT FontMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    if (msg == WM_SETFONT) {
        {
            // The lock covers just the field and is released before the repaint is asked for.
            Guard lock(WindowLock());
            w->font = reinterpret_cast<HFONT>(wParam);
        }
        if (LOWORD(lParam) != 0) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    if (msg == WM_GETFONT) {
        Guard lock(WindowLock());
        return reinterpret_cast<LRESULT>(w->font);
    }
    handled = false;
    return 0;
}

namespace {

// A child window reports to its parent, any other window to its owner. The handle is copied under
// the lock, but the window behind it may be gone by the time it is used.
HWND ParentOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    return (w->style & WS_CHILD) != 0 ? w->parent : w->owner;
}

// The low word of wParam carries the control's id and the high word the code: id 5 with EN_CHANGE
// (0x0300) gives 0x03000005. The parent's handler runs before this returns and may change or
// destroy the control, so callers make it their last step.
void Notify(HWND hwnd, WORD code) {
    if (HWND parent = ParentOf(hwnd)) {
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                     reinterpret_cast<LPARAM>(hwnd));
    }
}

// Asks the parent for the colours of a paint; the answer (a brush) is what the drawing layer
// fills with. The text is drawn with the DC's colours and background mode as the parent's
// handler left them: a handler that answers with a brush alone keeps the DC's own (black on
// white, opaque); one that leaves the message to DefWindowProc gets the system colours there.
HBRUSH ControlColor(HWND hwnd, HDC hdc, UINT msg) {
    HWND parent = ParentOf(hwnd);
    auto brush = parent == nullptr
                     ? nullptr
                     : reinterpret_cast<HBRUSH>(SendMessageW(parent, msg, reinterpret_cast<WPARAM>(hdc),
                                                             reinterpret_cast<LPARAM>(hwnd)));
    if (brush == nullptr) {
        brush = reinterpret_cast<HBRUSH>(
            DefWindowProcW(hwnd, msg, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
    }
    return brush;
}

// Static.
struct StaticState : ControlState {
    // The handle is kept but not freed here; setting a new image returns the old one to the
    // sender.
    HANDLE image{nullptr};
    UINT imageType{IMAGE_ICON};
};

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    const LRESULT font = FontMessages(hwnd, msg, wParam, lParam, handled);
    if (handled) {
        return font;
    }
    switch (msg) {
    case WM_NCCREATE:
        // Makes the state at creation with this control's own type. StateOf casts whatever state
        // the window already has, so a first call with another type would leave later calls here
        // with null.
        StateOf<StaticState>(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case STM_SETICON:
    case STM_SETIMAGE: {
        auto* s = StateOf<StaticState>(hwnd);
        if (s == nullptr) {
            return 0;
        }
        HANDLE old = nullptr;
        {
            Guard lock(WindowLock());
            old = s->image;
            // The two messages pack their arguments differently: STM_SETICON has the handle in
            // wParam, while STM_SETIMAGE has the image type there and the handle in lParam.
            s->image =
                msg == STM_SETICON ? reinterpret_cast<HANDLE>(wParam) : reinterpret_cast<HANDLE>(lParam);
            s->imageType = msg == STM_SETICON ? IMAGE_ICON : static_cast<UINT>(wParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: {
        auto* s = StateOf<StaticState>(hwnd);
        Guard lock(WindowLock());
        return s != nullptr ? reinterpret_cast<LRESULT>(s->image) : 0;
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        // 1 is HTCLIENT and -1 is HTTRANSPARENT: without SS_NOTIFY the static lets the mouse
        // through to the window beneath it.
        return (StyleOf(hwnd) & SS_NOTIFY) != 0 ? 1 : -1;
    case WM_LBUTTONDOWN:
        if ((StyleOf(hwnd) & SS_NOTIFY) != 0) {
            Notify(hwnd, STN_CLICKED);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        // The type bits hold one value, not separate flags, so they are masked and compared as a
        // whole. An owner-drawn static is left entirely to the parent, which is not asked for
        // colours first.
        if ((StyleOf(hwnd) & SS_TYPEMASK) == SS_OWNERDRAW) {
            DRAWITEMSTRUCT dis{
                ODT_STATIC, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE, 0, hwnd, hdc, {}, 0};
            GetClientRect(hwnd, &dis.rcItem);
            if (HWND parent = ParentOf(hwnd)) {
                SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            }
        } else {
            HBRUSH brush = ControlColor(hwnd, hdc, WM_CTLCOLORSTATIC);
            auto* s = StateOf<StaticState>(hwnd);
            HANDLE image = nullptr;
            UINT imageType = IMAGE_ICON;
            if (s != nullptr) {
                // Image and type are copied together under the lock so that they match, and the
                // painting then runs on the copies without the lock.
                Guard lock(WindowLock());
                image = s->image;
                imageType = s->imageType;
            }
            PaintStaticLook(hwnd, hdc, brush, image, imageType);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        // The default handling comes first so that the new text is in place before the repaint is
        // requested.
        const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Button.
struct ButtonState : ControlState {
    UINT check{BST_UNCHECKED};
    bool pushed{false};
    bool focused{false};
    HANDLE image{nullptr};
};

UINT ButtonType(HWND hwnd) {
    return StyleOf(hwnd) & BS_TYPEMASK;
}

// Has the parent draw the button at once, on a DC of its own rather than that of a paint. `action`
// says why: a full draw, a press or a focus change. The DC and dis need to last only until
// SendMessageW returns. A pushed and focused enabled button has state ODS_SELECTED | ODS_FOCUS,
// 0x11.
void DrawOwnerButton(HWND hwnd, UINT action) {
    auto* s = StateOf<ButtonState>(hwnd);
    HWND parent = ParentOf(hwnd);
    if (s == nullptr || parent == nullptr) {
        return;
    }
    HDC hdc = GetDC(hwnd);
    UINT state = 0;
    {
        Guard lock(WindowLock());
        state = (s->pushed ? ODS_SELECTED : 0u) | (s->focused ? ODS_FOCUS : 0u);
    }
    if (IsWindowEnabled(hwnd) == FALSE) {
        state |= ODS_DISABLED;
    }
    DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, action, state, hwnd, hdc, {}, 0};
    GetClientRect(hwnd, &dis.rcItem);
    SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    ReleaseDC(hwnd, hdc);
}

void SetPushed(HWND hwnd, bool pushed) {
    auto* s = StateOf<ButtonState>(hwnd);
    if (s == nullptr) {
        return;
    }
    {
        Guard lock(WindowLock());
        // Setting the same state again draws nothing, so an owner-drawn button gets one ODA_SELECT
        // for each real change.
        if (s->pushed == pushed) {
            return;
        }
        s->pushed = pushed;
    }
    if (ButtonType(hwnd) == BS_OWNERDRAW) {
        DrawOwnerButton(hwnd, ODA_SELECT);
    } else {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// Updates the check state of the automatic types and then tells the parent, in that order, so that
// a BN_CLICKED handler which asks for the state sees the new one. Other types leave their state
// alone and just notify.
void Click(HWND hwnd) {
    const UINT type = ButtonType(hwnd);
    auto* s = StateOf<ButtonState>(hwnd);
    if (s == nullptr) {
        return;
    }
    if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE) {
        UINT next = 0;
        {
            Guard lock(WindowLock());
            // Three-state boxes go round unchecked, checked, indeterminate: 0, 1, 2 and back to 0.
            // A two-state box becomes checked from anything but checked.
            next = type == BS_AUTO3STATE ? (s->check + 1) % 3
                                         : (s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        }
        // Goes through the window procedure rather than writing the field, so a subclass sees the
        // change, and BM_SETCHECK does the range check and the repaint.
        SendMessageW(hwnd, BM_SETCHECK, next, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        // Checking one radio button clears the others of its group.
        HWND parent = ParentOf(hwnd);
        if (parent != nullptr) {
            // The group is walked as a ring that starts after this button. It ends on coming back
            // to it, on null, or when a window is its own successor, which would otherwise loop
            // for ever.
            HWND h = GetNextDlgGroupItem(parent, hwnd, FALSE);
            while (h != nullptr && h != hwnd) {
                if (ButtonType(h) == BS_AUTORADIOBUTTON) {
                    SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
                }
                HWND next = GetNextDlgGroupItem(parent, h, FALSE);
                if (next == h) {
                    break;
                }
                h = next;
            }
        }
        SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
    }
    Notify(hwnd, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    const LRESULT font = FontMessages(hwnd, msg, wParam, lParam, handled);
    if (handled) {
        return font;
    }
    switch (msg) {
    case WM_NCCREATE:
        StateOf<ButtonState>(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case BM_GETCHECK: {
        auto* s = StateOf<ButtonState>(hwnd);
        Guard lock(WindowLock());
        return s != nullptr ? s->check : 0;
    }
    case BM_SETCHECK: {
        auto* s = StateOf<ButtonState>(hwnd);
        if (s == nullptr) {
            return 0;
        }
        {
            Guard lock(WindowLock());
            const UINT type = ButtonType(hwnd);
            const bool three = type == BS_3STATE || type == BS_AUTO3STATE;
            // A value above the type's range becomes checked: 2 turns into 1 on a two-state button
            // but stays indeterminate on a three-state one, where 3 turns into 1.
            s->check =
                static_cast<UINT>(wParam) > (three ? 2u : 1u) ? BST_CHECKED : static_cast<UINT>(wParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_GETSTATE: {
        auto* s = StateOf<ButtonState>(hwnd);
        Guard lock(WindowLock());
        // The check value takes the two lowest bits, with pushed and focus in the bits above: a
        // checked button with the focus gives 1 | 8 = 9.
        return s == nullptr ? 0
                            : static_cast<LRESULT>(s->check | (s->pushed ? BST_PUSHED : 0u) |
                                                   (s->focused ? BST_FOCUS : 0u));
    }
    case BM_SETSTATE:
        SetPushed(hwnd, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        WindowPtr w = Lookup(hwnd);
        if (w) {
            Guard lock(WindowLock());
            // Only the low 16 bits, which hold the button styles, are replaced; the general window
            // styles above them stay. 0x50010000 with a wParam of 1 becomes 0x50010001.
            w->style = (w->style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
        }
        if (LOWORD(lParam) != 0) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(hwnd) == FALSE) {
            return 0;
        }
        // Pressing and releasing before the click lets an owner-drawn button show both states. A
        // disabled button gets this far neither in looks nor in notification.
        SetPushed(hwnd, true);
        SetPushed(hwnd, false);
        Click(hwnd);
        return 0;
    case BM_SETIMAGE: {
        auto* s = StateOf<ButtonState>(hwnd);
        Guard lock(WindowLock());
        if (s == nullptr) {
            return 0;
        }
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: {
        auto* s = StateOf<ButtonState>(hwnd);
        Guard lock(WindowLock());
        return s != nullptr ? reinterpret_cast<LRESULT>(s->image) : 0;
    }
    case WM_GETDLGCODE:
        // These codes tell the dialog manager how to treat the button, for instance which one can
        // be the default. A group box answers as a static because it takes no input.
        switch (ButtonType(hwnd)) {
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW:
        case BS_PUSHBOX:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
        }
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        // With the capture, the button-up message arrives here even after the pointer has left the
        // button.
        SetCapture(hwnd);
        SetPushed(hwnd, true);
        return 0;
    case WM_LBUTTONUP: {
        auto* s = StateOf<ButtonState>(hwnd);
        bool wasPushed = false;
        if (s != nullptr) {
            Guard lock(WindowLock());
            // Read before the release below clears it, so that a button-up without a press on this
            // button does not click.
            wasPushed = s->pushed;
        }
        ReleaseCapture();
        SetPushed(hwnd, false);
        if (wasPushed) {
            Click(hwnd);
        }
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) {
            SetPushed(hwnd, true);
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE) {
            SetPushed(hwnd, false);
            Click(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        auto* s = StateOf<ButtonState>(hwnd);
        if (s != nullptr) {
            Guard lock(WindowLock());
            // Stored before the drawing below, because DrawOwnerButton reads this field for
            // ODS_FOCUS.
            s->focused = msg == WM_SETFOCUS;
        }
        if (ButtonType(hwnd) == BS_OWNERDRAW) {
            DrawOwnerButton(hwnd, ODA_FOCUS);
        } else {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        if ((StyleOf(hwnd) & BS_NOTIFY) != 0) {
            Notify(hwnd, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        const UINT type = ButtonType(hwnd);
        if (type == BS_OWNERDRAW) {
            // The paint is ended first, which marks the area as drawn. DrawOwnerButton then uses a
            // DC from GetDC, which is not clipped to the update region, so the parent can draw the
            // whole button.
            EndPaint(hwnd, &ps);
            DrawOwnerButton(hwnd, ODA_DRAWENTIRE);
            return 0;
        }
        // Check boxes, radio buttons and group boxes ask for static colours, push buttons for
        // button colours.
        const bool pushLike = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX;
        HBRUSH brush = ControlColor(hwnd, hdc, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
        UINT check = 0;
        bool pushed = false;
        bool focused = false;
        HANDLE image = nullptr;
        if (auto* s = StateOf<ButtonState>(hwnd)) {
            // One locked copy of all four fields gives a consistent picture, and the drawing call
            // runs without the lock.
            Guard lock(WindowLock());
            check = s->check;
            pushed = s->pushed;
            focused = s->focused;
            image = s->image;
        }
        PaintButtonLook(hwnd, hdc, brush, check, pushed, focused, image);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// Edit (single and multi-line).
constexpr int kEditCaretHeight = 13;

// The text itself is the window's title; this holds what goes with it. Selection ends and limit
// count UTF-16 units. selStart may lie after selEnd, so code that needs a range must sort them,
// and equal values mean a caret without a selection.
struct EditState : ControlState {
    DWORD selStart{0};
    DWORD selEnd{0};
    UINT limit{30000};
    bool modified{false};
};

// The one path for typed, deleted and replaced text. It does not look at ES_READONLY: WM_CHAR
// tests that itself, so EM_REPLACESEL still changes a read-only edit.
void ReplaceSelection(HWND hwnd, std::u16string_view text) {
    WindowPtr w = Lookup(hwnd);
    auto* s = StateOf<EditState>(hwnd);
    if (!w || s == nullptr) {
        return;
    }
    {
        Guard lock(WindowLock());
        std::u16string& t = w->title;
        // Sorted and cut to the current length, as the title may have become shorter since the
        // selection was set.
        const std::size_t a = std::min<std::size_t>(std::min(s->selStart, s->selEnd), t.size());
        const std::size_t b = std::min<std::size_t>(std::max(s->selStart, s->selEnd), t.size());
        std::u16string insert(text);
        if (t.size() - (b - a) + insert.size() > s->limit) {
            // Cuts the new text to the room left. For hello with units 1 to 3 selected and a limit
            // of 6, three units remain, so wxyz is cut to wxy: the result is hwxylo with the caret
            // at 4. If no room is left, nothing is inserted but the selection is still removed.
            insert.resize(s->limit > t.size() - (b - a) ? s->limit - (t.size() - (b - a)) : 0);
        }
        t.replace(a, b - a, insert);
        s->selStart = s->selEnd = static_cast<DWORD>(a + insert.size());
        s->modified = true;
        PublishWindow(*w);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    // Sent after the lock is released and the text stored, so the parent's handler can read the
    // new text. An empty replacement sends it too.
    Notify(hwnd, EN_CHANGE);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    bool handled = false;
    const LRESULT font = FontMessages(hwnd, msg, wParam, lParam, handled);
    if (handled) {
        return font;
    }
    const DWORD style = StyleOf(hwnd);
    switch (msg) {
    case WM_NCCREATE:
        StateOf<EditState>(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if ((style & ES_MULTILINE) != 0) {
            // lParam points to the message being asked about, or is null when the question is a
            // general one.
            const auto* m = reinterpret_cast<const MSG*>(lParam);
            // A multi-line edit keeps Enter only when it asks for it.
            if (m != nullptr && m->message == WM_KEYDOWN && m->wParam == VK_RETURN &&
                (style & ES_WANTRETURN) != 0) {
                code |= DLGC_WANTMESSAGE;
            }
        }
        return code;
    }
    case EM_SETSEL: {
        auto* s = StateOf<EditState>(hwnd);
        WindowPtr w = Lookup(hwnd);
        if (s == nullptr || !w) {
            return 0;
        }
        Guard lock(WindowLock());
        const auto size = static_cast<DWORD>(w->title.size());
        const auto a = static_cast<LONG>(wParam);
        const auto b = static_cast<LONG>(lParam);
        // Negative positions mean the end of the text. For 5 units, 0 and -1 select everything,
        // and 3 and 9 give 3 to 5. A start of -1 selects nothing and puts both ends at the second
        // position, as done below.
        s->selStart = a < 0 ? size : std::min<DWORD>(static_cast<DWORD>(a), size);
        s->selEnd = b < 0 ? size : std::min<DWORD>(static_cast<DWORD>(b), size);
        if (a == -1) {
            s->selStart = s->selEnd;
        }
        return 0;
    }
    case EM_GETSEL: {
        auto* s = StateOf<EditState>(hwnd);
        if (s == nullptr) {
            return 0;
        }
        Guard lock(WindowLock());
        if (wParam != 0) {
            *reinterpret_cast<DWORD*>(wParam) = s->selStart;
        }
        if (lParam != 0) {
            *reinterpret_cast<DWORD*>(lParam) = s->selEnd;
        }
        // The result has room for just 16 bits of each position; beyond 65535 the full values come
        // through the two optional pointers.
        return MAKELONG(s->selStart, s->selEnd);
    }
    case EM_REPLACESEL:
        ReplaceSelection(hwnd, WideView(reinterpret_cast<LPCWSTR>(lParam)));
        return 0;
    case EM_SETREADONLY: {
        WindowPtr w = Lookup(hwnd);
        if (w) {
            Guard lock(WindowLock());
            w->style = wParam != 0 ? (w->style | ES_READONLY) : (w->style & ~static_cast<DWORD>(ES_READONLY));
        }
        return TRUE;
    }
    case EM_LIMITTEXT: {
        auto* s = StateOf<EditState>(hwnd);
        if (s != nullptr) {
            Guard lock(WindowLock());
            // Zero lifts the limit to the largest value used here. Text already present is not
            // shortened, since the limit takes effect in ReplaceSelection alone.
            s->limit = wParam == 0 ? 0x7FFFFFFE : static_cast<UINT>(wParam);
        }
        return 0;
    }
    case EM_GETMODIFY: {
        auto* s = StateOf<EditState>(hwnd);
        Guard lock(WindowLock());
        return s != nullptr && s->modified ? TRUE : FALSE;
    }
    case EM_SETMODIFY: {
        auto* s = StateOf<EditState>(hwnd);
        if (s != nullptr) {
            Guard lock(WindowLock());
            s->modified = wParam != 0;
        }
        return 0;
    }
    case EM_GETLINECOUNT: {
        const std::u16string t = TextOf(hwnd);
        // Counts line breaks in the text, not wrapped lines; an empty edit has 1 line.
        return 1 + std::count(t.begin(), t.end(), u'\n');
    }
    case EM_SCROLL:
    case EM_LINESCROLL:
    case EM_SCROLLCARET:
        return TRUE;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        if (auto* s = StateOf<EditState>(hwnd)) {
            Guard lock(WindowLock());
            // The old positions belonged to the old text. Text set by the program also does not
            // count as a change by the user, so the modified flag is cleared.
            s->selStart = s->selEnd = 0;
            s->modified = false;
        }
        return r;
    }
    case WM_CHAR: {
        if ((style & ES_READONLY) != 0 || IsWindowEnabled(hwnd) == FALSE) {
            return 0;
        }
        const auto c = static_cast<char16_t>(wParam);
        if (c == VK_BACK) {
            auto* s = StateOf<EditState>(hwnd);
            if (s != nullptr) {
                {
                    Guard lock(WindowLock());
                    // Without a selection, Backspace first selects the unit before the caret,
                    // which the empty replacement then deletes: the caret at 3 in abc gives the
                    // range 2 to 3 and leaves ab. With a selection, just that is deleted.
                    if (s->selStart == s->selEnd && s->selStart > 0) {
                        --s->selStart;
                    }
                }
                ReplaceSelection(hwnd, u"");
            }
            return 0;
        }
        // Enter is stored as a carriage return and line feed pair in a multi-line edit and dropped
        // in a single-line one.
        if (c == u'\r') {
            if ((style & ES_MULTILINE) != 0) {
                ReplaceSelection(hwnd, u"\r\n");
            }
            return 0;
        }
        // Drops the remaining control characters except tab. Backspace and Enter are below the
        // space too, so they must be handled before this test.
        if (c < u' ' && c != u'\t') {
            return 0;
        }
        ReplaceSelection(hwnd, std::u16string_view(&c, 1));
        return 0;
    }
    case WM_SETFOCUS:
        // The caret stands before the text, one line high.
        CreateCaret(hwnd, nullptr, 1, kEditCaretHeight);
        SetCaretPos(0, 1);
        ShowCaret(hwnd);
        Notify(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        DestroyCaret();
        Notify(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        // A read-only or disabled edit takes static colours.
        const bool staticLook = (style & ES_READONLY) != 0 || IsWindowEnabled(hwnd) == FALSE;
        PaintEditLook(hwnd, hdc, ControlColor(hwnd, hdc, staticLook ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
        // Drawn after the text and background, which would otherwise cover it.
        RECT caret{};
        if (CaretToDraw(hwnd, caret)) {
            FillRect(hdc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// "#32770", the dialog class.
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, msg, wParam, lParam);
}

} // namespace

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK RichEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Frees the control's state, so pointers obtained from StateOf must not be used afterwards. A
// later StateOf call for a window still found by Lookup would make a new state with default
// values.
void DestroyControlData(Window& w) {
    w.control.reset();
}

// May be called any number of times and from several threads: the first call registers, and others
// arriving meanwhile wait until it is done.
void RegisterSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterSystemClass(u"Static", StaticProc, 0, CS_PARENTDC, nullptr);
        RegisterSystemClass(u"Button", ButtonProc, 0, CS_PARENTDC | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"Edit", EditProc, 0, CS_PARENTDC | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"RichEdit", RichEditProc, 0, CS_DBLCLKS, nullptr);
        // The dialog class needs DLGWINDOWEXTRA extra bytes per window, where the dialog manager
        // keeps its own data.
        RegisterSystemClass(u"#32770", DialogClassProc, DLGWINDOWEXTRA, CS_SAVEBITS | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"SysListView32", ListViewProc, 0, CS_DBLCLKS, nullptr);
    });
}

} // namespace ikw::win

// Registers all the classes before looking at icc, so they exist even when the answer is FALSE.
// The set of classes asked for is not consulted.
BOOL InitCommonControlsEx(LPINITCOMMONCONTROLSEX icc) {
    ikw::win::RegisterSystemClasses();
    return icc != nullptr && icc->dwSize >= sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

void InitCommonControls() {
    ikw::win::RegisterSystemClasses();
}
