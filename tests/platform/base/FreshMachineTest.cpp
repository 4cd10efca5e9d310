// Cases of one test program share a process: a fresh machine root must start from the machine
// defaults whatever an earlier case left in the layer's process-wide state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "testing/TestRoot.h"
#include "win/messagebox.h"
#include "win/sysinfo.h"

TEST(FreshMachine, StartsFromTheDefaultsWhateverTheLastCaseLeft) {
    {
        ikw::testing::TestRoot first;
        ikw::SetSetting("IKW_TIME_SCALE", "100");
        ikw::SetSetting("IKW_THREAD_ID", "4000");
        ikw::SetSetting("IKW_PRINTER_DPI", "300"); // a setting no list of names knows
        EXPECT_EQ(ikw::TimeScale(), 100.0);
        EXPECT_EQ(GetCurrentThreadId(), 4000u);
        MessageBoxW(nullptr, u"left behind", u"x", MB_OK);
    }
    ikw::testing::TestRoot second;
    ikw::SetSetting("IKW_THREAD_ID", "7000");
    EXPECT_EQ(ikw::TimeScale(), 1.0) << "the clock starts again with the new machine's scale";
    EXPECT_LT(ikw::VirtualMilliseconds(), 1000u);
    EXPECT_EQ(GetCurrentThreadId(), 7000u) << "thread ids start again from the setting";
    EXPECT_EQ(ikw::Setting("IKW_PRINTER_DPI"), "");
    EXPECT_TRUE(ikw::MessageBoxRecords().empty());
    EXPECT_EQ(ikw::Setting("IKW_ROOT"), second.Path());
}

// The clock's start leaves the environment alone (another thread may be reading it); the
// epoch reaches a started process through the environment copy it is given.
TEST(FreshMachine, ClockEpochGoesToChildrenThroughTheCopyOnly) {
    ikw::testing::TestRoot root;
    const auto epochEntries = [] {
        std::vector<std::string> entries;
        for (const std::string& e : ikw::EnvironmentCopy()) {
            if (e.rfind("IKW_CLOCK_EPOCH=", 0) == 0) {
                entries.push_back(e);
            }
        }
        return entries;
    };
    EXPECT_TRUE(epochEntries().empty()) << "no clock started yet";
    ikw::VirtualMilliseconds();
    EXPECT_EQ(ikw::Setting("IKW_CLOCK_EPOCH"), "");
    const std::vector<std::string> started = epochEntries();
    ASSERT_EQ(started.size(), 1u);

    SYSTEMTIME date{};
    date.wYear = 2007;
    date.wMonth = 3;
    date.wDay = 14;
    ikw::SetWallClock(date);
    EXPECT_EQ(ikw::Setting("IKW_CLOCK_EPOCH"), "");
    const std::vector<std::string> moved = epochEntries();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(moved[0], started[0]) << "the new date is handed on";
    EXPECT_EQ(moved[0].substr(0, moved[0].find(':')), started[0].substr(0, started[0].find(':')))
        << "with the same tick origin";
}
