// Windows of another process: finding them, posting and sending (WM_COPYDATA too), nested sends
// back, a window found before its process listens, a send that times out, a frame that lies
// about its size, and a process that died.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "WindowTestSupport.h"
#include "ikw/machine.h"
#include "ikw/windowtest.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/windows.h"

namespace {

using ikw::testing::WindowDriver;

class Peer {
public:
    // Started and found; with `found` false only started (Find looks for its window then).
    explicit Peer(bool found = true) {
        char* argv[] = {const_cast<char*>(WINDOW_PEER_PATH), nullptr};
        const ikw::testing::SpawnEnvironment env;
        if (::posix_spawn(&m_pid, WINDOW_PEER_PATH, nullptr, nullptr, argv, env.Get()) != 0) {
            m_pid = 0;
        }
        if (found) {
            Find();
        }
    }
    ~Peer() { Kill(); }
    // Looks for the peer's window (as long as a loaded machine needs to start it).
    HWND Find() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (m_pid != 0 && m_hwnd == nullptr && std::chrono::steady_clock::now() < deadline) {
            m_hwnd = FindWindowW(u"IkwPeerClass", u"Peer Window");
            if (m_hwnd == nullptr) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return m_hwnd;
    }
    HWND Window() const { return m_hwnd; }
    pid_t Pid() const { return m_pid; }
    void Kill() {
        if (m_pid != 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

private:
    pid_t m_pid{0};
    HWND m_hwnd{nullptr};
};

TEST(CrossProcess, FindIsWindowAndOwnerAcrossProcesses) {
    ikw::testing::TestRoot root;
    Peer peer;
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_TRUE(IsWindow(peer.Window()));
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(peer.Window(), &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.Pid()));
    EXPECT_EQ(FindWindowW(u"ikwpeerclass", nullptr), peer.Window()); // classes compare without case
    EXPECT_EQ(FindWindowW(u"IkwPeerClass", u"Other Title"), nullptr);
    // Its caption and visibility as the peer last set them, read without a message.
    WCHAR caption[8] = {};
    EXPECT_EQ(GetWindowTextW(peer.Window(), caption, 8), 7);
    EXPECT_EQ(std::u16string(caption), u"Peer Wi");
    EXPECT_FALSE(IsWindowVisible(peer.Window()));
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 7, 0, 0), 1);
    EXPECT_EQ(GetWindowTextW(peer.Window(), caption, 8), 7);
    EXPECT_EQ(std::u16string(caption), u"Peer Sh");
    EXPECT_TRUE(IsWindowVisible(peer.Window()));
    EXPECT_EQ(FindWindowW(nullptr, u"Peer Shown"), peer.Window());
    // Handles of the two processes never collide, also in their low 16 bits.
    wintest::Recorder r;
    HWND mine = wintest::MakeWindow(r);
    EXPECT_NE(LOWORD(reinterpret_cast<ULONG_PTR>(mine)), LOWORD(reinterpret_cast<ULONG_PTR>(peer.Window())));
    // A handle written as text and read back, as a command line carries it.
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(peer.Window())));
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(std::strtoul(text, nullptr, 16))));
    DestroyWindow(mine);
}

TEST(CrossProcess, PostSendAndCopyDataBetweenTwoProcesses) {
    ikw::testing::TestRoot root;
    Peer peer;
    ASSERT_NE(peer.Window(), nullptr);
    wintest::Recorder r;
    r.handler = [](HWND, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (msg == WM_USER + 5) {
            handled = true;
            return 41;
        }
        return 0;
    };
    HWND mine = wintest::MakeWindow(r);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, 0, 21), 42);
    // The peer's handler sends back to us while we wait: served, no deadlock.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 4, reinterpret_cast<WPARAM>(mine), 0), 42);
    const char block[] = "ink levels";
    COPYDATASTRUCT cds{5, static_cast<DWORD>(sizeof block), const_cast<char*>(block)};
    LRESULT expected = 5 + 1000 * static_cast<LRESULT>(sizeof block);
    for (char c : block) {
        expected += static_cast<unsigned char>(c);
    }
    EXPECT_EQ(SendMessageW(peer.Window(), WM_COPYDATA, reinterpret_cast<WPARAM>(mine),
                           reinterpret_cast<LPARAM>(&cds)),
              expected);
    // A block cannot be posted.
    EXPECT_FALSE(PostMessageW(peer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
    ASSERT_TRUE(PostMessageW(peer.Window(), WM_USER + 1, reinterpret_cast<WPARAM>(mine), 0));
    MSG m{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            // The peer saw the post as another process's.
            answered = m.message == WM_USER + 2 && m.hwnd == mine && m.lParam == 77 && m.wParam == ISMEX_SEND;
            DispatchMessageW(&m);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 6, 0, 0), 1);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 8, 0, 0), ISMEX_SEND);
    DestroyWindow(mine);
}

TEST(CrossProcess, FrameClaimingMoreBytesThanItHasIsDropped) {
    ikw::testing::TestRoot root;
    Peer peer;
    ASSERT_NE(peer.Window(), nullptr);
    const int fd = ikw::windowtest::ConnectToWindowProcess(peer.Window());
    ASSERT_GE(fd, 0);
    // A WM_COPYDATA frame that announces 4096 bytes of block and brings 10.
    const std::vector<std::uint8_t> frame =
        ikw::windowtest::MessageFrame(peer.Window(), WM_COPYDATA, 0, 0, 4096);
    ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    ASSERT_EQ(::send(fd, "0123456789", 10, MSG_NOSIGNAL), 10);
    ::shutdown(fd, SHUT_WR);
    char reply[32];
    while (::recv(fd, reply, sizeof reply, 0) > 0) {
    }
    ::close(fd);
    // The peer is alive and delivered nothing.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 6, 0, 0), 0);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, 0, 5), 10);
}

TEST(CrossProcess, SystemMessagesThatPointIntoTheSendersMemoryAreNotDelivered) {
    ikw::testing::TestRoot root;
    Peer peer;
    ASSERT_NE(peer.Window(), nullptr);
    // Addresses of this process mean nothing in the peer: a text to set or fill, a timer callback.
    // Each is refused by the peer, which a window that cannot be reached is not.
    WCHAR text[64] = u"Replaced";
    const auto at = reinterpret_cast<LPARAM>(text);
    const auto refused = [](bool failed) {
        return failed && GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED);
    };
    SetLastError(0);
    EXPECT_TRUE(refused(SendMessageW(peer.Window(), WM_SETTEXT, 0, at) == 0));
    SetLastError(0);
    EXPECT_TRUE(refused(SendMessageW(peer.Window(), WM_GETTEXT, 64, at) == 0));
    EXPECT_EQ(text, std::u16string(u"Replaced"));
    SetLastError(0);
    EXPECT_TRUE(refused(PostMessageW(peer.Window(), WM_TIMER, 1, 0x4141414141) == FALSE));
    SetLastError(0);
    EXPECT_TRUE(refused(PostMessageW(peer.Window(), WM_SETTEXT, 0, at) == FALSE));
    // The peer lives on with its title, and takes messages that carry values.
    EXPECT_EQ(FindWindowW(u"IkwPeerClass", u"Peer Window"), peer.Window());
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, 0, 5), 10);
    EXPECT_TRUE(PostMessageW(peer.Window(), WM_NULL, 0, 0));
}

// A window another process finds takes its messages: while its process is held before it
// listens (as a loaded machine may hold it), its window is not there to be found, and the first
// send to the window once found is delivered.
TEST(CrossProcess, AWindowIsFoundOnlyOnceItsProcessTakesMessages) {
    ikw::testing::TestRoot root;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, u"IkwPeerListen.held");
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"IkwPeerListen.go");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(go, nullptr);
    ikw::SetSetting("IKW_LISTEN_HOLD", "IkwPeerListen");
    Peer peer(false);
    ikw::ClearSetting("IKW_LISTEN_HOLD");
    ASSERT_NE(peer.Pid(), 0);
    ASSERT_EQ(WaitForSingleObject(held, 120000), WAIT_OBJECT_0);
    const HWND early = FindWindowW(u"IkwPeerClass", nullptr);
    EXPECT_EQ(early, nullptr);
    if (early != nullptr) {
        SetLastError(0);
        EXPECT_EQ(SendMessageW(early, WM_USER + 3, 0, 5), 10) << "error " << GetLastError();
    }
    SetEvent(go);
    ASSERT_NE(peer.Find(), nullptr);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, 0, 5), 10) << "error " << GetLastError();
    CloseHandle(held);
    CloseHandle(go);
}

TEST(CrossProcess, ASendThatOutlastsItsTimeOutFailsWithTheTimeOut) {
    ikw::testing::TestRoot root;
    Peer peer;
    ASSERT_NE(peer.Window(), nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"IkwPeerRelease");
    ASSERT_NE(release, nullptr);
    DWORD_PTR result = 99;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(peer.Window(), WM_USER + 9, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    SetEvent(release);
    // Once released, the peer answers the next send.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, 0, 4), 8);
    CloseHandle(release);
}

TEST(CrossProcess, MessagesToADeadProcessFailCleanly) {
    ikw::testing::TestRoot root;
    Peer peer;
    HWND hwnd = peer.Window();
    ASSERT_NE(hwnd, nullptr);
    peer.Kill();
    EXPECT_FALSE(IsWindow(hwnd));
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 3, 0, 1), 0);
    EXPECT_EQ(FindWindowW(u"IkwPeerClass", nullptr), nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), 0u);
    WCHAR caption[16] = {u'x'};
    EXPECT_EQ(GetWindowTextW(hwnd, caption, 16), 0);
    EXPECT_EQ(caption[0], u'\0');
    EXPECT_FALSE(IsWindowVisible(hwnd));
}

} // namespace
