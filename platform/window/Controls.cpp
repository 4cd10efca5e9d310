// The standard controls: static, button, edit and the minimal rich edit, and the registration of
// the system's window classes.
#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "WindowImpl.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {
namespace {

template <class T>
T* StateOf(HWND hwnd) {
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

DWORD StyleOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    return w->style;
}

HWND ParentOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    return (w->style & WS_CHILD) != 0 ? w->parent : w->owner;
}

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

LRESULT FontMessages(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    if (msg == WM_SETFONT) {
        {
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

// Static.
struct StaticState : ControlState {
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
        return (StyleOf(hwnd) & SS_NOTIFY) != 0 ? 1 : -1;
    case WM_LBUTTONDOWN:
        if ((StyleOf(hwnd) & SS_NOTIFY) != 0) {
            Notify(hwnd, STN_CLICKED);
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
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
            next = type == BS_AUTO3STATE ? (s->check + 1) % 3
                                         : (s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        }
        SendMessageW(hwnd, BM_SETCHECK, next, 0);
    } else if (type == BS_AUTORADIOBUTTON) {
        // Checking one radio button clears the others of its group.
        HWND parent = ParentOf(hwnd);
        if (parent != nullptr) {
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
            s->check =
                static_cast<UINT>(wParam) > (three ? 2u : 1u) ? BST_CHECKED : static_cast<UINT>(wParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_GETSTATE: {
        auto* s = StateOf<ButtonState>(hwnd);
        Guard lock(WindowLock());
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
        SetCapture(hwnd);
        SetPushed(hwnd, true);
        return 0;
    case WM_LBUTTONUP: {
        auto* s = StateOf<ButtonState>(hwnd);
        bool wasPushed = false;
        if (s != nullptr) {
            Guard lock(WindowLock());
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

struct EditState : ControlState {
    DWORD selStart{0};
    DWORD selEnd{0};
    UINT limit{30000};
    bool modified{false};
};

void ReplaceSelection(HWND hwnd, std::u16string_view text) {
    WindowPtr w = Lookup(hwnd);
    auto* s = StateOf<EditState>(hwnd);
    if (!w || s == nullptr) {
        return;
    }
    {
        Guard lock(WindowLock());
        std::u16string& t = w->title;
        const std::size_t a = std::min<std::size_t>(std::min(s->selStart, s->selEnd), t.size());
        const std::size_t b = std::min<std::size_t>(std::max(s->selStart, s->selEnd), t.size());
        std::u16string insert(text);
        if (t.size() - (b - a) + insert.size() > s->limit) {
            insert.resize(s->limit > t.size() - (b - a) ? s->limit - (t.size() - (b - a)) : 0);
        }
        t.replace(a, b - a, insert);
        s->selStart = s->selEnd = static_cast<DWORD>(a + insert.size());
        s->modified = true;
        PublishWindow(*w);
    }
    InvalidateRect(hwnd, nullptr, TRUE);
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
                    if (s->selStart == s->selEnd && s->selStart > 0) {
                        --s->selStart;
                    }
                }
                ReplaceSelection(hwnd, u"");
            }
            return 0;
        }
        if (c == u'\r') {
            if ((style & ES_MULTILINE) != 0) {
                ReplaceSelection(hwnd, u"\r\n");
            }
            return 0;
        }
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

// The minimal rich edit: text, background colour, one character format, and vertical scrolling
// over the height of the wrapped text (by WM_VSCROLL, the wheel, the keys and its scroll bar).
struct RichState : ControlState {
    COLORREF background{0xFFFFFF};
    bool systemBackground{true};
    CHARFORMATW format{};
    DWORD eventMask{0};
    bool wantsBar{false}; // created with WS_VSCROLL: the bar shows while the text does not fit
    int scrollPos{0};     // pixels of text above the client area
    int grab{-1};         // where the dragged thumb was taken, -1 while none is dragged
};

int LineCount(const std::u16string& text) {
    if (text.empty()) {
        return 1;
    }
    int lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else if (text[i] == u'\n') {
            ++lines;
        }
    }
    return lines;
}

// The font of the one character format: its face, size (twips) and effects.
HFONT RichFont(const CHARFORMATW& format) {
    const int height = format.yHeight > 0
                           ? -static_cast<int>((static_cast<long long>(format.yHeight) * 96 + 720) / 1440)
                           : -11;
    return CreateFontW(height, 0, 0, 0, (format.dwEffects & CFE_BOLD) != 0 ? FW_BOLD : FW_NORMAL,
                       (format.dwEffects & CFE_ITALIC) != 0, (format.dwEffects & CFE_UNDERLINE) != 0,
                       (format.dwEffects & CFE_STRIKEOUT) != 0, format.bCharSet, 0, 0, 0,
                       format.bPitchAndFamily, format.szFaceName);
}

CHARFORMATW RichFormat(HWND hwnd) {
    CHARFORMATW format{};
    if (auto* s = StateOf<RichState>(hwnd)) {
        Guard lock(WindowLock());
        format = s->format;
    }
    return format;
}

// The text's rectangle inside the client area, and how the text is laid out in it: wrapped at
// words, and right-aligned in a window that asks for it.
UINT RichTextLayout(HWND hwnd, RECT& r) {
    GetClientRect(hwnd, &r);
    InflateRect(&r, -1, -1);
    const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    return DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | ((ex & WS_EX_RIGHT) != 0 ? DT_RIGHT : 0) |
           ((ex & WS_EX_RTLREADING) != 0 ? DT_RTLREADING : 0);
}

// The height the wrapped text takes, at least one line; `extraWidth` widens the client area
// (by a scroll bar that would go).
int RichTextHeight(HWND hwnd, int extraWidth = 0) {
    RECT r{};
    const UINT layout = RichTextLayout(hwnd, r);
    r.right += extraWidth;
    HDC hdc = GetDC(hwnd);
    HFONT font = RichFont(RichFormat(hwnd));
    HGDIOBJ old = SelectObject(hdc, font);
    std::u16string text = TextOf(hwnd);
    if (text.empty()) {
        text = u" ";
    }
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, layout | DT_CALCRECT);
    SelectObject(hdc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, hdc);
    return std::max(1, static_cast<int>(r.bottom - r.top));
}

int RichLineHeight(HWND hwnd) {
    HDC hdc = GetDC(hwnd);
    HFONT font = RichFont(RichFormat(hwnd));
    HGDIOBJ old = SelectObject(hdc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    SelectObject(hdc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, hdc);
    return std::max(1, static_cast<int>(tm.tmHeight));
}

int RichScrollPos(HWND hwnd) {
    auto* s = StateOf<RichState>(hwnd);
    Guard lock(WindowLock());
    return s != nullptr ? s->scrollPos : 0;
}

// Shows the scroll bar while the text is taller than the client area (a bar kept by
// ES_DISABLENOSCROLL stays), and keeps the position within the text.
void RichUpdateBar(HWND hwnd) {
    auto* s = StateOf<RichState>(hwnd);
    if (s == nullptr) {
        return;
    }
    bool wantsBar = false;
    {
        Guard lock(WindowLock());
        wantsBar = s->wantsBar;
    }
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    if (wantsBar && (style & ES_DISABLENOSCROLL) == 0) {
        // Measured without the bar: the text may fit once it has the bar's width too.
        const bool shown = (style & WS_VSCROLL) != 0;
        RECT client{};
        GetClientRect(hwnd, &client);
        const bool needed = RichTextHeight(hwnd, shown ? GetSystemMetrics(SM_CXVSCROLL) : 0) > client.bottom;
        if (needed != shown) {
            ShowScrollBar(hwnd, SB_VERT, needed ? TRUE : FALSE);
        }
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const int most = std::max(0, RichTextHeight(hwnd) - static_cast<int>(client.bottom));
    Guard lock(WindowLock());
    s->scrollPos = std::clamp(s->scrollPos, 0, most);
}

// Scrolls to a position (clamped to the text); true when it moved.
bool RichScrollTo(HWND hwnd, int pos) {
    auto* s = StateOf<RichState>(hwnd);
    if (s == nullptr || (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) == 0) {
        return false;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const int most = std::max(0, RichTextHeight(hwnd) - static_cast<int>(client.bottom));
    {
        Guard lock(WindowLock());
        const int next = std::clamp(pos, 0, most);
        if (next == s->scrollPos) {
            return false;
        }
        s->scrollPos = next;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    return true;
}

// One scroll request (SB_*): lines and pages in text lines and client heights.
bool RichScroll(HWND hwnd, int request, int thumb) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const int line = RichLineHeight(hwnd);
    const int page = std::max(line, static_cast<int>(client.bottom) - line);
    const int pos = RichScrollPos(hwnd);
    switch (request) {
    case SB_LINEUP:
        return RichScrollTo(hwnd, pos - line);
    case SB_LINEDOWN:
        return RichScrollTo(hwnd, pos + line);
    case SB_PAGEUP:
        return RichScrollTo(hwnd, pos - page);
    case SB_PAGEDOWN:
        return RichScrollTo(hwnd, pos + page);
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        return RichScrollTo(hwnd, thumb);
    case SB_TOP:
        return RichScrollTo(hwnd, 0);
    case SB_BOTTOM:
        return RichScrollTo(hwnd, INT_MAX);
    default:
        return false;
    }
}

// A press on the scroll bar: the arrows scroll a line, the track a page, the thumb is dragged.
bool RichBarPress(HWND hwnd, POINT pt) {
    ScrollBarParts parts;
    if (!ScrollBarLayout(hwnd, SB_VERT, parts)) {
        return false;
    }
    const int hit = ScrollBarHit(parts, pt);
    if (PtInRect(&parts.bar, pt) == FALSE) {
        return false;
    }
    if (hit == SB_THUMBTRACK) {
        if (auto* s = StateOf<RichState>(hwnd)) {
            Guard lock(WindowLock());
            s->grab = pt.y - parts.thumb.top;
        }
        SetCapture(hwnd);
    } else if (hit >= 0) {
        RichScroll(hwnd, hit, 0);
    }
    return true;
}

LRESULT CALLBACK RichEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* s = StateOf<RichState>(hwnd);
        if (s != nullptr) {
            Guard lock(WindowLock());
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            s->wantsBar = cs != nullptr && (static_cast<DWORD>(cs->style) & WS_VSCROLL) != 0;
            s->format.cbSize = sizeof(CHARFORMATW);
            s->format.dwMask = CFM_ALL;
            s->format.dwEffects = CFE_AUTOCOLOR;
            s->format.yHeight = 160;
            s->format.bCharSet = DEFAULT_CHARSET;
            const char16_t face[] = u"MS Sans Serif";
            std::copy(std::begin(face), std::end(face), s->format.szFaceName);
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case EM_SETBKGNDCOLOR: {
        auto* s = StateOf<RichState>(hwnd);
        if (s == nullptr) {
            return 0;
        }
        COLORREF old = 0;
        {
            Guard lock(WindowLock());
            old = s->systemBackground ? GetSysColor(COLOR_WINDOW) : s->background;
            s->systemBackground = wParam != 0;
            s->background = static_cast<COLORREF>(lParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(old);
    }
    case EM_SETTEXTEX: {
        const auto* st = reinterpret_cast<const SETTEXTEX*>(wParam);
        if (st != nullptr && st->codepage != 1200 && st->codepage != 0 && lParam != 0) {
            // Narrow text in another code page is taken as UTF-8 here.
            const std::u16string wide = FromUtf8(reinterpret_cast<const char*>(lParam));
            return DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        }
        return DefWindowProcW(hwnd, WM_SETTEXT, 0, lParam);
    }
    case EM_GETCHARFORMAT: {
        auto* s = StateOf<RichState>(hwnd);
        auto* cf = reinterpret_cast<CHARFORMATW*>(lParam);
        if (s == nullptr || cf == nullptr || cf->cbSize < sizeof(CHARFORMATW)) {
            return 0;
        }
        Guard lock(WindowLock());
        const UINT size = cf->cbSize;
        *cf = s->format;
        cf->cbSize = size;
        return static_cast<LRESULT>(s->format.dwMask);
    }
    case EM_SETCHARFORMAT: {
        auto* s = StateOf<RichState>(hwnd);
        const auto* cf = reinterpret_cast<const CHARFORMATW*>(lParam);
        if (s == nullptr || cf == nullptr || cf->cbSize < sizeof(CHARFORMATW)) {
            return 0;
        }
        {
            Guard lock(WindowLock());
            const DWORD mask = cf->dwMask;
            CHARFORMATW& f = s->format;
            const DWORD effectBits =
                mask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED);
            f.dwEffects = (f.dwEffects & ~effectBits) | (cf->dwEffects & effectBits);
            if ((mask & CFM_COLOR) != 0) {
                f.dwEffects =
                    (f.dwEffects & ~static_cast<DWORD>(CFE_AUTOCOLOR)) | (cf->dwEffects & CFE_AUTOCOLOR);
                f.crTextColor = cf->crTextColor;
            }
            if ((mask & CFM_SIZE) != 0) {
                f.yHeight = cf->yHeight;
            }
            if ((mask & CFM_OFFSET) != 0) {
                f.yOffset = cf->yOffset;
            }
            if ((mask & CFM_CHARSET) != 0) {
                f.bCharSet = cf->bCharSet;
            }
            if ((mask & CFM_FACE) != 0) {
                std::copy(std::begin(cf->szFaceName), std::end(cf->szFaceName), f.szFaceName);
                f.szFaceName[LF_FACESIZE - 1] = 0;
                f.bPitchAndFamily = cf->bPitchAndFamily;
            }
        }
        RichUpdateBar(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case EM_SETEVENTMASK: {
        auto* s = StateOf<RichState>(hwnd);
        if (s == nullptr) {
            return 0;
        }
        Guard lock(WindowLock());
        const DWORD old = s->eventMask;
        s->eventMask = static_cast<DWORD>(lParam);
        return old;
    }
    case EM_GETEVENTMASK: {
        auto* s = StateOf<RichState>(hwnd);
        Guard lock(WindowLock());
        return s != nullptr ? s->eventMask : 0;
    }
    case EM_GETLINECOUNT:
        return LineCount(TextOf(hwnd));
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        COLORREF background = GetSysColor(COLOR_WINDOW);
        if (auto* s = StateOf<RichState>(hwnd)) {
            Guard lock(WindowLock());
            background = s->systemBackground ? background : s->background;
        }
        const CHARFORMATW format = RichFormat(hwnd);
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(hdc, &r, brush);
        DeleteObject(brush);
        HFONT font = RichFont(format);
        HGDIOBJ old = SelectObject(hdc, font);
        SetTextColor(hdc, (format.dwEffects & CFE_AUTOCOLOR) != 0 || format.cbSize == 0
                              ? GetSysColor(COLOR_WINDOWTEXT)
                              : format.crTextColor);
        SetBkMode(hdc, TRANSPARENT);
        const UINT layout = RichTextLayout(hwnd, r);
        const std::u16string text = TextOf(hwnd);
        // The text from its scroll position on; what stands outside the client area is clipped.
        const int pos = RichScrollPos(hwnd);
        r.top -= pos;
        r.bottom = std::max(r.bottom, r.top + RichTextHeight(hwnd) + 1);
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, layout | DT_NOCLIP);
        SelectObject(hdc, old);
        DeleteObject(font);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_SETTEXT: {
        const LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
        if (auto* s = StateOf<RichState>(hwnd)) {
            Guard lock(WindowLock());
            s->scrollPos = 0;
        }
        RichUpdateBar(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_CREATE:
    case WM_SIZE:
    case WM_SHOWWINDOW:
        RichUpdateBar(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_VSCROLL:
        RichScroll(hwnd, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    case EM_SCROLL: {
        const int before = RichScrollPos(hwnd);
        RichScroll(hwnd, static_cast<int>(wParam), 0);
        const int lines = (RichScrollPos(hwnd) - before) / RichLineHeight(hwnd);
        return MAKELONG(static_cast<WORD>(static_cast<short>(lines)), TRUE);
    }
    case EM_LINESCROLL:
        RichScrollTo(hwnd, RichScrollPos(hwnd) + static_cast<int>(lParam) * RichLineHeight(hwnd));
        return TRUE;
    case EM_GETFIRSTVISIBLELINE:
        return RichScrollPos(hwnd) / RichLineHeight(hwnd);
    case WM_MOUSEWHEEL: {
        // Three lines a notch, up for a positive turn.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        RichScrollTo(hwnd, RichScrollPos(hwnd) - notches * 3 * RichLineHeight(hwnd));
        return 0;
    }
    case WM_KEYDOWN: {
        // The keys that scroll the text, and how.
        static constexpr std::pair<WPARAM, int> kKeys[] = {{VK_UP, SB_LINEUP},   {VK_DOWN, SB_LINEDOWN},
                                                           {VK_PRIOR, SB_PAGEUP}, {VK_NEXT, SB_PAGEDOWN},
                                                           {VK_HOME, SB_TOP},     {VK_END, SB_BOTTOM}};
        for (const auto& [key, request] : kKeys) {
            if (key == wParam) {
                RichScroll(hwnd, request, 0);
                return 0;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_LBUTTONDOWN: {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!RichBarPress(hwnd, pt)) {
            SetFocus(hwnd);
        }
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        auto* s = StateOf<RichState>(hwnd);
        int grab = -1;
        if (s != nullptr) {
            Guard lock(WindowLock());
            grab = s->grab;
            if (msg == WM_LBUTTONUP) {
                s->grab = -1;
            }
        }
        ScrollBarParts parts;
        if (grab >= 0 && ScrollBarLayout(hwnd, SB_VERT, parts)) {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RichScrollTo(hwnd, ScrollBarTrackPos(hwnd, parts, SB_VERT, pt, grab));
        }
        if (msg == WM_LBUTTONUP && grab >= 0) {
            ReleaseCapture();
        }
        return 0;
    }
    case WM_SETFONT:
    case WM_GETFONT: {
        bool handled = false;
        return FontMessages(hwnd, msg, wParam, lParam, handled);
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

int ControlScrollInfo(const WindowPtr& w, int bar, SCROLLINFO& info) {
    {
        Guard lock(WindowLock());
        if (dynamic_cast<RichState*>(w->control.get()) == nullptr) {
            return -1;
        }
    }
    const HWND hwnd = w->Hwnd();
    // The bar is there while the text does not fit, or kept by ES_DISABLENOSCROLL.
    if (bar != SB_VERT || (StyleOf(hwnd) & WS_VSCROLL) == 0) {
        return 0;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const int height = RichTextHeight(hwnd);
    if ((info.fMask & SIF_RANGE) != 0) {
        info.nMin = 0;
        info.nMax = height - 1;
    }
    if ((info.fMask & SIF_PAGE) != 0) {
        info.nPage = static_cast<UINT>(client.bottom);
    }
    if ((info.fMask & (SIF_POS | SIF_TRACKPOS)) != 0) {
        info.nPos = info.nTrackPos = RichScrollPos(hwnd);
    }
    return 1;
}

void DestroyControlData(Window& w) {
    w.control.reset();
}

void RegisterSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterSystemClass(u"Static", StaticProc, 0, CS_PARENTDC, nullptr);
        RegisterSystemClass(u"Button", ButtonProc, 0, CS_PARENTDC | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"Edit", EditProc, 0, CS_PARENTDC | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"RichEdit", RichEditProc, 0, CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"#32770", DialogClassProc, DLGWINDOWEXTRA, CS_SAVEBITS | CS_DBLCLKS, nullptr);
        RegisterSystemClass(u"SysListView32", ListViewProc, 0, CS_DBLCLKS, nullptr);
    });
}

} // namespace ikw::win

BOOL InitCommonControlsEx(LPINITCOMMONCONTROLSEX icc) {
    ikw::win::RegisterSystemClasses();
    return icc != nullptr && icc->dwSize >= sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

void InitCommonControls() {
    ikw::win::RegisterSystemClasses();
}
