// Starting the tray program and its start-up entry on the sample machine: the option files and command lines
// it is given, the Run value written, replaced, deleted and started as the log-on starts it, the icon
// installation for the driver's printers, and the per-user keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/IkwMon01.h"
#include "api/MonitoringKeys.h"
#include "api/ProgramLaunch.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/RunProgram.h"
#include "foundation/StartupEntry.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/registry.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "testing/TestRoot.h"
#include "tray/TrayLog.h"
#include "win/error.h"
#include "win/file.h"

#include "../StagedSample.h"

namespace {

using tray_log::OptionFilesInTemp;
using tray_log::ReadUtf16;
using tray_log::TrayStart;
using tray_log::WaitForTrayStarts;

using namespace stagedsample;

// The quoted path that the Run values below have to start with, and the path GetIconPath has to
// return for the sample driver.
constexpr char16_t kTray[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE";
constexpr char16_t kDepExe[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE";
// One test puts a file into this folder before it turns tracing on; LogText reads the trace log
// from the same folder.
constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\";

// Test messages and the sample root's path functions take narrow text, while the names and Run
// values here are UTF-16, so both uses go through this conversion.
std::string Narrow(std::u16string_view text) {
    return ikw::ToUtf8(text);
}

// The icon installation waits up to three seconds for the driver's ordering key, shortened by the
// fixture's time scale.
class Launching : public stagedsample::StagedDriverTest {
protected:
    // The base fixture is given the tray program's path here; RemoveTray deletes the same path for
    // the case in which the program cannot start.
    Launching() : StagedDriverTest({kInstall + "IKWTRAY1.EXE"}) {}
    void SetUp() override {
        StagedDriverTest::SetUp();
        // A return in the base set-up leaves just that function, so a set-up that stopped has to
        // be asked about here before the sample root is used.
        if (SetUpStopped()) {
            return;
        }
        // What the started tray programs read is seen in their own log.
        tray_log::EnableTrayLog(root);
    }
    // Order matters: the tray programs are closed and waited for first, and the settings they may
    // still depend on are put back afterwards. It also runs after a test that an ASSERT ended
    // early, so tests need no clean-up of their own.
    void TearDown() override {
        // Tray programs that run end as a log-off ends them.
        for (const auto& icon : ikw::windowtest::TrayIcons()) {
            // Posting returns without waiting for the window to handle the message, so one slow
            // tray program does not hold up the closing of the others. The handle is kept as an
            // integer and has to be widened before it becomes a pointer.
            PostMessageW(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(icon.hwnd)), WM_CLOSE, 0, 0);
        }
        // Fifteen seconds is an upper bound: the loop ends as soon as the icon table is empty, and
        // an icon still there at the deadline does not fail the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!ikw::windowtest::TrayIcons().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // These settings live outside the fixture object and would carry over into the next test
        // of the same process: the caller's path, the WOW64 setting, tracing and the forced
        // spooler and registry failures.
        ikw::SetExecutablePath(u"");
        ikw::SetSetting("IKW_WOW64", "");
        SetTraceEnable(FALSE);
        ikw::spooler::ClearFailures();
        ikw::registry::ClearFailures();
    }

    // The key is opened anew on every call, so a value written or deleted just before is seen. The
    // default text tells an absent value from an empty one.
    static std::u16string RunValue(LPCWSTR name) {
        const CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE);
        return run.QueryString(name, u"<missing>");
    }
    // The printer, port and model a tray program read from what it was given.
    static void ExpectNames(const TrayStart& start, const std::u16string& model = kModel) {
        EXPECT_EQ(start.Option(u"cmdInfo.m_szPrinterName"), kPrinter);
        EXPECT_EQ(start.Option(u"cmdInfo.m_szPortName"), kPort);
        // The model is a parameter because one test passes a name with a quotation mark in it,
        // which has to come through unchanged.
        EXPECT_EQ(start.Option(u"cmdInfo.m_szModelID"), model);
    }
    std::u16string FileText(const std::u16string& path) const { return ReadUtf16(root, Narrow(path)); }
    // Host maps the Windows path to the real file below the test root, so the standard file
    // functions can be used on it.
    bool Exists(const std::u16string& path) const { return std::filesystem::exists(root.Host(Narrow(path))); }
    // The trace log as UTF-8 (empty when there is none).
    std::string LogText() const {
        const std::string bytes =
            root.ReadFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKW4.LOG");
        std::u16string text;
        // Starting at 2 skips the place of the byte order mark. The bound i + 1 < size covers an
        // empty log and drops a lone last byte: six bytes give the pairs at 2 and 4, hence two
        // characters.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // The low byte comes first. Without the casts to unsigned char a byte such as 0xE9
            // could be negative as a char, and its sign bits would overwrite the high byte.
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return ikw::ToUtf8(text);
    }
    void RemoveTray() const { std::filesystem::remove(root.Host(kInstall + "IKWTRAY1.EXE")); }
};

// Both ways of showing are started first and read together afterwards. The option file carries the
// names and the remove flag, so the command line holds nothing but the file.
TEST_F(Launching, TheTrayProgramGetsAnOptionFileByItsBareNameWithRemoveWhenHidden) {
    for (const BOOL show : {FALSE, TRUE}) {
        ASSERT_TRUE(StartTrayIconExe(show, kPrinter, kPrinter, kPort, kModel));
    }
    // The programs run on their own and log when they get there, so the test waits for two starts
    // instead of reading the log at once.
    const auto starts = WaitForTrayStarts(root, 2);
    ASSERT_EQ(starts.size(), 2u);
    std::vector<std::u16string> removes;
    for (const auto& start : starts) {
        // A bare "IK_" name in quotes, which the program found in the temporary folder.
        const std::u16string& text = start.commandText;
        // rfind with position 0 can match at the very beginning alone, which makes it a prefix
        // test.
        EXPECT_EQ(text.rfind(u"/FU \"IK_", 0), 0u) << Narrow(text);
        EXPECT_EQ(text.find(u'\\'), std::u16string::npos) << Narrow(text);
        // The closing quote ends the line, so no switch follows the file name. The remove flag
        // that one program read as 1 must therefore have come from the file.
        EXPECT_EQ(text.back(), u'"');
        ExpectNames(start);
        removes.push_back(start.Option(u"cmdInfo.m_fRemove"));
    }
    // The two programs may have logged in either order.
    std::sort(removes.begin(), removes.end());
    EXPECT_EQ(removes, (std::vector<std::u16string>{u"0", u"1"}));
}

TEST_F(Launching, WithoutAnOptionFileTheNamesTravelOnTheCommandLine) {
    // With the temporary folder gone no option file can be written there, which forces the way
    // over the command line.
    std::filesystem::remove_all(root.Host("C:\\Windows\\Temp"));
    ASSERT_TRUE(StartTrayIconExe(FALSE, kPrinter, kPrinter, kPort, u"NQ\"Q7"));
    const auto starts = WaitForTrayStarts(root, 1);
    ASSERT_EQ(starts.size(), 1u);
    // The number after a switch is the length of its text: "NORVA Quillon Q7" has 16 characters,
    // "USB001" 6 and NQ"Q7 5. With the length known, the quotation mark inside the model is not
    // taken for the end of the text. The two blanks before /R are part of the expected line.
    EXPECT_EQ(starts[0].commandText, u"/P16 \"NORVA Quillon Q7\" /O6 \"USB001\" /M5 \"NQ\"Q7\"  /R");
    ExpectNames(starts[0], u"NQ\"Q7");
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_fRemove"), u"1");
}

TEST_F(Launching, ATrayProgramThatDoesNotStartTakesItsOptionFileAlong) {
    // The program has to be gone before the call: the option file is made for a start that then
    // fails, and the test looks at what is left of it.
    RemoveTray();
    EXPECT_FALSE(StartTrayIconExe(TRUE, kPrinter, kPrinter, kPort, kModel));
    EXPECT_TRUE(OptionFilesInTemp(root).empty());
    // Here the driver is unknown as well. The result is 0, and the temporary folder must again
    // stay without an option file.
    EXPECT_EQ(ExecuteIcon(kPrinter, u"No Such Driver", kModel, 1, TRUE), 0);
    EXPECT_TRUE(OptionFilesInTemp(root).empty());
}

// Follows one entry through its life: written, written again, switched off, switched off once
// more. The option file's name is taken from the value before the next call, since that call
// replaces the value and the old name could not be found afterwards.
TEST_F(Launching, TheStartupEntryIsWrittenReplacedWithItsOptionFileAndDeleted) {
    ASSERT_EQ(RegStartupEntry(1, kPrinter, kPrinter, kPort, kModel), 1);
    const std::u16string first = RunValue(kPrinter);
    const std::u16string firstFile = OptionFileOfRunValue(first);
    // Unlike the bare name that StartTrayIconExe passes, the entry holds the option file's full
    // path.
    EXPECT_EQ(first, u"\"" + std::u16string(kTray) + u"\" /FU \"" + firstFile + u"\" /EF \"HKCU\"");
    EXPECT_EQ(firstFile.rfind(u"C:\\Windows\\Temp\\IK_", 0), 0u);
    // This file has one option to a line, without lengths after the switches, and ends in a line
    // break. The icon installation's own file, tested further down, differs in all three.
    EXPECT_EQ(FileText(firstFile), u"/P \"NORVA Quillon Q7\"\n/O \"USB001\"\n/M \"NQ-Q7\"\n");

    ASSERT_EQ(RegStartupEntry(1, kPrinter, kPrinter, kPort, kModel), 1);
    const std::u16string secondFile = OptionFileOfRunValue(RunValue(kPrinter));
    // The second call makes a file of a new name and removes the earlier one, so repeated calls do
    // not pile up files in the temporary folder.
    EXPECT_NE(secondFile, firstFile);
    EXPECT_FALSE(Exists(firstFile));
    EXPECT_TRUE(Exists(secondFile));

    // Switched off: the value goes, and the option file it named with it.
    ASSERT_EQ(RegStartupEntry(0, kPrinter, kPrinter, kPort, kModel), 1);
    EXPECT_EQ(RunValue(kPrinter), u"<missing>");
    EXPECT_FALSE(Exists(secondFile));
    // Switching off an entry that is already gone counts as success too.
    EXPECT_EQ(RegStartupEntry(0, kPrinter, kPrinter, kPort, kModel), 1);

    // A printer known by its port alone has the port's entry.
    ASSERT_EQ(RegStartupEntry(1, u"", kPrinter, kPort, kModel), 1);
    // With an empty printer name the Run value is named after the port.
    EXPECT_NE(RunValue(kPort).find(u"/FU"), std::u16string::npos);
}

TEST_F(Launching, AReplacedEntryDeletesOnlyATemporaryOptionFile) {
    root.WriteFile("C:\\Users\\me\\thesis.doc", "precious");
    root.WriteFile("C:\\Windows\\Temp\\IK_OLD.TMP", "old");
    // Opened with full access because the loop writes values through it; RunValue opens the same
    // key with the default access.
    CRegistryKey run(HKEY_CURRENT_USER, kRunKey, FALSE, KEY_ALL_ACCESS);
    const struct {
        const char16_t* value;
        // The file whose existence is checked after the call. In the second row it is the tray
        // program, which the value names without any /FU option.
        std::string file;
        bool deleted;
    } cases[] = {
        {u"\"C:\\Program Files\\T\\IKWTRAY1.EXE\" /FU "
         u"\"C:\\Users\\me\\thesis.doc\" /EF \"HKCU\"",
         "C:\\Users\\me\\thesis.doc", false},
        // Read between the first two quotes, this would be the tray program itself.
        {u"\"C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE\" /EF \"HKCU\"",
         "C:\\Program Files\\NORVA\\Quillon Q7\\IKWTRAY1.EXE", false},
        {u"\"C:\\T\\IKWTRAY1.EXE\" /FU \"C:\\Windows\\Temp\\IK_OLD.TMP\" /EF "
         u"\"HKCU\"",
         "C:\\Windows\\Temp\\IK_OLD.TMP", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run.SetString(kPrinter, c.value));
        DelOldIconRegFile(HKEY_CURRENT_USER, kRunKey, kPrinter);
        EXPECT_EQ(std::filesystem::exists(root.Host(c.file)), !c.deleted) << c.file;
        // The function removes the file at most; the Run value itself has to stay exactly as
        // written.
        EXPECT_EQ(RunValue(kPrinter), c.value);
    }
    // A missing value and a missing key have nothing to expect but a normal return.
    DelOldIconRegFile(HKEY_CURRENT_USER, kRunKey, u"No Such Value");
    DelOldIconRegFile(HKEY_CURRENT_USER, u"Software\\No Such Key", kPrinter);
}

TEST_F(Launching, TheEntryStartedAsTheLogOnStartsItRunsTheTrayProgramWithItsOptions) {
    ASSERT_EQ(RegStartupEntry(1, kPrinter, kPrinter, kPort, kModel), 1);
    const std::u16string value = RunValue(kPrinter);
    // The whole value, program path and options together, is handed over as one command line. What
    // the program logs is the part after its own path.
    ASSERT_TRUE(RunProgram(value.c_str()));
    const auto starts = WaitForTrayStarts(root, 1);
    ASSERT_EQ(starts.size(), 1u);
    const std::u16string file = OptionFileOfRunValue(value);
    EXPECT_EQ(starts[0].commandText, u"/FU \"" + file + u"\" /EF \"HKCU\"");
    ExpectNames(starts[0]);
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_IconFrom"), u"1");
    // The entry has no /R on its command line and its file has none either, so the flag stays 0.
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_fRemove"), u"0");
}

TEST_F(Launching, TheIconInstallationsEntryHasItsOwnOptionFileAndNeedsATrayProgram) {
    // This overload has no on/off number in front. It is the one the icon installation uses, and
    // its option file has a format of its own.
    RegStartupEntry(kPrinter, kPrinter, kPort, kModel);
    const std::u16string value = RunValue(kPrinter);
    const std::u16string file = OptionFileOfRunValue(value);
    EXPECT_EQ(value, u"\"" + std::u16string(kTray) + u"\" /FU \"" + file + u"\" /EF \"HKCU\"");
    // Lengths follow /P and /O but not /M, no line break ends the last line, and a null character
    // closes the file. It is appended separately because a string built from a literal stops at
    // the first null.
    EXPECT_EQ(FileText(file),
              std::u16string(u"/P16 \"NORVA Quillon Q7\"\n/O6 \"USB001\"\n/M \"NQ-Q7\"") + u'\0');

    // A driver without "IKWTRY" gets no entry at all.
    RegStartupEntry(u"Other Printer", u"No Such Driver", u"USB002", kModel);
    EXPECT_EQ(RunValue(u"Other Printer"), u"<missing>");
    // One file is left, that of the first entry: the refused printer did not leave one behind.
    EXPECT_EQ(OptionFilesInTemp(root).size(), 1u);
}

TEST_F(Launching, TheSixtyFourBitViewIsAskedForOnlyUnderWow64) {
    // Only "1" counts as running under WOW64; both an empty setting and "absent" give FALSE.
    const struct {
        const char* setting;
        BOOL wow64;
    } cases[] = {{"", FALSE}, {"1", TRUE}, {"absent", FALSE}};
    for (const auto& c : cases) {
        ikw::SetSetting("IKW_WOW64", c.setting);
        EXPECT_EQ(IsWow64(), c.wow64) << c.setting;
        // The entry has to be there under each of the three settings, so the choice of registry
        // view must not keep the driver from being found.
        RegStartupEntry(kPrinter, kPrinter, kPort, kModel);
        EXPECT_NE(RunValue(kPrinter).find(u"/EF \"HKCU\""), std::u16string::npos) << c.setting;
    }
}

TEST_F(Launching, ExecuteIconHandsPrinterModelAndTheSwitchesOver) {
    // All four combinations. An icon value of 0 makes the program read the remove flag as 1, and
    // install is passed on as it is: icon 0 with install TRUE gives "1 1".
    const struct {
        DWORD icon;
        BOOL install;
        const char16_t* switches; // what the program read as "/R" and "/I"
    } cases[] = {{1, TRUE, u"0 1"}, {0, FALSE, u"1 0"}, {0, TRUE, u"1 1"}, {1, FALSE, u"0 0"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ExecuteIcon(kPrinter, kPrinter, kModel, c.icon, c.install));
    }
    const auto starts = WaitForTrayStarts(root, std::size(cases));
    ASSERT_EQ(starts.size(), std::size(cases));
    std::vector<std::u16string> got;
    std::vector<std::u16string> wanted;
    // Starts are logged in no fixed order, so start i need not belong to case i. The flag pairs
    // are collected and compared as sorted lists, while the names, equal in all cases, are checked
    // directly.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        got.push_back(starts[i].Option(u"cmdInfo.m_fRemove") + u" " +
                      starts[i].Option(u"cmdInfo.m_fIconInstall"));
        wanted.push_back(cases[i].switches);
        // ExecuteIcon passes the option file with its full path, unlike StartTrayIconExe.
        EXPECT_EQ(starts[i].commandText.rfind(u"/FU \"C:\\Windows\\Temp\\IK_", 0), 0u)
            << Narrow(starts[i].commandText);
        EXPECT_EQ(starts[i].Option(u"cmdInfo.m_szPrinterName"), kPrinter);
        EXPECT_EQ(starts[i].Option(u"cmdInfo.m_szModelID"), kModel);
    }
    std::sort(got.begin(), got.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted);
}

TEST_F(Launching, PrinterNamesAreCutAtTheirPortAndSpelledAsTheSpoolerDoes) {
    // The name ends at the comma, and one blank or tab at its end is dropped: "Printer D" with two
    // blanks keeps one of them. A text that starts with the comma gives an empty name.
    const struct {
        const char16_t* source;
        const char16_t* cut;
    } splits[] = {
        {u"Printer A ,USB001", u"Printer A"}, {u"Printer B", u"Printer B"},   {u",USB001", u""}, {u"", u""},
        {u"Printer C\t,x", u"Printer C"},     {u"Printer D  ", u"Printer D "}};
    for (const auto& s : splits) {
        WCHAR out[32] = {};
        EXPECT_EQ(SplitPrinterFriendlyName(s.source, out, 32), 1);
        EXPECT_EQ(std::u16string(out), s.cut) << Narrow(s.source);
    }
    // A destination shorter than the name gets what fits, terminated; one of no size is not written.
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // A size of 4 leaves room for three characters and the terminator, hence "Pri".
    EXPECT_EQ(SplitPrinterFriendlyName(u"Printer A ,USB001", small, 4), 1);
    EXPECT_EQ(std::u16string(small), u"Pri");
    // The array is one element longer than the size passed, so a write past that size would show
    // here.
    EXPECT_EQ(small[4], u'x');
    EXPECT_EQ(SplitPrinterFriendlyName(u"Printer A", small, 0), 1);
    EXPECT_EQ(std::u16string(small), u"Pri");
    // Letter case and a server prefix do not matter, and the result has the spooler's spelling. An
    // unknown or empty name gives the caller's default.
    const struct {
        const char16_t* name;
        const char16_t* real;
    } names[] = {{u"norva quillon q7", kPrinter},
                 {u"\\\\SERVER\\NORVA Quillon Q7", kPrinter},
                 {u"Nobody", u"<default>"},
                 {u"", u"<default>"}};
    for (const auto& n : names) {
        std::u16string real;
        GetRealFriendlyName(real, n.name, u"<default>");
        EXPECT_EQ(real, n.real) << Narrow(n.name);
    }
}

TEST_F(Launching, APrinterIsOursWhenItsDriverNamesThisProgramAsItsCaller) {
    const struct {
        const char16_t* executable;
        const char16_t* printer;
        BOOL mine;
    } cases[] = {
        {kDepExe, kPrinter, TRUE},
        {u"c:\\program files\\norva\\quillon q7\\nqq7ord.exe", kPrinter, TRUE},
        {u"C:\\Other\\APP.EXE", kPrinter, FALSE},
        {kDepExe, u"No Such Printer", FALSE},
    };
    // The calling program is known by its path alone, compared without regard to case; the third
    // row has another path and is refused although the printer exists.
    for (const auto& c : cases) {
        ikw::SetExecutablePath(c.executable);
        EXPECT_EQ(IsMyTargetPrinter(c.printer, 1), c.mine) << Narrow(c.executable);
    }
    // The path still set is that of the last row, the driver's own program, so the second argument
    // alone makes the difference here.
    EXPECT_FALSE(IsMyTargetPrinter(kPrinter, 2));
    std::u16string value;
    EXPECT_TRUE(GetIconPath(kPrinter, value, kPrinter));
    EXPECT_EQ(value, kTray);
    EXPECT_TRUE(GetModelID(kPrinter, value, kPrinter));
    EXPECT_EQ(value, kModel);
    EXPECT_FALSE(GetIconPath(u"No Such Driver", value, kPrinter));
    EXPECT_FALSE(GetModelID(u"No Such Driver", value, kPrinter));
}

TEST_F(Launching, MonitoringKeysFillTheFirstGapAndAreReusedByName) {
    // Keys 0 and 2 are taken by other printers, which leaves number 1 as the first gap.
    for (const char16_t* key : {u"P0000000000000000", u"P0000000000000002"}) {
        CRegistryKey k(HKEY_CURRENT_USER, (std::u16string(kLocalTargetRoot) + u"\\" + key).c_str(), TRUE);
        ASSERT_TRUE(k.SetString(u"Name", (std::u16string(u"Printer ") + key).c_str()));
    }
    WCHAR path[MAX_PATH] = {};
    const std::u16string expected = std::u16string(kLocalTargetRoot) + u"\\P0000000000000001";
    // Success returns the length of the path written; failure is -1, as the calls with a short
    // buffer and an empty name show below.
    ASSERT_EQ(CreateMonitoringReg(kPrinter, path, MAX_PATH), static_cast<int>(expected.size()));
    EXPECT_EQ(std::u16string(path), expected);
    const CRegistryKey key(HKEY_CURRENT_USER, path, FALSE);
    EXPECT_EQ(key.QueryString(u"Name", nullptr), kPrinter);
    // The default of 7 differs from both expected numbers, so a value that was not stored cannot
    // pass.
    EXPECT_EQ(key.QueryDword(u"Setting", 7), 0u);
    EXPECT_EQ(key.QueryDword(u"Timer", 7), 10u);
    // The same printer in other letters finds its key again.
    EXPECT_EQ(CreateMonitoringReg(u"norva QUILLON q7", path, MAX_PATH), static_cast<int>(expected.size()));
    EXPECT_EQ(std::u16string(path), expected);
    EXPECT_EQ(CreateMonitoringReg(kPrinter, path, 10), -1);
    EXPECT_EQ(CreateMonitoringReg(u"", path, MAX_PATH), -1);

    WCHAR name[32] = {};
    EXPECT_TRUE(GetTargetPrinterKey(kPrinter, name, 32));
    EXPECT_EQ(std::u16string(name), u"P0000000000000001");
    EXPECT_FALSE(GetTargetPrinterKey(u"norva quillon q7", name, 32)); // here case counts
    // The key name is a P and 16 digits, 17 characters before the terminator, and does not fit
    // into 5.
    EXPECT_FALSE(GetTargetPrinterKey(kPrinter, name, 5));
}

TEST_F(Launching, DefaultsFillTheKeyAndAGonePrinterIsPurged) {
    EXPECT_EQ(PurgeMonitoringReg(), -1); // no key roots yet
    CRegistryKey network;
    // The purge gave -1 before there were key roots. The network root is made by hand, and the
    // default values that follow bring the printer's own key.
    network.Create(HKEY_CURRENT_USER, kNetworkTargetRoot);
    ASSERT_TRUE(CreateDefaultRegistry(kPrinter, kPrinter, kModel, kPort));
    int enable = -1;
    ASSERT_TRUE(GetTrayIconInfo(u"norva quillon q7", &enable));
    EXPECT_EQ(enable, 1);
    WCHAR key[MAX_PATH] = {};
    ASSERT_EQ(GetTargetPrnKey(kPrinter, FALSE, key, MAX_PATH), 0);
    const CRegistryKey target(HKEY_CURRENT_USER, key, FALSE);
    // 7 is again a number that no stored value has, so it would show a missing value.
    EXPECT_EQ(target.QueryDword(u"SoundNotifyEnable", 7), 1u);
    EXPECT_EQ(target.QueryDword(u"TrayIconSelected", 7), 0u);
    const CRegistryKey notify(HKEY_CURRENT_USER, (std::u16string(key) + u"\\Notify").c_str(), FALSE);
    EXPECT_EQ(notify.QueryDword(u"012", 7), 1u);

    // A printer the spooler cannot be asked about just now keeps its key; a removed one loses it.
    ikw::spooler::FailOpenPrinter(kPrinter, ERROR_ACCESS_DENIED);
    EXPECT_EQ(PurgeMonitoringReg(), 1);
    EXPECT_TRUE(GetTrayIconInfo(kPrinter, &enable));
    // The forced failure has to go before the next purge. Otherwise the spooler would still refuse
    // to answer, which keeps the key instead of showing the printer as removed.
    ikw::spooler::ClearFailures();
    ASSERT_EQ(ikw::spooler::DeletePrinter(kPrinter), 0);
    // The purge returns 1 whether it kept the key or deleted it, so the line after it is what
    // tells the two apart.
    EXPECT_EQ(PurgeMonitoringReg(), 1);
    EXPECT_FALSE(GetTrayIconInfo(kPrinter, &enable));
}

TEST_F(Launching, ThePortsDefaultsGoToItsNetworkKey) {
    WCHAR key[MAX_PATH] = {};
    ASSERT_EQ(CreateTargetPrnKey(kPort, TRUE, key, MAX_PATH), 0);
    // With an empty printer name the port picks the key, here the network key made just before.
    // With the port empty as well there is no key to find, and the result is 1.
    EXPECT_EQ(PrSetRegDefaultValue(u"", kPrinter, kPort, kModel, nullptr), 0);
    const CRegistryKey target(HKEY_CURRENT_USER, key, FALSE);
    EXPECT_EQ(target.QueryDword(u"TrayIconEnable", 7), 1u);
    EXPECT_EQ(PrSetRegDefaultValue(u"", kPrinter, u"", kModel, nullptr), 1);
    EXPECT_EQ(SetRegDefaultValue(nullptr, kModel, u"Software\\No Such Key"), 1);
}

TEST_F(Launching, IconInstallationActsOnTheDriversPrintersThatThisProgramOwns) {
    ikw::SetExecutablePath(kDepExe);
    // The tray programs find their language library and run, so none takes its entry away again.
    root.CopyFromStage(kInstall + "IKWRES01.DLL");
    // A second printer of the same driver on another port shows the difference between installing
    // one named printer and installing all of them.
    ikw::spooler::PrinterSpec other;
    other.name = u"Second Q7";
    other.driver = kPrinter;
    other.port = u"USB002";
    ASSERT_EQ(ikw::spooler::AddPrinter(other), 0);

    // The option names one printer (with its port, as the installer passes it).
    EXPECT_EQ(StartCallingIcon(u"norva quillon q7,USB001", kPrinter, u""), 1);
    const auto starts = WaitForTrayStarts(root, 1);
    ASSERT_EQ(starts.size(), 1u);
    // The option was in small letters with a port behind it; the program gets the spooler's
    // spelling without the port. The model was passed empty and is found through the driver.
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_szPrinterName"), kPrinter);
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_szModelID"), kModel);
    EXPECT_EQ(starts[0].Option(u"cmdInfo.m_fIconInstall"), u"1");
    EXPECT_NE(RunValue(kPrinter).find(u"/EF \"HKCU\""), std::u16string::npos);
    EXPECT_EQ(RunValue(u"Second Q7"), u"<missing>");
    // The tips of the icons shown, sorted, once there are `count` of them (or what there is
    // after a bound a loaded machine keeps).
    const auto tipsOnceShown = [](std::size_t count) {
        std::vector<std::u16string> tips;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The list is cleared before every look, so an icon that stays is not counted twice. With
        // no time left, the tips seen last are returned and the comparison at the caller fails.
        while (tips.size() < count && std::chrono::steady_clock::now() < deadline) {
            tips.clear();
            for (const auto& icon : ikw::windowtest::TrayIcons()) {
                tips.push_back(icon.tip);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::sort(tips.begin(), tips.end());
        return tips;
    };
    // Its icon shows that the program is running and has its window in the shared table.
    ASSERT_EQ(tipsOnceShown(1), std::vector<std::u16string>{kPrinter});

    // Without an option every printer of the driver is installed.
    EXPECT_EQ(StartCallingIcon(nullptr, kPrinter, kModel), 1);
    // The log keeps earlier starts: one from the first call and two from this one, one for each
    // printer.
    EXPECT_EQ(WaitForTrayStarts(root, 3).size(), 3u);
    EXPECT_NE(RunValue(u"Second Q7").find(u"/EF \"HKCU\""), std::u16string::npos);
    // One icon per printer: the second start for the first printer found it running.
    EXPECT_EQ(tipsOnceShown(2), (std::vector<std::u16string>{kPrinter, u"Second Q7"}));
    EXPECT_NE(RunValue(kPrinter).find(u"/EF \"HKCU\""), std::u16string::npos);

    // Another program that loaded the library installs nothing.
    ikw::SetExecutablePath(u"C:\\Other\\APP.EXE");
    // A caller that owns none of the printers still gets 1. A model that cannot be found gives 0.
    EXPECT_EQ(StartCallingIcon(nullptr, kPrinter, kModel), 1);
    EXPECT_EQ(StartCallingIcon(u"Nobody", u"No Such Driver", u""),
              0); // no model to be found
}

TEST_F(Launching, IconInstallationStopsAtAPrinterWithoutItsTraySetting) {
    ikw::SetExecutablePath(kDepExe);
    // The printer's key cannot be made, so it has no tray setting.
    ikw::registry::FailCall(ikw::registry::Call::Create,
                            u"HKCU\\" + std::u16string(kLocalTargetRoot) + u"\\P0000000000000000",
                            ERROR_ACCESS_DENIED);
    // The whole call fails with 0, and neither a Run value nor a tray program comes of it.
    EXPECT_EQ(StartCallingIcon(nullptr, kPrinter, kModel), 0);
    EXPECT_EQ(RunValue(kPrinter), u"<missing>");
    EXPECT_TRUE(tray_log::ReadTrayStarts(root).empty());
}

TEST_F(Launching, IconInstallationWaitsForTheOrderingKeyAfterTheEntryBeforeTheTrayProgram) {
    ikw::SetExecutablePath(kDepExe);
    // This puts an empty file into the log's folder before tracing is turned on, since the test
    // reads the order of events from the trace log.
    root.WriteFile(std::string(kLogFolder) + "keep", "");
    SetTraceEnable(TRUE);
    EXPECT_EQ(StartCallingIcon(kPrinter, kPrinter, kModel), 1);
    std::string log = LogText();
    const std::size_t entry = log.find("szStartupCmdLine - ");
    const std::size_t lastWait = log.find("Wait 1000ms x 3.");
    const std::size_t started = log.find("success execute.");
    ASSERT_NE(entry, std::string::npos);
    ASSERT_NE(lastWait, std::string::npos) << "the whole wait passes without the key";
    ASSERT_NE(started, std::string::npos) << "and the tray program still starts";
    // Positions in the log stand for the order in time: the start-up entry, then the first wait,
    // and after the third wait the start of the tray program.
    EXPECT_LT(entry, log.find("Wait 1000ms x 1."));
    EXPECT_LT(lastWait, started);

    // With the driver's ordering key in place nothing waits.
    CRegistryKey order;
    order.Create(HKEY_LOCAL_MACHINE, u"software\\NORVA\\NORVA Quillon Q7 IO_URL");
    ASSERT_TRUE(order.IsOpen());
    // The log grows and still holds the waits of the first call, so the second call is judged by
    // the text behind this length alone.
    const std::size_t before = LogText().size();
    EXPECT_EQ(StartCallingIcon(kPrinter, kPrinter, kModel), 1);
    log = LogText().substr(before);
    EXPECT_NE(log.find("success execute."), std::string::npos);
    EXPECT_EQ(log.find("Wait 1000ms"), std::string::npos);
    EXPECT_EQ(WaitForTrayStarts(root, 2).size(), 2u);
}

} // namespace
