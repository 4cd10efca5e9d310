// The minimal rich edit ("RichEdit"): text, background colour, one character format, and
// vertical scrolling over the height of the wrapped text.
#include <algorithm>
#include <climits>

#include "ControlHelpers.h"
#include "WindowImpl.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {
namespace {

// The minimal rich edit: text, background colour, one character format, and vertical scrolling
// over the height of the wrapped text (by WM_VSCROLL, the wheel, the keys and its scroll bar).
struct RichState : ControlState {
    // Painted while systemBackground is false. Otherwise WM_PAINT asks for the system window
    // colour each time, so this value is kept but has no effect.
    COLORREF background{0xFFFFFF};
    bool systemBackground{true};
    // All zero until WM_NCCREATE fills it in. A cbSize of 0 therefore marks a format that was not
    // set, which WM_PAINT draws in the system text colour.
    CHARFORMATW format{};
    DWORD eventMask{0};
    bool wantsBar{false}; // created with WS_VSCROLL: the bar shows while the text does not fit
    // RichScrollTo and RichUpdateBar keep this between 0 and the text height less the client
    // height. Like the other fields it is read and written under WindowLock.
    int scrollPos{0};     // pixels of text above the client area
    // The distance in pixels from the thumb's top to the pointer, so the thumb keeps its place
    // under the pointer during a drag instead of jumping to it.
    int grab{-1};         // where the dragged thumb was taken, -1 while none is dragged
};

// Counts the breaks stored in the text, not the lines that wrapping makes. CR, LF and CR LF each
// end one line: "a\r\nb\n" starts at 1, goes to 2 at the CR, skips its LF, and ends at 3, since a
// final break opens an empty last line.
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
    // Twips to pixels at 96 dpi, rounded to nearest by adding half of 1440: 160 twips give (15360
    // + 720) / 1440 = 11. The product is formed in 64 bits so a large height cannot overflow. The
    // minus sign asks CreateFontW for a character height rather than a cell height, and a height
    // of zero or less falls back to the same 11 pixels.
    const int height = format.yHeight > 0
                           ? -static_cast<int>((static_cast<long long>(format.yHeight) * 96 + 720) / 1440)
                           : -11;
    // The caller owns the font: it must select it out of its device context and then delete it.
    return CreateFontW(height, 0, 0, 0, (format.dwEffects & CFE_BOLD) != 0 ? FW_BOLD : FW_NORMAL,
                       (format.dwEffects & CFE_ITALIC) != 0, (format.dwEffects & CFE_UNDERLINE) != 0,
                       (format.dwEffects & CFE_STRIKEOUT) != 0, format.bCharSet, 0, 0, 0,
                       format.bPitchAndFamily, format.szFaceName);
}

// Returns a copy taken under the lock, so that callers can create fonts and draw without holding
// WindowLock. A window without rich state gets the zeroed format.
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
    // The one-pixel margin narrows the wrap width by two pixels. Measuring and painting both get
    // it from here, so their line breaks agree.
    InflateRect(&r, -1, -1);
    const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
    // Painting and DT_CALCRECT must use the same flags, or the measured height would not match the
    // drawn text. DT_NOPREFIX keeps an ampersand as a plain character.
    return DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | ((ex & WS_EX_RIGHT) != 0 ? DT_RIGHT : 0) |
           ((ex & WS_EX_RTLREADING) != 0 ? DT_RTLREADING : 0);
}

// The height the wrapped text takes, at least one line; `extraWidth` widens the client area
// (by a scroll bar that would go).
int RichTextHeight(HWND hwnd, int extraWidth = 0) {
    RECT r{};
    const UINT layout = RichTextLayout(hwnd, r);
    // Widened before measuring, because the width decides where lines wrap and so how tall the
    // text is.
    r.right += extraWidth;
    HDC hdc = GetDC(hwnd);
    HFONT font = RichFont(RichFormat(hwnd));
    HGDIOBJ old = SelectObject(hdc, font);
    std::u16string text = TextOf(hwnd);
    // A space stands in for empty text, so that an empty control measures one line of its font.
    if (text.empty()) {
        text = u" ";
    }
    // With DT_CALCRECT nothing is drawn; r.bottom is moved to where the wrapped text ends.
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, layout | DT_CALCRECT);
    // The font has to leave the device context before it is deleted.
    SelectObject(hdc, old);
    DeleteObject(font);
    ReleaseDC(hwnd, hdc);
    return std::max(1, static_cast<int>(r.bottom - r.top));
}

// The height of the current font in pixels, the unit of line scrolling. It is at least 1 because
// EM_SCROLL and EM_GETFIRSTVISIBLELINE divide by it.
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

// Gives 0 for a window without rich state, so callers need no check of their own.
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
        // The lock is held just for the field and let go before measuring and ShowScrollBar, which
        // work on the window itself.
        Guard lock(WindowLock());
        wantsBar = s->wantsBar;
    }
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    if (wantsBar && (style & ES_DISABLENOSCROLL) == 0) {
        // Measured without the bar: the text may fit once it has the bar's width too.
        const bool shown = (style & WS_VSCROLL) != 0;
        RECT client{};
        GetClientRect(hwnd, &client);
        // Both cases are thus judged at the width without a bar. With a client 100 wide and a bar
        // 16 wide, the text is measured as if the client were 116 wide; measured at 100, text that
        // fits only without the bar would keep the bar up.
        const bool needed = RichTextHeight(hwnd, shown ? GetSystemMetrics(SM_CXVSCROLL) : 0) > client.bottom;
        if (needed != shown) {
            ShowScrollBar(hwnd, SB_VERT, needed ? TRUE : FALSE);
        }
    }
    // Read again, since showing or hiding the bar changes the client width and with it the
    // wrapping and the height.
    RECT client{};
    GetClientRect(hwnd, &client);
    const int most = std::max(0, RichTextHeight(hwnd) - static_cast<int>(client.bottom));
    Guard lock(WindowLock());
    // Needed when the text gets shorter or the window taller: at position 250, a text of 300 in a
    // client of 100 is pulled back to 200.
    s->scrollPos = std::clamp(s->scrollPos, 0, most);
}

// Scrolls to a position (clamped to the text); true when it moved.
bool RichScrollTo(HWND hwnd, int pos) {
    auto* s = StateOf<RichState>(hwnd);
    // The style bit tells whether the bar is there now. Without it the wheel, the keys and the
    // scroll messages leave the position alone too.
    if (s == nullptr || (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) == 0) {
        return false;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    const int most = std::max(0, RichTextHeight(hwnd) - static_cast<int>(client.bottom));
    {
        Guard lock(WindowLock());
        const int next = std::clamp(pos, 0, most);
        // Stopping here saves a repaint, for instance when a key is held down at the end of the
        // text.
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
    // A page leaves one line of the old view visible: a client of 100 with lines of 13 moves by
    // 87. In a client of 20 the difference is 7, so the step becomes a whole line of 13.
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
        // The thumb value is a pixel position in the text, the same unit as scrollPos. The other
        // requests ignore it.
        return RichScrollTo(hwnd, thumb);
    case SB_TOP:
        return RichScrollTo(hwnd, 0);
    // RichScrollTo cuts this down to the last valid position, so the text height need not be known
    // here.
    case SB_BOTTOM:
        return RichScrollTo(hwnd, INT_MAX);
    default:
        return false;
    }
}

// A press on the scroll bar: the arrows scroll a line, the track a page, the thumb is dragged.
bool RichBarPress(HWND hwnd, POINT pt) {
    // True means the press belonged to the bar and is used up; on false the caller treats it as a
    // press on the text and takes the focus.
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
            // A press at y 46 on a thumb whose top is at 40 stores 6. Any value from 0 up also
            // marks the drag as running for WM_MOUSEMOVE.
            s->grab = pt.y - parts.thumb.top;
        }
        // Capture keeps the moves and the release coming here when the pointer leaves the window
        // during the drag. WM_LBUTTONUP gives it back.
        SetCapture(hwnd);
    } else if (hit >= 0) {
        // The hit code for an arrow or the track is itself an SB_ request, so it is passed
        // straight on. A press on the bar with a negative code scrolls nothing but still counts as
        // handled.
        RichScroll(hwnd, hit, 0);
    }
    return true;
}

} // namespace

// Fields of RichState are touched under WindowLock in short scopes that end before RichUpdateBar
// or InvalidateRect is called. A new message that changes the text, font or size has to call
// RichUpdateBar, since the bar and the position depend on the wrapped height.
LRESULT CALLBACK RichEditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_NCCREATE: {
        auto* s = StateOf<RichState>(hwnd);
        if (s != nullptr) {
            Guard lock(WindowLock());
            const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // Remembered from creation because RichUpdateBar later reads the window's WS_VSCROLL
            // bit as "bar is shown now", which no longer tells whether the program asked for one.
            s->wantsBar = cs != nullptr && (static_cast<DWORD>(cs->style) & WS_VSCROLL) != 0;
            s->format.cbSize = sizeof(CHARFORMATW);
            s->format.dwMask = CFM_ALL;
            s->format.dwEffects = CFE_AUTOCOLOR;
            // 160 twips are 8 points, which RichFont turns into 11 pixels.
            s->format.yHeight = 160;
            s->format.bCharSet = DEFAULT_CHARSET;
            const char16_t face[] = u"MS Sans Serif";
            // std::end of the array takes in the terminating zero, so the face name is complete.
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
            // The answer is the colour in effect until now, which is the system's while
            // systemBackground is set, whatever background holds.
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
        // The caller's cbSize has to cover a whole CHARFORMATW, since that much is written. A
        // larger structure is accepted and its extra part left as it was.
        if (s == nullptr || cf == nullptr || cf->cbSize < sizeof(CHARFORMATW)) {
            return 0;
        }
        Guard lock(WindowLock());
        // The assignment below overwrites cbSize too, so the caller's own value is saved and put
        // back.
        const UINT size = cf->cbSize;
        *cf = s->format;
        cf->cbSize = size;
        return static_cast<LRESULT>(s->format.dwMask);
    }
    case EM_SETCHARFORMAT: {
        // wParam is not looked at: there is one format, and it applies to the whole text.
        auto* s = StateOf<RichState>(hwnd);
        const auto* cf = reinterpret_cast<const CHARFORMATW*>(lParam);
        if (s == nullptr || cf == nullptr || cf->cbSize < sizeof(CHARFORMATW)) {
            return 0;
        }
        {
            Guard lock(WindowLock());
            const DWORD mask = cf->dwMask;
            CHARFORMATW& f = s->format;
            // An effect changes if its bit is in the mask, and the CFM_ and CFE_ constants share
            // bit values. A mask of CFM_BOLD with no effects set clears bold and leaves italic as
            // it was.
            const DWORD effectBits =
                mask & (CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED);
            f.dwEffects = (f.dwEffects & ~effectBits) | (cf->dwEffects & effectBits);
            if ((mask & CFM_COLOR) != 0) {
                // The automatic colour is ruled by CFM_COLOR, not by the list above. Setting a
                // colour without CFE_AUTOCOLOR clears that flag, and without this step WM_PAINT
                // would go on using the system text colour.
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
                // The caller's array may be full with no terminator, and the face name is later
                // read up to its zero.
                f.szFaceName[LF_FACESIZE - 1] = 0;
                f.bPitchAndFamily = cf->bPitchAndFamily;
            }
        }
        // A new size or face changes the wrapped height. This runs after the lock's scope has
        // closed, as it measures and takes the lock itself.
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
        // The whole client area is filled here, before RichTextLayout replaces r with the inset
        // text rectangle.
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
        // Scrolling is done by moving the text up: at position 30 a top of 1 becomes -29, so the
        // first 30 pixels fall above the client area.
        r.top -= pos;
        // The bottom is pushed down to hold the whole text: with a top of -29 and a height of 200
        // it becomes 172, even if the client ends at 100.
        r.bottom = std::max(r.bottom, r.top + RichTextHeight(hwnd) + 1);
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, layout | DT_NOCLIP);
        SelectObject(hdc, old);
        DeleteObject(font);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_GETDLGCODE:
        // Tells a dialog to leave arrows and characters to this control, so the arrow keys scroll
        // instead of moving the focus.
        return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_SETTEXT: {
        // The new text has to be stored first, because RichUpdateBar measures what TextOf returns.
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
        // A new width wraps the text differently, so both the need for the bar and the largest
        // position may change.
        RichUpdateBar(hwnd);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_VSCROLL:
        // The message carries the thumb position in 16 signed bits, so it reaches 32767 at most. A
        // drag on the control's own bar passes a full int to RichScrollTo instead.
        RichScroll(hwnd, LOWORD(wParam), static_cast<short>(HIWORD(wParam)));
        return 0;
    case EM_SCROLL: {
        const int before = RichScrollPos(hwnd);
        RichScroll(hwnd, static_cast<int>(wParam), 0);
        // Reports the lines really moved, not those asked for: with lines of 13, a page cut short
        // after 26 pixels gives 2, and a request at the end of the text gives 0. Moves upward are
        // negative.
        const int lines = (RichScrollPos(hwnd) - before) / RichLineHeight(hwnd);
        return MAKELONG(static_cast<WORD>(static_cast<short>(lines)), TRUE);
    }
    case EM_LINESCROLL:
        // lParam counts lines, negative for up. The horizontal count in wParam is not used.
        RichScrollTo(hwnd, RichScrollPos(hwnd) + static_cast<int>(lParam) * RichLineHeight(hwnd));
        return TRUE;
    case EM_GETFIRSTVISIBLELINE:
        return RichScrollPos(hwnd) / RichLineHeight(hwnd);
    case WM_MOUSEWHEEL: {
        // Three lines a notch, up for a positive turn.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        // A wheel delta of 240 is two notches, so with lines of 13 the position drops by 2 * 3 *
        // 13 = 78 pixels.
        RichScrollTo(hwnd, RichScrollPos(hwnd) - notches * 3 * RichLineHeight(hwnd));
        return 0;
    }
    case WM_KEYDOWN: {
        // The keys that scroll the text, and how.
        static constexpr std::pair<WPARAM, int> kKeys[] = {{VK_UP, SB_LINEUP},    {VK_DOWN, SB_LINEDOWN},
                                                           {VK_PRIOR, SB_PAGEUP}, {VK_NEXT, SB_PAGEDOWN},
                                                           {VK_HOME, SB_TOP},     {VK_END, SB_BOTTOM}};
        for (const auto& [key, request] : kKeys) {
            if (key == wParam) {
                // The key counts as handled even if the text cannot move, so it does not go on to
                // the default procedure.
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
    // The release runs through the same steps as a move, so the thumb's last position is applied
    // before the drag ends. The local copy of grab still holds the offset after the field is reset
    // to -1.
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
        // The layout is asked for again on each move, as the bar may have changed or gone since
        // the press.
        if (grab >= 0 && ScrollBarLayout(hwnd, SB_VERT, parts)) {
            const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RichScrollTo(hwnd, ScrollBarTrackPos(hwnd, parts, SB_VERT, pt, grab));
        }
        if (msg == WM_LBUTTONUP && grab >= 0) {
            // Done when a drag was running, to match the SetCapture in RichBarPress.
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

// Answers -1 when the window's control is not a rich edit, 0 when it has no such bar, and 1 when
// info was filled in. Just the members named in fMask are written.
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
        // The range is inclusive, so a height of 300 gives 0 to 299. With a page of 100 the last
        // position is 299 - 100 + 1 = 200, the same limit RichScrollTo uses.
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

} // namespace ikw::win
