// Window classes: registration (the system's classes first), the class table's look-up by name
// or atom, and the class data.
#include <algorithm>
#include <cstring>

#include "WindowImpl.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::win {

namespace {

// Turns the wide, narrow and built-in forms of a class registration into one kind of shared
// record, and hands that record out again by name or atom. The public registration calls build a
// WNDCLASSEXW and pass it to Register, which checks it, refuses duplicates and assigns the atom.
// Windows share ownership of the record through Window::cls, so the class data calls at the end
// reach it from a window handle without searching the table. Register and UnregisterClassW take
// the window lock for the table, while FindClass takes none and leaves that to its caller.
struct ClassTable {
    std::vector<std::shared_ptr<WindowClass>> classes;
    ATOM nextAtom{0xC000};
};

ClassTable& Classes() {
    // Allocated once and not freed, so the table still exists for code that runs while static
    // objects are being destroyed.
    static auto* table = new ClassTable;
    return *table;
}

ATOM Register(const WNDCLASSEXW& wc, bool ansi, bool system) {
    // The pointer tests must come before WideView reads the string, since an integer in the name
    // pointer is not an address. Each extra size may be 0 to 4096 bytes: 4096 passes, 4097 is
    // refused.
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
        // A program's class collides only with one of the same instance value, so two modules can
        // use one name. System classes are registered with a null instance, so a program can also
        // reuse a system name under its own non-null instance.
        if (EqualNoCase(c->name, name) && (c->instance == wc.hInstance || (system && c->system))) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    auto c = std::make_shared<WindowClass>();
    // The record needs its own copy: the view points into the caller's string, which for
    // RegisterClassA is a local that ends with the call.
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
        // The menu is either a number held in the pointer or text. A pointer value of 101 sets
        // menuId to 101 and leaves menuName empty.
        if (IS_INTRESOURCE(wc.lpszMenuName)) {
            c->menuId = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wc.lpszMenuName));
        } else {
            c->menuName = std::u16string(WideView(wc.lpszMenuName));
        }
    }
    c->ansi = ansi;
    c->system = system;
    // Atoms count up from 0xC000 in order of registration: 0xC000, then 0xC001. Removing a class
    // does not hand its number back.
    c->atom = Classes().nextAtom++;
    Classes().classes.push_back(c);
    return c->atom;
}

} // namespace

// The caller must hold the window lock, because the passes walk the table without taking it. They
// go from the narrowest match to the widest, so a module's private class hides a system class of
// the same name for that module.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance) {
    auto& classes = Classes().classes;
    auto matches = [&](const WindowClass& c) {
        // An atom comes as a small integer in the name pointer and must be recognised before
        // WideView would read it as an address. A null name lands here too, as atom 0, which no
        // class gets at registration from 0xC000 upwards.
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

void RegisterSystemClass(const char16_t* name, WNDPROC proc, int extra, UINT style, HBRUSH brush) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // CS_GLOBALCLASS is added to the stored style, and the instance stays null from the zeroed
    // structure. What keeps UnregisterClassW from removing the class is the system flag passed to
    // Register.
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
    // WNDCLASSW has no small icon, so the last field is null.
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
    // Must stay alive until Register returns, because ex only points into it.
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
        // A match by name alone is not enough: the search goes on past system classes and classes
        // of other instances, and ends in ERROR_CLASS_DOES_NOT_EXIST if nothing else fits.
        if (match && !c.system && c.instance == instance) {
            for (const auto& [h, w] : AllWindows()) {
                // Compares records, not names, so a window of another module's class with the same
                // name does not block the removal. Windows already marked destroyed do not count.
                if (!w->destroyed && w->cls == *it) {
                    SetLastError(ERROR_CLASS_HAS_WINDOWS);
                    return FALSE;
                }
            }
            // The erase invalidates the iterator, so the function must leave the loop at once. A
            // Window object that still holds the record keeps it alive.
            classes.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
}

BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance) {
    // Null and atoms carry no text to convert, so they pass through unchanged for the wide version
    // to judge.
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
    // One place is kept for the terminator. With max 5 the name "Button" is cut to "Butt" and 4 is
    // returned.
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
    // Here max and the result count bytes of the converted name, not UTF-16 units.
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
    // Non-negative indexes are byte offsets into the class's extra bytes, and the whole value must
    // fit. With 8 extra bytes and an 8-byte ULONG_PTR, offset 0 passes (0 + 8 <= 8) and offset 4
    // fails (12 > 8).
    if (index >= 0 && static_cast<std::size_t>(index) + sizeof(ULONG_PTR) <= c.clsExtra.size()) {
        ULONG_PTR v = 0;
        // Copied bytewise because the offset need not be aligned for a ULONG_PTR.
        std::memcpy(&v, c.clsExtra.data() + index, sizeof v);
        return v;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

DWORD GetClassLongW(HWND hwnd, int index) {
    return static_cast<DWORD>(GetClassLongPtrW(hwnd, index));
}

// Writes to the record that the windows of the class share, so the change shows through each of
// them. Returns the value that was there before.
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
        // The old bytes must be read before the new value overwrites them.
        std::memcpy(&old, c.clsExtra.data() + index, sizeof old);
        std::memcpy(c.clsExtra.data() + index, &value, sizeof value);
        return old;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}
