// The click tool from outside: it finds a notification icon of the root by its tooltip and posts
// the icon's owner the mouse messages of the click, from a process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "win/shellnotify.h"
#include "win/window.h"

namespace {

// Puts a notification icon owned by this process in front of the click tool and checks which
// messages the tool makes it receive. AddIcon ties the icon to the fixture's window with kNotify
// as its callback message, so a test calls it before Run. Run starts the tool and keeps this
// thread's message loop going, IconOwner records what arrives, and the test compares the record
// with the click it asked for.
constexpr UINT kNotify = WM_USER + 100;

// A window procedure gets no fixture pointer, so the record is reached through this global. It is
// set from SetUp to TearDown and null outside.
std::vector<std::pair<WPARAM, LPARAM>>* g_callbacks = nullptr;

LRESULT CALLBACK IconOwner(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify && g_callbacks != nullptr) {
        // For this icon wParam is its id and lParam the mouse message.
        g_callbacks->emplace_back(wParam, lParam);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class TrayClick : public ::testing::Test {
protected:
    void SetUp() override {
        g_callbacks = &m_callbacks;
        WNDCLASSW wc{};
        wc.lpfnWndProc = IconOwner;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = u"TrayClickOwner";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, u"TrayClickOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        ASSERT_NE(m_hwnd, nullptr);
    }
    void TearDown() override {
        // Deleted while the window still exists, since m_nid names the icon by that window and its
        // id; skipped when no icon was added.
        if (m_added) {
            Shell_NotifyIconW(NIM_DELETE, &m_nid);
        }
        DestroyWindow(m_hwnd);
        // A window class can be unregistered only after its last window is destroyed.
        UnregisterClassW(u"TrayClickOwner", GetModuleHandleW(nullptr));
        g_callbacks = nullptr;
    }
    void AddIcon(const std::u16string& tip, UINT id) {
        m_nid = NOTIFYICONDATAW{};
        m_nid.cbSize = NOTIFYICONDATAW_V2_SIZE_32;
        m_nid.hWnd = m_hwnd;
        m_nid.uID = id;
        m_nid.uFlags = NIF_MESSAGE | NIF_TIP;
        m_nid.uCallbackMessage = kNotify;
        // The structure was zeroed above, which leaves the terminator in place; the tip must be
        // shorter than szTip.
        std::copy(tip.begin(), tip.end(), m_nid.szTip);
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &m_nid));
        m_added = true;
    }
    // Runs the tool to its end while this thread takes the messages it posts.
    int Run(const std::vector<std::string>& args) {
        ikw::testing::ChildProcess tool(TRAY_CLICK_PROGRAM, args, true);
        EXPECT_TRUE(tool.Started());
        std::string output;
        bool ended = false;
        while (!ended) {
            // Short waits alternate with pumping, because posted messages reach IconOwner only
            // when this thread handles its queue.
            output += tool.ReadLine(std::chrono::milliseconds(50), &ended);
            ikw::testing::WindowDriver::RunUntilIdle();
        }
        const int code = tool.Wait();
        // Once more after the exit, for messages posted just before the tool ended.
        ikw::testing::WindowDriver::RunUntilIdle();
        return code;
    }

    ikw::testing::TestRoot m_root;
    HWND m_hwnd{nullptr};
    NOTIFYICONDATAW m_nid{};
    bool m_added{false};
    std::vector<std::pair<WPARAM, LPARAM>> m_callbacks;
};

TEST_F(TrayClick, PostsTheClickOfEachButtonToTheIconOfThatTooltip) {
    AddIcon(u"Принтер Q7", 5);
    // A double click is four messages, as Windows itself sends it: down, up, the double-click
    // message in place of the second down, and up.
    const struct {
        const char* button;
        std::vector<LPARAM> messages;
    } cases[] = {
        {"right", {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {"left", {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {"double", {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
    };
    for (const auto& c : cases) {
        // The record belongs to the fixture and would otherwise still hold the previous button's
        // messages.
        m_callbacks.clear();
        ASSERT_EQ(Run({"Принтер Q7", c.button}), 0) << c.button;
        std::vector<LPARAM> seen;
        for (const auto& [wParam, lParam] : m_callbacks) {
            EXPECT_EQ(wParam, 5u);
            seen.push_back(lParam);
        }
        EXPECT_EQ(seen, c.messages) << c.button;
    }
}

// Exit code 1 means that no icon matched, and --wait 0 keeps that case from waiting for one. Code
// 2 means bad arguments: an unknown button, a wait that is not a number, a missing button. The
// right icon is present throughout, so those failures come from the arguments alone.
TEST_F(TrayClick, RefusesAMissingIconAndBadArguments) {
    AddIcon(u"Принтер Q7", 5);
    EXPECT_EQ(Run({"--wait", "0", "Other printer", "right"}), 1);
    EXPECT_EQ(Run({"Принтер Q7", "middle"}), 2);
    EXPECT_EQ(Run({"--wait", "x", "Принтер Q7", "right"}), 2);
    EXPECT_EQ(Run({"Принтер Q7"}), 2);
    EXPECT_TRUE(m_callbacks.empty());
}

} // namespace
