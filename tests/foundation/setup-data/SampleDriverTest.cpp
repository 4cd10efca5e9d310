// The sample driver's own setup data, staged with the build, read on every system the
// conditions know, for its printer and for its driver name.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CDatReader.h"
#include "foundation/CDatRegTable.h"
#include "foundation/DriverPaths.h"
#include "ikw/machine.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"

#include "../SampleDriver.h"

namespace {

// One name serves as both, so the tests below pass it wherever a query wants a printer or a
// driver.
constexpr const auto& kName = sampledriver::kStagedName; // driver and printer
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kKey[] = u"Software\\NORVA\\IKW3\\Driver\\NORVA Quillon Q7";
constexpr char16_t kInstall[] = u"C:\\Program Files\\NORVA\\Quillon Q7";
constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";

// One row per system. The two flags pick which conditional values are expected to be filled, while
// localTimer needs its own column because it follows neither flag: nt4 has nt set but still
// expects 5, and 2000 expects 3 without xpOrLater.
struct SystemRow {
    const char* os;
    bool nt;
    bool xpOrLater;
    const char16_t* localTimer;
};
const SystemRow kSystems[] = {
    {"95", false, false, u"5"},  {"98", false, false, u"5"},  {"me", false, false, u"5"},
    {"nt4", true, false, u"5"},  {"2000", true, false, u"3"}, {"xp", true, true, u"3"},
    {"vista", true, true, u"3"}, {"7", true, true, u"3"},
};

class SampleDriver : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests may take
    // the staged driver as present.
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        // The data file goes into the root before the driver is added.
        root.CopyFromStage("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI");
        ikw::spooler::DriverSpec driver;
        driver.configFile = u"NQQ7UI.DLL";
        ASSERT_EQ(sampledriver::AddStagedDriver(root, driver), 0);
    }

    ikw::testing::TestRoot root;
};

// Runs every query on each system in turn, by printer and by driver name. An empty expected text
// stands for a value that the system is not given.
TEST_F(SampleDriver, DeclaresItsValuesOnEverySystem) {
    const std::u16string install(kInstall);
    const std::u16string drivers = ikw::FromUtf8(kDrivers);
    const CDatReader reader;
    for (const auto& s : kSystems) {
        // The reader is built once, before this loop, so its answers have to follow the system set
        // here at the time of each query.
        ikw::SetSetting("IKW_OS", s.os);
        struct Expect {
            const char16_t* value;
            std::u16string text;
        };
        const Expect strings[] = {
            {u"InstallPath", install},
            {u"Profile", install + u"\\NQQ7.INI"},
            {u"ModelID", kModel},
            {u"MapFileName", u"IkwV5MapFile_Ink"},
            {u"IKWTRY", install + u"\\IKWTRAY1.EXE"},
            {u"IKWRCV", drivers + u"\\NQQ7RCV.EXE"},
            {u"TWAPI32", u"TWAPI.DLL"},
            {u"IKWSRV_NAME", s.nt ? u"IKWSRP01.EXE" : u""},
            {u"SMRT_ORDIVA", s.nt ? install + u"\\NQQ7SMRT.DLL" : u""},
            {u"IKWSRV_INTERNALNAME", s.xpOrLater ? u"XDHPM_JK_CRSZ5_94" : u""},
            {u"SAgentControlDll", s.xpOrLater ? install + u"\\NQQ7SAG.DLL" : u""},
            {u"LocalMonitoringTimer", s.localTimer},
            {u"NetworkMonitoringTimer", u"10"},
        };
        for (const auto& e : strings) {
            SCOPED_TRACE(std::string(s.os) + " " + ikw::ToUtf8(e.value));
            EXPECT_EQ(reader.GetPrivateRegString(kName, kKey, e.value), e.text);
            EXPECT_EQ(reader.GetPrivateRegStringByDriver(kName, kKey, e.value), e.text);
        }
        SCOPED_TRACE(s.os);
        // Under the Profile key the value name is the model itself, and its text is the path of
        // the data file.
        EXPECT_EQ(reader.GetPrivateRegString(kName, u"Software\\NORVA\\IKW3\\Profile", kModel),
                  install + u"\\NQQ7.INI");
        EXPECT_EQ(
            reader.GetPrivateRegString(kName, (std::u16string(kKey) + u"\\InkOrder").c_str(), u"InkTankType"),
            u"1");
        // Either name alone is enough: the other argument may be null.
        EXPECT_EQ(GetTwApiVersion(nullptr, kName), 1u);
        EXPECT_EQ(GetTwApiVersion(kName, nullptr), 1u);
        EXPECT_EQ(reader.GetPrivateRegDword(kName, kKey, u"SAgentType"), 0u);
    }
}

// Asks for each path on one system of either family, each answer being the install folder with its
// backslash plus a file name.
TEST_F(SampleDriver, GivesThePathsOfItsInstallation) {
    const std::u16string folder = std::u16string(kInstall) + u"\\";
    // The test body writes only this program, and leaves it empty; the assertions compare path
    // text, not file contents.
    root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE", "");
    for (const char* os : {"98", "xp"}) {
        SCOPED_TRACE(os);
        ikw::SetSetting("IKW_OS", os);
        // With the empty printer name the same paths must still come out, leaving only the driver
        // and model names to find them by.
        for (const char16_t* printer : {kName, u""}) {
            WCHAR out[MAX_PATH] = {};
            ASSERT_TRUE(GetInstallPath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder);
            ASSERT_TRUE(GetProfilePath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder + u"NQQ7.INI");
            ASSERT_TRUE(GetPrnDllPath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder + u"IKWMON01.DLL");
            ASSERT_TRUE(GetBmpDllPath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder + u"NQQ7BMP.DLL");
            ASSERT_TRUE(GetTrayProgramPath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder + u"IKWTRAY1.EXE");
            // The server path is expected on 98 too, although the IKWSRV_NAME value is empty
            // there.
            ASSERT_TRUE(GetServerProgramPath(out, MAX_PATH, kName, kModel, printer));
            EXPECT_EQ(std::u16string(out), folder + u"IKWSRP01.EXE");
        }
    }
}

} // namespace
