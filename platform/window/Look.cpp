// The classic look the layer draws itself: window frames and captions, and the faces of the
// standard controls (static text and pictures, push buttons, check and radio marks, group boxes,
// edits), in the system colours and the packaged font.
#include <algorithm>
#include <string>

#include "WindowImpl.h"
#include "ikw/gdiobjects.h"

namespace ikw::win {
namespace {

// Paints window frames and standard controls with GDI calls, and works out where a window's scroll
// bars lie. PaintNonClient first copies the window's state into a Frame under the window lock,
// then paints from the outer edge inwards, with one rectangle shrinking as each layer is drawn.
// ScrollBarLayout produces the geometry that painting, hit testing and thumb dragging share, in
// client coordinates, so drawing and mouse handling agree. The static, button and edit painters
// read style and text from the window, while the caller supplies the DC, the background brush and
// any image or button state. Their text goes through one helper that picks the font and the
// disabled look.
struct Frame {
    DWORD style{0};
    DWORD exStyle{0};
    RECT rect{}; // window rectangle, its own coordinates
    std::u16string title;
    // Borrowed from the window or its class, so the painting code must not destroy it.
    HICON icon{nullptr};
    // Not set by ReadFrame; PaintNonClient fills it in before the caption is drawn.
    bool active{false};
    // Height in pixels; zero means there is no menu bar to paint.
    int menuBar{0};
    RECT insets{};
    bool closeDisabled{false}; // SC_CLOSE disabled or grayed in the system menu
};

// Returns false for a handle that Lookup does not find, leaving f at its defaults. The drawing
// that follows works on the copy, so it does not need this lock and is not affected if the title
// or styles change midway.
bool ReadFrame(HWND hwnd, Frame& f) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return false;
    }
    Guard lock(WindowLock());
    f.style = w->style;
    f.exStyle = w->exStyle;
    // Moved to a zero origin because a window DC has its origin at the window's top left corner.
    f.rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    f.title = w->title;
    // The window's own small icon wins over the class icon; with neither, the caption has no icon
    // and its text starts further left.
    f.icon = w->iconSmall != nullptr ? w->iconSmall : (w->cls ? w->cls->iconSmall : nullptr);
    f.menuBar = MenuBarHeight(*w);
    f.insets = NonClientInsets(*w);
    if (w->sysMenu != nullptr) {
        const UINT state = GetMenuState(w->sysMenu, SC_CLOSE, MF_BYCOMMAND);
        // GetMenuState returns 0xFFFFFFFF when the item is missing. That value has all bits set,
        // so without the first test a menu lacking SC_CLOSE would read as grayed.
        f.closeDisabled = state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED)) != 0;
    }
    return true;
}

// The font is created on first use and shared by later captions, so callers select it and put the
// old one back but must not delete it. The negative height asks for a character height of 11
// rather than a cell height.
HFONT CaptionFont() {
    static HFONT font = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, u"MS Sans Serif");
    return font;
}

void Fill(HDC hdc, const RECT& r, int sysColor) {
    FillRect(hdc, &r, GetSysColorBrush(sysColor));
}

// Draws the caption strip at the top of r and moves r.top below it, so the caller goes on with the
// space that is left. Buttons are laid out from the right edge inwards and the title gets what
// remains between them and the icon. A normal caption takes 19 pixels, 18 for the bar and one for
// the line under it; a tool window takes 16.
void Caption(HDC hdc, const Frame& f, RECT& r) {
    const bool tool = (f.exStyle & WS_EX_TOOLWINDOW) != 0;
    const int height = tool ? 15 : 18;
    RECT bar{r.left, r.top, r.right, r.top + height};
    Fill(hdc, bar, f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    Fill(hdc, RECT{r.left, bar.bottom, r.right, bar.bottom + 1}, COLOR_BTNFACE);
    int textLeft = bar.left + 3;
    if ((f.style & WS_SYSMENU) != 0 && f.icon != nullptr && !tool) {
        DrawIconEx(hdc, bar.left + 1, bar.top + 1, f.icon, 16, 16, 0, nullptr, DI_NORMAL);
        textLeft = bar.left + 20;
    }
    // From here right is the edge of the free space. With bar.right at 200, the close button spans
    // 182 to 198, maximize 164 to 180 and minimize 148 to 164, which leaves the title ending at
    // 146.
    int right = bar.right - 2;
    if ((f.style & WS_SYSMENU) != 0) {
        RECT close{right - 16, bar.top + 2, right, bar.bottom - 2};
        DrawFrameControl(hdc, &close, DFC_CAPTION,
                         DFCS_CAPTIONCLOSE | (f.closeDisabled ? DFCS_INACTIVE : 0u));
        right = close.left - 2;
        // The two buttons come as a pair: if the window has just one of the styles, the other
        // button is still drawn, but inactive.
        if ((f.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0) {
            RECT max{right - 16, close.top, right, close.bottom};
            DrawFrameControl(hdc, &max, DFC_CAPTION,
                             DFCS_CAPTIONMAX | ((f.style & WS_MAXIMIZEBOX) != 0 ? 0u : DFCS_INACTIVE));
            RECT min{max.left - 16, close.top, max.left, close.bottom};
            DrawFrameControl(hdc, &min, DFC_CAPTION,
                             DFCS_CAPTIONMIN | ((f.style & WS_MINIMIZEBOX) != 0 ? 0u : DFCS_INACTIVE));
            right = min.left - 2;
        }
    }
    HGDIOBJ old = SelectObject(hdc, CaptionFont());
    SetTextColor(hdc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    SetBkMode(hdc, TRANSPARENT);
    RECT text{textLeft, bar.top, right, bar.bottom};
    // DT_NOPREFIX keeps an ampersand in a title visible instead of turning it into an underline.
    DrawTextW(hdc, f.title.c_str(), static_cast<int>(f.title.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(hdc, old);
    // The extra pixel is the face-coloured line drawn under the bar.
    r.top = bar.bottom + 1;
}

// A scroll bar in the classic look: the track, the arrows (inactive while there is nothing to
// scroll) and the raised thumb; `offset` turns the window's client coordinates into the DC's.
void ScrollBar(HDC hdc, HWND hwnd, int bar, POINT offset) {
    // Draws nothing if the window lacks the style for this bar, because ScrollBarLayout then
    // returns false.
    ScrollBarParts p;
    if (!ScrollBarLayout(hwnd, bar, p)) {
        return;
    }
    // Takes the rectangle by value, so the parts in p stay in client coordinates.
    auto at = [&](RECT r) {
        OffsetRect(&r, offset.x, offset.y);
        return r;
    };
    Fill(hdc, at(p.bar), COLOR_SCROLLBAR);
    const UINT inactive = p.enabled ? 0u : static_cast<UINT>(DFCS_INACTIVE);
    RECT first = at(p.first);
    RECT last = at(p.last);
    DrawFrameControl(hdc, &first, DFC_SCROLL, (p.vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
    DrawFrameControl(hdc, &last, DFC_SCROLL, (p.vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
    // An enabled bar can still have an empty thumb, when its track is too short to hold one.
    if (p.enabled && IsRectEmpty(&p.thumb) == FALSE) {
        RECT thumb = at(p.thumb);
        DrawFrameControl(hdc, &thumb, DFC_BUTTON, DFCS_BUTTONPUSH);
    }
}

// Turns static control styles into DrawText flags. The type bits hold one value, not independent
// flags, so they are masked and compared as a whole, while the later modifiers are single bits
// added on top.
UINT StaticTextFormat(DWORD style) {
    UINT format = 0;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format = DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format = DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_SIMPLE:
        format = DT_SINGLELINE;
        break;
    case SS_LEFTNOWORDWRAP:
        format = DT_EXPANDTABS;
        break;
    default:
        format = DT_WORDBREAK | DT_EXPANDTABS;
        break;
    }
    if ((style & SS_NOPREFIX) != 0) {
        format |= DT_NOPREFIX;
    }
    if ((style & SS_CENTERIMAGE) != 0) {
        // DT_VCENTER works only together with DT_SINGLELINE, so a vertically centred text no
        // longer wraps, even if its type asked for DT_WORDBREAK.
        format |= DT_SINGLELINE | DT_VCENTER;
    }
    if ((style & SS_ENDELLIPSIS) != 0) {
        format |= DT_END_ELLIPSIS;
    }
    return format;
}

// Draws the image at its own size, never stretched, either centred in area or at its top left
// corner. An image larger than the area gets a negative offset when centred: 32 pixels in a width
// of 16 start 8 pixels to the left. A null or unrecognised handle draws nothing. Any type other
// than IMAGE_BITMAP is looked up as an icon.
void DrawImage(HDC hdc, HANDLE image, UINT type, const RECT& area, bool centre) {
    if (image == nullptr) {
        return;
    }
    if (type == IMAGE_BITMAP) {
        BITMAP bm{};
        if (GetObjectW(image, sizeof bm, &bm) == 0) {
            return;
        }
        HDC mem = CreateCompatibleDC(hdc);
        HGDIOBJ old = SelectObject(mem, image);
        const int x = centre ? area.left + (area.right - area.left - bm.bmWidth) / 2 : area.left;
        const int y = centre ? area.top + (area.bottom - area.top - bm.bmHeight) / 2 : area.top;
        BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        // The bitmap has to leave the memory DC before that DC is deleted; it belongs to the
        // caller and is not freed here.
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    auto icon = gdi::FindAs<gdi::Icon>(image, gdi::Kind::Icon);
    if (!icon) {
        return;
    }
    const int x = centre ? area.left + (area.right - area.left - icon->width) / 2 : area.left;
    const int y = centre ? area.top + (area.bottom - area.top - icon->height) / 2 : area.top;
    DrawIconEx(hdc, x, y, static_cast<HICON>(image), icon->width, icon->height, 0, nullptr, DI_NORMAL);
}

// Falls back to the stock system font if the window is gone or has no font set. The result is
// borrowed, so callers must not delete it.
HFONT FontOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    Guard lock(WindowLock());
    return w && w->font != nullptr ? w->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Enabled text uses the colours and background mode already in the DC, so callers set those first.
// The font, and for disabled text also the colour and mode, are restored before returning.
void Text(HDC hdc, HWND hwnd, const std::u16string& text, RECT r, UINT format) {
    if (text.empty()) {
        return;
    }
    HGDIOBJ old = SelectObject(hdc, FontOf(hwnd));
    if (IsWindowEnabled(hwnd) == FALSE) {
        // The classic disabled text: embossed white under grey.
        const COLORREF was = SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
        // The grey pass overlaps the white one, and an opaque background would wipe out the
        // highlight just drawn.
        const int mode = SetBkMode(hdc, TRANSPARENT);
        RECT shifted = r;
        OffsetRect(&shifted, 1, 1);
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
        SetTextColor(hdc, was);
        SetBkMode(hdc, mode);
    } else {
        DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, format);
    }
    SelectObject(hdc, old);
}

RECT ClientOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return r;
}

} // namespace

// The frame and caption of a window in the classic look, on the window's non-client area.
void PaintNonClient(HWND hwnd) {
    Frame f;
    if (!ReadFrame(hwnd, f)) {
        return;
    }
    const RECT nc = f.insets;
    // With no insets there is no non-client area, so it leaves before acquiring a DC.
    if (nc.left == 0 && nc.top == 0 && nc.right == 0 && nc.bottom == 0) {
        return;
    }
    HWND active = GetActiveWindow();
    // If no window is active at all, the caption is still painted in the active colours.
    f.active = active == hwnd || active == nullptr;
    HDC hdc = GetWindowDC(hwnd);
    RECT r = f.rect;
    // Just one border kind is drawn, the widest that applies: 4 pixels for a sizing frame (a 2
    // pixel edge and two face lines), 3 for a dialog frame, 1 for a plain border. BF_ADJUST makes
    // DrawEdge shrink r itself, while FrameRect does not, hence the InflateRect calls.
    if ((f.style & WS_THICKFRAME) != 0) {
        DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&r, -1, -1);
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&r, -1, -1);
    } else if ((f.style & WS_DLGFRAME) != 0 || (f.exStyle & WS_EX_DLGMODALFRAME) != 0) {
        DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
        InflateRect(&r, -1, -1);
    } else if ((f.style & WS_BORDER) != 0) {
        FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&r, -1, -1);
    }
    // WS_CAPTION combines WS_BORDER and WS_DLGFRAME, so both bits must be present; testing for
    // nonzero would give a caption to a window that has only a border.
    if ((f.style & WS_CAPTION) == WS_CAPTION) {
        Caption(hdc, f, r);
    }
    if (f.menuBar > 0) {
        PaintMenuBar(hwnd, hdc, RECT{r.left, r.top, r.right, r.top + f.menuBar});
        r.top += f.menuBar;
    }
    if ((f.exStyle & WS_EX_CLIENTEDGE) != 0) {
        DrawEdge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    }
    if ((f.exStyle & WS_EX_STATICEDGE) != 0) {
        DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
    const bool vertical = (f.style & WS_VSCROLL) != 0;
    const bool horizontal = (f.style & WS_HSCROLL) != 0;
    // Scroll bar parts are in client coordinates but this DC covers the whole window, so the left
    // and top insets shift them.
    const POINT clientOrigin{nc.left, nc.top};
    if (vertical) {
        ScrollBar(hdc, hwnd, SB_VERT, clientOrigin);
    }
    if (horizontal) {
        ScrollBar(hdc, hwnd, SB_HORZ, clientOrigin);
    }
    // Neither bar covers the corner where the two meet, so that 16 x 16 square is filled
    // separately.
    if (vertical && horizontal) {
        Fill(hdc, RECT{r.right - 16, r.bottom - 16, r.right, r.bottom}, COLOR_BTNFACE);
    }
    ReleaseDC(hwnd, hdc);
}

// Resets p first, so a failed call leaves no parts from an earlier layout. The bars lie just
// outside the client rectangle: the vertical one starts at its right edge, the horizontal one at
// its bottom edge. Points passed to ScrollBarHit must therefore be client coordinates too.
bool ScrollBarLayout(HWND hwnd, int bar, ScrollBarParts& p) {
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    p = ScrollBarParts{};
    p.vertical = bar == SB_VERT;
    if ((bar != SB_VERT && bar != SB_HORZ) || (style & (p.vertical ? WS_VSCROLL : WS_HSCROLL)) == 0) {
        return false;
    }
    RECT c{};
    GetClientRect(hwnd, &c);
    constexpr int kSize = 16;
    // Work along the bar as if it were vertical; a horizontal bar swaps the axes at the end.
    const int length = p.vertical ? c.bottom : c.right;
    // On a bar shorter than two full arrows, the arrows share the length. At 20 pixels each gets
    // 10 and the track is empty.
    const int arrow = std::min(kSize, length / 2);
    RECT first{0, 0, kSize, arrow};
    RECT last{0, length - arrow, kSize, length};
    RECT track{0, arrow, kSize, length - arrow};
    RECT thumb{};
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, bar, &si);
    // nMax is inclusive, hence the + 1. Widening before the subtraction keeps a range that spans
    // most of the int values from overflowing.
    const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
    const long long page = si.nPage;
    // A page as large as the range means everything is already in view, so there is nothing to
    // scroll.
    p.enabled = range > 1 && page < range && IsWindowEnabled(hwnd) != FALSE;
    const int trackLength = track.bottom - track.top;
    // The thumb is proportional to the page but at least 8 pixels long, so a shorter track gets
    // none.
    if (p.enabled && trackLength >= 8) {
        const int thumbLength =
            page == 0 ? kSize : static_cast<int>(std::max<long long>(8, trackLength * page / range));
        // The number of steps from the first to the last reachable position; a page of 0 counts as
        // 1. It is at least 1 because it divides below.
        const long long span = std::max<long long>(1, range - std::max<long long>(page, 1));
        const long long pos = std::clamp<long long>(si.nPos - si.nMin, 0, span);
        // With a range of 0 to 99, a page of 10 and a 200 pixel bar, the track is 168 long, the
        // thumb 16 and the span 90. Position 45 puts the top at 16 + 152 * 45 / 90 = 92.
        const int top = track.top + static_cast<int>((trackLength - thumbLength) * pos / span);
        thumb = RECT{0, top, kSize, top + thumbLength};
    }
    // Moves a rectangle from bar coordinates to client coordinates. For a horizontal bar, the
    // distance along the bar becomes x and the distance across it becomes y.
    auto place = [&](RECT r) {
        return p.vertical ? RECT{c.right + r.left, r.top, c.right + r.right, r.bottom}
                          : RECT{r.top, c.bottom + r.left, r.bottom, c.bottom + r.right};
    };
    p.bar = place(RECT{0, 0, kSize, length});
    p.first = place(first);
    p.last = place(last);
    p.track = place(track);
    p.thumb = IsRectEmpty(&thumb) != FALSE ? RECT{} : place(thumb);
    return true;
}

// Returns the SB_ code for the part under pt, or -1 for a miss or a disabled bar; 0 cannot mean a
// miss because it is SB_LINEUP. Horizontal bars get the same codes, as the left and right
// constants have equal values.
int ScrollBarHit(const ScrollBarParts& p, POINT pt) {
    if (!p.enabled || PtInRect(&p.bar, pt) == FALSE) {
        return -1;
    }
    if (PtInRect(&p.first, pt) != FALSE) {
        return SB_LINEUP;
    }
    if (PtInRect(&p.last, pt) != FALSE) {
        return SB_LINEDOWN;
    }
    if (PtInRect(&p.thumb, pt) != FALSE) {
        return SB_THUMBTRACK;
    }
    // What remains is the track, so the side of the thumb decides the paging direction.
    const bool before = p.vertical ? pt.y < p.thumb.top : pt.x < p.thumb.left;
    return before ? SB_PAGEUP : SB_PAGEDOWN;
}

// The inverse of the thumb placement in ScrollBarLayout, and it must keep the same range and span
// formulas or the thumb would jump during a drag. grab is the distance from the thumb's start to
// the point where it is held. In the example there, a pointer at 97 with a grab of 5 gives 97 - 5
// - 16 = 76, and 90 * 76 / 152 is position 45 again.
int ScrollBarTrackPos(HWND hwnd, const ScrollBarParts& p, int bar, POINT pt, int grab) {
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(hwnd, bar, &si);
    const int trackStart = p.vertical ? p.track.top : p.track.left;
    const int trackLength = p.vertical ? p.track.bottom - p.track.top : p.track.right - p.track.left;
    const int thumbLength = p.vertical ? p.thumb.bottom - p.thumb.top : p.thumb.right - p.thumb.left;
    const long long range = static_cast<long long>(si.nMax) - si.nMin + 1;
    const long long span = std::max<long long>(1, range - std::max<long long>(si.nPage, 1));
    const int free = std::max(1, trackLength - thumbLength);
    // Clamping lets the pointer run past either end of the track while the position stops at the
    // first or last reachable value.
    const int at = std::clamp((p.vertical ? pt.y : pt.x) - grab - trackStart, 0, free);
    return si.nMin + static_cast<int>(span * at / free);
}

// The rectangle, frame and etched types are complete in themselves and return before the
// background fill. Other types fill with brush, where a null brush leaves the background alone,
// and then draw an image or the text.
void PaintStaticLook(HWND hwnd, HDC hdc, HBRUSH brush, HANDLE image, UINT imageType) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const RECT r = ClientOf(hwnd);
    const DWORD type = style & SS_TYPEMASK;
    switch (type) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
        Fill(hdc, r,
             type == SS_BLACKRECT  ? COLOR_WINDOWFRAME
             : type == SS_GRAYRECT ? COLOR_BTNSHADOW
                                   : COLOR_WINDOW);
        return;
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        FrameRect(hdc, &r,
                  GetSysColorBrush(type == SS_BLACKFRAME  ? COLOR_WINDOWFRAME
                                   : type == SS_GRAYFRAME ? COLOR_BTNSHADOW
                                                          : COLOR_WINDOW));
        return;
    case SS_ETCHEDHORZ: {
        RECT line = r;
        DrawEdge(hdc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    case SS_ETCHEDVERT: {
        RECT line = r;
        DrawEdge(hdc, &line, EDGE_ETCHED, BF_LEFT);
        return;
    }
    case SS_ETCHEDFRAME: {
        RECT frame = r;
        DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
        return;
    }
    default:
        break;
    }
    if (brush != nullptr) {
        FillRect(hdc, &r, brush);
    }
    if (type == SS_ICON || type == SS_BITMAP) {
        DrawImage(hdc, image, type == SS_ICON ? IMAGE_ICON : imageType, r, (style & SS_CENTERIMAGE) != 0);
    } else {
        Text(hdc, hwnd, TextOf(hwnd), r, StaticTextFormat(style));
    }
    // Drawn last so that the edge stays on top of the background and the contents.
    if ((style & SS_SUNKEN) != 0) {
        RECT frame = r;
        DrawEdge(hdc, &frame, BDR_SUNKENOUTER, BF_RECT);
    }
}

// Splits into three looks: push buttons, group boxes, and a mark with text for the remaining
// types. BS_PUSHLIKE is tested with the push types, so a check box with that style gets a button
// face and never reaches the mark code. The brush is not used for a push button, whose face covers
// its area.
void PaintButtonLook(HWND hwnd, HDC hdc, HBRUSH brush, UINT check, bool pushed, bool focused, HANDLE image) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const UINT type = style & BS_TYPEMASK;
    RECT r = ClientOf(hwnd);
    const std::u16string text = TextOf(hwnd);
    const bool disabled = IsWindowEnabled(hwnd) == FALSE;
    const bool pushLike =
        type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX || (style & BS_PUSHLIKE) != 0;
    if (pushLike) {
        // A push button's text stands on its face; check boxes, radio buttons and group boxes
        // draw theirs with the DC's background as the parent's colour handler left it.
        SetBkMode(hdc, TRANSPARENT);
        const bool isDefault = type == BS_DEFPUSHBUTTON;
        if (isDefault) {
            // The dark outline takes one pixel on each side, so the face of a default button is
            // drawn that much smaller.
            FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        // A push-like check or radio button stays down while checked, not just while it is being
        // pressed.
        const bool down = pushed || ((style & BS_PUSHLIKE) != 0 && check == BST_CHECKED);
        RECT face = r;
        DrawFrameControl(hdc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (down ? DFCS_PUSHED : 0u));
        RECT inside = r;
        if (down) {
            // The contents move with the face by one pixel, which makes the button look pressed.
            OffsetRect(&inside, 1, 1);
        }
        if ((style & (BS_ICON | BS_BITMAP)) != 0 && image != nullptr) {
            DrawImage(hdc, image, (style & BS_ICON) != 0 ? IMAGE_ICON : IMAGE_BITMAP, inside, true);
        } else {
            SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
            const UINT wrap = (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
            // DT_VCENTER has no effect on wrapped text, so the height is measured first and half
            // the spare room is added to the top. Text 39 high in a space of 60 starts 10 pixels
            // lower. The measurement needs the same font that Text selects later.
            if ((style & BS_MULTILINE) != 0) {
                RECT measure = inside;
                HGDIOBJ old = SelectObject(hdc, FontOf(hwnd));
                const int h =
                    DrawTextW(hdc, text.c_str(), -1, &measure, DT_WORDBREAK | DT_CALCRECT | DT_CENTER);
                SelectObject(hdc, old);
                inside.top += (inside.bottom - inside.top - h) / 2;
            }
            Text(hdc, hwnd, text, inside, DT_CENTER | wrap);
        }
        if (focused && !disabled) {
            RECT focus = r;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(hdc, &focus);
        }
        return;
    }
    if (brush != nullptr) {
        FillRect(hdc, &r, brush);
    }
    if (type == BS_GROUPBOX) {
        HGDIOBJ old = SelectObject(hdc, FontOf(hwnd));
        TEXTMETRICW tm{};
        GetTextMetricsW(hdc, &tm);
        SIZE size{};
        GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
        SelectObject(hdc, old);
        // The top line runs through the middle of the title: with a text height of 13 it lies 6
        // pixels down.
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        DrawEdge(hdc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            // Filling this box breaks the frame line behind the title, so it must come after
            // DrawEdge and before the text. A title 40 wide gets a gap from 8 to 52 with its text
            // starting at 10, leaving 2 pixels free on each side.
            RECT label{r.left + 8, r.top, r.left + 8 + size.cx + 4, r.top + tm.tmHeight};
            if (brush != nullptr) {
                FillRect(hdc, &label, brush);
            }
            label.left += 2;
            Text(hdc, hwnd, text, label, DT_SINGLELINE | DT_LEFT | DT_NOCLIP);
        }
        return;
    }
    // Check boxes and radio buttons: the 13 x 13 mark, then the text beside it.
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    const bool leftText = (style & BS_LEFTTEXT) != 0;
    // Centres the mark vertically; in a control 20 high it starts at 3.
    const int top = r.top + (r.bottom - r.top - 13) / 2;
    RECT mark =
        leftText ? RECT{r.right - 13, top, r.right, top + 13} : RECT{r.left, top, r.left + 13, top + 13};
    UINT state = radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
    if (check == BST_CHECKED) {
        state |= DFCS_CHECKED;
    } else if (check == BST_INDETERMINATE) {
        // The third state is a check mark drawn in the inactive look, which sets it apart from a
        // plain check.
        state |= DFCS_CHECKED | DFCS_INACTIVE;
    }
    // A disabled mark shares the pressed look, with its box filled in the face colour.
    if (pushed || disabled) {
        state |= DFCS_PUSHED;
    }
    DrawFrameControl(hdc, &mark, DFC_BUTTON, state);
    RECT label = leftText ? RECT{r.left, r.top, mark.left - 4, r.bottom}
                          : RECT{mark.right + 4, r.top, r.right, r.bottom};
    const UINT wrap = (style & BS_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER;
    Text(hdc, hwnd, text, label, wrap);
    if (focused && !text.empty()) {
        HGDIOBJ old = SelectObject(hdc, FontOf(hwnd));
        RECT measure = label;
        // Only measures: DT_CALCRECT sets measure to the size of the text and draws nothing, so
        // the focus rectangle can fit the text rather than the whole label.
        DrawTextW(hdc, text.c_str(), -1, &measure, DT_SINGLELINE | DT_CALCRECT);
        SelectObject(hdc, old);
        const int h = measure.bottom - measure.top;
        // Repeats the vertical centring used for the text and adds one pixel on each side. A label
        // 20 high with text 13 high gives a focus rectangle from 2 to 17.
        RECT focus{label.left - 1, label.top + (label.bottom - label.top - h) / 2 - 1, measure.right + 1,
                   label.top + (label.bottom - label.top - h) / 2 + h + 1};
        DrawFocusRect(hdc, &focus);
    }
}

void PaintEditLook(HWND hwnd, HDC hdc, HBRUSH brush) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    RECT r = ClientOf(hwnd);
    if (brush != nullptr) {
        FillRect(hdc, &r, brush);
    }
    std::u16string text = TextOf(hwnd);
    if ((style & ES_PASSWORD) != 0) {
        // Replaces the local copy before anything is drawn, one asterisk per UTF-16 unit, so the
        // DC receives only the mask.
        text.assign(text.size(), u'*');
    }
    InflateRect(&r, -1, 0);
    r.top += 1;
    UINT format = DT_NOPREFIX | DT_EDITCONTROL;
    format |= (style & ES_MULTILINE) != 0 ? DT_WORDBREAK : DT_SINGLELINE;
    // Centring wins if both alignment bits are set.
    format |= (style & ES_CENTER) != 0 ? DT_CENTER : (style & ES_RIGHT) != 0 ? DT_RIGHT : DT_LEFT;
    Text(hdc, hwnd, text, r, format);
}

} // namespace ikw::win
