// Driving windows from tests: find them, read their state, click, type and press keys the way a
// person would (the messages go through the owning thread's queue), pick menu commands, use the
// notification area, run queues until idle, and produce the window events of the desktop.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ikw/windowtest.h"
#include "win/window.h"

namespace ikw::testing {

class WindowDriver {
public:
    // Finding. Top-level windows of any process of the root; children of a window by id.
    static HWND FindTopLevel(const std::u16string& cls, const std::u16string* title = nullptr);
    static HWND FindByTitle(const std::u16string& title);
    static HWND Child(HWND parent, int id);
    static std::vector<HWND> Children(HWND parent);
    // Top-level windows of this process owned by `owner` (a dialog's pop-ups).
    static std::vector<HWND> OwnedBy(HWND owner);

    // Reading.
    static std::u16string Text(HWND hwnd);
    static bool Visible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }
    static bool Enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
    static UINT Checked(HWND hwnd);
    static DWORD Style(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
    static std::vector<windowtest::ListViewItemView> ListItems(HWND list) {
        return windowtest::ListViewItems(list);
    }

    // Acting. The messages are posted to the window's thread; run its loop to see the effect.
    static void Click(HWND control);
    static void RightClick(HWND hwnd, POINT client);
    // Keyboard input goes to the thread of the given window and reaches whatever has the focus
    // there when the thread takes it.
    static void PressKey(HWND thread, int vk, bool shift = false);
    static void PressAltKey(HWND thread, char16_t ch);
    // A key held down: the first press, or with `autoRepeat` the keyboard's repeat of it (bit 30
    // of lParam, the key was already down); then its release.
    static void KeyDown(HWND thread, int vk, bool autoRepeat = false);
    static void KeyUp(HWND thread, int vk);
    // The left button pressed or released, and the mouse moved, at a point of the window's
    // client area.
    static void LeftButton(HWND hwnd, POINT client, bool down);
    static void MouseMove(HWND hwnd, POINT client, bool leftDown);
    static void Type(HWND thread, const std::u16string& text);
    // The close box: nothing while SC_CLOSE is grayed in the window's system menu.
    static void ClickCloseBox(HWND hwnd);
    static void SystemCommand(HWND hwnd, UINT command);
    // Answers the next pop-up menus with these commands (0 dismisses); later menus are dismissed.
    static void AnswerMenus(std::deque<UINT> commands);

    // The notification area.
    static std::vector<windowtest::TrayIcon> TrayIcons() { return windowtest::TrayIcons(); }
    // Sends the icon's callback message with a mouse message (WM_LBUTTONDBLCLK, WM_RBUTTONDOWN...).
    static bool ClickTray(const windowtest::TrayIcon& icon, UINT mouseMessage);

    // How long a wait for an event goes on, in real milliseconds, before it counts as a hang: a
    // guard that turns a hang into a failure before the test runner's own time-out, never a time
    // that a step of a loaded machine is given.
    static constexpr DWORD kHangGuardMs = 200000;

    // Running. Dispatches this thread's messages until none is left (timers not yet due are not
    // waited for); false when it did not settle within the time.
    static bool RunUntilIdle(DWORD timeoutMs = 5000);
    // Dispatches this thread's messages until `done` holds (asked between rounds); false when it
    // did not within the real time.
    static bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kHangGuardMs);
    // Runs this thread's loop for a stretch of virtual time (timers fire meanwhile).
    static void RunFor(DWORD virtualMs);
    // Dispatches this thread's messages one at a time up to and with the next tick of `hwnd`'s
    // timer `id`, however late the thread runs: no later tick is dispatched. The tick's message
    // time goes to `tickTime`; false when no tick came within the real time.
    static bool RunToTimer(HWND hwnd, UINT_PTR id, DWORD* tickTime = nullptr, DWORD timeoutMs = kHangGuardMs);
    // Waits until another thread of this process is idle in its loop.
    static bool WaitThreadIdle(DWORD tid, DWORD timeoutMs = kHangGuardMs);

    // Desktop events. A user drag by (dx, dy): WM_ENTERSIZEMOVE, WM_MOVING with the proposed
    // rectangle (the window may rewrite it), the move, WM_EXITSIZEMOVE. Sent on this thread.
    static RECT Drag(HWND hwnd, int dx, int dy);
    static void Minimize(HWND hwnd) { SystemCommand(hwnd, SC_MINIMIZE); }
    static void Restore(HWND hwnd) { SystemCommand(hwnd, SC_RESTORE); }
    static LRESULT EndSession(HWND hwnd, bool ending);
    static LRESULT PowerBroadcast(HWND hwnd, WPARAM event);
};

} // namespace ikw::testing
