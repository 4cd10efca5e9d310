// The agent switch on its worker thread: the caller goes on at once and hears of the result by
// a posted message; the worker and the caller never call into the library together; a new
// worker and the destructor wait for the one before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "SwitchMachine.h"
#include "engine/AgentControl.h"
#include "win/module.h"
#include "win/synch.h"
#include "win/sysinfo.h"
#include "win/window.h"

namespace {

using namespace switches_test;

constexpr char16_t kHoldEvent[] = u"AgentControlThreadsHold";

class AgentControlThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        m.WriteSetupData(kLibraryLines);
        for (const char* entry : {"InstallSAgent", "StartSAgent", "UninstallSAgent"}) {
            sagent::SetResult(entry, 0);
        }
        sagent::SetCheckState(0);
        m_hold = CreateEventW(nullptr, TRUE, FALSE, kHoldEvent);
        m_window = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        if (m_hold != nullptr) {
            SetEvent(m_hold);
            CloseHandle(m_hold);
        }
        if (m_window != nullptr) {
            DestroyWindow(m_window);
        }
    }
    // Waits for the worker's report.
    MSG Report() const {
        MSG msg{};
        EXPECT_GT(GetMessageW(&msg, m_window, WM_AGENTCONTROL_DONE, WM_AGENTCONTROL_DONE), 0);
        return msg;
    }
    // Waits until the library has recorded `count` calls.
    static void WaitForCalls(std::size_t count) {
        while (sagent::ReadCalls().size() < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    SwitchMachine m;
    HANDLE m_hold{nullptr};
    HWND m_window{nullptr};
};

TEST_F(AgentControlThreads, TheWorkerRunsTheOperationAndPostsItsResult) {
    AgentControl control;
    EXPECT_EQ(control.RunAsync(AGENT_OP_INSTALL_START, m_window, WM_AGENTCONTROL_DONE), -1)
        << "not initialised";
    ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
    sagent::SetResult("StartSAgent", 12);
    sagent::SetHold(kHoldEvent);
    EXPECT_EQ(control.RunAsync(AGENT_OP_INSTALL_START, m_window, WM_AGENTCONTROL_DONE), 0);
    WaitForCalls(1); // held in the library while this thread goes on
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, m_window, WM_AGENTCONTROL_DONE, WM_AGENTCONTROL_DONE, PM_NOREMOVE));
    SetEvent(m_hold);
    msg = Report();
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(AGENT_OP_INSTALL_START));
    EXPECT_EQ(msg.lParam, 12);
    const std::vector<sagent::Call> calls = sagent::ReadCalls();
    ASSERT_EQ(calls.size(), 3u);
    for (const sagent::Call& call : calls) {
        EXPECT_NE(call.thread, GetCurrentThreadId()) << call.entry;
    }

    // Without a window the operation runs here and reports nothing.
    sagent::SetHold(u"");
    EXPECT_EQ(control.RunAsync(AGENT_OP_UNINSTALL, nullptr, 0), 1);
    EXPECT_EQ(sagent::ReadCalls().back().entry, "UninstallSAgent");
    EXPECT_EQ(sagent::ReadCalls().back().thread, GetCurrentThreadId());
    EXPECT_FALSE(PeekMessageW(&msg, m_window, 0, 0, PM_REMOVE));
}

TEST_F(AgentControlThreads, TheCallerWaitsForTheWorkersLibraryCall) {
    AgentControl control;
    ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
    sagent::SetHold(kHoldEvent);
    ASSERT_EQ(control.RunAsync(AGENT_OP_INSTALL, m_window, WM_AGENTCONTROL_DONE), 0);
    WaitForCalls(1);
    HANDLE asking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int checked = 1;
    std::thread caller([&] {
        DWORD state = 5;
        SetEvent(asking);
        checked = control.Check(&state);
    });
    WaitForSingleObject(asking, INFINITE);
    // Give the caller the chance to reach the library while the worker is inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sagent::SetHold(u"");
    SetEvent(m_hold);
    caller.join();
    CloseHandle(asking);
    Report();
    EXPECT_EQ(checked, 0);
    const std::vector<sagent::Call> calls = sagent::ReadCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "InstallSAgent");
    EXPECT_EQ(calls[1].entry, "CheckSAgent");
    EXPECT_EQ(calls[1].busy, 0) << "the check ran while the install was inside the library";
}

TEST_F(AgentControlThreads, ANewWorkerAndTheDestructorWaitForTheOneBefore) {
    sagent::SetHold(kHoldEvent);
    std::thread releaser;
    {
        AgentControl control;
        ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
        ASSERT_EQ(control.RunAsync(AGENT_OP_INSTALL, m_window, WM_AGENTCONTROL_DONE), 0);
        WaitForCalls(1);
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(m_hold);
        });
        // Returns once the first worker has ended and the second has started.
        ASSERT_EQ(control.RunAsync(AGENT_OP_UNINSTALL, m_window, WM_AGENTCONTROL_DONE), 0);
        EXPECT_EQ(Report().wParam, static_cast<WPARAM>(AGENT_OP_INSTALL));
        ResetEvent(m_hold);
        WaitForCalls(2);
        releaser.join();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SetEvent(m_hold);
        });
    } // the destructor waits for the held uninstall
    releaser.join();
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, m_window, WM_AGENTCONTROL_DONE, WM_AGENTCONTROL_DONE, PM_REMOVE))
        << "the worker ended before the object went";
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(AGENT_OP_UNINSTALL));
}

// An owner that gave up on a worker held in the library waits on nothing of it: its own call,
// a new worker and its destructor go on while the held call still runs, and the library stays
// loaded for that call until it returns.
TEST_F(AgentControlThreads, AWorkerLeftInTheLibraryHoldsNothingItsOwnerWaitsFor) {
    sagent::SetHold(kHoldEvent);
    // The owner's later calls leave the library before the hold, as a library that answers them.
    sagent::SetThrow(u"CheckSAgent UninstallSAgent");
    {
        AgentControl control;
        ASSERT_TRUE(control.Initialize(kDriver, kPrinter));
        ASSERT_EQ(control.RunAsync(AGENT_OP_INSTALL, m_window, WM_AGENTCONTROL_DONE), 0);
        WaitForCalls(1);
        EXPECT_TRUE(control.DetachWorker());
        EXPECT_FALSE(control.DetachWorker()) << "no worker is left to detach";
        DWORD state = 5;
        EXPECT_EQ(control.Check(&state), -99);
        ASSERT_EQ(control.RunAsync(AGENT_OP_UNINSTALL, m_window, WM_AGENTCONTROL_DONE), 0);
    } // the destructor waits for the uninstall's worker only
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, m_window, WM_AGENTCONTROL_DONE, WM_AGENTCONTROL_DONE, PM_REMOVE))
        << "the new worker ended before the object went";
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(AGENT_OP_UNINSTALL));
    EXPECT_EQ(msg.lParam, -99);
    const std::vector<sagent::Call> calls = sagent::ReadCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].entry, "InstallSAgent");
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].busy, 1) << calls[i].entry << " waited for the held install";
    }
    EXPECT_NE(GetModuleHandleW(kLibraryFile), nullptr) << "unloaded under the held install";

    SetEvent(m_hold);
    while (GetModuleHandleW(kLibraryFile) != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(PeekMessageW(&msg, m_window, WM_AGENTCONTROL_DONE, WM_AGENTCONTROL_DONE, PM_REMOVE))
        << "the detached worker reported";
    EXPECT_EQ(sagent::ReadCalls().size(), 3u);
}

} // namespace
