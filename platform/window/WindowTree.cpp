// The window tree: parents, owners and the z-order, enumeration and finding by class and title,
// and a window's thread, visibility and enabled state.
#include <unistd.h>

#include <algorithm>

#include "WindowImpl.h"
#include "ikw/text.h"
#include "win/error.h"

using namespace ikw;
using namespace ikw::win;

// Answers and changes window relationships kept as handles: a window names its parent and owner,
// parents hold a list of children, and parentless windows sit in one shared top-level list. Both
// lists run front to back, so their order is the z-order that the sibling and top-window queries
// read. Code that walks or edits these links holds the window lock, while enumeration callbacks
// and messages run without this code taking it. Finding, visibility, handle checks and thread
// lookup try this process first, then ask about windows of other processes.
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
    // Both handles are resolved before anything is unlinked, so a bad one leaves the tree as it
    // was. A null new parent is valid and makes the window top-level.
    WindowPtr p = newParent != nullptr ? LookupOrFail(newParent) : nullptr;
    if (!w || (newParent != nullptr && !p)) {
        return nullptr;
    }
    Guard lock(WindowLock());
    const HWND old = w->parent;
    // The child leaves the list that held it before joining another; otherwise it would be
    // enumerated twice. When the old parent is null or no longer found, that list is the top-level
    // one.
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
        // The front of the list is the top of the z-order, so the window arrives above the other
        // top-level ones.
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
    // Climbs until a window without WS_CHILD, or stops at the highest one reachable if a parent is
    // gone. For a button in a dialog owned by a main window, the climb ends at the dialog, and
    // GA_ROOTOWNER then goes on to the main window.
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
    // This refers to the live list, not a copy, so the lock must be held as long as the reference
    // and the iterator are in use.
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
        // The ends are tested before stepping, as the iterator may not be read outside the list.
        // With siblings A, B, C, next of B is C, next of C is null, and previous of A is null.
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
    // The climb starts at the window's own parent, so a window is not its own child. It ends at
    // the first window without WS_CHILD, so ownership does not count.
    while (w && (w->style & WS_CHILD) != 0) {
        if (w->parent == parent) {
            return TRUE;
        }
        w = Lookup(w->parent);
    }
    return FALSE;
}

namespace {

// Visits depth first, each child before its own children: with A holding A1, and B after A, the
// order is A, A1, B. A FALSE from the callback at A1 unwinds every level, and B is not visited.
bool EnumDescendants(HWND parent, WNDENUMPROC proc, LPARAM param) {
    for (HWND child : ChildrenOf(parent)) {
        // An earlier callback may have destroyed this window, so it is looked up again just before
        // its turn.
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

// A null class or title matches anything. A class may also be an atom carried in the pointer
// value, which is compared as a number and must not be read as text.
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
        // The thread test comes before the call, so windows of other threads never reach the
        // callback.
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
        // The search resumes just behind this window. If it is not in the list, the local loop has
        // nothing to visit.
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
        // Other processes are asked only for top-level windows, and only when the search does not
        // continue from a window of this process. The block ends first, which releases this guard
        // before the remote query.
        if (parent != nullptr || (after != nullptr && Lookup(after))) {
            return nullptr;
        }
    }
    if (cls != nullptr && IS_INTRESOURCE(cls)) {
        return nullptr;
    }
    // The copies must outlive the call, since their addresses are passed. A null argument stays
    // null, which keeps "any" distinct from a given text.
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
    // The remote query takes 32 bits, so larger values are refused before the cast: 0x100000001
    // would otherwise be asked about as window 1.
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
            // A window counts as visible only if it and each ancestor up to its top-level window
            // have WS_VISIBLE. A chain that breaks before a top-level window gives FALSE.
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
    // The depth limit ends the walk even if the published parents form a loop.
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
        // Already in the requested state: no message, no repaint. Enabling an enabled window
        // compares false with false and returns FALSE, since the result tells whether it was
        // disabled before.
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
    // Sent after the style has changed and the guard is released, so a handler sees the new state
    // and may call back into these functions.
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
