// The status window's ink reminders end to end: the window follows a job while the simulated
// printer's yellow ink runs low, then out, then is replaced. Each parsed status may start the
// driver's ordering program, each job update the ink monitor program (the recording program
// stands in for both); the test plays the ordering program's part in between, as its popup's
// buttons would.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ProgramStarts.h"
#include "StatusWindowHarness.h"
#include "foundation/CRegistryKey.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "ikw/clock.h"
#include "ikw/text.h"
#include "printersim/Replies.h"
#include "testing/ProcessRecords.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/synch.h"

namespace {

using namespace statuswin;

constexpr DWORD kLocalChannel = 0x10000005;
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr LPCWSTR kLevels[] = {u"InkOrderLevel_1", u"InkOrderLevel_2", u"InkOrderLevel_3",
                               u"InkOrderLevel_4"};

using Running = RunningWindow<CDetail>;

class WindowReminders : public StatusWindowFixture {
protected:
    void SetUp() override {
        StatusWindowFixture::SetUp();
        for (const char* program : {"NQQ7ORD.EXE", "NQQ7INKM.EXE"}) {
            m_machine.m_root.CopyFromStage(std::string(kInstall) + program);
        }
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\NORVA Quillon Q7 IO_URL", TRUE)
                        .SetDword(u"EnablePopup", 1));
        CRegistryKey machine(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NORVA\\NORVA Quillon Q7 IC_JP", TRUE);
        ASSERT_TRUE(machine.SetDword(u"Initialize", 1));
        ASSERT_TRUE(machine.SetDword(u"Disable", 0));
    }
    void TearDown() override {
        StopStoring();
        if (m_mapping != nullptr) {
            CloseHandle(m_mapping);
        }
        StatusWindowFixture::TearDown();
    }

    static const std::u16string& Key() { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    static DWORD UserDword(const std::u16string& key, LPCWSTR name) {
        return CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(name, kNone);
    }
    static void SetUserDword(LPCWSTR name, DWORD value) {
        ASSERT_TRUE(
            CRegistryKey(HKEY_CURRENT_USER, Key().c_str(), FALSE, KEY_ALL_ACCESS).SetDword(name, value));
    }
    static DWORD SlotDword(int slot, LPCWSTR name) {
        return UserDword(ikw::Format(u"%s\\IC_JP\\PopupInk%.2d", Key().c_str(), slot), name);
    }
    void Printer(const std::string& command) {
        ASSERT_EQ(m_machine.m_sim.Find("local")->Control(command), "OK") << command;
    }

    // The job side: the job followed (the poller takes the stored statuses), the printer's reply
    // stored at the driver's local interval, and the progress agent's job added to the window.
    void FollowAJob(Running& window) {
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                       MakeMutexName(u"IKWPRN_", kPrinter).c_str());
        ASSERT_NE(m_mapping, nullptr);
        m_storing = std::thread([this] {
            std::unique_lock lock(m_storeLock);
            do {
                const std::string reply =
                    printersim::StatusReplyFor(m_machine.m_sim.Find("local")->Snapshot(), kLocalChannel);
                if (WritePrinterStatus(kPrinter, kPort, reply.data(), static_cast<DWORD>(reply.size()),
                                       kLocalChannel) == 0) {
                    WriteComStatus(kPrinter, kPort, COMSTATUS_STORED);
                }
            } while (!m_storeWake.wait_until(lock, ikw::DeadlineAfter(3000), [this] { return m_storeStop; }));
        });
        const DWORD job = AgentFollowedJob(m_machine.m_root);
        ASSERT_NE(job, 0u);
        SendMessageW(window.Window(), WM_USERADDJOB, 1, static_cast<LPARAM>(job));
    }
    void StopStoring() {
        {
            std::lock_guard lock(m_storeLock);
            m_storeStop = true;
        }
        m_storeWake.notify_all();
        if (m_storing.joinable()) {
            m_storing.join();
        }
    }

    // What the programs were started for so far, with how often.
    std::multiset<std::string> Starts() const {
        std::multiset<std::string> starts;
        for (const auto& [file, what] : inkreminders::ProgramStarts(m_machine.m_root)) {
            starts.insert(what);
        }
        return starts;
    }
    std::set<std::string> Kinds() const {
        const std::multiset<std::string> all = Starts();
        return {all.begin(), all.end()};
    }

    HANDLE m_mapping{nullptr};
    std::thread m_storing;
    std::mutex m_storeLock;
    std::condition_variable m_storeWake;
    bool m_storeStop{false};
};

TEST_F(WindowReminders, AnInkRunningLowThenOutRemindsOfTheOrderAndStartsTheInkMonitorOnceEach) {
    Running window(m_res, IKW_DLGTYPE_PROGRESS);
    ASSERT_NE(window.Window(), nullptr);
    Printer("job start 12 Report");
    FollowAJob(window);

    // Printing with every ink at 80 %: the window keeps each slot under the printer's IC_JP key,
    // made from the driver's defaults, and reminds of nothing.
    ASSERT_TRUE(WaitFor([] { return SlotDword(3, u"InkRemain") == 80; }));
    EXPECT_EQ(UserDword(Key() + u"\\IC_JP", u"Initialize"), 0u);
    EXPECT_EQ(UserDword(Key(), kLevels[0]), 20u) << "the first threshold, set when the window opened";
    EXPECT_EQ(UserDword(Key(), u"InkOrderLast_4"), 80u);

    // Yellow runs low: the ordering program reminds of the 10 % threshold and the ink monitor
    // shows the ink once.
    Printer("ink 3 level 6");
    Printer("warn add 0x13");
    // The ink's popup state follows the program's start.
    ASSERT_TRUE(WaitFor([&] {
        return Kinds() == std::set<std::string>{"AUTO10", "L03"} && SlotDword(3, u"Popup") == 1;
    })) << ::testing::PrintToString(Starts());
    // The user asks to be reminded later: the program keeps the next threshold.
    for (LPCWSTR name : kLevels) {
        SetUserDword(name, 5);
    }

    // Yellow runs out: the empty reminder and the empty popup.
    Printer("warn remove 0x13");
    Printer("ink 3 level 0");
    Printer("error 5");
    ASSERT_TRUE(WaitFor([&] {
        return Kinds() == std::set<std::string>{"AUTO10", "L03", "AUTO00", "E03"} &&
               SlotDword(3, u"Popup") == 2;
    })) << ::testing::PrintToString(Starts());
    // The user closes the reminder: no more of them while this job prints.
    SetUserDword(u"InkOrderDisable", 1);

    // The cartridge replaced: its popups may come again, and the thresholds start over from the
    // lowest ink.
    Printer("ready");
    Printer("ink 3 level 100");
    ASSERT_TRUE(
        WaitFor([] { return SlotDword(3, u"InkRemain") == 100 && UserDword(Key(), kLevels[3]) == 20; }));
    EXPECT_EQ(SlotDword(3, u"Popup"), 0u);
    const std::multiset<std::string> starts = Starts();
    EXPECT_EQ(starts.count("L03"), 1u);
    EXPECT_EQ(starts.count("E03"), 1u);
    EXPECT_EQ(Kinds(), (std::set<std::string>{"AUTO10", "L03", "AUTO00", "E03"}));

    StopStoring();
    SendMessageW(window.Window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    window.Result();
    // Every program started has run.
    EXPECT_EQ(ikw::testing::WaitForProcessRecords(m_machine.m_root, starts.size()).size(), starts.size());
}

} // namespace
