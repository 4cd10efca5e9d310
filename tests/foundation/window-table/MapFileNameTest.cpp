// The mapping name comes from the printer's driver ("MapFileName" in its setup data), else the
// default; a window of such a printer registers in the driver's table.
#include <gtest/gtest.h>

#include <string>

#include "foundation/MapPrinterTable.h"
#include "ikw/spooler.h"
#include "testing/TestRoot.h"
#include "win/synch.h"
#include "win/window.h"

#include "../SampleDriver.h"

namespace {

constexpr const auto& kName = sampledriver::kStagedName; // driver and printer
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3";

class MapFileName : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        ASSERT_EQ(sampledriver::AddStagedDriver(root), 0);
    }

    // Replaces the mapping name the sample driver declares.
    void DeclareMapFileName(const std::string& value) const {
        std::string data = root.ReadFile(kDrivers + "\\NQQ7SETUP.DAT");
        const std::string key = "\"MapFileName\", \"";
        const auto at = data.find(key);
        ASSERT_NE(at, std::string::npos);
        const auto start = at + key.size();
        data.replace(start, data.find('"', start) - start, value);
        root.WriteFile(kDrivers + "\\NQQ7SETUP.DAT", data);
    }

    ikw::testing::TestRoot root;
};

TEST_F(MapFileName, TheDriversNameElseTheDefault) {
    DeclareMapFileName("NQQ7_Window_Table");
    WCHAR out[MAX_PATH] = {};
    EXPECT_TRUE(GetDriverMapFileName(kName, out, MAX_PATH));
    EXPECT_EQ(std::u16string(out), u"NQQ7_Window_Table");
    EXPECT_EQ(GetMapFileName(kName, out, MAX_PATH), 17);
    EXPECT_EQ(std::u16string(out), u"NQQ7_Window_Table");
    // Too small for the driver's name: the default, which needs room too.
    EXPECT_FALSE(GetDriverMapFileName(kName, out, 17));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(GetMapFileName(kName, out, 16), 0);
    EXPECT_EQ(GetMapFileName(kName, out, 17), 16);
    EXPECT_EQ(std::u16string(out), MAP_FILE_DEFAULT_NAME);
    // No such printer (a port name given in its place): the default.
    EXPECT_FALSE(GetDriverMapFileName(u"USB001", out, MAX_PATH));
    EXPECT_EQ(GetMapFileName(u"USB001", out, MAX_PATH), 16);
    EXPECT_EQ(std::u16string(out), MAP_FILE_DEFAULT_NAME);
    // An empty value counts as none.
    DeclareMapFileName("");
    EXPECT_FALSE(GetDriverMapFileName(kName, out, MAX_PATH));
    EXPECT_EQ(GetMapFileName(kName, out, MAX_PATH), 16);
}

TEST_F(MapFileName, APrinterRegistersInItsDriversTable) {
    DeclareMapFileName("NQQ7_Window_Table");
    HWND own = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND running = nullptr;
    HANDLE map = nullptr;
    ASSERT_EQ(MultiExecuteCheck(kName, u"USB001", MAP_KIND_STATUS, own, &running, &map),
              MAP_CHECK_REGISTERED);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, MAP_FILE_DEFAULT_NAME), nullptr);
    HANDLE driverTable = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u"NQQ7_Window_Table");
    ASSERT_NE(driverTable, nullptr);
    CloseHandle(driverTable);
    ReleaseMapPrinter(map, kName, u"USB001", MAP_KIND_STATUS);
    HANDLE again = nullptr;
    EXPECT_EQ(MultiExecuteCheck(kName, u"USB001", MAP_KIND_STATUS, own, &running, &again),
              MAP_CHECK_REGISTERED);
    EXPECT_EQ(running, nullptr);
    CloseHandle(again);
    CloseHandle(map);
    DestroyWindow(own);
}

} // namespace
