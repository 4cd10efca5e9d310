// Queue order, sends across threads, timers and bad handles.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "WindowTestSupport.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/sysinfo.h"

namespace {

using ikw::testing::WindowDriver;
using wintest::Recorder;

// Drives the window API from live threads and compares the messages, return values and last errors
// that come back. Each test opens a TestRoot first, and most make windows with
// wintest::MakeWindow, tied to a Recorder that notes the messages the window's procedure gets and
// whose handler may answer them. Tests with a second thread hand its window over through a
// promise, and pump or join in an order that keeps both threads from blocking. Where a failure is
// expected, the last error is usually set to 0 beforehand, so a code left by an earlier call
// cannot pass.
constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;
constexpr UINT kSent = WM_USER + 3;

// Dispatches until GetMessageW returns 0; the recorder sees the order.
int RunLoop() {
    // The result is the wParam of WM_QUIT, the code given to PostQuitMessage. Testing for more
    // than 0 also ends the loop on -1, the error return of GetMessageW, which a plain truth test
    // would take for a message.
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
    }
    return static_cast<int>(m.wParam);
}

TEST(Messages, SentBeforePostedAndQuitAfterEveryPosted) {
    ikw::testing::TestRoot root;
    Recorder r;
    HWND hwnd = wintest::MakeWindow(r);
    ASSERT_NE(hwnd, nullptr);
    // Empties the recorder, so the comparison at the end covers only what arrives from here on.
    r.Take();
    // Quit is asked for before the posts on purpose: it is held back until the posted queue is
    // empty, so kA and kB must still come out before the loop returns 3.
    PostQuitMessage(3);
    ASSERT_TRUE(PostMessageW(hwnd, kA, 0, 0));
    ASSERT_TRUE(PostMessageW(hwnd, kB, 0, 0));
    // The send needs a thread of its own. From the window's own thread, SendMessageW would call
    // the procedure directly and never pass through the queue.
    std::thread sender([&] { EXPECT_EQ(SendMessageW(hwnd, kSent, 0, 0), 0); });
    // Waits until the send is pending. Without this the loop could reach the quit first, and the
    // sender would then wait in SendMessageW with nobody serving it, hanging the join.
    while ((GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE) == 0) {
        std::this_thread::yield();
    }
    // kSent is not returned by GetMessageW: the call runs the procedure for it internally before
    // it hands out kA, which is why it is recorded first.
    EXPECT_EQ(RunLoop(), 3);
    sender.join();
    EXPECT_EQ(r.Take(), (std::vector<UINT>{kSent, kA, kB}));
    DestroyWindow(hwnd);
}

TEST(Messages, PaintAndTimerOnlyWhenNothingElseWaits) {
    ikw::testing::TestRoot root;
    Recorder r;
    HWND hwnd = wintest::MakeWindow(r);
    ShowWindow(hwnd, SW_SHOW);
    // Uses up the messages of showing the window, including its first paint, so the WM_PAINT
    // counted below comes from InvalidateRect.
    WindowDriver::RunUntilIdle();
    r.Take();
    ASSERT_NE(SetTimer(hwnd, 9, 10, nullptr), 0u);
    // 30 virtual milliseconds exceed the 10 of the timer, so it is due before anything is posted.
    // Its last place then shows priority, not a late start.
    ikw::SleepVirtual(30);
    InvalidateRect(hwnd, nullptr, TRUE);
    PostMessageW(hwnd, kA, 0, 0);
    PostMessageW(hwnd, kB, 0, 0);
    MSG m{};
    std::vector<UINT> order;
    // Bounded at four because the timer keeps firing and GetMessageW would go on finding messages.
    for (int i = 0; i < 4 && GetMessageW(&m, nullptr, 0, 0) > 0; ++i) {
        order.push_back(m.message);
        DispatchMessageW(&m);
    }
    EXPECT_EQ(order, (std::vector<UINT>{kA, kB, WM_PAINT, WM_TIMER}));
    // The default procedure validated: no second WM_PAINT.
    EXPECT_EQ(PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE), FALSE);
    EXPECT_TRUE(KillTimer(hwnd, 9));
    EXPECT_FALSE(KillTimer(hwnd, 9));
    DestroyWindow(hwnd);
}

TEST(Messages, TimerOfAChildGoesToTheChildOnTheScaledClock) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_TIME_SCALE", "50");
    Recorder parentRec;
    Recorder childRec;
    HWND parent = wintest::MakeWindow(parentRec);
    WNDCLASSW wc{};
    wc.lpfnWndProc = wintest::RecordingProc;
    wc.lpszClassName = u"RecordingChild";
    RegisterClassW(&wc);
    // For a WS_CHILD window the menu argument is the child's identifier, here 5. The last argument
    // is the creation parameter, which ties this window to childRec instead of the parent's
    // recorder.
    HWND child = CreateWindowExW(0, u"RecordingChild", u"", WS_CHILD, 0, 0, 10, 10, parent,
                                 reinterpret_cast<HMENU>(5), nullptr, &childRec);
    ASSERT_NE(child, nullptr);
    SetTimer(child, 20, 1000, nullptr);
    const auto start = std::chrono::steady_clock::now();
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
        // Tested after the dispatch, so the child's procedure has recorded the timer, and m still
        // holds it for the checks below.
        if (m.message == WM_TIMER) {
            break;
        }
    }
    // A virtual second at 50 times speed is 20 real milliseconds, well under a real second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_EQ(m.hwnd, child);
    EXPECT_EQ(m.wParam, 20u);
    EXPECT_EQ(childRec.Take(), (std::vector<UINT>{WM_TIMER}));
    DestroyWindow(parent);
    EXPECT_FALSE(IsWindow(child));
}

// Two threads send to each other's windows at once, and each handler sends back: neither waits
// for ever, because a thread that waits for a reply serves what is sent to it.
TEST(Messages, CrossThreadSendsServeIncomingSendsWhileWaiting) {
    ikw::testing::TestRoot root;
    Recorder ra;
    Recorder rb;
    HWND a = wintest::MakeWindow(ra, u"SendA", u"a");
    std::promise<HWND> bReady;
    std::atomic<bool> stop{false};
    std::atomic<DWORD> bThread{0};
    constexpr UINT kPing = WM_USER + 10;
    constexpr UINT kPong = WM_USER + 11;
    // Takes the address of the other handle because A's handler is installed while bHwnd is still
    // null. A's handler runs on this thread, first inside the sends below, by which time bHwnd is
    // filled in.
    auto pingHandler = [](HWND self, HWND* other) {
        return [self, other](HWND, UINT msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
            (void)self;
            if (msg == kPing) {
                handled = true;
                // A ping asks the other window with a pong and adds one. For 7, the pong gives 7 *
                // 10 = 70 and the ping 71; for 3 they give 30 and 31.
                return SendMessageW(*other, kPong, wParam, 0) + 1;
            }
            if (msg == kPong) {
                handled = true;
                return static_cast<LRESULT>(wParam) * 10;
            }
            return 0;
        };
    };
    HWND bHwnd = nullptr;
    ra.handler = pingHandler(a, &bHwnd);
    std::thread tb([&] {
        HWND b = wintest::MakeWindow(rb, u"SendB", u"b");
        // Set before the promise is fulfilled, so the first ping from A already finds the handler.
        rb.handler = pingHandler(b, &a);
        bThread = GetCurrentThreadId();
        bReady.set_value(b);
        MSG m{};
        while (!stop) {
            // B itself sends to A while A sends to B.
            EXPECT_EQ(SendMessageW(a, kPing, 7, 0), 71);
            // Peeking returns when the queue is empty, so the loop gets back to testing stop;
            // GetMessageW would block there.
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
                DispatchMessageW(&m);
            }
        }
        DestroyWindow(b);
    });
    // Waiting on the future serves no messages, so a ping B sends early stays pending until this
    // thread's first SendMessageW.
    bHwnd = bReady.get_future().get();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(SendMessageW(bHwnd, kPing, 3, 0), 31);
    }
    stop = true;
    // Keep serving B's sends until it has seen the stop.
    MSG m{};
    // Joining at once could deadlock, since B may still be inside a ping that needs this thread.
    // PeekMessageW serves such sends even when it returns FALSE.
    while (tb.joinable()) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            DispatchMessageW(&m);
        }
        // B destroys its window after leaving its loop, so once the handle is dead no more pings
        // come and the join can finish.
        if (!IsWindow(bHwnd)) {
            tb.join();
        }
    }
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(a, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, GetCurrentProcessId());
    DestroyWindow(a);
}

// InSendMessageEx speaks of the message the procedure runs for: a send of another thread (replied
// once ReplyMessage answered it), and, inside it, the thread's own sends and posts as not sent.
TEST(Messages, InSendMessageExTellsASendOfAnotherThreadFromTheThreadsOwnMessages) {
    ikw::testing::TestRoot root;
    constexpr UINT kOuter = WM_USER + 20;
    constexpr UINT kInner = WM_USER + 21;
    constexpr UINT kPosted = WM_USER + 22;
    std::vector<DWORD> seen; // written on B's thread, read once it ended
    Recorder rb;
    rb.handler = [&seen](HWND self, UINT msg, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (msg == kOuter) {
            handled = true;
            seen.push_back(InSendMessageEx(nullptr));
            // Releases the sender with 5 while this procedure goes on running; the 6 returned
            // later is dropped.
            ReplyMessage(5);
            seen.push_back(InSendMessageEx(nullptr));
            SendMessageW(self, kInner, 0, 0);
            seen.push_back(InSendMessageEx(nullptr));
            return 6; // after the reply: not seen by the sender
        }
        if (msg == kInner || msg == kPosted) {
            handled = true;
            seen.push_back(InSendMessageEx(nullptr));
        }
        return 0;
    };
    std::promise<HWND> ready;
    std::thread tb([&] {
        HWND b = wintest::MakeWindow(rb, u"AskedB", u"b");
        ready.set_value(b);
        MSG m{};
        while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != kPosted) {
            DispatchMessageW(&m);
        }
        // The loop stops on kPosted before dispatching it, so it is dispatched here for the
        // handler to note its state.
        DispatchMessageW(&m);
        DestroyWindow(b);
    });
    const HWND b = ready.get_future().get();
    EXPECT_EQ(SendMessageW(b, kOuter, 0, 0), 5);
    // May be posted while B is still in kOuter, but it waits in the queue until B pumps again, so
    // its entry comes last.
    ASSERT_TRUE(PostMessageW(b, kPosted, 0, 0));
    tb.join();
    // In order: kOuter before the reply, kOuter after it, the nested kInner, kOuter again once
    // kInner returned, and kPosted. The fourth entry shows that the nested send hides the outer
    // state only while it runs.
    EXPECT_EQ(seen, (std::vector<DWORD>{ISMEX_SEND, ISMEX_SEND | ISMEX_REPLIED, ISMEX_NOSEND,
                                        ISMEX_SEND | ISMEX_REPLIED, ISMEX_NOSEND}));
    EXPECT_EQ(InSendMessageEx(nullptr), static_cast<DWORD>(ISMEX_NOSEND));
    EXPECT_FALSE(InSendMessage());
}

TEST(Messages, SendTimeoutToABusyThreadAndSendsToAnEndedThread) {
    ikw::testing::TestRoot root;
    Recorder r;
    std::promise<HWND> ready;
    std::promise<void> release;
    std::thread owner([&] {
        HWND h = wintest::MakeWindow(r, u"Busy", u"busy");
        ready.set_value(h);
        release.get_future().wait(); // not pumping
    });
    HWND h = ready.get_future().get();
    DWORD_PTR result = 99;
    SetLastError(0);
    // The owner is blocked on the release promise and cannot answer, so the 50 millisecond limit
    // must expire. The release has to come after this call.
    EXPECT_EQ(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    release.set_value();
    owner.join();
    // The thread ended: its window went with it, and nothing waits for ever.
    EXPECT_FALSE(IsWindow(h));
    SetLastError(0);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, DeadAndBadHandlesFailCleanly) {
    ikw::testing::TestRoot root;
    Recorder r;
    HWND hwnd = wintest::MakeWindow(r);
    ASSERT_TRUE(DestroyWindow(hwnd));
    struct Case {
        HWND hwnd;
        const char* what;
    };
    // The first handle was once live; the others were not made by this test. The all-ones value is
    // widened from unsigned, so its upper half is zero and it differs from HWND_TOPMOST, which is
    // -1.
    const Case cases[] = {{hwnd, "destroyed"},
                          {reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xFFFFFFFFu)), "all ones"},
                          {reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF1234u)), "never made"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(IsWindow(c.hwnd)) << c.what;
        SetLastError(0);
        EXPECT_FALSE(PostMessageW(c.hwnd, WM_USER, 0, 0)) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.what;
        EXPECT_EQ(SendMessageW(c.hwnd, WM_USER, 0, 0), 0) << c.what;
        EXPECT_FALSE(DestroyWindow(c.hwnd)) << c.what;
        EXPECT_FALSE(SetWindowTextW(c.hwnd, u"x")) << c.what;
        EXPECT_EQ(GetWindowLongPtrW(c.hwnd, GWL_STYLE), 0) << c.what;
    }
    // A handle is never given out again, so the stale one stays dead.
    HWND next = wintest::MakeWindow(r);
    EXPECT_NE(next, hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    // Window data outside the extra bytes is refused.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(next, 64), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    DestroyWindow(next);
}

TEST(Messages, ClassNamesLongerThanAllowedAreRefused) {
    ikw::testing::TestRoot root;
    // Longer than the 256 characters a class name may have.
    const std::u16string longName(300, u'x');
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = longName.c_str();
    SetLastError(0);
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateWindowExW(0, longName.c_str(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// Classes are per module and without case; a second registration fails while the class exists;
// extra bytes and subclassing work as the meters and dialogs use them.
TEST(Windows, ClassesWindowDataAndSubclassing) {
    ikw::testing::TestRoot root;
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefWindowProcW;
    // Room for five 8-byte values at offsets 0 to 32. The read at 32 below takes the last one,
    // since 32 + 8 = 40.
    wc.cbWndExtra = 40;
    // Serves as the module key: creation and unregistration must pass the same value to find this
    // class.
    wc.hInstance = reinterpret_cast<HINSTANCE>(0x1234);
    wc.lpszClassName = "NVInkMeterLIB";
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // The lower-case wide name finds the class registered through the narrow call, while
    // GetClassNameA gives back the 13 characters as registered.
    HWND meter = CreateWindowExW(0, u"nvinkmeterlib", u"", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr,
                                 reinterpret_cast<HINSTANCE>(0x1234), nullptr);
    ASSERT_NE(meter, nullptr);
    char name[20]{};
    EXPECT_EQ(GetClassNameA(meter, name, 20), 13);
    EXPECT_STREQ(name, "NVInkMeterLIB");
    // The return value is the previous content, so 0 here is the fresh slot and not a failure.
    EXPECT_EQ(SetWindowLongPtrW(meter, 0, 0x1122334455667788), 0);
    EXPECT_EQ(GetWindowLongPtrW(meter, 0), 0x1122334455667788);
    EXPECT_EQ(GetWindowLongPtrW(meter, 32), 0);
    // Static because a lambda converted to a plain WNDPROC cannot capture anything.
    static WNDPROC original = nullptr;
    static int seen = 0;
    seen = 0; // a repeated run starts counting again
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        meter, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER) {
                ++seen;
            }
            return CallWindowProcW(original, h, m, w, l);
        })));
    EXPECT_EQ(original, reinterpret_cast<WNDPROC>(DefWindowProcW));
    SendMessageW(meter, WM_USER, 0, 0);
    EXPECT_EQ(seen, 1);
    // Refused while a window of the class exists, so the meter has to be destroyed before the
    // second try.
    EXPECT_FALSE(UnregisterClassA("NVInkMeterLIB", reinterpret_cast<HINSTANCE>(0x1234)));
    DestroyWindow(meter);
    EXPECT_TRUE(UnregisterClassA("NVInkMeterLIB", reinterpret_cast<HINSTANCE>(0x1234)));
}

// Geometry and state messages a user drag, minimise and restore produce; a rewritten WM_MOVING
// rectangle and a rewritten WM_WINDOWPOSCHANGING are honoured.
TEST(Windows, DragMinimiseRestoreAndRewrittenPositions) {
    ikw::testing::TestRoot root;
    Recorder r;
    std::vector<std::pair<UINT, WPARAM>> seen;
    r.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (msg == WM_SIZE || msg == WM_ENTERSIZEMOVE || msg == WM_EXITSIZEMOVE) {
            seen.emplace_back(msg, wParam);
        }
        if (msg == WM_MOVING) {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            // Shifts the rectangle up by its own top, which makes top 0 and keeps the height,
            // whatever vertical distance the drag asks for.
            OffsetRect(rc, 0, -rc->top); // keep it on the top edge
            handled = true;
            return TRUE;
        }
        if (msg == WM_WINDOWPOSCHANGING) {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if ((wp->flags & SWP_SHOWWINDOW) != 0) {
                // Swaps show for hide and keeps the other flags.
                wp->flags = (wp->flags & ~static_cast<UINT>(SWP_SHOWWINDOW)) | SWP_HIDEWINDOW;
            }
        }
        return 0;
    };
    HWND hwnd = wintest::MakeWindow(r);
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(hwnd)); // the rewritten flags kept it hidden
    // The earlier handler is captured by copy, because this assignment replaces r.handler; a
    // reference would make the new handler call itself without end. Position changes now return
    // early, so the next ShowWindow takes effect, while sizes and WM_MOVING still reach the old
    // code.
    r.handler = [&, previous = r.handler](HWND h, UINT msg, WPARAM w, LPARAM l, bool& handled) -> LRESULT {
        if (msg == WM_WINDOWPOSCHANGING) {
            return 0;
        }
        return previous(h, msg, w, l, handled);
    };
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(IsWindowVisible(hwnd));
    // Drops what showing the window recorded, so the list starts with the drag.
    seen.clear();
    const RECT moved = WindowDriver::Drag(hwnd, 30, 40);
    EXPECT_EQ(moved.left, 40);
    EXPECT_EQ(moved.top, 0);
    WindowDriver::Minimize(hwnd);
    WindowDriver::RunUntilIdle();
    EXPECT_TRUE(IsIconic(hwnd));
    WindowDriver::Restore(hwnd);
    WindowDriver::RunUntilIdle();
    EXPECT_FALSE(IsIconic(hwnd));
    // The left edge after restoring equals the dragged one, so minimising did not lose the
    // position.
    RECT back{};
    GetWindowRect(hwnd, &back);
    EXPECT_EQ(back.left, 40);
    const std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_ENTERSIZEMOVE, 0}, {WM_EXITSIZEMOVE, 0}, {WM_SIZE, SIZE_MINIMIZED}, {WM_SIZE, SIZE_RESTORED}};
    std::vector<std::pair<UINT, WPARAM>> interesting;
    // Folds neighbouring repeats into one: two equal WM_SIZE entries in a row count once, but the
    // same entry after a different one is kept and would fail the comparison.
    for (const auto& e : seen) {
        if (interesting.empty() || interesting.back() != e) {
            interesting.push_back(e);
        }
    }
    EXPECT_EQ(interesting, expected);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    // Changed after the size was already queried, so the next check shows that the setting takes
    // effect without a restart.
    ikw::SetSetting("IKW_SCREEN", "800x600");
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    DestroyWindow(hwnd);
}

} // namespace
