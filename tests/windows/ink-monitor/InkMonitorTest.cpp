// The ink monitor program of the sample printer's driver, started for an ink that runs low or
// out: the pop-up state of the ink's key, the program's own mutex, the quoted command line and
// the parameter file it is handed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "testing/ProcessRecords.h"
#include "testing/TestRoot.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/synch.h"
#include "windows/CInkMonitor.h"

namespace {

using ikw::testing::ProcessRecord;

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kPort[] = u"USB001";
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char kMonitor[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7INKM.EXE";
const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
// Default handed to QueryDword, so that an absent value reads differently from a stored 0. No test
// here stores this number.
constexpr DWORD kMissing = 0xFFFFFFFF;

// gtest builds the fixture anew for each test, so each gets its own root. g_MonitorContext is
// global and outlives it, which is why SetUp sets the printer again every time.
class InkMonitor : public ::testing::Test {
protected:
    // The order matters: the .reg file is read from the root and so must be copied before the
    // import, and the per-user key is checked last because every path InkKey builds starts with
    // it.
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine
            // without the staged files reports a skip instead of a failure.
            GTEST_SKIP() << "no staged root";
        }
        for (const std::string& file :
             {kDrivers + "NQQ7DATA.INI", kDrivers + "NQQ7SETUP.DAT", kDrivers + "DRVHLP01.DLL",
              kInstall + "NQQ7.INI", kInstall + "IKWRES01.DLL", kInstall + "IKWMON01.DLL",
              std::string("C:\\IkwSamples\\local-printer.reg")}) {
            root.CopyFromStage(file);
        }
        // A recorder stands at the monitor's path, so a start leaves a process record that Started
        // and ParameterFile can read.
        ikw::testing::StageRecorder(root, kMonitor);
        ikw::regtool::RegError error;
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\local-printer.reg"), &error), 0)
            << error.message;
        ASSERT_GE(g_MonitorContext.m_BaseInfo.SetPrinterInformation(kPrinter, kDriver, kPort, kModel), 0);
        ASSERT_FALSE(Key().empty());
    }

    static const std::u16string& Key() { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    static std::u16string InkKey(int ink) {
        // The precision pads the ink to two digits: ink 3 gives the subkey PopupInk03.
        return ikw::Format(u"%s\\IC_JP\\PopupInk%.2d", Key().c_str(), ink);
    }
    static void SetInk(int ink, LPCWSTR name, DWORD value) {
        // An ASSERT in a helper leaves just the helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(CRegistryKey(HKEY_CURRENT_USER, InkKey(ink).c_str(), TRUE).SetDword(name, value));
    }
    static DWORD InkValue(int ink, LPCWSTR name) {
        // kMissing comes back when the key is there but lacks the value, as for ink 1, which gets
        // IsPopup but no Popup.
        return CRegistryKey(HKEY_CURRENT_USER, InkKey(ink).c_str(), FALSE).QueryDword(name, kMissing);
    }
    std::vector<ProcessRecord> Started() const { return ikw::testing::ReadProcessRecords(root); }
    // The parameter file named after "/FU" in the command line, as UTF-16 bytes.
    std::u16string ParameterFile(const ProcessRecord& record) const {
        const std::u16string& line = record.commandLine;
        const std::size_t at = line.find(u"/FU \"");
        if (at == std::u16string::npos) {
            // This text matches no expected file, so a command line without the switch fails the
            // comparison and shows why.
            return u"<no /FU>";
        }
        // Five characters are skipped, the switch, the blank and the opening quote, so start is
        // the first character of the path.
        const std::size_t start = at + 5;
        // The search for the closing quote begins at start, because the program path earlier in
        // the line is quoted too.
        const std::u16string path = line.substr(start, line.find(u'"', start) - start);
        const std::string bytes = root.ReadFile(ikw::ToUtf8(path));
        // The length is passed explicitly, so the terminating zero stays in the string and can be
        // compared. Two bytes make one character.
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }

    ikw::testing::TestRoot root;
};

// The Popup value carries the state from call to call: 0 becomes 1 after "L" and 2 after "E".
// Repeating a mode is refused, but "E" is still accepted at 1, so an ink that runs low and then
// out is announced twice.
TEST_F(InkMonitor, LowThenEmptyStartTheProgramOnceEachWithItsParameterFile) {
    SetInk(3, u"Popup", 0);
    // This object is named because its ink number is read after the call. The later calls use
    // temporaries, since what must be remembered is in the registry.
    CInkMonitor monitor;
    ASSERT_TRUE(monitor.InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 3));
    EXPECT_EQ(monitor.GetInkNumber(), 3);
    EXPECT_EQ(InkValue(3, u"Popup"), 1u);
    EXPECT_FALSE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 3))
        << "low shown already";

    ASSERT_TRUE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"E", 3));
    EXPECT_EQ(InkValue(3, u"Popup"), 2u);
    EXPECT_FALSE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"E", 3))
        << "empty shown already";

    // The started programs write their records in their own time, so the test waits for two. The
    // size check must stop the test on failure, as files[0] and files[1] are read below.
    const std::vector<ProcessRecord> started = ikw::testing::WaitForProcessRecords(root, 2);
    ASSERT_EQ(started.size(), 2u);
    // The program path holds blanks: it is quoted, and so is the file.
    const std::u16string prefix = u"\"" + ikw::FromUtf8(kMonitor) + u"\" /FU \"";
    // Switches glued to their quoted values, each line ended by a line feed, a terminating zero
    // and no byte-order mark.
    const std::u16string low = std::u16string(u"/PPOP\n /p\"NORVA Quillon Q7\"\n /d\"NORVA Quillon Q7\"\n") +
                               u" /o\"USB001\"\n /m\"NQ-Q7\"\n /PS \"L\"\n /X \"03\"\n" +
                               std::u16string(1, u'\0');
    std::u16string empty = low;
    // The quotes are part of the search, so the three characters "L" match the /PS value and no
    // other letter. The two expected files differ in nothing else.
    empty.replace(empty.find(u"\"L\""), 3, u"\"E\"");
    std::vector<std::u16string> files;
    for (const ProcessRecord& record : started) {
        // rfind from position 0 can match at the very start alone, which makes this a starts-with
        // check.
        EXPECT_EQ(record.commandLine.rfind(prefix, 0), 0u) << ikw::ToUtf8(record.commandLine);
        // The closing quote of the file name ends the line, so no further argument follows it.
        EXPECT_EQ(record.commandLine.back(), u'"');
        files.push_back(ParameterFile(record));
    }
    // The two programs run side by side, so either may have written its record first.
    if (!files.empty() && files[0] != low) {
        std::swap(files[0], files[1]);
    }
    EXPECT_EQ(files[0], low);
    EXPECT_EQ(files[1], empty);
}

// Inks 1 and 2 are in states that refuse by themselves and ink 7 gets no key. Ink 4 could be
// started, so in its rows the one empty or quoted argument must be the reason for the refusal.
TEST_F(InkMonitor, RefusalsStartNothingAndLeaveTheStateAlone) {
    SetInk(1, u"IsPopup", 1);
    SetInk(2, u"Popup", 2);
    SetInk(4, u"Popup", 0);
    struct Case {
        const char* what;
        LPCWSTR printer;
        LPCWSTR port;
        LPCWSTR model;
        LPCWSTR mode;
        int ink;
    };
    const Case cases[] = {
        {"the user acknowledged the ink", kPrinter, kPort, kModel, u"L", 1},
        {"the empty pop-up was shown", kPrinter, kPort, kModel, u"E", 2},
        {"no key for the ink", kPrinter, kPort, kModel, u"L", 7},
        {"no printer", u"", kPort, kModel, u"L", 4},
        {"no port", kPrinter, u"", kModel, u"L", 4},
        {"no model", kPrinter, kPort, u"", u"L", 4},
        {"no mode", kPrinter, kPort, kModel, u"", 4},
        {"a double quote would end the program's quoted text", kPrinter, kPort, u"NQ-\"Q7", u"L", 4},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(CInkMonitor().InkMonitorExec(c.printer, kDriver, c.port, c.model, c.mode, c.ink))
            << c.what;
    }
    EXPECT_TRUE(Started().empty());
    // Ink 4 was refused five times and still holds the 0 it began with, so a refusal does not mark
    // the ink as shown.
    EXPECT_EQ(InkValue(4, u"Popup"), 0u);
    EXPECT_EQ(InkValue(1, u"Popup"), kMissing);
}

// The test holds the mutex itself in place of a running program. The last call repeats the first
// with the mutex gone, which proves that the mutex caused the refusal.
TEST_F(InkMonitor, TheProgramsMutexForTheInkMeansItShowsTheInkAlready) {
    SetInk(5, u"Popup", 0);
    // The program's mutex: the printer name with "/" for "\", and the ink in two digits.
    HANDLE running = CreateMutexW(nullptr, FALSE, u"NORVA Quillon Q705");
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 5));
    // Closing the last handle destroys the mutex; while it existed, the start at the end of this
    // test would be refused too.
    CloseHandle(running);
    EXPECT_TRUE(Started().empty());
    EXPECT_EQ(InkValue(5, u"Popup"), 0u);

    // Windows reads a backslash in a mutex name as the end of a namespace prefix, so the share
    // name \\server\... has to appear with slashes.
    HANDLE shared = CreateMutexW(nullptr, FALSE, u"//server/NORVA Quillon Q705");
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(
        CInkMonitor().InkMonitorExec(u"\\\\server\\NORVA Quillon Q7", kDriver, kPort, kModel, u"L", 5));
    CloseHandle(shared);
    EXPECT_TRUE(Started().empty());

    ASSERT_TRUE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 5));
    EXPECT_EQ(ikw::testing::WaitForProcessRecords(root, 1).size(), 1u);
}

TEST_F(InkMonitor, WithoutTheProgramNothingIsWrittenOrLeftBehind) {
    SetInk(6, u"Popup", 0);
    // A program that cannot be started: its parameter file is removed again.
    std::filesystem::remove(root.Host(kMonitor));
    EXPECT_FALSE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 6));
    EXPECT_EQ(InkValue(6, u"Popup"), 0u);
    const std::string temp = root.Host("C:\\Windows\\Temp");
    // directory_iterator throws on a missing directory, so the folder is looked for first. No
    // folder also means no file left behind.
    if (std::filesystem::exists(temp)) {
        for (const auto& entry : std::filesystem::directory_iterator(temp)) {
            EXPECT_NE(entry.path().filename().string().rfind("IK_", 0), 0u) << entry.path();
        }
    }
    // A driver that names no ink monitor.
    std::string data = root.ReadFile(kDrivers + "NQQ7SETUP.DAT");
    const std::size_t at = data.find("INKMONITOR_NAME");
    ASSERT_NE(at, std::string::npos);
    // Both names are 15 characters long, so the entry disappears under its name while the rest of
    // the data keeps its position.
    data.replace(at, 15, "INKMONITOR_NONE");
    root.WriteFile(kDrivers + "NQQ7SETUP.DAT", data);
    // The recorder is put back so that the program could be started again; the missing name is
    // then the one thing left to refuse the call.
    ikw::testing::StageRecorder(root, kMonitor);
    EXPECT_FALSE(CInkMonitor().InkMonitorExec(kPrinter, kDriver, kPort, kModel, u"L", 6));
    EXPECT_EQ(InkValue(6, u"Popup"), 0u);
    EXPECT_TRUE(Started().empty());
}

} // namespace
