// The window table between real processes: a second process finds the first one's window,
// takes over the slot of one that died, sees a release, and waits for the table's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/MapPrinterTable.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/synch.h"
#include "win/window.h"

namespace {

using ikw::testing::ChildProcess;

// Plays the table's rules out between the test process and real peers. A peer registers a window
// or takes the lock, reports it as a line of output and then waits for input. Reading that line
// before going on is what puts the steps of two processes in order. The test then calls
// MultiExecuteCheck itself and compares the answer with the peer's report.
constexpr char kPeer[] = "window_table_peer";

struct PeerReport {
    int result = -1;
    HWND window = nullptr;
    HWND running = nullptr;
};

// Reads the "register" line of a peer.
PeerReport ReadReport(ChildProcess& peer) {
    std::istringstream line(peer.ReadLine());
    std::string word;
    PeerReport report;
    std::string window;
    std::string running;
    // The words between the values are read and dropped. Handles are hex without a prefix, so
    // "window 1a running 0" gives 0x1A and null. An empty line leaves the result at -1 and both
    // handles null.
    line >> word >> report.result >> word >> window >> word >> running;
    report.window =
        reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(window.c_str(), nullptr, 16)));
    report.running =
        reinterpret_cast<HWND>(static_cast<ULONG_PTR>(std::strtoull(running.c_str(), nullptr, 16)));
    return report;
}

HWND MakeWindow() {
    return CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(WindowTableProcesses, TheSecondProcessFindsTheFirstsWindowAndTakesOverWhenItDies) {
    ikw::testing::TestRoot root;
    ChildProcess first(kPeer, {"register", "Printer A", "1"});
    ASSERT_TRUE(first.Started());
    const PeerReport firstReport = ReadReport(first);
    ASSERT_EQ(firstReport.result, MAP_CHECK_REGISTERED);
    ASSERT_NE(firstReport.window, nullptr);

    ChildProcess second(kPeer, {"register", "PRINTER A", "1"});
    const PeerReport secondReport = ReadReport(second);
    EXPECT_EQ(secondReport.result, MAP_CHECK_RUNNING);
    EXPECT_EQ(secondReport.running, firstReport.window);

    HWND own = MakeWindow();
    HWND running = nullptr;
    HANDLE map = nullptr;
    EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, MAP_KIND_STATUS, own, &running, &map),
              MAP_CHECK_RUNNING);
    EXPECT_EQ(running, firstReport.window);
    // An answer of "running" hands over a handle too. Open handles keep the table in being when
    // the first process is killed; otherwise the later registration would meet a new, empty table
    // and prove no takeover.
    ASSERT_NE(map, nullptr);
    // Another kind of window of the same printer runs beside it.
    HANDLE prefsMap = nullptr;
    EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, MAP_KIND_PREFERENCES, own, &running, &prefsMap),
              MAP_CHECK_REGISTERED);

    // The first process dies without releasing: its window is gone, its slot is taken over.
    first.Kill();
    EXPECT_FALSE(IsWindow(firstReport.window));
    HANDLE statusMap = nullptr;
    EXPECT_EQ(MultiExecuteCheck(u"Printer A", nullptr, MAP_KIND_STATUS, own, &running, &statusMap),
              MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    for (HANDLE h : {map, prefsMap, statusMap}) {
        CloseHandle(h);
    }
    DestroyWindow(own);
}

TEST(WindowTableProcesses, AReleaseInAnotherProcessFreesTheSlot) {
    ikw::testing::TestRoot root;
    ChildProcess tray(kPeer, {"register", "Printer B", "3"});
    ASSERT_TRUE(tray.Started());
    const PeerReport report = ReadReport(tray);
    ASSERT_EQ(report.result, MAP_CHECK_REGISTERED);
    HWND own = MakeWindow();
    HWND running = nullptr;
    HANDLE map = nullptr;
    ASSERT_EQ(MultiExecuteCheck(u"Printer B", nullptr, MAP_KIND_TRAY, own, &running, &map),
              MAP_CHECK_RUNNING);
    EXPECT_EQ(running, report.window);
    tray.WriteLine("release");
    ASSERT_EQ(tray.ReadLine(), "released");
    HANDLE again = nullptr;
    // The tray process still runs and has not destroyed its window, so this answer comes from the
    // cleared slot and not from taking over a dead window's.
    EXPECT_EQ(MultiExecuteCheck(u"Printer B", nullptr, MAP_KIND_TRAY, own, &running, &again),
              MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    tray.WriteLine("exit");
    EXPECT_EQ(tray.Wait(), 0);
    CloseHandle(again);
    CloseHandle(map);
    DestroyWindow(own);
}

TEST(WindowTableProcesses, RegistrationWaitsForTheLockHeldByAnotherProcess) {
    ikw::testing::TestRoot root;
    ChildProcess holder(kPeer, {"hold-lock", "IkwV5MapFile_Ink"});
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.ReadLine(), "held");
    // Stays -1 until the call in the thread returns. It is atomic because both threads use it.
    std::atomic<int> result{-1};
    std::thread registering([&result] {
        HWND running = nullptr;
        HANDLE map = nullptr;
        result = MultiExecuteCheck(u"Printer C", nullptr, MAP_KIND_STATUS, nullptr, &running, &map);
        CloseHandle(map);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Must not be an ASSERT: returning here would destroy a thread that is still joinable, which
    // ends the whole test program.
    EXPECT_EQ(result.load(), -1) << "registered while another process held the lock";
    // The holder ends without releasing: the lock is abandoned and handed on.
    holder.WriteLine("exit");
    // The holder has to end before the join, because the thread cannot get the lock until then.
    EXPECT_EQ(holder.Wait(), 0);
    registering.join();
    EXPECT_EQ(result.load(), MAP_CHECK_REGISTERED);
}

} // namespace
