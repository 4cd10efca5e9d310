// The X11 presenter under a private Xvfb: a click on the X window of a dialog-like window comes
// back as the button's WM_COMMAND.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/windowtest.h"
#include "platform/XvfbServer.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

WPARAM g_command = 0;

LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        g_command = wParam;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

using Xvfb = ikw::testing::XvfbServer;

void SendClick(Display* d, unsigned long xid, int x, int y, unsigned int button = Button1) {
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = xid;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        XSendEvent(d, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    XFlush(d);
}

// A click inside `button` of the presented window `top`.
void ClickButton(Display* d, unsigned long xid, HWND top, HWND button) {
    POINT at{30, 10};
    MapWindowPoints(button, top, &at, 1);
    ClientToScreen(top, &at);
    RECT wr{};
    GetWindowRect(top, &wr);
    SendClick(d, xid, at.x - wr.left, at.y - wr.top);
}

// Each case on a private Xvfb of its own in a fresh root, the layer presenting there, and a
// connection of the test's own to the server.
class Presenter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Xvfb::Installed()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        m_server.emplace();
        ASSERT_TRUE(m_server->Ready());
        g_command = 0;
        ikw::SetSetting("DISPLAY", m_server->Name());
        ikw::SetSetting("IKW_DISPLAY", "x11");
        d = XOpenDisplay(m_server->Name().c_str());
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        if (d != nullptr) {
            XCloseDisplay(d);
        }
    }

    // A frame of a class of its own whose button reports to Recorder; the frame's X window in xid.
    struct Frame {
        HWND top{nullptr};
        HWND button{nullptr};
        unsigned long xid{0};
    };
    static void MakeFrame(LPCWSTR className, LPCWSTR caption, int buttonId, Frame& frame) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = className;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        ASSERT_NE(RegisterClassW(&wc), 0);
        frame.top =
            CreateWindowExW(0, className, caption, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 40,
                            40, 200, 120, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(frame.top, nullptr);
        frame.button = CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 80,
                                       24, frame.top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttonId)),
                                       nullptr, nullptr);
        ASSERT_NE(frame.button, nullptr);
        ikw::testing::WindowDriver::RunUntilIdle();
        frame.xid = ikw::windowtest::PresentedWindow(frame.top);
        ASSERT_NE(frame.xid, 0u);
    }

    ikw::testing::TestRoot root;
    Display* d{nullptr};

private:
    std::optional<Xvfb> m_server;
};

TEST_F(Presenter, AClickOnTheXWindowComesBackAsTheButtonsCommand) {
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(MakeFrame(u"PresenterTestFrame", u"Монитор", 42, frame));
    ClickButton(d, frame.xid, frame.top, frame.button);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_command == 0 && std::chrono::steady_clock::now() < deadline) {
        ikw::testing::WindowDriver::RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(LOWORD(g_command), 42);
    EXPECT_EQ(HIWORD(g_command), BN_CLICKED);
    DestroyWindow(frame.top);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_EQ(ikw::windowtest::PresentedWindow(frame.top), 0u);
    EXPECT_TRUE(UnregisterClassW(u"PresenterTestFrame", nullptr));
}

// With DISPLAY set a window shows there as any program's does, unless IKW_DISPLAY=none keeps
// it off-screen.
TEST_F(Presenter, AWindowShowsOnTheDisplayUnlessTheSettingSaysNone) {
    const struct {
        const char* setting; // nullptr: unset
        bool shown;
    } cases[] = {{nullptr, true}, {"x11", true}, {"none", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "(unset)");
        if (c.setting != nullptr) {
            ikw::SetSetting("IKW_DISPLAY", c.setting);
        } else {
            ikw::ClearSetting("IKW_DISPLAY");
        }
        HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 40, 40, 200, 80, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        ikw::testing::WindowDriver::RunUntilIdle();
        EXPECT_EQ(ikw::windowtest::PresentedWindow(top) != 0u, c.shown);
        DestroyWindow(top);
        ikw::testing::WindowDriver::RunUntilIdle();
    }
}

// A test's fresh machine keeps a developer's desktop out: with DISPLAY set by the shell and no
// IKW_DISPLAY, its windows stay off-screen until the test says otherwise.
TEST_F(Presenter, AFreshTestMachineShowsNothingOnTheShellsDisplay) {
    ikw::ClearSetting("IKW_DISPLAY");
    ikw::testing::TestRoot fresh;
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 40, 40, 200, 80, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_EQ(ikw::windowtest::PresentedWindow(top), 0u);
    DestroyWindow(top);
    ikw::testing::WindowDriver::RunUntilIdle();
}

// The wheel turned over the X window scrolls the text that has the focus.
TEST_F(Presenter, AWheelNotchScrollsTheFocusedText) {
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 40, 40, 200, 80, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    std::u16string text;
    for (int i = 0; i < 20; ++i) {
        text += u"Строка\r\n";
    }
    HWND rich =
        CreateWindowExW(0, u"RichEdit", text.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                        200, 80, top, nullptr, nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    SetFocus(rich);
    ikw::testing::WindowDriver::RunUntilIdle();
    const unsigned long xid = ikw::windowtest::PresentedWindow(top);
    ASSERT_NE(xid, 0u);
    SendClick(d, xid, 50, 40, Button5); // one notch down
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int first = 0;
    while (first == 0 && std::chrono::steady_clock::now() < deadline) {
        ikw::testing::WindowDriver::RunUntilIdle();
        first = static_cast<int>(SendMessageW(rich, EM_GETFIRSTVISIBLELINE, 0, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(first, 3) << "three lines a notch";
    DestroyWindow(top);
    ikw::testing::WindowDriver::RunUntilIdle();
}

// The X window shows every pixel the window drew, at its first size and after it shrinks and
// grows.
TEST_F(Presenter, TheXWindowShowsThePixelsTheWindowDrew) {
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(MakeFrame(u"PresenterPictureFrame", u"Монитор", 44, frame));
    for (const SIZE size : {SIZE{200, 120}, SIZE{150, 90}, SIZE{260, 150}}) {
        SCOPED_TRACE(size.cx);
        ASSERT_TRUE(SetWindowPos(frame.top, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER));
        ikw::testing::WindowDriver::RunUntilIdle();
        ikw::windowtest::SyncPresenter();
        std::shared_ptr<void> surface;
        RECT area{};
        ASSERT_TRUE(ikw::windowtest::WindowPicture(frame.top, surface, area));
        std::vector<std::uint32_t> drawn;
        ASSERT_TRUE(ikw::gditest::SurfacePixels(surface, area, drawn));
        const int w = area.right - area.left;
        const int h = area.bottom - area.top;
        ASSERT_EQ(w, size.cx);
        ASSERT_EQ(h, size.cy);
        XImage* image = XGetImage(d, frame.xid, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                  AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int differing = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto shown = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
                differing += shown == drawn[static_cast<std::size_t>(y) * w + x] ? 0 : 1;
            }
        }
        XDestroyImage(image);
        EXPECT_EQ(differing, 0) << "of " << w * h << " pixels";
    }
    DestroyWindow(frame.top);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_TRUE(UnregisterClassW(u"PresenterPictureFrame", nullptr));
}

// The X windows of the screen, bottom first.
std::vector<::Window> Stack(Display* d) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    std::vector<::Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) != 0) {
        out.assign(children, children + n);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return out;
}

std::ptrdiff_t Place(const std::vector<::Window>& stack, ::Window xid) {
    return std::find(stack.begin(), stack.end(), xid) - stack.begin();
}

// The X window the root names the foreground window (0 when it names none).
::Window NamedForeground(Display* d) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_IKW_FOREGROUND", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && count == 1) {
        named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return named;
}

// A question another program made the foreground window stays above a window this program shows
// later without taking the foreground; a window this program makes the foreground is named for
// the others in turn.
TEST_F(Presenter, AWindowShownLaterStaysBelowAnotherProgramsForegroundWindow) {
    // The other program's question, made the foreground window there.
    const ::Window question =
        XCreateSimpleWindow(d, DefaultRootWindow(d), 300, 290, 400, 150, 0, 0, 0xFFFFFF);
    XMapWindow(d, question);
    const Atom foreground = XInternAtom(d, "_IKW_FOREGROUND", False);
    XChangeProperty(d, DefaultRootWindow(d), foreground, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&question), 1);
    XSync(d, False);

    HWND status = CreateWindowExW(0, u"STATIC", u"Состояние", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 620,
                                  270, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(status, nullptr);
    ikw::testing::WindowDriver::RunUntilIdle();
    const ::Window shown = ikw::windowtest::PresentedWindow(status);
    ASSERT_NE(shown, 0u);
    ikw::windowtest::SyncPresenter();
    std::vector<::Window> stack = Stack(d);
    EXPECT_LT(Place(stack, shown), Place(stack, question));

    // A window of this program made the foreground window goes on top and is the one named.
    HWND asked = CreateWindowExW(0, u"STATIC", u"Вопрос", WS_OVERLAPPED | WS_CAPTION, 100, 100, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(SetForegroundWindow(asked));
    ShowWindow(asked, SW_SHOW);
    ikw::testing::WindowDriver::RunUntilIdle();
    const ::Window mine = ikw::windowtest::PresentedWindow(asked);
    ASSERT_NE(mine, 0u);
    ikw::windowtest::SyncPresenter();
    stack = Stack(d);
    EXPECT_GT(Place(stack, mine), Place(stack, question));
    EXPECT_EQ(NamedForeground(d), mine);

    // Once the question is gone, a new window is stacked as X stacks it, on top.
    XDestroyWindow(d, question);
    XSync(d, False);
    SetForegroundWindow(status);
    DestroyWindow(asked);
    HWND later = CreateWindowExW(0, u"STATIC", u"Позже", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 100,
                                 80, nullptr, nullptr, nullptr, nullptr);
    ikw::testing::WindowDriver::RunUntilIdle();
    ikw::windowtest::SyncPresenter();
    stack = Stack(d);
    EXPECT_EQ(Place(stack, ikw::windowtest::PresentedWindow(later)),
              static_cast<std::ptrdiff_t>(stack.size()) - 1);
    DestroyWindow(later);
    DestroyWindow(status);
    ikw::testing::WindowDriver::RunUntilIdle();
}

// A program this one starts (presented_child), showing one window; it ends with this object.
struct Started {
    explicit Started(bool foreground)
        : child("presented_child",
                foreground ? std::vector<std::string>{"--foreground"} : std::vector<std::string>{}) {}
    ~Started() {
        child.WriteLine("end");
        child.Wait();
    }
    // Its X window once it is shown (0 when it was not).
    ::Window Shown() {
        const std::string line = child.ReadLine();
        return line.rfind("shown ", 0) == 0 ? std::stoul(line.substr(6)) : 0;
    }
    ikw::testing::ChildProcess child;
};

// This program's window made its foreground window, shown.
::Window ShowForeground(HWND& status) {
    status = CreateWindowExW(0, u"STATIC", u"Состояние", WS_OVERLAPPED | WS_CAPTION, 200, 200, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    if (status == nullptr || SetForegroundWindow(status) == FALSE) {
        return 0;
    }
    ShowWindow(status, SW_SHOW);
    ikw::testing::WindowDriver::RunUntilIdle();
    ikw::windowtest::SyncPresenter();
    return ikw::windowtest::PresentedWindow(status);
}

// As Windows lets a program started by the foreground window's program take the foreground and
// keeps the starter from taking it back, the window of a program this one started shows above
// this program's window and is the one named, whichever shows first: the question the status
// window starts does not hide behind it.
TEST_F(Presenter, AWindowOfAProgramThisOneStartedShowsAboveItsWindowWhicheverShowsFirst) {
    {
        SCOPED_TRACE("this program's window first, the started one shown without asking");
        HWND status = nullptr;
        const ::Window shown = ShowForeground(status);
        ASSERT_NE(shown, 0u);
        ASSERT_EQ(NamedForeground(d), shown);
        Started started(false);
        const ::Window question = started.Shown();
        ASSERT_NE(question, 0u);
        const std::vector<::Window> stack = Stack(d);
        EXPECT_GT(Place(stack, question), Place(stack, shown));
        EXPECT_EQ(NamedForeground(d), question);
        DestroyWindow(status);
    }
    {
        SCOPED_TRACE("the started program's question first, this program's window made foreground later");
        Started started(true);
        const ::Window question = started.Shown();
        ASSERT_NE(question, 0u);
        ASSERT_EQ(NamedForeground(d), question);
        HWND status = nullptr;
        const ::Window shown = ShowForeground(status);
        ASSERT_NE(shown, 0u);
        const std::vector<::Window> stack = Stack(d);
        EXPECT_LT(Place(stack, shown), Place(stack, question));
        EXPECT_EQ(NamedForeground(d), question);
        DestroyWindow(status);
    }
    ikw::testing::WindowDriver::RunUntilIdle();
}

long VoluntarySwitches() {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// A thread that waits for messages while its windows are shown sleeps until its queue or the X
// connection has something: a second with nothing to do wakes it hardly at all, and a click then
// reaches it without anything else waking it.
TEST_F(Presenter, AnIdleThreadSleepsUntilItsQueueOrTheXConnectionHasSomething) {
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(MakeFrame(u"PresenterIdleFrame", u"Idle", 43, frame));
    HWND top = frame.top;

    // Its own timer is the only thing due, in a second.
    ASSERT_NE(SetTimer(top, 7, 1000, nullptr), 0u);
    const long before = VoluntarySwitches();
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_TIMER) {
        DispatchMessageW(&msg);
    }
    const long woken = VoluntarySwitches() - before;
    KillTimer(top, 7);
    // A wait capped at 50 ms wakes twenty times in that second.
    EXPECT_LT(woken, 10) << "wake-ups of an idle thread in a second";

    g_command = 0;
    ClickButton(d, frame.xid, top, frame.button);
    while (g_command == 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    EXPECT_EQ(LOWORD(g_command), 43);
    g_command = 0;
    DestroyWindow(top);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_TRUE(UnregisterClassW(u"PresenterIdleFrame", nullptr));
}

} // namespace
