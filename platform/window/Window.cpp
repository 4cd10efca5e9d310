// Windows: the window table, creation and destruction, window data and text.
#include <algorithm>
#include <cstring>

#include "WindowImpl.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {

// Keeps the process's windows in one table keyed by 32-bit handle and takes each from creation to
// destruction. Creation fills a record, links it into the table and into its parent's children or
// the top-level order, publishes it, and then sends the creation messages. Destruction sends
// messages down the tree and then unlinks each record and marks it destroyed. Window data is read
// and written in the record, while captions of local windows are set and fetched through messages.
// One recursive mutex guards the shared state, because functions that hold it call Lookup, which
// takes it again.
std::recursive_mutex& WindowLock() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Takes no lock itself, so callers hold WindowLock() while they use the reference. Destroyed
// windows keep their entries; go through Lookup to have them filtered out.
std::map<DWORD, WindowPtr>& AllWindows() {
    static auto* windows = new std::map<DWORD, WindowPtr>;
    return *windows;
}

// Holds windows created without WS_CHILD, including those created under HWND_MESSAGE. Creation
// puts a new window at the front, and Finalize takes it out.
std::vector<HWND>& TopLevelOrder() {
    static auto* order = new std::vector<HWND>;
    return *order;
}

HWND ToHwnd(DWORD handle) {
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle));
}

// The returned shared pointer keeps the record's memory alive after the lock is released, but the
// window can still be destroyed meanwhile. Code that sends a message therefore looks the handle up
// again afterwards.
WindowPtr Lookup(HWND hwnd) {
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    // Larger values are refused before the narrowing cast, which would otherwise turn 0x100000001
    // into handle 1 and find another window.
    if (value == 0 || value > 0xFFFFFFFFu) {
        return nullptr;
    }
    Guard lock(WindowLock());
    const auto it = AllWindows().find(static_cast<DWORD>(value));
    if (it == AllWindows().end() || it->second->destroyed) {
        return nullptr;
    }
    return it->second;
}

WindowPtr LookupOrFail(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return w;
}

// Returns a copy, so a caller can walk it while messages or destruction change the real list. A
// null parent gives the top-level windows, and an unknown one gives an empty list.
std::vector<HWND> ChildrenOf(HWND parent) {
    Guard lock(WindowLock());
    if (parent == nullptr) {
        return TopLevelOrder();
    }
    WindowPtr w = Lookup(parent);
    return w ? w->children : std::vector<HWND>{};
}

// Reads the stored title directly and sends no message, so the window procedure has no say in the
// result, unlike in GetWindowTextW.
std::u16string TextOf(HWND hwnd) {
    Guard lock(WindowLock());
    WindowPtr w = Lookup(hwnd);
    return w ? w->title : std::u16string();
}

int ScreenWidth() {
    const std::string s = Setting("IKW_SCREEN", "1024x768");
    // atoi stops at the 'x', so "800x600" gives 800. Text without a leading positive number falls
    // back to 1024.
    const int w = std::atoi(s.c_str());
    return w > 0 ? w : 1024;
}

int ScreenHeight() {
    const std::string s = Setting("IKW_SCREEN", "1024x768");
    const auto x = s.find('x');
    // For "800x600" the 'x' is at 3 and parsing starts at "600". A setting of just "800" has no
    // 'x', so the height becomes 768 while the width is still 800.
    const int h = x == std::string::npos ? 0 : std::atoi(s.c_str() + x + 1);
    return h > 0 ? h : 768;
}

RECT NonClientInsets(DWORD style, DWORD exStyle) {
    RECT r{};
    int frame = 0;
    // The first matching frame style wins, while the edge styles below add to it. A thick frame
    // with a client edge gives 4 + 2 = 6 on each side.
    if ((style & WS_THICKFRAME) != 0) {
        frame = 4;
    } else if ((style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
        frame = 3;
    } else if ((style & WS_BORDER) != 0) {
        frame = 1;
    }
    if ((exStyle & WS_EX_CLIENTEDGE) != 0) {
        frame += 2;
    }
    if ((exStyle & WS_EX_STATICEDGE) != 0) {
        frame += 1;
    }
    r.left = r.top = r.right = r.bottom = frame;
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be present; a plain
    // non-zero test would give bordered windows a title bar. With a thick frame and a caption the
    // top inset is 4 + 19 = 23.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        r.top += (exStyle & WS_EX_TOOLWINDOW) != 0 ? 16 : 19;
    }
    if ((style & WS_VSCROLL) != 0) {
        r.right += 16;
    }
    if ((style & WS_HSCROLL) != 0) {
        r.bottom += 16;
    }
    return r;
}

RECT NonClientInsets(const Window& w) {
    RECT r = NonClientInsets(w.style, w.exStyle);
    r.top += MenuBarHeight(w);
    return r;
}

// A child's rect is relative to its parent's client area, so this calls ClientOrigin on the
// parent, which calls back here, until a window without WS_CHILD is reached. With a parent at
// (100, 100) and insets of 4 left and 23 top, a child at (10, 10) lands at (114, 133). If the
// parent is gone, the rect is returned unshifted.
RECT ScreenRect(const Window& w) {
    RECT r = w.rect;
    if ((w.style & WS_CHILD) != 0 && w.parent != nullptr) {
        const WindowPtr p = Lookup(w.parent);
        if (p) {
            const POINT o = ClientOrigin(*p);
            OffsetRect(&r, o.x, o.y);
        }
    }
    return r;
}

POINT ClientOrigin(const Window& w) {
    const RECT r = ScreenRect(w);
    const RECT nc = NonClientInsets(w);
    return POINT{r.left + nc.left, r.top + nc.top};
}

// The window itself counts if it is a dialog. The dialog test comes before the WS_CHILD test
// because a top-level dialog would otherwise end the climb unseen. The climb follows parents and
// does not cross to an owner.
HWND DialogOf(HWND hwnd) {
    Guard lock(WindowLock());
    for (WindowPtr w = Lookup(hwnd); w; w = Lookup(w->parent)) {
        if (w->isDialog) {
            return w->Hwnd();
        }
        if ((w->style & WS_CHILD) == 0) {
            break;
        }
    }
    return nullptr;
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

// Returns null with the last error set when validation or setup fails. Once messages start, the
// window procedure can destroy the window at any point, so the later steps look the handle up
// again.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    RegisterSystemClasses();
    // A class may be given as an atom in the pointer's value, so IS_INTRESOURCE has to be tested
    // before WideLength reads through it.
    if (className == nullptr || (!IS_INTRESOURCE(className) && WideLength(className) > kMaxClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WindowPtr parentWindow;
    // HWND_MESSAGE is not in the table, so it skips the look-up and leaves parentWindow empty.
    // Together with WS_CHILD it then fails the next check.
    if (parent != nullptr && parent != HWND_MESSAGE) {
        parentWindow = Lookup(parent);
        if (!parentWindow) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    if ((style & WS_CHILD) != 0 && !parentWindow) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // Other processes find the window only once they can deliver to it: the process listens
    // first (with no lock held: it starts a thread), and the window is recorded after that.
    EnsureListener();
    auto w = std::make_shared<Window>();
    {
        // The record is filled, linked and published under one hold of the lock, so other threads
        // cannot find it half built. The early returns happen before it is linked, so they have
        // nothing to undo.
        Guard lock(WindowLock());
        w->cls = FindClass(className, instance);
        if (!w->cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        w->handle = AllocateWindowHandle();
        if (w->handle == 0) {
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
            return nullptr;
        }
        w->proc = w->cls->proc;
        ApplyPendingDialog(*w);
        // Visibility is held back until ShowWindow runs at the end, after the creation messages.
        // The CREATESTRUCTW still carries the style the caller asked for.
        w->style = style & ~WS_VISIBLE;
        // Neither bit set means an overlapped window, which gets a caption whether or not the
        // caller asked for one.
        if ((style & (WS_CHILD | WS_POPUP)) == 0) {
            w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
        }
        w->exStyle = exStyle;
        // Tests w->style, not the style argument, so that a caption added just above also brings
        // the window edge.
        if ((w->style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
            w->exStyle |= WS_EX_WINDOWEDGE;
        }
        w->instance = instance;
        // The size of this zero-filled block is the limit that GetLong and SetLong check positive
        // indexes against.
        w->extra.assign(static_cast<std::size_t>(w->cls->wndExtra), 0);
        w->tid = CurrentTid();
        w->queue = CurrentQueue();
        if ((style & WS_CHILD) != 0) {
            w->parent = parent;
            // For a child window the menu argument carries the control id instead of a menu
            // handle.
            w->id = reinterpret_cast<UINT_PTR>(menu);
        } else {
            w->menu = menu;
            // The owner of a top-level window is the top-level window of the given parent.
            for (WindowPtr o = parentWindow; o; o = Lookup(o->parent)) {
                // A given parent that is itself a child is passed over in favour of its own
                // parent, until a window without WS_CHILD is found.
                if ((o->style & WS_CHILD) == 0) {
                    w->owner = o->Hwnd();
                    break;
                }
            }
        }
        // A default x decides both coordinates, so the y passed with it is ignored. Width below
        // does the same for height: on a 1024x768 screen the default size is 768 by 576.
        if (x == CW_USEDEFAULT) {
            x = 26;
            y = 26;
        }
        if (width == CW_USEDEFAULT) {
            width = ScreenWidth() * 3 / 4;
            height = ScreenHeight() * 3 / 4;
        }
        if ((style & WS_CHILD) != 0 && (x == CW_USEDEFAULT || y == CW_USEDEFAULT)) {
            x = y = 0;
        }
        // A negative width or height counts as zero, so the rect's right and bottom never lie
        // before its left and top.
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->restoreRect = w->rect;
        w->title =
            windowName != nullptr && !IS_INTRESOURCE(windowName) ? std::u16string(WideView(windowName)) : u"";
        AllWindows()[w->handle] = w;
        // Children are appended in creation order, while a new top-level window goes in front of
        // the existing ones.
        if (parentWindow && (style & WS_CHILD) != 0) {
            parentWindow->children.push_back(w->Hwnd());
        } else {
            TopLevelOrder().insert(TopLevelOrder().begin(), w->Hwnd());
        }
        PublishWindow(*w);
    }
    const HWND hwnd = w->Hwnd();
    // The class menu is used only for a non-child window whose caller passed no menu; a numeric id
    // is preferred to a name.
    if ((style & WS_CHILD) == 0 && menu == nullptr && (w->cls->menuId != 0 || !w->cls->menuName.empty())) {
        // Loaded with no lock held: resource look-ups take the module list's own lock.
        menu = LoadMenuW(w->cls->instance,
                         w->cls->menuId != 0 ? MAKEINTRESOURCEW(w->cls->menuId) : w->cls->menuName.c_str());
        Guard lock(WindowLock());
        w->menu = menu;
    }
    // The structure below points into these copies. A handler that changes the title during
    // creation would otherwise leave lpszName pointing at replaced text.
    const std::u16string title = w->title;
    const std::u16string cls = w->cls->name;
    CREATESTRUCTW cs{
        param,         instance,    menu,   parent, height, width, y, x, static_cast<LONG>(style),
        title.c_str(), cls.c_str(), exStyle};
    // A zero from WM_NCCREATE stops WM_CREATE from being sent. The error is set after
    // DestroyWindow because the clean-up can change the last error itself.
    if (Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
        Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A handler may have destroyed the window and still reported success.
    if (!Lookup(hwnd)) {
        return nullptr;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{0, 0};
    {
        Guard lock(WindowLock());
        // WM_SIZE may have destroyed the window, hence the new look-up. The position sent is that
        // of the client area, in parent coordinates for a child: a window at (26, 26) with a 3
        // pixel frame, a 19 pixel caption and no menu bar reports (29, 48).
        if (WindowPtr live = Lookup(hwnd)) {
            const RECT nc = NonClientInsets(*live);
            origin = POINT{live->rect.left + nc.left, live->rect.top + nc.top};
        }
    }
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_VISIBLE) != 0 && Lookup(hwnd)) {
        // SW_SHOWNA shows a child without activating it.
        ShowWindow(hwnd, (style & WS_CHILD) != 0 ? SW_SHOWNA : SW_SHOW);
    }
    return Lookup(hwnd) ? hwnd : nullptr;
}

// Text is converted from UTF-8, and the converted strings live until the wide call returns. A
// class atom is passed on as a pointer value without being read; a null class name takes the same
// route and is refused there.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    const std::u16string cls = className != nullptr && !IS_INTRESOURCE(className) ? FromUtf8(className) : u"";
    const std::u16string name = windowName != nullptr ? FromUtf8(windowName) : u"";
    return CreateWindowExW(exStyle,
                           IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className) : cls.c_str(),
                           windowName != nullptr ? name.c_str() : nullptr, style, x, y, width, height, parent,
                           menu, instance, param);
}

namespace {

// Runs after the last message to the window. DestroyTree finalizes children before their parent,
// so the parent can still be looked up here and the child taken out of its list.
void Finalize(const WindowPtr& w) {
    Guard lock(WindowLock());
    w->destroyed = true;
    if (WindowPtr p = Lookup(w->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), w->Hwnd()), c.end());
    }
    auto& top = TopLevelOrder();
    top.erase(std::remove(top.begin(), top.end(), w->Hwnd()), top.end());
    // Focus, active and capture are cleared only where they name this window, so another window's
    // hold on the queue is left alone.
    if (w->queue) {
        if (w->queue->focus == w->Hwnd()) {
            w->queue->focus = nullptr;
        }
        if (w->queue->active == w->Hwnd()) {
            w->queue->active = nullptr;
        }
        if (w->queue->capture == w->Hwnd()) {
            w->queue->capture = nullptr;
        }
    }
    ForgetTimersOf(w->Hwnd());
    ForgetForeground(w->Hwnd());
    DestroyMenusOf(*w);
    UnpublishWindow(w->handle);
    // The font is deleted only if the dialog owns it; otherwise it may still be in use elsewhere.
    if (w->isDialog && w->dlgOwnsFont && w->dlgFont != nullptr) {
        DeleteObject(w->dlgFont);
        w->dlgFont = nullptr;
    }
    // The entry stays (marked destroyed) so the handle is never taken for a live window again;
    // its control data goes now.
    w->control.reset();
    w->surface.reset();
    w->children.clear();
}

// WM_DESTROY goes to the parent first and WM_NCDESTROY to the children first. For A with child B
// the order is DESTROY A, DESTROY B, NCDESTROY B, NCDESTROY A.
void DestroyTree(const WindowPtr& w) {
    {
        Guard lock(WindowLock());
        // A handler may call DestroyWindow on a window already going down; the flag makes the
        // nested call return, so the messages are not sent twice.
        if (w->destroying) {
            return;
        }
        w->destroying = true;
    }
    Send(w->Hwnd(), WM_DESTROY, 0, 0);
    // The list is taken after WM_DESTROY, so it reflects children the handler added or removed. It
    // is a copy because each child's Finalize erases from the parent's own list.
    for (HWND child : ChildrenOf(w->Hwnd())) {
        if (WindowPtr c = Lookup(child)) {
            DestroyTree(c);
        }
    }
    Send(w->Hwnd(), WM_NCDESTROY, 0, 0);
    Finalize(w);
}

} // namespace

// Only the thread that created the window may destroy it; others get ERROR_ACCESS_DENIED. A window
// already being destroyed counts as success.
BOOL DestroyWindow(HWND hwnd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    if (w->tid != CurrentTid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (w->destroying) {
        return TRUE;
    }
    if ((w->style & WS_CHILD) == 0) {
        // Owned windows go first.
        std::vector<HWND> owned;
        {
            // Handles are collected first and destroyed after the lock is released, since each
            // destruction erases from TopLevelOrder() and sends messages. Windows owned by an
            // owned window go through the recursive call.
            Guard lock(WindowLock());
            for (HWND h : TopLevelOrder()) {
                WindowPtr o = Lookup(h);
                if (o && o->owner == hwnd) {
                    owned.push_back(h);
                }
            }
        }
        for (HWND h : owned) {
            DestroyWindow(h);
        }
    }
    if (IsWindowVisible(hwnd)) {
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The owner has to be noted before DestroyTree, because Finalize clears the queue's active
    // window and the test could no longer succeed.
    HWND activateNext = nullptr;
    {
        Guard lock(WindowLock());
        if (w->queue && w->queue->active == hwnd) {
            activateNext = w->owner;
        }
    }
    DestroyTree(w);
    if (activateNext != nullptr && IsWindowEnabled(activateNext) && IsWindowVisible(activateNext)) {
        SetActiveWindow(activateNext);
    }
    return TRUE;
}

namespace {

// An index in this range that is not one of the named dialog slots falls through to the extra
// bytes in both GetLong and SetLong.
bool DialogSlot(const Window& w, int index) {
    return w.isDialog && index >= 0 && index <= DWLP_USER;
}

// Dialog slots are tried first, then the named indexes, then the extra bytes. Zero can be a real
// value, so only the last error tells a failure apart.
LONG_PTR GetLong(HWND hwnd, int index) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    if (DialogSlot(*w, index)) {
        switch (index) {
        case DWLP_MSGRESULT:
            return w->msgResult;
        case DWLP_DLGPROC:
            return reinterpret_cast<LONG_PTR>(w->dlgProc);
        case DWLP_USER:
            return w->dlgUser;
        default:
            break;
        }
    }
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) != 0 ? w->parent : w->owner);
    case GWL_STYLE:
        // Going through LONG extends the sign: a style with WS_POPUP, the top bit, comes back
        // negative where LONG_PTR is 64 bits wide.
        return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return static_cast<LONG_PTR>(w->id);
    default:
        break;
    }
    if (index >= 0) {
        const auto at = static_cast<std::size_t>(index);
        // A pointer-sized value is tried first, then a LONG for the tail. With 12 extra bytes and
        // 8-byte pointers, index 4 reads 8 bytes (4 + 8 = 12), while index 8 reads only 4. memcpy
        // is used because the offset need not be aligned.
        if (at + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v = 0;
            std::memcpy(&v, w->extra.data() + at, sizeof v);
            return v;
        }
        if (at + sizeof(LONG) <= w->extra.size()) {
            LONG v = 0;
            std::memcpy(&v, w->extra.data() + at, sizeof v);
            return v;
        }
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

// Returns the previous value, so zero may also mean that the old value was zero. Style changes are
// handled apart because they send messages, which is done with the lock released.
LONG_PTR SetLong(HWND hwnd, int index, LONG_PTR value) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return 0;
    }
    LONG_PTR old = 0;
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        DWORD oldStyle = 0;
        {
            Guard lock(WindowLock());
            oldStyle = index == GWL_STYLE ? w->style : w->exStyle;
        }
        struct {
            DWORD styleOld;
            DWORD styleNew;
        } ss{oldStyle, static_cast<DWORD>(value)};
        // The handler gets a pointer to ss and may alter styleNew; what it leaves there is stored,
        // not the caller's value.
        Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        {
            Guard lock(WindowLock());
            if (index == GWL_STYLE) {
                w->style = ss.styleNew;
            } else {
                w->exStyle = ss.styleNew;
            }
        }
        Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        PublishWindow(*w);
        return static_cast<LONG>(oldStyle);
    }
    Guard lock(WindowLock());
    if (DialogSlot(*w, index)) {
        switch (index) {
        case DWLP_MSGRESULT:
            old = w->msgResult;
            w->msgResult = value;
            return old;
        case DWLP_DLGPROC:
            old = reinterpret_cast<LONG_PTR>(w->dlgProc);
            w->dlgProc = reinterpret_cast<DLGPROC>(value);
            return old;
        case DWLP_USER:
            old = w->dlgUser;
            w->dlgUser = value;
            return old;
        default:
            break;
        }
    }
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // A null procedure is refused and the present one stays in place.
        if (value == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if ((w->style & WS_CHILD) == 0) {
            w->owner = reinterpret_cast<HWND>(value);
        }
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    case GWLP_ID:
        old = static_cast<LONG_PTR>(w->id);
        w->id = static_cast<UINT_PTR>(value);
        return old;
    default:
        break;
    }
    if (index >= 0) {
        const auto at = static_cast<std::size_t>(index);
        if (at + sizeof(LONG_PTR) <= w->extra.size()) {
            std::memcpy(&old, w->extra.data() + at, sizeof old);
            std::memcpy(w->extra.data() + at, &value, sizeof value);
            return old;
        }
        if (at + sizeof(LONG) <= w->extra.size()) {
            LONG o32 = 0;
            // Where only four bytes fit, the low 32 bits of the value are stored and the old LONG
            // is returned sign-extended.
            const auto v32 = static_cast<LONG>(value);
            std::memcpy(&o32, w->extra.data() + at, sizeof o32);
            std::memcpy(w->extra.data() + at, &v32, sizeof v32);
            return o32;
        }
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

} // namespace

// All eight entry points share GetLong and SetLong. The A and W forms do not differ because no
// text is converted, and the forms without Ptr also carry a full LONG_PTR.
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    return GetLong(hwnd, index);
}
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value);
}
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    return GetLong(hwnd, index);
}
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value);
}
LONG_PTR GetWindowLongW(HWND hwnd, int index) {
    return GetLong(hwnd, index);
}
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value);
}
LONG_PTR GetWindowLongA(HWND hwnd, int index) {
    return GetLong(hwnd, index);
}
LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
    return SetLong(hwnd, index, value);
}

// The caption is changed by whatever handles WM_SETTEXT, and its non-zero result means success.
// Null text is sent as an empty string.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!LookupOrFail(hwnd)) {
        return FALSE;
    }
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u"")) != 0 ? TRUE
                                                                                                  : FALSE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    const std::u16string wide = text != nullptr ? FromUtf8(text) : u"";
    return SetWindowTextW(hwnd, wide.c_str());
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max) {
    if (buffer == nullptr || max <= 0) {
        return 0;
    }
    // Terminated up front, so the failure path below leaves the caller an empty string.
    buffer[0] = 0;
    if (!Lookup(hwnd)) {
        // Another process's window gives the caption the system keeps for it; no message is sent.
        std::u16string title;
        if (!RemoteWindowState(IkwHandleValue(hwnd), nullptr, nullptr, &title)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // max counts the terminator: a 10 character title with max 5 copies 4 characters and puts
        // the zero at index 4.
        const int n = std::min<int>(static_cast<int>(title.size()), max - 1);
        std::memcpy(buffer, title.data(), static_cast<std::size_t>(n) * sizeof(char16_t));
        buffer[n] = 0;
        return n;
    }
    return static_cast<int>(
        Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

// Fetches the wide text in full before converting, because max limits UTF-8 bytes here and one
// character may take several. The result is the number of bytes copied, without the terminator.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
    if (buffer == nullptr || max <= 0) {
        return 0;
    }
    std::u16string wide(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, u'\0');
    GetWindowTextW(hwnd, wide.data(), static_cast<int>(wide.size()));
    const std::string narrow = ToUtf8(WideView(wide.c_str()));
    const int n = std::min<int>(static_cast<int>(narrow.size()), max - 1);
    std::memcpy(buffer, narrow.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!LookupOrFail(hwnd)) {
        return 0;
    }
    return static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowContextHelpId(HWND hwnd, DWORD id) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    Guard lock(WindowLock());
    w->contextHelpId = id;
    return TRUE;
}

// An unknown window gives 0 and leaves the last error alone, unlike the setter.
DWORD GetWindowContextHelpId(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w ? w->contextHelpId : 0;
}
