// The paint model: update regions (kept as one rectangle per window), WM_PAINT when a thread has
// nothing else to do (parents before their children), BeginPaint/EndPaint that a subclass may
// nest, and the device contexts the drawing layer draws through. Also scroll bars and the caret.
#include <algorithm>

#include "WindowImpl.h"
#include "ikw/gdiobjects.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"

using namespace ikw;
using namespace ikw::win;

namespace ikw::win {
namespace {

// The window rectangle less the frame insets, moved to 0,0 and held at zero so a window smaller
// than its frame gets an empty client area. A 200 by 100 window with insets of 4, 24, 4 and 4
// gives 192 by 72.
RECT ClientRectOf(const Window& w) {
    const RECT nc = NonClientInsets(w);
    return RECT{0, 0, std::max<LONG>(0, w.rect.right - w.rect.left - nc.left - nc.right),
                std::max<LONG>(0, w.rect.bottom - w.rect.top - nc.top - nc.bottom)};
}

// Adds a rectangle (client coordinates) to the window's update region; a parent without
// WS_CLIPCHILDREN repaints the children under it as well.
void AddInvalid(const WindowPtr& w, const RECT* area, bool erase, bool children) {
    const RECT client = ClientRectOf(*w);
    RECT r = area != nullptr ? *area : client;
    // A given area that misses the client area ends here, before any flag is set or child visited.
    // A null area goes on even when the client area is empty.
    if (IntersectRect(&r, &r, &client) == FALSE && area != nullptr) {
        return;
    }
    if (area == nullptr) {
        r = client;
    }
    if (w->needsPaint) {
        // The union is the bounding box of both rectangles: {0,0,10,10} joined with
        // {90,90,100,100} becomes {0,0,100,100}, so the space between is repainted too.
        UnionRect(&w->invalid, &w->invalid, &r);
    } else {
        w->invalid = r;
    }
    // Invalidating the whole window asks for a paint even when its client area is empty.
    w->needsPaint = IsRectEmpty(&w->invalid) == FALSE || area == nullptr;
    // A request to erase sticks: a later call without erase cannot cancel it, and it lasts until
    // BeginPaint or ValidateRect clears it.
    w->needsErase = w->needsErase || erase;
    if (!children) {
        return;
    }
    for (HWND h : w->children) {
        WindowPtr c = Lookup(h);
        if (!c || (c->style & WS_VISIBLE) == 0) {
            continue;
        }
        RECT overlap{};
        if (IntersectRect(&overlap, &r, &c->rect) == FALSE) {
            continue;
        }
        const RECT nc = NonClientInsets(*c);
        // A child's rect is in its parent's client coordinates, so the overlap is shifted by the
        // child's position and its frame. With a child at 50,40 and insets of 2, an overlap
        // starting at 60,50 starts at 8,8 for the child. Whatever lies over the child's frame is
        // cut off by the intersection in the recursive call.
        OffsetRect(&overlap, -c->rect.left - nc.left, -c->rect.top - nc.top);
        AddInvalid(c, &overlap, erase, (c->style & WS_CLIPCHILDREN) == 0);
    }
}

// Climbs until it reaches a window without WS_CHILD. A hidden window on the way, or a parent that
// can no longer be looked up, makes the answer false.
bool Visible(const WindowPtr& w) {
    for (WindowPtr v = w; v; v = Lookup(v->parent)) {
        if ((v->style & WS_VISIBLE) == 0) {
            return false;
        }
        if ((v->style & WS_CHILD) == 0) {
            return true;
        }
    }
    return false;
}

// Depth first, testing a window before its children. A hidden window rules out its whole subtree,
// while a window of another thread is only passed over: its children are still searched.
HWND FindIn(HWND hwnd, DWORD tid) {
    WindowPtr w = Lookup(hwnd);
    if (!w || (w->style & WS_VISIBLE) == 0) {
        return nullptr;
    }
    if (w->tid == tid && (w->needsPaint || w->internalPaint)) {
        return hwnd;
    }
    for (HWND c : w->children) {
        if (HWND found = FindIn(c, tid)) {
            return found;
        }
    }
    return nullptr;
}

RECT OnSurface(RECT r, POINT base) {
    OffsetRect(&r, -base.x, -base.y);
    return r;
}

// A window's DC draws on its top-level window's surface: its origin at the client area (or at
// the window's corner for a window DC), clipped to what the window and its ancestors show, and
// without the children when the window has WS_CLIPCHILDREN.
HDC MakeDc(HWND hwnd, bool paint, bool whole) {
    auto dc = std::make_shared<gdi::Dc>();
    dc->window = hwnd;
    dc->paint = paint;
    // A screen DC has no window to take an origin, clip or surface from, so it is registered with
    // those fields at their defaults.
    if (hwnd == nullptr) {
        dc->dcKind = gdi::DcKind::Screen;
        return gdi::InsertWindowDc(dc);
    }
    if (WindowPtr w = Lookup(hwnd)) {
        Guard lock(WindowLock());
        // A child whose parent cannot be found stands in as its own top level.
        WindowPtr top = w;
        while ((top->style & WS_CHILD) != 0) {
            WindowPtr p = Lookup(top->parent);
            if (!p) {
                break;
            }
            top = p;
        }
        const RECT topRect = ScreenRect(*top);
        // Screen position of the surface's top left corner; subtracting it turns screen
        // coordinates into surface coordinates. With the top-level window at 100,100 and a client
        // origin at 108,131, the DC's origin becomes 8,31.
        const POINT base{topRect.left, topRect.top};
        const RECT own = ScreenRect(*w);
        const POINT client = ClientOrigin(*w);
        const RECT clientArea = ClientRectOf(*w);
        RECT clip = whole ? OnSurface(own, base)
                          : RECT{client.x - base.x, client.y - base.y, client.x - base.x + clientArea.right,
                                 client.y - base.y + clientArea.bottom};
        // Each ancestor's client area trims the clip in turn, so a child that reaches past its
        // parent cannot draw over the parent's frame or beyond it.
        for (WindowPtr v = w; (v->style & WS_CHILD) != 0;) {
            WindowPtr p = Lookup(v->parent);
            if (!p) {
                break;
            }
            const POINT pc = ClientOrigin(*p);
            const RECT pa = ClientRectOf(*p);
            const RECT parentArea{pc.x - base.x, pc.y - base.y, pc.x - base.x + pa.right,
                                  pc.y - base.y + pa.bottom};
            IntersectRect(&clip, &clip, &parentArea);
            v = p;
        }
        dc->origin =
            whole ? POINT{own.left - base.x, own.top - base.y} : POINT{client.x - base.x, client.y - base.y};
        dc->clip = clip;
        if ((w->style & WS_CLIPCHILDREN) != 0) {
            for (HWND h : w->children) {
                WindowPtr c = Lookup(h);
                if (c && (c->style & WS_VISIBLE) != 0) {
                    // The child's full rectangle is excluded, frame included. Hidden children are
                    // left out of the list, so the parent can draw where they would be.
                    dc->excluded.push_back(OnSurface(ScreenRect(*c), base));
                }
            }
        }
        dc->topLevel = top->Hwnd();
        dc->target =
            gdi::WindowSurface(top->surface, topRect.right - topRect.left, topRect.bottom - topRect.top);
    }
    return gdi::InsertWindowDc(dc);
}

// Finds the DC through its handle, so it has to run before the handle is removed.
void Drawn(HDC hdc) {
    if (auto dc = gdi::FindAs<gdi::Dc>(hdc, gdi::Kind::Dc)) {
        gdi::WindowDrawn(*dc);
        WindowRepainted(dc->topLevel);
    }
}

} // namespace

// With a filter, the search covers just that window and its descendants; otherwise it goes through
// the top-level windows in order. Null means that the thread has nothing to paint.
HWND FindPaintWindow(DWORD tid, HWND filter) {
    Guard lock(WindowLock());
    if (filter != nullptr) {
        return FindIn(filter, tid);
    }
    for (HWND top : TopLevelOrder()) {
        if (HWND found = FindIn(top, tid)) {
            return found;
        }
    }
    return nullptr;
}

namespace {

void AddDrawnText(const Window& w, std::string& out, bool& settled) {
    // One pending paint among the windows visited turns this false for good, since later calls can
    // only keep or clear it.
    settled = settled && !w.needsPaint;
    for (HWND child : w.children) {
        const WindowPtr c = Lookup(child);
        if (!c || (c->style & WS_VISIBLE) == 0) {
            continue;
        }
        if (!c->title.empty()) {
            std::u16string line = c->title;
            // Line breaks inside a title become spaces, so each child's title takes exactly one
            // line of the output.
            std::replace_if(
                line.begin(), line.end(), [](char16_t ch) { return ch == u'\r' || ch == u'\n'; }, u' ');
            out += '\n' + ToUtf8(line);
        }
        AddDrawnText(*c, out, settled);
    }
}

} // namespace

// The window's own title comes first, then those of its visible descendants, each parent before
// its children. An unknown handle gives an empty string with settled left true.
std::string DrawnWindowText(HWND topLevel, bool& settled) {
    Guard lock(WindowLock());
    settled = true;
    const WindowPtr w = Lookup(topLevel);
    if (!w) {
        return {};
    }
    std::string out = ToUtf8(w->title);
    AddDrawnText(*w, out, settled);
    return out;
}

} // namespace ikw::win

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (hwnd == nullptr) {
        for (HWND top : ChildrenOf(nullptr)) {
            InvalidateRect(top, nullptr, erase);
        }
        return TRUE;
    }
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    std::shared_ptr<ThreadQueue> queue;
    {
        Guard lock(WindowLock());
        // A window with WS_CLIPCHILDREN keeps the invalidation to itself, since its DC could not
        // draw over the children anyway.
        AddInvalid(w, rect, erase != FALSE, (w->style & WS_CLIPCHILDREN) == 0);
        queue = w->queue;
    }
    if (queue) {
        // The queue pointer was copied under the lock and is woken after its release, so the woken
        // thread does not have to wait for this one.
        Wake(*queue);
    }
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    Guard lock(WindowLock());
    // Leaves internalPaint alone, so a paint requested with RDW_INTERNALPAINT still comes.
    w->needsPaint = false;
    w->needsErase = false;
    w->invalid = RECT{};
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    if ((flags & RDW_INVALIDATE) != 0) {
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0 ? TRUE : FALSE);
    }
    if ((flags & RDW_INTERNALPAINT) != 0) {
        if (WindowPtr w = Lookup(hwnd)) {
            Guard lock(WindowLock());
            w->internalPaint = true;
        }
    }
    if ((flags & RDW_VALIDATE) != 0) {
        ValidateRect(hwnd, rect);
    }
    // Runs last, so that the immediate paint sees the outcome of the flags handled above. When
    // both are given, validation comes after invalidation and wins.
    if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) != 0) {
        UpdateWindow(hwnd);
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    // The window's own thread has to paint it; for a window of another thread the call succeeds
    // and leaves the update region pending.
    if (w->tid != CurrentTid()) {
        return TRUE;
    }
    bool paint = false;
    std::vector<HWND> children;
    {
        Guard lock(WindowLock());
        paint = (w->needsPaint || w->internalPaint) && Visible(w);
        w->internalPaint = false;
        // The list is copied because the WM_PAINT handler runs without the lock and may create or
        // destroy children. That is also why each handle is looked up again before the recursive
        // call.
        children = w->children;
    }
    if (paint) {
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    for (HWND c : children) {
        if (Lookup(c)) {
            UpdateWindow(c);
        }
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return FALSE;
    }
    Guard lock(WindowLock());
    if (rect != nullptr) {
        *rect = w->needsPaint ? w->invalid : RECT{};
    }
    return w->needsPaint ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || ps == nullptr) {
        return nullptr;
    }
    bool erase = false;
    bool nothingToPaint = false;
    RECT area{};
    {
        Guard lock(WindowLock());
        // A second BeginPaint for one WM_PAINT (a subclass that forwards the message) finds
        // nothing left to paint, and its DC draws nothing, as on Windows.
        nothingToPaint = !w->needsPaint && !w->internalPaint;
        // The region is taken and cleared before any message is sent, so whatever the erase or
        // paint handler invalidates counts as a new paint and is not lost.
        area = w->needsPaint ? w->invalid : RECT{};
        erase = w->needsErase;
        w->needsPaint = false;
        w->needsErase = false;
        w->invalid = RECT{};
        w->internalPaint = false;
        // Must rise before HideCaret. CaretChanged would otherwise see a change outside a paint
        // and invalidate the window, and every paint would cause another.
        ++w->paintDepth;
    }
    HideCaret(hwnd);
    PaintNonClient(hwnd);
    const HDC hdc = MakeDc(hwnd, true, false);
    if (nothingToPaint) {
        if (auto dc = gdi::FindAs<gdi::Dc>(hdc, gdi::Kind::Dc)) {
            dc->clip = RECT{};
        }
    }
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = area;
    ps->fErase = TRUE;
    if (erase) {
        // A nonzero answer to WM_ERASEBKGND means that the handler erased the background, so
        // fErase tells the caller there is nothing left to erase.
        ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) != 0 ? FALSE : TRUE;
    }
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (ps != nullptr && ps->hdc != nullptr) {
        Drawn(ps->hdc);
        gdi::Remove(ps->hdc);
    }
    // Still within the paint: showing the caret again is the paint's own business.
    ShowCaret(hwnd);
    if (WindowPtr w = Lookup(hwnd)) {
        Guard lock(WindowLock());
        // Nested paints count down one at a time, and the window stays in a paint until the
        // outermost EndPaint. The floor of zero absorbs an EndPaint without a matching BeginPaint.
        w->paintDepth = std::max(0, w->paintDepth - 1);
    }
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (hwnd != nullptr && !LookupOrFail(hwnd)) {
        return nullptr;
    }
    return MakeDc(hwnd, false, false);
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd != nullptr && !LookupOrFail(hwnd)) {
        return nullptr;
    }
    return MakeDc(hwnd, false, true);
}

int ReleaseDC(HWND, HDC hdc) {
    auto dc = gdi::FindAs<gdi::Dc>(hdc, gdi::Kind::Dc);
    // Other kinds of DC are refused with 0 and stay registered.
    if (!dc || (dc->dcKind != gdi::DcKind::Window && dc->dcKind != gdi::DcKind::Screen)) {
        return 0;
    }
    gdi::WindowDrawn(*dc);
    WindowRepainted(dc->topLevel);
    gdi::Remove(hdc);
    return 1;
}

HWND WindowFromDC(HDC hdc) {
    auto dc = gdi::FindAs<gdi::Dc>(hdc, gdi::Kind::Dc);
    return dc ? dc->window : nullptr;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        return FALSE;
    }
    // A negative result means that the window keeps no scroll state of its own as a control, so
    // the stored bars below answer. Zero and positive results are final failure and success.
    if (const int control = ControlScrollInfo(w, bar, *info); control >= 0) {
        return control > 0 ? TRUE : FALSE;
    }
    Guard lock(WindowLock());
    const SCROLLINFO& s = w->scroll[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        info->nMin = s.nMin;
        info->nMax = s.nMax;
    }
    if ((info->fMask & SIF_PAGE) != 0) {
        info->nPage = s.nPage;
    }
    if ((info->fMask & SIF_POS) != 0) {
        info->nPos = s.nPos;
    }
    if ((info->fMask & SIF_TRACKPOS) != 0) {
        // No separate drag position is stored, so the track position is the current position.
        info->nTrackPos = s.nPos;
    }
    return TRUE;
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || info == nullptr || (bar != SB_HORZ && bar != SB_VERT)) {
        return 0;
    }
    Guard lock(WindowLock());
    SCROLLINFO& s = w->scroll[bar];
    if ((info->fMask & SIF_RANGE) != 0) {
        s.nMin = info->nMin;
        s.nMax = info->nMax;
    }
    if ((info->fMask & SIF_PAGE) != 0) {
        s.nPage = info->nPage;
    }
    if ((info->fMask & SIF_POS) != 0) {
        s.nPos = info->nPos;
    }
    // The position after the update; without SIF_POS it is the one already stored.
    return s.nPos;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    WindowPtr w = LookupOrFail(hwnd);
    // SB_CTL lies between SB_VERT and SB_BOTH, so the range test alone would let it through.
    if (!w || bar < SB_HORZ || bar > SB_BOTH || bar == SB_CTL) {
        return FALSE;
    }
    // A bar is part of the frame: showing or hiding it changes the style and the client area.
    const DWORD bits = bar == SB_VERT ? WS_VSCROLL : bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL | WS_HSCROLL;
    bool changed = false;
    {
        Guard lock(WindowLock());
        const DWORD style = show != FALSE ? (w->style | bits) : (w->style & ~bits);
        // An unchanged style sends nothing, which lets a WM_SIZE handler call this function again
        // without looping.
        changed = style != w->style;
        w->style = style;
        if (changed) {
            PublishWindow(*w);
        }
    }
    if (changed) {
        // Measured after the style change, so WM_SIZE carries the new client size. The lock is
        // released by now because the handler runs inside SendMessageW.
        RECT client{};
        GetClientRect(hwnd, &client);
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        InvalidateRect(hwnd, nullptr, TRUE);
    }
    return TRUE;
}

namespace {
struct Caret {
    HWND owner{nullptr};
    // A count, not a flag: zero means shown, and each HideCaret needs its own ShowCaret.
    int hidden{0};
    POINT pos{};
    int width{1};
    int height{0};
};
// Each thread has its own caret, so these fields are used without the window lock.
thread_local Caret t_caret;

bool InPaint(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return false;
    }
    Guard lock(WindowLock());
    return w->paintDepth > 0;
}

// The owner draws the caret while it paints (see CaretToDraw); a change seen outside a paint
// has it painted again. The paint's own hiding and showing change nothing on the screen.
void CaretChanged(HWND owner) {
    if (owner != nullptr && !InPaint(owner)) {
        InvalidateRect(owner, nullptr, TRUE);
    }
}
} // namespace

namespace ikw::win {

bool CaretToDraw(HWND hwnd, RECT& rc) {
    // Exactly 1 means that the caret was showing and only BeginPaint has hidden it. After
    // CreateCaret (1) and ShowCaret (0), BeginPaint brings it to 1 and the caret is drawn; if the
    // program never showed it, the count is 2 and it is not.
    if (t_caret.owner == nullptr || t_caret.owner != hwnd || t_caret.hidden != 1 || !InPaint(hwnd)) {
        return false;
    }
    rc = RECT{t_caret.pos.x, t_caret.pos.y, t_caret.pos.x + t_caret.width, t_caret.pos.y + t_caret.height};
    return true;
}

} // namespace ikw::win

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    if (t_caret.owner != nullptr) {
        DestroyCaret();
    }
    // A new caret starts hidden at the client origin and needs one ShowCaret to appear. Sizes of
    // zero or less become 1 wide and 16 high.
    t_caret = Caret{hwnd, 1, {}, width > 0 ? width : 1, height > 0 ? height : 16};
    return TRUE;
}
BOOL DestroyCaret() {
    const HWND owner = t_caret.owner;
    const bool shown = t_caret.hidden == 0;
    // Cleared before the repaint is requested, so that the paint no longer finds a caret to draw.
    // The owner and visibility are saved first for that request.
    t_caret = Caret{};
    if (shown) {
        CaretChanged(owner);
    }
    return TRUE;
}
// Hiding a caret the window does not own does nothing, as the system expects.
BOOL HideCaret(HWND hwnd) {
    if (t_caret.owner == nullptr || (hwnd != nullptr && hwnd != t_caret.owner)) {
        return FALSE;
    }
    // Only the step from shown to hidden changes the picture; deeper hiding just counts.
    if (++t_caret.hidden == 1) {
        CaretChanged(t_caret.owner);
    }
    return TRUE;
}
BOOL ShowCaret(HWND hwnd) {
    // Refusing a caret that is already shown keeps the count from going below zero.
    if (t_caret.owner == nullptr || (hwnd != nullptr && hwnd != t_caret.owner) || t_caret.hidden == 0) {
        return FALSE;
    }
    if (--t_caret.hidden == 0) {
        CaretChanged(t_caret.owner);
    }
    return TRUE;
}
BOOL SetCaretPos(int x, int y) {
    t_caret.pos = POINT{x, y};
    if (t_caret.hidden == 0) {
        CaretChanged(t_caret.owner);
    }
    return t_caret.owner != nullptr ? TRUE : FALSE;
}

namespace ikw::windowtest {

bool WindowPicture(HWND hwnd, std::shared_ptr<void>& surface, RECT& area) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return false;
    }
    Guard lock(WindowLock());
    WindowPtr top = w;
    while ((top->style & WS_CHILD) != 0) {
        WindowPtr p = Lookup(top->parent);
        if (!p) {
            break;
        }
        top = p;
    }
    const RECT topRect = ScreenRect(*top);
    surface = gdi::WindowSurface(top->surface, topRect.right - topRect.left, topRect.bottom - topRect.top);
    area = ScreenRect(*w);
    // From screen to surface coordinates: a window at 130,160 in a top-level window at 100,100
    // starts at 30,60 in the picture.
    OffsetRect(&area, -topRect.left, -topRect.top);
    return surface != nullptr;
}

std::vector<TopLevelView> VisibleTopLevels() {
    Guard lock(WindowLock());
    std::vector<TopLevelView> out;
    for (HWND h : TopLevelOrder()) {
        WindowPtr w = Lookup(h);
        if (w && (w->style & WS_VISIBLE) != 0) {
            // Inserting at the front returns the windows in the reverse of TopLevelOrder.
            out.insert(out.begin(), TopLevelView{h, ScreenRect(*w)});
        }
    }
    return out;
}

} // namespace ikw::windowtest
