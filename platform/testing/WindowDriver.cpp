/*
 * Finds windows, feeds them input and pumps the calling thread's messages. Clicks, mouse moves,
 * keys and system commands are queued and return without waiting for the window to react, so a
 * test acts first, then runs one of the loops below or waits for the window's own thread, and only
 * then reads the outcome. Drag, EndSession, PowerBroadcast and Checked use SendMessageW and return
 * after the window has handled the message. Time limits are measured on the steady clock, except
 * in RunFor, which follows the layer's virtual clock.
 */
#include "testing/WindowDriver.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "ikw/clock.h"
#include "ikw/text.h"
#include "win/menu.h"

namespace ikw::testing {
namespace {

LPARAM CenterOf(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return MAKELPARAM(r.right / 2, r.bottom / 2);
}

} // namespace

HWND WindowDriver::FindTopLevel(const std::u16string& cls, const std::u16string* title) {
    return FindWindowW(cls.c_str(), title != nullptr ? title->c_str() : nullptr);
}

HWND WindowDriver::FindByTitle(const std::u16string& title) {
    return FindWindowW(nullptr, title.c_str());
}

HWND WindowDriver::Child(HWND parent, int id) {
    return GetDlgItem(parent, id);
}

std::vector<HWND> WindowDriver::Children(HWND parent) {
    std::vector<HWND> out;
    for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        out.push_back(h);
    }
    return out;
}

std::vector<HWND> WindowDriver::OwnedBy(HWND owner) {
    std::vector<HWND> out;
    // EnumWindows takes a plain function, which a lambda with captures cannot become, so the owner
    // and the list travel through the LPARAM. A pointer to a local is enough, as the enumeration
    // ends before EnumWindows returns.
    struct Ctx {
        HWND owner;
        std::vector<HWND>* out;
    } ctx{owner, &out};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(p);
            if (GetWindow(h, GW_OWNER) == c->owner) {
                c->out->push_back(h);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return out;
}

std::u16string WindowDriver::Text(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(WideLength(text.c_str()));
    return text;
}

UINT WindowDriver::Checked(HWND hwnd) {
    return static_cast<UINT>(SendMessageW(hwnd, BM_GETCHECK, 0, 0));
}

void WindowDriver::Click(HWND control) {
    const LPARAM at = CenterOf(control);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

void WindowDriver::RightClick(HWND hwnd, POINT client) {
    PostMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(client.x, client.y));
    PostMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(client.x, client.y));
}

// Shift goes down before the key and up after it, so the thread takes the key while Shift is held.
// In the release's lParam 0xC0000001, the low word is a repeat count of 1, bit 30 says the key was
// down and bit 31 that it is being released.
void WindowDriver::PressKey(HWND thread, int vk, bool shift) {
    if (shift) {
        windowtest::PostInput(thread, WM_KEYDOWN, VK_SHIFT, 1);
    }
    windowtest::PostInput(thread, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
    windowtest::PostInput(thread, WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u));
    if (shift) {
        windowtest::PostInput(thread, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC0000001u));
    }
}

void WindowDriver::KeyDown(HWND thread, int vk, bool autoRepeat) {
    windowtest::PostInput(thread, WM_KEYDOWN, static_cast<WPARAM>(vk), autoRepeat ? 0x40000001 : 1);
}

void WindowDriver::KeyUp(HWND thread, int vk) {
    windowtest::PostInput(thread, WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u));
}

void WindowDriver::LeftButton(HWND hwnd, POINT client, bool down) {
    PostMessageW(hwnd, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                 MAKELPARAM(client.x, client.y));
}

void WindowDriver::MouseMove(HWND hwnd, POINT client, bool leftDown) {
    PostMessageW(hwnd, WM_MOUSEMOVE, leftDown ? MK_LBUTTON : 0, MAKELPARAM(client.x, client.y));
}

void WindowDriver::PressAltKey(HWND thread, char16_t ch) {
    windowtest::PostInput(thread, WM_SYSCHAR, ch, static_cast<LPARAM>(0x20000001u));
}

// Characters are posted as WM_CHAR, one per UTF-16 unit, with no WM_KEYDOWN before them; a
// character outside the BMP arrives as two messages.
void WindowDriver::Type(HWND thread, const std::u16string& text) {
    for (char16_t c : text) {
        windowtest::PostInput(thread, WM_CHAR, c, 1);
    }
}

void WindowDriver::ClickCloseBox(HWND hwnd) {
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    const UINT state = GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND);
    // GetMenuState gives 0xFFFFFFFF when the menu has no such item; read as flags it would look
    // grayed, so it is set apart and the command is still posted.
    if (state != 0xFFFFFFFFu && (state & (MF_GRAYED | MF_DISABLED)) != 0) {
        return;
    }
    SystemCommand(hwnd, SC_CLOSE);
}

void WindowDriver::SystemCommand(HWND hwnd, UINT command) {
    PostMessageW(hwnd, WM_SYSCOMMAND, command, 0);
}

void WindowDriver::AnswerMenus(std::deque<UINT> commands) {
    // The chooser is used after this call returns, so queue and lock live on the heap; copies of
    // the lambda share them, and each answer is used once. With {5, 7} the menus get 5, 7, then 0.
    auto answers = std::make_shared<std::deque<UINT>>(std::move(commands));
    auto mutex = std::make_shared<std::mutex>();
    windowtest::SetMenuChooser([answers, mutex](HMENU, HWND) -> UINT {
        std::lock_guard<std::mutex> lock(*mutex);
        if (answers->empty()) {
            return 0;
        }
        const UINT c = answers->front();
        answers->pop_front();
        return c;
    });
}

bool WindowDriver::ClickTray(const windowtest::TrayIcon& icon, UINT mouseMessage) {
    return PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon.hwnd)), icon.callbackMessage,
                        icon.id, static_cast<LPARAM>(mouseMessage)) != FALSE;
}

// The deadline is looked at only between messages, so a handler that blocks delays the return, and
// a time-out of 0 gives false without a look at the queue.
bool WindowDriver::RunUntilIdle(DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MSG m{};
    while (std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            return true;
        }
        if (m.message == WM_QUIT) {
            // The quit belongs to the thread's own loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            return true;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return false;
}

// The condition is asked before the time, so one that already holds gives true even with a
// time-out of 0. Each round empties the queue, then sleeps a millisecond to leave other threads
// the processor.
bool WindowDriver::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG m{};
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void WindowDriver::RunFor(DWORD virtualMs) {
    const ULONGLONG end = VirtualMilliseconds() + virtualMs;
    MSG m{};
    while (VirtualMilliseconds() < end) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                return;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        } else {
            // The short limit brings the loop back to look at the virtual clock even when no
            // message comes.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
}

bool WindowDriver::RunToTimer(HWND hwnd, UINT_PTR id, DWORD* tickTime, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MSG m{};
    while (std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) == FALSE) {
            // Wakes when a message comes or a timer falls due.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            continue;
        }
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        // Ticks of other timers or windows are dispatched but do not end the run. The awaited one
        // is dispatched before the return, so its handler has finished when the caller goes on.
        const bool tick = m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == id;
        DispatchMessageW(&m);
        if (tick) {
            if (tickTime != nullptr) {
                *tickTime = m.time;
            }
            return true;
        }
    }
    return false;
}

bool WindowDriver::WaitThreadIdle(DWORD tid, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (windowtest::IsThreadIdle(tid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// WM_MOVING carries a pointer to the proposed rectangle, so it is sent, not posted, and the window
// moves to what the handler left there. A window at left 100 dragged by 30 is proposed 130; the
// result is read back at the end, as the window may have settled elsewhere.
RECT WindowDriver::Drag(HWND hwnd, int dx, int dy) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    RECT proposed{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    SendMessageW(hwnd, WM_MOVING, 9 /* WMSZ_BOTTOMRIGHT */, reinterpret_cast<LPARAM>(&proposed));
    SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
    GetWindowRect(hwnd, &r);
    return r;
}

LRESULT WindowDriver::EndSession(HWND hwnd, bool ending) {
    return SendMessageW(hwnd, WM_ENDSESSION, ending ? TRUE : FALSE, 0);
}

LRESULT WindowDriver::PowerBroadcast(HWND hwnd, WPARAM event) {
    return SendMessageW(hwnd, WM_POWERBROADCAST, event, 0);
}

} // namespace ikw::testing
