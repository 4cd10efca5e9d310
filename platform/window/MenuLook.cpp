// Menus as a person sees them, in the classic look: a tracked pop-up menu on a surface of its own
// at its place on the screen (owner-drawn items measured and drawn by their owner there), and the
// menu bar row of a top-level window's frame.
#include <algorithm>
#include <cstdio>
#include <string>

#include "WindowImpl.h"
#include "ikw/gdiobjects.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/sysinfo.h"

namespace ikw::win {

// A pop-up menu while it is tracked: its items as they were when it opened, where each lies on
// the menu's surface, and the highlighted one.
struct OpenPopup {
    // Identifies the pop-up: FindOpen looks it up by this handle, and the capture file is named
    // after it.
    HMENU menu{nullptr};
    // Gets WM_MEASUREITEM and WM_DRAWITEM for owner-drawn items, and WM_INITMENUPOPUP before a
    // sub-menu opens.
    HWND owner{nullptr};
    // Place on the screen. Its width and height are also the size of the surface, whose own origin
    // is 0,0.
    RECT screen{};
    // Memory DC that holds `bitmap` from ShowPopup until Release, so a change of highlight can be
    // drawn without building the surface again.
    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    // What the DC held at first; it has to go back in before the DC and the bitmap are deleted.
    HGDIOBJ oldBitmap{nullptr};
    // Copied when the menu opens and parallel to `rects`: an item's position in the menu is its
    // index in both.
    std::vector<windowtest::MenuItemView> items;
    std::vector<RECT> rects; // surface coordinates
    // Index into `items`, or -1 when nothing is highlighted.
    int hot{-1};
};

namespace {

constexpr int kFrame = 3;        // raised edge and a line of the menu colour
constexpr int kCheckColumn = 17; // check marks left of the text
constexpr int kArrowColumn = 17; // sub-menu arrows right of it
constexpr int kAccelGap = 12;    // between the text and its accelerator column
constexpr int kSeparator = 9;
// Least height of a text item; LayOut takes more when the font needs it.
constexpr int kTextItem = 17;
// MenuBarHeight reports this and MenuItemScreenRect counts back from the client area by it, so
// both must use the same value.
constexpr int kBarHeight = 19;
// Added on both sides of a bar item's text.
constexpr int kBarPadding = 7;

// Open pop-ups, the first one tracked first (sub-menus after their parents); under the window lock.
std::vector<std::shared_ptr<OpenPopup>>& Open() {
    // Allocated once and not deleted, so the list still exists while other static objects are
    // destroyed at exit.
    static auto* open = new std::vector<std::shared_ptr<OpenPopup>>;
    return *open;
}

// Shared by the drawing code and SystemParametersInfoW, so a program that asks for the menu font
// is told the one menus are drawn with.
LOGFONTW MenuLogFont(bool bold) {
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, a positive one
    // would mean the whole cell.
    lf.lfHeight = -11;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = FF_SWISS;
    const std::u16string face = u"MS Sans Serif";
    // Copies 13 characters without a terminator; the zeroed structure supplies it.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

// Both fonts are made on the first call and kept for the life of the process. Callers select them
// but must not delete them.
HFONT MenuFont(bool bold) {
    static const LOGFONTW normalFace = MenuLogFont(false);
    static const LOGFONTW heavyFace = MenuLogFont(true);
    static HFONT normal = CreateFontIndirectW(&normalFace);
    static HFONT heavy = CreateFontIndirectW(&heavyFace);
    return bold ? heavy : normal;
}

bool IsSeparator(const windowtest::MenuItemView& it) {
    return (it.type & MFT_SEPARATOR) != 0;
}
bool IsOwnerDrawn(const windowtest::MenuItemView& it) {
    return (it.type & MFT_OWNERDRAW) != 0;
}
bool IsBitmap(const windowtest::MenuItemView& it) {
    return (it.type & MFT_BITMAP) != 0;
}
bool IsGrayed(const windowtest::MenuItemView& it) {
    // Either flag is enough to look disabled here, while OwnerDrawState passes the two on
    // separately.
    return (it.state & (MF_GRAYED | MF_DISABLED)) != 0;
}

// The item's text and the accelerator text after its tab.
std::pair<std::u16string, std::u16string> SplitAtTab(const std::u16string& text) {
    // Splits at the first tab: "Open\tCtrl+O" gives "Open" and "Ctrl+O". Text without a tab gets
    // an empty accelerator.
    const auto tab = text.find(u'\t');
    if (tab == std::u16string::npos) {
        return {text, u""};
    }
    return {text.substr(0, tab), text.substr(tab + 1)};
}

// Measures in whatever font the DC holds, so the caller selects the right one first.
int TextWidth(HDC hdc, const std::u16string& text) {
    if (text.empty()) {
        return 0;
    }
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT only computes the rectangle and draws nothing. Prefixes are processed as in
    // MenuText, so a single '&' adds no width.
    DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
    return r.right - r.left;
}

// Menu text in its state: the '&' letter underlined, grey (embossed where not highlighted) when
// disabled.
void MenuText(HDC hdc, const std::u16string& text, RECT r, UINT format, bool grayed, bool hot) {
    if (text.empty()) {
        return;
    }
    const int n = static_cast<int>(text.size());
    format |= DT_SINGLELINE | DT_VCENTER;
    // The light copy one pixel down and right goes first, so the grey text drawn over it looks
    // engraved. On the highlight colour the light copy is left out.
    if (grayed && !hot) {
        RECT shifted = r;
        OffsetRect(&shifted, 1, 1);
        SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(hdc, text.c_str(), n, &shifted, format);
    }
    // Grey wins over highlight: a disabled item under the pointer keeps its grey text.
    SetTextColor(hdc, GetSysColor(grayed ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    DrawTextW(hdc, text.c_str(), n, &r, format);
}

void CheckMark(HDC hdc, const RECT& column, bool radio, COLORREF color) {
    // Centre of the column. For the first item of a menu, with the column from 3 to 20, cx is 3 +
    // 17 / 2 = 11.
    const int cx = column.left + (column.right - column.left) / 2;
    const int cy = column.top + (column.bottom - column.top) / 2;
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    if (radio) {
        Ellipse(hdc, cx - 3, cy - 3, cx + 3, cy + 3);
    } else {
        // The classic tick, three pixels thick.
        for (int t = 0; t < 3; ++t) {
            // Each pass draws the same short stroke down and long stroke up, one pixel lower than
            // the last.
            MoveToEx(hdc, cx - 3, cy - 1 + t, nullptr);
            LineTo(hdc, cx - 1, cy + 1 + t);
            LineTo(hdc, cx + 4, cy - 4 + t);
        }
    }
    // The old objects go back first, because a pen or brush must not be deleted while a DC holds
    // it.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void SubMenuArrow(HDC hdc, const RECT& column, COLORREF color) {
    // Centres a triangle 4 pixels wide and 7 high. In an item 17 high with its top at 3, y is 3 +
    // 10 / 2 = 8 and the tip lies at 11.
    const int x = column.left + (column.right - column.left - 4) / 2;
    const int y = column.top + (column.bottom - column.top - 7) / 2;
    const POINT tip[] = {{x, y}, {x + 3, y + 3}, {x, y + 6}};
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    Polygon(hdc, tip, 3);
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void DrawBitmapItem(HDC hdc, HBITMAP bitmap, const RECT& r) {
    BITMAP bm{};
    // An item without a usable bitmap stays blank; its background has been filled by then.
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof bm, &bm) == 0) {
        return;
    }
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Copied at its own size, from the left edge and centred vertically. LayOut has made the item
    // at least as high as the bitmap.
    BitBlt(hdc, r.left, r.top + (r.bottom - r.top - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem, 0, 0,
           SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// Asks the menu itself, by position, since the copied items are not used for the bitmap. Null when
// the query fails.
HBITMAP BitmapOf(HMENU menu, std::size_t index) {
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_BITMAP;
    return GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &mii) != FALSE ? mii.hbmpItem : nullptr;
}

UINT OwnerDrawState(const windowtest::MenuItemView& it, bool hot) {
    UINT s = hot ? ODS_SELECTED : 0u;
    s |= (it.state & MF_GRAYED) != 0 ? ODS_GRAYED : 0u;
    s |= (it.state & MF_DISABLED) != 0 ? ODS_DISABLED : 0u;
    s |= (it.state & MF_CHECKED) != 0 ? ODS_CHECKED : 0u;
    s |= (it.state & MFS_DEFAULT) != 0 ? ODS_DEFAULT : 0u;
    return s;
}

// Draws one item completely, background included, so the same call both sets and removes a
// highlight. `action` matters to owner-drawn items alone, as it tells the owner why it is asked to
// draw.
void DrawPopupItem(OpenPopup& p, std::size_t i, UINT action) {
    const windowtest::MenuItemView& it = p.items[i];
    const RECT r = p.rects[i];
    // A separator is not shown highlighted, even when `hot` points at it.
    const bool hot = static_cast<int>(i) == p.hot && !IsSeparator(it);
    if (IsOwnerDrawn(it)) {
        // The owner draws the whole item, highlight included, on the menu's own DC, which holds
        // the menu font as for the menu's other items.
        const int saved = SaveDC(p.dc);
        SelectObject(p.dc, MenuFont(false));
        // Keeps the owner's drawing off the raised frame. RestoreDC takes away this clip, the font
        // and whatever else the owner changed in the DC.
        IntersectClipRect(p.dc, kFrame, kFrame, p.screen.right - p.screen.left - kFrame,
                          p.screen.bottom - p.screen.top - kFrame);
        // For menus Win32 passes the menu handle in the window field, hence the cast.
        DRAWITEMSTRUCT dis{
            ODT_MENU, 0, it.id,  action, OwnerDrawState(it, hot), reinterpret_cast<HWND>(p.menu),
            p.dc,     r, it.data};
        // Sent rather than posted: the structure lives on this stack and the drawing has to be
        // finished before the DC is restored.
        SendMessageW(p.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        RestoreDC(p.dc, saved);
        return;
    }
    FillRect(p.dc, &r, GetSysColorBrush(hot ? COLOR_HIGHLIGHT : COLOR_MENU));
    if (IsSeparator(it)) {
        // Puts the two-pixel etched line in the middle: with a height of 9 it starts at 9 / 2 - 1
        // = 3 pixels below the top.
        RECT line{r.left + 1, r.top + (r.bottom - r.top) / 2 - 1, r.right - 1, r.bottom};
        DrawEdge(p.dc, &line, EDGE_ETCHED, BF_TOP);
        return;
    }
    // Colour for the check mark and the arrow, chosen by the same precedence as in MenuText.
    const COLORREF ink = GetSysColor(IsGrayed(it) ? COLOR_GRAYTEXT
                                     : hot        ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT);
    const RECT check{r.left, r.top, r.left + kCheckColumn, r.bottom};
    if ((it.state & MF_CHECKED) != 0) {
        CheckMark(p.dc, check, (it.type & MFT_RADIOCHECK) != 0, ink);
    }
    const RECT arrow{r.right - kArrowColumn, r.top, r.right, r.bottom};
    if (it.submenu != nullptr) {
        SubMenuArrow(p.dc, arrow, ink);
    }
    if (IsBitmap(it)) {
        // A bitmap takes the place of the text and accelerator, but the check mark and arrow
        // beside it are already drawn.
        DrawBitmapItem(p.dc, BitmapOf(p.menu, i), RECT{check.right, r.top, arrow.left, r.bottom});
        return;
    }
    // The default item is drawn bold; LayOut measures it in the same font.
    HGDIOBJ oldFont = SelectObject(p.dc, MenuFont((it.state & MFS_DEFAULT) != 0));
    SetBkMode(p.dc, TRANSPARENT);
    const auto [text, accel] = SplitAtTab(it.text);
    // The accelerator column begins past the widest text among the menu's text items, not past
    // this item's own. With a widest text of 60 it starts at 20 + 60 + 12 = 92.
    int accelColumn = 0;
    for (const windowtest::MenuItemView& other : p.items) {
        if (!IsSeparator(other) && !IsOwnerDrawn(other) && !IsBitmap(other)) {
            accelColumn = std::max(accelColumn, TextWidth(p.dc, SplitAtTab(other.text).first));
        }
    }
    MenuText(p.dc, text, RECT{check.right, r.top, arrow.left, r.bottom}, DT_LEFT, IsGrayed(it), hot);
    MenuText(p.dc, accel, RECT{check.right + accelColumn + kAccelGap, r.top, arrow.left, r.bottom}, DT_LEFT,
             IsGrayed(it), hot);
    SelectObject(p.dc, oldFont);
}

void WriteCapture(const OpenPopup& p) {
    const std::string dir = Setting("IKW_CAPTURE_DIR");
    auto bitmap = gdi::FindAs<gdi::Bitmap>(p.bitmap, gdi::Kind::Bitmap);
    // Nothing is written unless a capture directory is set and the pop-up still has its surface.
    if (dir.empty() || !bitmap || !bitmap->surface) {
        return;
    }
    char name[32];
    // Named by the menu handle, so each new drawing of the same menu goes to the same file name.
    std::snprintf(name, sizeof name, "/menu-%08x.png", static_cast<unsigned>(IkwHandleValue(p.menu)));
    gditest::WriteSurfacePng(bitmap->surface,
                             RECT{0, 0, p.screen.right - p.screen.left, p.screen.bottom - p.screen.top},
                             dir + name);
}

// With IKW_CAPTURE_DIR, the whole screen each time a pop-up menu opens: where it shows, what
// lies under it and the notification area it was opened from.
void WriteScreenCapture(HMENU menu) {
    const std::string dir = Setting("IKW_CAPTURE_DIR");
    if (dir.empty()) {
        return;
    }
    char name[40];
    std::snprintf(name, sizeof name, "/screen-menu-%08x.png", static_cast<unsigned>(IkwHandleValue(menu)));
    windowtest::WriteScreenPicture(dir + name);
}

// Background and frame come before the items, which lie inside the frame. Owner-drawn items send
// messages from here, and ShowPopup calls it without holding the window lock.
void DrawPopup(OpenPopup& p) {
    RECT all{0, 0, p.screen.right - p.screen.left, p.screen.bottom - p.screen.top};
    FillRect(p.dc, &all, GetSysColorBrush(COLOR_MENU));
    DrawEdge(p.dc, &all, EDGE_RAISED, BF_RECT);
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        DrawPopupItem(p, i, ODA_DRAWENTIRE);
    }
    WriteCapture(p);
}

// Sizes every item (owner-drawn ones through WM_MEASUREITEM to their owner), then the menu.
SIZE LayOut(OpenPopup& p) {
    // Needs only the DC, not the bitmap, since the bitmap's size is the result of this. Fills
    // `rects` in step with `items`.
    HGDIOBJ oldFont = SelectObject(p.dc, MenuFont(false));
    TEXTMETRICW tm{};
    GetTextMetricsW(p.dc, &tm);
    // A font 13 pixels high gives the minimum of 17; one of 16 gives 20.
    const int textHeight = std::max<int>(kTextItem, tm.tmHeight + 4);
    int textWidth = 0;
    int accelWidth = 0;
    int ownerWidth = 0;
    std::vector<int> heights;
    for (std::size_t i = 0; i < p.items.size(); ++i) {
        const windowtest::MenuItemView& it = p.items[i];
        int h = textHeight;
        if (IsSeparator(it)) {
            h = kSeparator;
        } else if (IsOwnerDrawn(it)) {
            // Width and height start at zero, so an owner that does not answer gets an item of no
            // height.
            MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, 0, it.data};
            SendMessageW(p.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            // The limit is applied while the value is unsigned; a huge answer would otherwise turn
            // negative in the cast. The width below is treated alike.
            h = static_cast<int>(std::min<UINT>(mis.itemHeight, 1000));
            ownerWidth = std::max(ownerWidth, static_cast<int>(std::min<UINT>(mis.itemWidth, 2000)));
        } else if (IsBitmap(it)) {
            BITMAP bm{};
            if (HBITMAP b = BitmapOf(p.menu, i); b != nullptr && GetObjectW(b, sizeof bm, &bm) != 0) {
                // A bitmap lower than a line of text still gets the full text height.
                h = std::max(h, static_cast<int>(bm.bmHeight));
                textWidth = std::max(textWidth, static_cast<int>(bm.bmWidth));
            }
        } else {
            SelectObject(p.dc, MenuFont((it.state & MFS_DEFAULT) != 0));
            const auto [text, accel] = SplitAtTab(it.text);
            textWidth = std::max(textWidth, TextWidth(p.dc, text));
            accelWidth = std::max(accelWidth, TextWidth(p.dc, accel));
        }
        heights.push_back(h);
    }
    SelectObject(p.dc, oldFont);
    // Owner-drawn widths count as they are, without the check and arrow columns. For text of 60
    // and accelerators of 40 the other side is 17 + 60 + 12 + 40 + 17 = 146.
    const int content = std::max(
        ownerWidth, kCheckColumn + textWidth + (accelWidth > 0 ? kAccelGap + accelWidth : 0) + kArrowColumn);
    int y = kFrame;
    p.rects.clear();
    // A second pass, because every rectangle is as wide as the widest item, which is known only
    // after all are measured.
    for (int h : heights) {
        p.rects.push_back(RECT{kFrame, y, kFrame + content, y + h});
        y += h;
    }
    // `y` already includes the top frame, so only the bottom one is added. Two text items of 17
    // around a separator of 9 end at 46, and the menu is 49 high.
    return SIZE{content + 2 * kFrame, y + kFrame};
}

// Where the menu shows: aligned to the point as the flags ask, kept on the screen (flipped to
// the other side of the point where it does not fit).
RECT Place(int x, int y, UINT flags, SIZE size, int flipX) {
    const int sw = ScreenWidth(), sh = ScreenHeight();
    int left = (flags & TPM_RIGHTALIGN) != 0    ? x - size.cx
               : (flags & TPM_CENTERALIGN) != 0 ? x - size.cx / 2
                                                : x;
    int top = (flags & TPM_BOTTOMALIGN) != 0    ? y - size.cy
              : (flags & TPM_VCENTERALIGN) != 0 ? y - size.cy / 2
                                                : y;
    // Too far right, the menu ends at flipX instead. For a sub-menu that is the left edge of the
    // parent's item: width 150 and flipX 650 give left 500.
    if (left + size.cx > sw) {
        left = flipX - size.cx;
    }
    // Too low, it goes above the point: y 590 and height 100 on a screen of 600 give top 490.
    if (top + size.cy > sh) {
        top = y - size.cy;
    }
    // A bottom-aligned menu with no room above the point opens below it.
    if (top < 0 && (flags & TPM_BOTTOMALIGN) != 0) {
        top = y;
    }
    // Final limit after the flips. The outer max makes a menu larger than the screen start at 0,
    // so its first items stay visible.
    left = std::max(0, std::min(left, sw - static_cast<int>(size.cx)));
    top = std::max(0, std::min(top, sh - static_cast<int>(size.cy)));
    return RECT{left, top, left + size.cx, top + size.cy};
}

// May be called twice for the same pop-up: the handles are nulled once freed. The bitmap is taken
// out of the DC before either is deleted.
void Release(OpenPopup& p) {
    if (p.dc != nullptr) {
        SelectObject(p.dc, p.oldBitmap);
        DeleteDC(p.dc);
        p.dc = nullptr;
    }
    if (p.bitmap != nullptr) {
        DeleteObject(p.bitmap);
        p.bitmap = nullptr;
    }
}

// Closes the pop-ups opened after `keep` (its sub-menus); all of them when null.
void CloseAfter(const OpenPopup* keep) {
    std::vector<std::shared_ptr<OpenPopup>> closing;
    {
        Guard lock(WindowLock());
        auto& open = Open();
        auto from = open.begin();
        if (keep != nullptr) {
            // A `keep` that is no longer in the list gives the end, and then nothing is closed.
            from = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.get() == keep; });
            if (from != open.end()) {
                ++from;
            }
        }
        // The copies keep the pop-ups alive past the erase, so their GDI objects are freed after
        // the lock is released.
        closing.assign(from, open.end());
        open.erase(from, open.end());
    }
    for (const auto& c : closing) {
        Release(*c);
    }
}

// Returns shared ownership, so the pop-up stays valid after the lock is released even if it is
// closed meanwhile. Null when the menu is not open.
std::shared_ptr<OpenPopup> FindOpen(HMENU menu) {
    Guard lock(WindowLock());
    for (const auto& o : Open()) {
        if (o->menu == menu) {
            return o;
        }
    }
    return nullptr;
}

} // namespace

// Works in a fixed order: copy the items, measure them, place the menu, make a bitmap of that
// size, draw, then enter it in the list of open menus.
std::shared_ptr<OpenPopup> ShowPopup(HMENU menu, HWND owner, int x, int y, UINT flags, int flipX) {
    auto p = std::make_shared<OpenPopup>();
    p->menu = menu;
    p->owner = owner;
    p->items = windowtest::MenuItems(menu);
    for (std::size_t i = 0; i < p->items.size(); ++i) {
        // Only the first item marked as highlighted counts.
        if ((p->items[i].state & MFS_HILITE) != 0 && p->hot < 0) {
            p->hot = static_cast<int>(i);
        }
    }
    // Enough for measuring text; the real bitmap is selected once the size is known.
    p->dc = CreateCompatibleDC(nullptr);
    const SIZE size = LayOut(*p);
    p->screen = Place(x, y, flags, size, flipX);
    // The screen's DC sets the colour format. A bitmap made from the new memory DC would be
    // monochrome.
    HDC screen = GetDC(nullptr);
    p->bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
    ReleaseDC(nullptr, screen);
    p->oldBitmap = SelectObject(p->dc, p->bitmap);
    DrawPopup(*p);
    {
        // Listed only when drawn, so OpenMenus does not hand out an unfinished surface.
        Guard lock(WindowLock());
        Open().push_back(p);
    }
    // After the lock is released and the menu listed, since the picture is put together from
    // OpenMenus, which takes the lock itself.
    WriteScreenCapture(p->menu);
    return p;
}

void HidePopup(const std::shared_ptr<OpenPopup>& popup) {
    if (!popup) {
        return;
    }
    bool found = false;
    {
        Guard lock(WindowLock());
        found = std::find(Open().begin(), Open().end(), popup) != Open().end();
    }
    // Sub-menus close first, then the menu itself leaves the list. CloseAfter takes the lock on
    // its own, so it is not held across that call.
    if (found) {
        CloseAfter(popup.get());
        Guard lock(WindowLock());
        auto& open = Open();
        open.erase(std::remove(open.begin(), open.end(), popup), open.end());
    }
    // Also reached when the pop-up was already closed with its parent; Release then finds nothing
    // left to free.
    Release(*popup);
}

int MenuBarHeight(const Window& w) {
    // Child windows are ruled out first, because Win32 uses their menu value as a control
    // identifier.
    return (w.style & WS_CHILD) == 0 && w.menu != nullptr && IsMenu(w.menu) != FALSE ? kBarHeight : 0;
}

namespace {

// The menu bar's items from the left of `row`, each as wide as its text and padding.
std::vector<RECT> BarItems(HDC hdc, const std::vector<windowtest::MenuItemView>& items, const RECT& row) {
    std::vector<RECT> out;
    HGDIOBJ old = SelectObject(hdc, MenuFont(false));
    int x = row.left;
    for (const windowtest::MenuItemView& it : items) {
        // A separator has no width but still gets a rectangle, so indexes stay equal to menu
        // positions. Text 30 wide gives an item of 44, and the next starts where it ends.
        const int w = IsSeparator(it) ? 0 : TextWidth(hdc, SplitAtTab(it.text).first) + 2 * kBarPadding;
        out.push_back(RECT{x, row.top, x + w, row.bottom});
        x += w;
    }
    SelectObject(hdc, old);
    return out;
}

} // namespace

void PaintMenuBar(HWND hwnd, HDC hdc, const RECT& row) {
    const HMENU menu = GetMenu(hwnd);
    // The row is filled even when the window has no menu.
    FillRect(hdc, &row, GetSysColorBrush(COLOR_MENU));
    if (menu == nullptr) {
        return;
    }
    const std::vector<windowtest::MenuItemView> items = windowtest::MenuItems(menu);
    const std::vector<RECT> rects = BarItems(hdc, items, row);
    HGDIOBJ old = SelectObject(hdc, MenuFont(false));
    SetBkMode(hdc, TRANSPARENT);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const windowtest::MenuItemView& it = items[i];
        // These leave a gap of the row's background colour.
        if (IsSeparator(it) || IsOwnerDrawn(it)) {
            continue;
        }
        RECT r = rects[i];
        const bool hot = (it.state & MFS_HILITE) != 0;
        if (hot) {
            // On the bar a highlight is a sunken edge rather than a filled background, so MenuText
            // is told the item is not hot and keeps its normal colours.
            DrawEdge(hdc, &r, BDR_SUNKENOUTER, BF_RECT);
        }
        MenuText(hdc, SplitAtTab(it.text).first, r, DT_CENTER, IsGrayed(it), false);
    }
    SelectObject(hdc, old);
}

// Where a menu bar item or an item of an open pop-up lies on the screen.
bool MenuItemScreenRect(HWND hwnd, HMENU menu, UINT position, RECT& out) {
    // An open pop-up is tried first; otherwise the menu has to be the bar of `hwnd`.
    if (auto p = FindOpen(menu)) {
        Guard lock(WindowLock());
        if (position >= p->rects.size()) {
            return false;
        }
        out = p->rects[position];
        // From surface to screen coordinates.
        OffsetRect(&out, p->screen.left, p->screen.top);
        return true;
    }
    WindowPtr w = Lookup(hwnd);
    if (!w || GetMenu(hwnd) != menu || menu == nullptr) {
        return false;
    }
    RECT row{};
    {
        Guard lock(WindowLock());
        const RECT frame = ScreenRect(*w);
        const RECT nc = NonClientInsets(*w);
        // The bar is the lowest strip of the top inset, just above the client area. With the
        // frame's top at 100 and an inset of 42 it runs from 123 to 142.
        row = RECT{frame.left + nc.left, frame.top + nc.top - kBarHeight, frame.right - nc.right,
                   frame.top + nc.top};
    }
    // For measuring only. BarItems is what PaintMenuBar uses too, so the rectangle matches what is
    // drawn.
    HDC hdc = CreateCompatibleDC(nullptr);
    const std::vector<RECT> rects = BarItems(hdc, windowtest::MenuItems(menu), row);
    DeleteDC(hdc);
    if (position >= rects.size()) {
        return false;
    }
    out = rects[position];
    return true;
}

} // namespace ikw::win

namespace ikw::windowtest {

bool WriteScreenPicture(const std::string& path) {
    std::vector<gditest::ScreenLayer> layers;
    for (const TopLevelView& v : VisibleTopLevels()) {
        gditest::ScreenLayer layer;
        // A window that yields no picture is left out.
        if (WindowPicture(v.hwnd, layer.surface, layer.area)) {
            layer.at = POINT{v.screen.left, v.screen.top};
            layers.push_back(layer);
        }
    }
    // Kept apart from the windows because the writer takes them as a separate list, with positions
    // on the screen and areas on their own surfaces.
    std::vector<gditest::ScreenLayer> menus;
    for (const OpenMenuView& m : OpenMenus()) {
        menus.push_back(gditest::ScreenLayer{
            m.surface, RECT{0, 0, m.screen.right - m.screen.left, m.screen.bottom - m.screen.top},
            POINT{m.screen.left, m.screen.top}});
    }
    // Set inside the callback, so it stays false if the callback does not run.
    bool written = false;
    win::WithNotificationAreaIcons([&](const std::vector<HICON>& icons) {
        written = gditest::WriteScreenPng(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                          layers, icons, menus, path);
    });
    return written;
}

std::vector<OpenMenuView> OpenMenus() {
    using namespace ikw::win;
    Guard lock(WindowLock());
    std::vector<OpenMenuView> out;
    for (const auto& o : Open()) {
        OpenMenuView v;
        v.menu = o->menu;
        v.owner = o->owner;
        v.screen = o->screen;
        // Item rectangles stay relative to the menu's surface; only `screen` is in screen
        // coordinates.
        v.items = o->rects;
        v.highlighted = o->hot;
        if (auto b = gdi::FindAs<gdi::Bitmap>(o->bitmap, gdi::Kind::Bitmap)) {
            v.surface = b->surface;
        }
        out.push_back(v);
    }
    return out;
}

// Moves the highlight as the pointer would; position -1 removes it. False when the menu is not
// open or the position is out of range.
bool HoverMenuItem(HMENU menu, int position) {
    using namespace ikw::win;
    auto p = FindOpen(menu);
    if (!p || position < -1 || position >= static_cast<int>(p->items.size())) {
        return false;
    }
    // Sub-menus opened from the previous item close before the highlight moves, even when the
    // position is the same as before.
    CloseAfter(p.get());
    const int was = p->hot;
    // Set before drawing, because DrawPopupItem reads it to decide which of the two items is
    // highlighted.
    p->hot = position;
    if (was >= 0 && was != position) {
        DrawPopupItem(*p, static_cast<std::size_t>(was), ODA_SELECT);
    }
    if (position >= 0) {
        DrawPopupItem(*p, static_cast<std::size_t>(position), ODA_SELECT);
    }
    WriteCapture(*p);
    // A highlighted pop-up item opens its sub-menu beside it.
    if (position >= 0) {
        const MenuItemView& it = p->items[static_cast<std::size_t>(position)];
        if (it.submenu != nullptr && IsMenu(it.submenu) != FALSE && !IsGrayed(it)) {
            // Sent before ShowPopup copies the items, so changes the owner makes to the sub-menu
            // in answer still appear.
            SendMessageW(p->owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(it.submenu),
                         MAKELPARAM(position, 0));
            const RECT r = p->rects[static_cast<std::size_t>(position)];
            // Raised by the frame so that its first item lines up with the parent's: parent top
            // 100 and item top 20 give 117, and the first item lies 3 lower, at 120.
            ShowPopup(it.submenu, p->owner, p->screen.left + r.right, p->screen.top + r.top - kFrame, 0,
                      p->screen.left + r.left);
        }
    }
    return true;
}

} // namespace ikw::windowtest

BOOL SystemParametersInfoW(UINT action, UINT size, PVOID out, UINT) {
    using ikw::win::MenuLogFont;
    auto* metrics = static_cast<NONCLIENTMETRICSW*>(out);
    // Both the argument and the structure's own cbSize must match exactly, otherwise nothing is
    // written to the buffer.
    if (action != SPI_GETNONCLIENTMETRICS || metrics == nullptr || size != sizeof(NONCLIENTMETRICSW) ||
        metrics->cbSize != sizeof(NONCLIENTMETRICSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *metrics = NONCLIENTMETRICSW{};
    // The reset above cleared the size the caller had filled in.
    metrics->cbSize = sizeof(NONCLIENTMETRICSW);
    metrics->iBorderWidth = 1;
    metrics->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    metrics->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    // The system metric counts one line more than the caption height reported here; the small
    // caption and the menu below follow the same rule.
    metrics->iCaptionWidth = metrics->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
    metrics->lfCaptionFont = MenuLogFont(true);
    metrics->iSmCaptionWidth = metrics->iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    metrics->lfSmCaptionFont = MenuLogFont(true);
    metrics->iMenuWidth = metrics->iMenuHeight = GetSystemMetrics(SM_CYMENU) - 1;
    metrics->lfMenuFont = MenuLogFont(false);
    metrics->lfStatusFont = MenuLogFont(false);
    metrics->lfMessageFont = MenuLogFont(false);
    return TRUE;
}
