// Cases of one test program share a process: a fresh machine root must start from the machine
// defaults whatever an earlier case left in the layer's process-wide state.
#include <gtest/gtest.h>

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
