// Window classes, window creation and destruction, window data, geometry, text, show state,
// enumeration and system metrics.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "WindowImpl.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {
namespace {

constexpr std::size_t kMaxClassName = 256;

struct ClassTable {
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom{0xC000};
};

ClassTable& Classes() {
    static auto* table = new ClassTable;
    return *table;
}

// Finds a class by name or atom: the caller's module first, then the system and global
// classes, then (leniently) any class of that name.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    auto& classes = Classes().classes;
    auto matches = [&](const WindowClass& c) {
        if (IS_INTRESOURCE(name)) {
            return c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        }
        return EqualNoCase(c.name, WideView(name));
    };
    for (const auto& c : classes) {
        if (!c->system && (c->style & CS_GLOBALCLASS) == 0 && c->instance == instance && matches(*c)) {
            return c;
        }
    }
    for (const auto& c : classes) {
        if ((c->system || (c->style & CS_GLOBALCLASS) != 0) && matches(*c)) {
            return c;
        }
    }
    for (const auto& c : classes) {
        if (matches(*c)) {
            return c;
        }
    }
    return nullptr;
}

ATOM Register(const WNDCLASSEXW& wc, bool ansi, bool system) {
    if (wc.lpszClassName == nullptr || IS_INTRESOURCE(wc.lpszClassName) || wc.lpfnWndProc == nullptr ||
        wc.cbWndExtra < 0 || wc.cbClsExtra < 0 || wc.cbWndExtra > 4096 || wc.cbClsExtra > 4096) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string_view name = WideView(wc.lpszClassName);
    if (name.empty() || name.size() > kMaxClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Guard lock(WindowLock());
    for (const auto& c : Classes().classes) {
        if (EqualNoCase(c->name, name) && (c->instance == wc.hInstance || (system && c->system))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    c->name = std::u16string(name);
    c->instance = wc.hInstance;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->wndExtra = wc.cbWndExtra;
    c->clsExtra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
    c->icon = wc.hIcon;
    c->iconSmall = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->brush = wc.hbrBackground;
    if (wc.lpszMenuName != nullptr) {
        if (IS_INTRESOURCE(wc.lpszMenuName)) {
            c->menuId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wc.lpszMenuName));
        } else {
            c->menuName = std::u16string(WideView(wc.lpszMenuName));
        }
    }
    c->ansi = ansi;
    c->system = system;
    c->atom = Classes().nextAtom++;
    Classes().classes.push_back(c);
    return c->atom;
}

} // namespace

std::recursive_mutex& WindowLock() {
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

std::map<DWORD, WindowPtr>& AllWindows() {
    static auto* windows = new std::map<DWORD, WindowPtr>;
    return *windows;
}

std::vector<HWND>& TopLevelOrder() {
    static auto* order = new std::vector<HWND>;
    return *order;
}

HWND ToHwnd(DWORD handle) {
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle));
}

WindowPtr Lookup(HWND hwnd) {
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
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

std::vector<HWND> ChildrenOf(HWND parent) {
    Guard lock(WindowLock());
    if (parent == nullptr) {
        return TopLevelOrder();
    }
    WindowPtr w = Lookup(parent);
    return w ? w->children : std::vector<HWND>{};
}

std::u16string TextOf(HWND hwnd) {
    Guard lock(WindowLock());
    WindowPtr w = Lookup(hwnd);
    return w ? w->title : std::u16string();
}

int ScreenWidth() {
    const std::string s = Setting("IKW_SCREEN", "1024x768");
    const int w = std::atoi(s.c_str());
    return w > 0 ? w : 1024;
}

int ScreenHeight() {
    const std::string s = Setting("IKW_SCREEN", "1024x768");
    const auto x = s.find('x');
    const int h = x == std::string::npos ? 0 : std::atoi(s.c_str() + x + 1);
    return h > 0 ? h : 768;
}

RECT NonClientInsets(DWORD style, DWORD exStyle) {
    RECT r{};
    int frame = 0;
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

void RegisterSystemClass(const char16_t* name, WNDPROC proc, int extra, UINT style, HBRUSH brush) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.lpszClassName = name;
    wc.hbrBackground = brush;
    Register(wc, false, true);
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    RegisterSystemClasses();
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*wc, false, false);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    RegisterSystemClasses();
    if (wc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                         wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                         wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return Register(ex, false, false);
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    RegisterSystemClasses();
    if (wc == nullptr || wc->lpszClassName == nullptr || IS_INTRESOURCE(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string name = FromUtf8(wc->lpszClassName);
    const WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,     wc->lpfnWndProc, wc->cbClsExtra,
                         wc->cbWndExtra,      wc->hInstance, wc->hIcon,       wc->hCursor,
                         wc->hbrBackground,   nullptr,       name.c_str(),    nullptr};
    return Register(ex, true, false);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Guard lock(WindowLock());
    auto& classes = Classes().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        const WindowClass& c = **it;
        const bool match = IS_INTRESOURCE(name)
                               ? c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                               : EqualNoCase(c.name, WideView(name));
        if (match && !c.system && c.instance == instance) {
            for (const auto& [h, w] : AllWindows()) {
                if (!w->destroyed && w->cls == *it) {
                    SetLastError(ERROR_CLASS_HAS_WINDOWS);
                    return FALSE;
                }
            }
            classes.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
    if (name == nullptr || IS_INTRESOURCE(name)) {
        return UnregisterClassW(reinterpret_cast<LPCWSTR>(name), instance);
    }
    const std::u16string wide = FromUtf8(name);
    return UnregisterClassW(wide.c_str(), instance);
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, WNDCLASSW* out) {
    RegisterSystemClasses();
    Guard lock(WindowLock());
    const auto c = FindClass(name, instance);
    if (!c || out == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *out = WNDCLASSW{c->style,    c->proc,     static_cast<int>(c->clsExtra.size()),
                     c->wndExtra, c->instance, c->icon,
                     c->cursor,   c->brush,    nullptr,
                     name};
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int max) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || buffer == nullptr || max <= 0) {
        return 0;
    }
    Guard lock(WindowLock());
    const std::u16string& name = w->cls->name;
    const int n = std::min<int>(static_cast<int>(name.size()), max - 1);
    std::copy_n(name.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int max) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w || buffer == nullptr || max <= 0) {
        return 0;
    }
    const std::string name = ToUtf8(w->cls->name);
    const int n = std::min<int>(static_cast<int>(name.size()), max - 1);
    std::memcpy(buffer, name.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    const WindowClass& c = *w->cls;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.brush);
    case GCL_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCL_STYLE:
        return c.style;
    default:
        break;
    }
    if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.clsExtra.size()) {
        ULONG_PTR v = 0;
        std::memcpy(&v, c.clsExtra.data() + index, sizeof v);
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

DWORD GetClassLongW(HWND hwnd, int index) {
    return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return 0;
    }
    Guard lock(WindowLock());
    WindowClass& c = *w->cls;
    ULONG_PTR old = 0;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<ULONG_PTR>(c.brush);
        c.brush = reinterpret_cast<HBRUSH>(value);
        return old;
    case GCLP_HICON:
        old = reinterpret_cast<ULONG_PTR>(c.icon);
        c.icon = reinterpret_cast<HICON>(value);
        return old;
    case GCL_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        return old;
    default:
        break;
    }
    if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.clsExtra.size()) {
        std::memcpy(&old, c.clsExtra.data() + index, sizeof old);
        std::memcpy(c.clsExtra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    RegisterSystemClasses();
    if (className == nullptr || (!IS_INTRESOURCE(className) && WideLength(className) > kMaxClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    WindowPtr parentWindow;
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
    auto w = std::make_shared<Window>();
    {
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
        w->style = style & ~WS_VISIBLE;
        if ((style & (WS_CHILD | WS_POPUP)) == 0) {
            w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
        }
        w->exStyle = exStyle;
        if ((w->style & WS_DLGFRAME) != 0 || (exStyle & WS_EX_DLGMODALFRAME) != 0) {
            w->exStyle |= WS_EX_WINDOWEDGE;
        }
        w->instance = instance;
        w->extra.assign(static_cast<std::size_t>(w->cls->wndExtra), 0);
        w->tid = CurrentTid();
        w->queue = CurrentQueue();
        if ((style & WS_CHILD) != 0) {
            w->parent = parent;
            w->id = reinterpret_cast<UINT_PTR>(menu);
        } else {
            w->menu = menu;
            // The owner of a top-level window is the top-level window of the given parent.
            for (WindowPtr o = parentWindow; o; o = Lookup(o->parent)) {
                if ((o->style & WS_CHILD) == 0) {
                    w->owner = o->Hwnd();
                    break;
                }
            }
        }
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
        w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
        w->restoreRect = w->rect;
        w->title =
            windowName != nullptr && !IS_INTRESOURCE(windowName) ? std::u16string(WideView(windowName)) : u"";
        AllWindows()[w->handle] = w;
        if (parentWindow && (style & WS_CHILD) != 0) {
            parentWindow->children.push_back(w->Hwnd());
        } else {
            TopLevelOrder().insert(TopLevelOrder().begin(), w->Hwnd());
        }
        PublishWindow(*w);
    }
    EnsureListener();
    const HWND hwnd = w->Hwnd();
    if ((style & WS_CHILD) == 0 && menu == nullptr && (w->cls->menuId != 0 || !w->cls->menuName.empty())) {
        // Loaded with no lock held: resource look-ups take the module list's own lock.
        menu = LoadMenuW(w->cls->instance,
                         w->cls->menuId != 0 ? MAKEINTRESOURCEW(w->cls->menuId) : w->cls->menuName.c_str());
        Guard lock(WindowLock());
        w->menu = menu;
    }
    const std::u16string title = w->title;
    const std::u16string cls = w->cls->name;
    CREATESTRUCTW cs{
        param,         instance,    menu,   parent, height, width, y, x, static_cast<LONG>(style),
        title.c_str(), cls.c_str(), exStyle};
    if (Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0 ||
        Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!Lookup(hwnd)) {
        return nullptr;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    POINT origin{0, 0};
    {
        Guard lock(WindowLock());
        if (WindowPtr live = Lookup(hwnd)) {
            const RECT nc = NonClientInsets(*live);
            origin = POINT{live->rect.left + nc.left, live->rect.top + nc.top};
        }
    }
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if ((style & WS_VISIBLE) != 0 && Lookup(hwnd)) {
        ShowWindow(hwnd, (style & WS_CHILD) != 0 ? SW_SHOWNA : SW_SHOW);
    }
    return Lookup(hwnd) ? hwnd : nullptr;
}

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

void Finalize(const WindowPtr& w) {
    Guard lock(WindowLock());
    w->destroyed = true;
    if (WindowPtr p = Lookup(w->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), w->Hwnd()), c.end());
    }
    auto& top = TopLevelOrder();
    top.erase(std::remove(top.begin(), top.end(), w->Hwnd()), top.end());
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

void DestroyTree(const WindowPtr& w) {
    {
        Guard lock(WindowLock());
        if (w->destroying) {
            return;
        }
        w->destroying = true;
    }
    Send(w->Hwnd(), WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(w->Hwnd())) {
        if (WindowPtr c = Lookup(child)) {
            DestroyTree(c);
        }
    }
    Send(w->Hwnd(), WM_NCDESTROY, 0, 0);
    Finalize(w);
}

} // namespace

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

bool DialogSlot(const Window& w, int index) {
    return w.isDialog && index >= 0 && index <= DWLP_USER;
}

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

HWND GetParent(HWND hwnd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    if ((w->style & WS_CHILD) != 0) {
        return w->parent;
    }
    return (w->style & WS_POPUP) != 0 ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    WindowPtr w = LookupOrFail(child);
    WindowPtr p = newParent != nullptr ? LookupOrFail(newParent) : nullptr;
    if (!w || (newParent != nullptr && !p)) {
        return nullptr;
    }
    Guard lock(WindowLock());
    const HWND old = w->parent;
    if (WindowPtr o = Lookup(old)) {
        auto& c = o->children;
        c.erase(std::remove(c.begin(), c.end(), child), c.end());
    } else {
        auto& top = TopLevelOrder();
        top.erase(std::remove(top.begin(), top.end(), child), top.end());
    }
    w->parent = newParent;
    if (p) {
        p->children.push_back(child);
    } else {
        TopLevelOrder().insert(TopLevelOrder().begin(), child);
    }
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    if (flags == GA_PARENT) {
        return (w->style & WS_CHILD) != 0 ? w->parent : GetDesktopWindow();
    }
    WindowPtr r = w;
    while ((r->style & WS_CHILD) != 0) {
        WindowPtr p = Lookup(r->parent);
        if (!p) {
            break;
        }
        r = p;
    }
    if (flags == GA_ROOTOWNER) {
        while (WindowPtr o = Lookup(r->owner)) {
            r = o;
        }
    }
    return r->Hwnd();
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    if (cmd == GW_CHILD) {
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (cmd == GW_OWNER) {
        return (w->style & WS_CHILD) != 0 ? nullptr : w->owner;
    }
    const std::vector<HWND>& siblings =
        (w->style & WS_CHILD) != 0 ? Lookup(w->parent)->children : TopLevelOrder();
    const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    if (it == siblings.end()) {
        return nullptr;
    }
    switch (cmd) {
    case GW_HWNDFIRST:
        return siblings.front();
    case GW_HWNDLAST:
        return siblings.back();
    case GW_HWNDNEXT:
        return it + 1 == siblings.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return it == siblings.begin() ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    const std::vector<HWND> children = ChildrenOf(hwnd);
    return children.empty() ? nullptr : children.front();
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Guard lock(WindowLock());
    WindowPtr w = Lookup(hwnd);
    while (w && (w->style & WS_CHILD) != 0) {
        if (w->parent == parent) {
            return TRUE;
        }
        w = Lookup(w->parent);
    }
    return FALSE;
}

namespace {

bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM param) {
    for (HWND child : ChildrenOf(parent)) {
        if (!Lookup(child)) {
            continue;
        }
        if (proc(child, param) == FALSE) {
            return false;
        }
        if (!EnumDescendants(child, proc, param)) {
            return false;
        }
    }
    return true;
}

bool ClassAndTitleMatch(const Window& w, LPCWSTR cls, LPCWSTR title) {
    if (cls != nullptr) {
        if (IS_INTRESOURCE(cls) ? w.cls->atom != static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(cls))
                                : !EqualNoCase(w.cls->name, WideView(cls))) {
            return false;
        }
    }
    return title == nullptr || EqualNoCase(w.title, WideView(title));
}

} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    if (proc == nullptr || (parent != nullptr && !LookupOrFail(parent))) {
        return FALSE;
    }
    EnumDescendants(parent, proc, param);
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    if (proc == nullptr) {
        return FALSE;
    }
    for (HWND h : ChildrenOf(nullptr)) {
        if (Lookup(h) && proc(h, param) == FALSE) {
            break;
        }
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD tid, WNDENUMPROC proc, LPARAM param) {
    if (proc == nullptr) {
        return FALSE;
    }
    for (HWND h : ChildrenOf(nullptr)) {
        WindowPtr w = Lookup(h);
        if (w && w->tid == tid && proc(h, param) == FALSE) {
            break;
        }
    }
    return TRUE;
}

HWND FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
    {
        Guard lock(WindowLock());
        const std::vector<HWND> list = ChildrenOf(parent);
        auto it = list.begin();
        if (after != nullptr) {
            it = std::find(list.begin(), list.end(), after);
            if (it != list.end()) {
                ++it;
            }
        }
        for (; it != list.end(); ++it) {
            WindowPtr w = Lookup(*it);
            if (w && ClassAndTitleMatch(*w, cls, title)) {
                return *it;
            }
        }
        if (parent != nullptr || (after != nullptr && Lookup(after))) {
            return nullptr;
        }
    }
    if (cls != nullptr && IS_INTRESOURCE(cls)) {
        return nullptr;
    }
    const std::u16string c = cls != nullptr ? std::u16string(WideView(cls)) : u"";
    const std::u16string t = title != nullptr ? std::u16string(WideView(title)) : u"";
    return RemoteFind(cls != nullptr ? &c : nullptr, title != nullptr ? &t : nullptr, IkwHandleValue(after));
}

HWND FindWindowW(LPCWSTR cls, LPCWSTR title) {
    return FindWindowExW(nullptr, nullptr, cls, title);
}

HWND FindWindowA(LPCSTR cls, LPCSTR title) {
    const std::u16string c = cls != nullptr ? FromUtf8(cls) : u"";
    const std::u16string t = title != nullptr ? FromUtf8(title) : u"";
    return FindWindowW(cls != nullptr ? c.c_str() : nullptr, title != nullptr ? t.c_str() : nullptr);
}

BOOL IsWindow(HWND hwnd) {
    if (Lookup(hwnd)) {
        return TRUE;
    }
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    if (value == 0 || value >= 0xFFFFFFFFu) {
        return FALSE;
    }
    return RemoteIsWindow(static_cast<DWORD>(value), nullptr, nullptr) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
    if (WindowPtr w = Lookup(hwnd)) {
        if (pid != nullptr) {
            *pid = static_cast<DWORD>(::getpid());
        }
        return w->tid;
    }
    DWORD remotePid = 0;
    DWORD remoteTid = 0;
    const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
    if (value != 0 && value < 0xFFFFFFFFu &&
        RemoteIsWindow(static_cast<DWORD>(value), &remotePid, &remoteTid)) {
        if (pid != nullptr) {
            *pid = remotePid;
        }
        return remoteTid;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

BOOL IsWindowVisible(HWND hwnd) {
    {
        Guard lock(WindowLock());
        WindowPtr w = Lookup(hwnd);
        if (w) {
            for (; w; w = Lookup(w->parent)) {
                if ((w->style & WS_VISIBLE) == 0) {
                    return FALSE;
                }
                if ((w->style & WS_CHILD) == 0) {
                    return TRUE;
                }
            }
            return FALSE;
        }
    }
    // A window of another process: the styles it published, up to its top-level window.
    DWORD handle = IkwHandleValue(hwnd);
    for (int depth = 0; handle != 0 && depth < 64; ++depth) {
        DWORD style = 0;
        DWORD parent = 0;
        if (!RemoteWindowState(handle, &style, &parent, nullptr) || (style & WS_VISIBLE) == 0) {
            return FALSE;
        }
        if ((style & WS_CHILD) == 0) {
            return TRUE;
        }
        handle = parent;
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    bool wasDisabled = false;
    {
        Guard lock(WindowLock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (wasDisabled == (enable == FALSE)) {
            return wasDisabled ? TRUE : FALSE;
        }
        if (enable != FALSE) {
            w->style &= ~WS_DISABLED;
        } else {
            w->style |= WS_DISABLED;
        }
    }
    if (enable == FALSE) {
        // A disabled window cannot keep the focus.
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus) != FALSE) {
            SetFocus(nullptr);
        }
    }
    Send(hwnd, WM_ENABLE, enable != FALSE ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w && (w->style & WS_MINIMIZE) != 0 ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w && (w->style & WS_MAXIMIZE) != 0 ? TRUE : FALSE;
}

namespace {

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
        origin = POINT{w->rect.left + nc.left, w->rect.top + nc.top};
        client = RECT{0, 0, std::max<LONG>(0, w->rect.right - w->rect.left - nc.left - nc.right),
                      std::max<LONG>(0, w->rect.bottom - w->rect.top - nc.top - nc.bottom)};
        minimized = (w->style & WS_MINIMIZE) != 0;
    }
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
    if (!w || (w->style & WS_CHILD) != 0) {
        return;
    }
    SetActiveWindow(hwnd);
}

} // namespace

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    if ((flags & SWP_NOSENDCHANGING) == 0) {
        Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    }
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
            OffsetRect(&r, wp.x - r.left, wp.y - r.top);
            moved = true;
        }
        if ((wp.flags & SWP_NOSIZE) == 0 &&
            (r.right - r.left != std::max(wp.cx, 0) || r.bottom - r.top != std::max(wp.cy, 0))) {
            r.right = r.left + std::max(wp.cx, 0);
            r.bottom = r.top + std::max(wp.cy, 0);
            sized = true;
        }
        w->rect = r;
        if ((w->style & WS_MINIMIZE) == 0) {
            w->restoreRect = r;
        }
        if ((wp.flags & SWP_NOZORDER) == 0) {
            std::vector<HWND>& siblings =
                (w->style & WS_CHILD) != 0 ? Lookup(w->parent)->children : TopLevelOrder();
            siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
            if (wp.hwndInsertAfter == HWND_TOPMOST) {
                w->exStyle |= WS_EX_TOPMOST;
                siblings.insert(siblings.begin(), hwnd);
            } else if (wp.hwndInsertAfter == HWND_NOTOPMOST) {
                w->exStyle &= ~WS_EX_TOPMOST;
                // Below the topmost windows.
                auto it = siblings.begin();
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
                siblings.insert(it == siblings.end() ? siblings.begin() : it + 1, hwnd);
            }
        }
        if ((wp.flags & SWP_SHOWWINDOW) != 0 && (w->style & WS_VISIBLE) == 0) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((wp.flags & SWP_HIDEWINDOW) != 0 && (w->style & WS_VISIBLE) != 0) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        PublishWindow(*w);
    }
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
    if ((moved || sized || hidden) && (flags & SWP_NOREDRAW) == 0) {
        if (WindowPtr p = Lookup(w->parent)) {
            InvalidateRect(p->Hwnd(), nullptr, TRUE);
        }
    }
    if (hidden) {
        HWND focus = GetFocus();
        if (focus == hwnd || IsChild(hwnd, focus) != FALSE) {
            SetFocus(nullptr);
        }
    }
    if ((flags & SWP_NOACTIVATE) == 0 && !hidden && IsWindowVisible(hwnd) != FALSE) {
        Activate(hwnd);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE |
                            (repaint != FALSE ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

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
        if (!minimized) {
            Guard lock(WindowLock());
            w->restoreRect = w->rect;
            w->style |= WS_MINIMIZE;
        }
        // Minimised windows sit far outside the screen, as they do on Windows.
        SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 24, SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        if (!minimized) {
            SendMoveAndSize(hwnd, false, true);
        }
        break;
    }
    default: {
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
                w->style &= ~WS_MINIMIZE;
                r = w->restoreRect;
            }
            SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_SHOWWINDOW | (activate ? noActivate : SWP_NOACTIVATE));
            SendMoveAndSize(hwnd, false, true);
        } else {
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

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT offset{0, 0};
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
    return MAKELONG(static_cast<WORD>(offset.x), static_cast<WORD>(offset.y));
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Guard lock(WindowLock());
    WindowPtr p = Lookup(parent);
    if (!p) {
        return nullptr;
    }
    for (HWND child : p->children) {
        WindowPtr c = Lookup(child);
        if (c && PtInRect(&c->rect, pt) != FALSE) {
            return child;
        }
    }
    RECT client{};
    GetClientRect(parent, &client);
    return PtInRect(&client, pt) != FALSE ? parent : nullptr;
}

HWND WindowFromPoint(POINT pt) {
    Guard lock(WindowLock());
    for (HWND top : TopLevelOrder()) {
        WindowPtr w = Lookup(top);
        if (!w || (w->style & WS_VISIBLE) == 0 || PtInRect(&w->rect, pt) == FALSE) {
            continue;
        }
        HWND found = top;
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
    rect->top -= nc.top + (menu != FALSE ? 19 : 0);
    rect->right += nc.right;
    rect->bottom += nc.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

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
    buffer[0] = 0;
    if (!Lookup(hwnd)) {
        // Another process's window gives the caption the system keeps for it; no message is sent.
        std::u16string title;
        if (!RemoteWindowState(IkwHandleValue(hwnd), nullptr, nullptr, &title)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        const int n = std::min<int>(static_cast<int>(title.size()), max - 1);
        std::memcpy(buffer, title.data(), static_cast<std::size_t>(n) * sizeof(char16_t));
        buffer[n] = 0;
        return n;
    }
    return static_cast<int>(
        Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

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

DWORD GetWindowContextHelpId(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w ? w->contextHelpId : 0;
}

HWND GetDesktopWindow() {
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
    case SM_CXMAXIMIZED:
        return ScreenWidth() + 8;
    case SM_CYMAXIMIZED:
        return ScreenHeight() - 28 + 8;
    case SM_DBCSENABLED: {
        const std::string dbcs = Setting("IKW_DBCS");
        if (!dbcs.empty()) {
            return dbcs == "1" ? 1 : 0;
        }
        const UINT acp = AnsiCodePage();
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
    return r == nullptr || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (d == nullptr || a == nullptr || b == nullptr) {
        return FALSE;
    }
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
    return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE
                                                                                                : FALSE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                   a->bottom == b->bottom
               ? TRUE
               : FALSE;
}
