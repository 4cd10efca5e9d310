// Focus, activation and capture of a thread's windows, and the keyboard state the queue keeps as
// key messages are taken.
#include <mutex>

#include "WindowImpl.h"

namespace ikw::win {
namespace {

// A lock of its own for the key table, apart from WindowLock. It is not deleted, so it can still
// be taken while statics are destroyed.
std::mutex& KeyMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// One table for the whole process, indexed by virtual key and guarded by KeyMutex().
bool g_keys[256]{};

} // namespace

void SetKeyDown(int vk, bool down) {
    std::lock_guard<std::mutex> k(KeyMutex());
    if (vk >= 0 && vk < 256) {
        g_keys[vk] = down;
    }
}

// The general Shift and Control codes count as down when the code itself or its left or right key
// is down. Codes outside 0 to 255 are up, and the range test keeps them from indexing the table.
bool IsKeyDown(int vk) {
    std::lock_guard<std::mutex> k(KeyMutex());
    if (vk == VK_SHIFT) {
        return g_keys[VK_SHIFT] || g_keys[VK_LSHIFT] || g_keys[VK_RSHIFT];
    }
    if (vk == VK_CONTROL) {
        return g_keys[VK_CONTROL] || g_keys[VK_LCONTROL] || g_keys[VK_RCONTROL];
    }
    return vk >= 0 && vk < 256 && g_keys[vk];
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

// Null deactivates without a successor. An unknown window or one of another thread changes nothing
// and returns null.
HWND SetActiveWindow(HWND hwnd) {
    auto queue = CurrentQueue();
    WindowPtr w = hwnd != nullptr ? LookupOrFail(hwnd) : nullptr;
    if (hwnd != nullptr && (!w || w->tid != CurrentTid())) {
        return nullptr;
    }
    HWND old = nullptr;
    {
        Guard lock(WindowLock());
        old = queue->active;
        if (old == hwnd) {
            return old;
        }
        // Stored before the messages go out, so a handler that calls GetActiveWindow sees the new
        // window. The messages are sent after the lock is released, the old window's first.
        queue->active = hwnd;
    }
    if (old != nullptr && Lookup(old)) {
        Send(old, WM_NCACTIVATE, FALSE, 0);
        Send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd != nullptr) {
        Send(hwnd, WM_NCACTIVATE, TRUE, 0);
        Send(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    }
    return old;
}

// A stored handle whose window is gone is reported as null.
HWND GetActiveWindow() {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    return Lookup(queue->active) ? queue->active : nullptr;
}

HWND SetFocus(HWND hwnd) {
    auto queue = CurrentQueue();
    if (hwnd != nullptr) {
        WindowPtr w = LookupOrFail(hwnd);
        if (!w || w->tid != CurrentTid()) {
            return nullptr;
        }
        // Focusing a window activates its top-level window.
        const HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top != nullptr && GetActiveWindow() != top) {
            SetActiveWindow(top);
        }
    }
    // Read after the activation above, because handlers run there can move the focus themselves.
    HWND old = nullptr;
    {
        Guard lock(WindowLock());
        old = Lookup(queue->focus) ? queue->focus : nullptr;
        if (old == hwnd) {
            return old;
        }
        queue->focus = hwnd;
    }
    if (old != nullptr) {
        Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    {
        Guard lock(WindowLock());
        // A nested SetFocus has already sent its own messages, so going on would send WM_SETFOCUS
        // to a window that no longer has the focus.
        if (queue->focus != hwnd) {
            return old; // the kill-focus handler moved the focus itself
        }
        // The search starts at the parent, and the dialog found keeps hwnd in dlgFocus. A dialog
        // does not record itself.
        if (HWND dlg = DialogOf(GetParent(hwnd) != nullptr ? GetParent(hwnd) : hwnd);
            dlg != nullptr && dlg != hwnd) {
            Lookup(dlg)->dlgFocus = hwnd;
        }
    }
    if (hwnd != nullptr) {
        Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    return Lookup(queue->focus) ? queue->focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    const HWND old = queue->capture;
    queue->capture = hwnd;
    return old;
}

// The capture is cleared before the message is sent, so a handler that calls ReleaseCapture again
// finds null and sends nothing more.
BOOL ReleaseCapture() {
    auto queue = CurrentQueue();
    HWND old = nullptr;
    {
        Guard lock(WindowLock());
        old = queue->capture;
        queue->capture = nullptr;
    }
    if (old != nullptr && Lookup(old)) {
        Send(old, 0x0215 /* WM_CAPTURECHANGED */, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    return queue->capture;
}

// The result is 0 or 0x8000, which is negative as a SHORT, so tests for `< 0` work.
SHORT GetKeyState(int vk) {
    return IsKeyDown(vk) ? static_cast<SHORT>(0x8000) : 0;
}
// Answers from the same key table as GetKeyState.
SHORT GetAsyncKeyState(int vk) {
    return IsKeyDown(vk) ? static_cast<SHORT>(0x8000) : 0;
}
