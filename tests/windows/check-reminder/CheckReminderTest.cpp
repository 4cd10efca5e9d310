// The cartridge check of a waiting print job: the reminder's date rules and the country table,
// and the whole decision against a simulated printer with cartridge chips, whose warning a
// person answers as it comes up.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "../../engine/TwApiMachine.h"
#include "../WarningAnswer.h"
#include "engine/CProgressMeter.h"
#include "engine/ProgressData.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/clock.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "testing/WindowDriver.h"
#include "win/dialog.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/window.h"
#include "windows/CVornFY06WrDlg.h"
#include "windows/CVornWaitDialog.h"
#include "windows/GeoWarningRuleTable.h"

namespace {

using ikw::testing::WindowDriver;
using warningtest::Seen;
using warningtest::WarningAnswer;

// The tests drive CVornWaitDialog at two depths: its date parsing, due rule, date source and
// country lookup one at a time, then DoModal as a whole against a simulated printer. Inputs reach
// the dialog mostly through shared state: the stored date, the debug date and the nation in the
// registry, and the globals in g_MonitorContext. For a whole check, the fixture sets that state,
// WaitingJob brings a job to its wait, and Check arms the answer before it opens the dialog. A
// test that expects a warning therefore has to call WaitingJob before Check.
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kImageDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kImageDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char kProgressLib[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
constexpr char16_t kUserKey[] = u"Software\\NORVA\\IKW3\\Printers\\NORVA Quillon Q7";
constexpr char16_t kSampleProfile[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char16_t kRulesProfile[] = u"C:\\IkwTest\\Reminder\\RULES.INI";

SYSTEMTIME Date(int year, int month, int day) {
    SYSTEMTIME d{};
    d.wYear = static_cast<WORD>(year);
    d.wMonth = static_cast<WORD>(month);
    d.wDay = static_cast<WORD>(day);
    return d;
}

// The printer's key, where the date of the last warning the user went on from is kept.
class PrinterKey {
public:
    // The global path and the path used by Store and Stored must be the same key, or the dialog
    // and the test would look at different dates. The destructor clears the global so that no path
    // is left behind for the next test.
    PrinterKey() {
        CRegistryKey key(HKEY_CURRENT_USER, kUserKey, TRUE);
        g_MonitorContext.m_BaseInfo.m_strCurrentUserKey = kUserKey;
    }
    ~PrinterKey() { g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.clear(); }
    static void Store(const char16_t* text) {
        CRegistryKey key(HKEY_CURRENT_USER, kUserKey, FALSE, KEY_ALL_ACCESS);
        // A null pointer means the value is absent altogether, so the row starts as if no warning
        // had ever been answered.
        if (text == nullptr) {
            key.DeleteValue(u"VornLastCheck");
        } else {
            key.SetString(u"VornLastCheck", text);
        }
    }
    // The text "(none)" is only the fallback for a missing value. A test that expects it asserts
    // that nothing was written.
    static std::u16string Stored() {
        return CRegistryKey(HKEY_CURRENT_USER, kUserKey, FALSE, KEY_READ)
            .QueryString(u"VornLastCheck", u"(none)");
    }
};

// February counts 28 days whatever the year, so 1 March is 31 + 28 + 1 = 60. A month outside 1 to
// 12 adds no days: month 13, day 5 gives plain 5.
TEST(ReminderDates, DayOfYearAndStoredDates) {
    const struct {
        int month;
        int day;
        int expected;
    } days[] = {{1, 1, 1}, {2, 28, 59}, {3, 1, 60}, {12, 30, 364}, {12, 31, 365}, {0, 5, 5}, {13, 5, 5}};
    for (const auto& d : days) {
        EXPECT_EQ(DayOfYear(d.month, d.day), d.expected) << d.month << "-" << d.day;
    }
    // Fields are year, month, day. Digits are read up to the first other character, so "12a" is 12
    // and "x" is 0, and missing fields become 0. A number too large for a WORD is held at 65535;
    // plain truncation would turn 99999999 into 57599, which looks like an ordinary number.
    const struct {
        const char16_t* text;
        SYSTEMTIME date;
    } texts[] = {
        {u"2024,0003,0005", Date(2024, 3, 5)},
        {u"2030,1,15", Date(2030, 1, 15)},
        {u"x,,7", Date(0, 0, 7)},
        {u"2024", Date(2024, 0, 0)},
        {u"", Date(0, 0, 0)},
        {u"99999999,12a,3", Date(65535, 12, 3)},
    };
    for (const auto& t : texts) {
        // The date starts as 1, 1, 1 so that a field ParseDate failed to write would show up as 1
        // instead of the expected 0.
        SYSTEMTIME d = Date(1, 1, 1);
        CVornWaitDialog::ParseDate(t.text, &d);
        EXPECT_EQ(d.wYear, t.date.wYear) << ikw::ToUtf8(t.text);
        EXPECT_EQ(d.wMonth, t.date.wMonth) << ikw::ToUtf8(t.text);
        EXPECT_EQ(d.wDay, t.date.wDay) << ikw::ToUtf8(t.text);
    }
}

// Type 1 is due after seven days, type 2 on another day, type 3 at once; types 0 and 5 go by the
// ink mask. A stored date that is missing, impossible or later than today counts as due, since
// otherwise one bad value could silence the warning for years.
TEST(ReminderDates, WeeklyDailyAlwaysAndByTheInkMask) {
    ikw::testing::TestRoot root;
    PrinterKey key;
    // In DayOfYear's numbers 25 February is 56 and 4 March is 63, seven apart. Across the year
    // end, 30 December is 364 and 3 January is 3, so 365 - 364 + 3 = 4 days and not due. From 5
    // March 2023 to 8 March 2024 the day numbers differ by only 3, so the year has to count too.
    // For the mask, -1 is not due and 0 is; otherwise one of the low four bits must be set, as in
    // 0x32 but not 0x30.
    const struct {
        const char* name;
        int type;
        const char16_t* stored; // null: no value
        SYSTEMTIME today;
        int inkMask;
        BOOL due;
    } cases[] = {
        {"weekly, four days on", 1, u"2024,0003,0005", Date(2024, 3, 9), 0xF, FALSE},
        {"weekly, seven days on", 1, u"2024,0003,0005", Date(2024, 3, 12), 0xF, TRUE},
        {"weekly, a year on", 1, u"2023,0003,0005", Date(2024, 3, 8), 0xF, TRUE},
        {"weekly, across the year end", 1, u"2023,0012,0030", Date(2024, 1, 3), 0xF, FALSE},
        {"weekly, next month, six days", 1, u"2024,0002,0025", Date(2024, 3, 2), 0xF, FALSE},
        {"weekly, next month, seven days", 1, u"2024,0002,0025", Date(2024, 3, 4), 0xF, TRUE},
        {"weekly, stored after today", 1, u"2025,0001,0010", Date(2024, 1, 9), 0xF, TRUE},
        {"weekly, stored later this month", 1, u"2024,0003,0020", Date(2024, 3, 9), 0xF, TRUE},
        {"weekly, day 400", 1, u"2024,3,400", Date(2024, 3, 9), 0xF, TRUE},
        {"weekly, a leap day", 1, u"2024,0002,0029", Date(2024, 3, 2), 0xF, FALSE},
        {"daily, in the far future", 2, u"2099,12,31", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, day 400", 2, u"2024,3,400", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, month 13", 2, u"2024,13,9", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, every field too large", 2, u"99999999,99999999,99999999", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, no such day", 2, u"2023,0002,0029", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, later today's month", 2, u"2024,0003,0010", Date(2024, 3, 9), 0xF, TRUE},
        {"weekly, nothing stored", 1, nullptr, Date(2024, 3, 9), 0xF, TRUE},
        {"daily, today", 2, u"2024,0003,0009", Date(2024, 3, 9), 0xF, FALSE},
        {"daily, yesterday", 2, u"2024,0003,0008", Date(2024, 3, 9), 0xF, TRUE},
        {"daily, nothing stored", 2, nullptr, Date(2024, 3, 9), 0xF, TRUE},
        {"daily, an empty value", 2, u"", Date(2024, 3, 9), 0xF, TRUE},
        {"always", 3, u"2024,0003,0009", Date(2024, 3, 9), -1, TRUE},
        {"by the mask: unknown", 0, nullptr, Date(2024, 3, 9), -1, FALSE},
        {"by the mask: none", 0, nullptr, Date(2024, 3, 9), 0, TRUE},
        {"by the mask: no slot", 0, nullptr, Date(2024, 3, 9), 0x30, FALSE},
        {"by the mask: a slot", 5, nullptr, Date(2024, 3, 9), 0x32, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterKey::Store(c.stored);
        CVornWaitDialog dialog(nullptr);
        // Setting m_Today directly keeps the rows independent of the clock and of the debug date,
        // which GetToday would consult.
        dialog.m_Today = c.today;
        EXPECT_EQ(dialog.IsReminderDue(c.type, c.inkMask), c.due);
    }
}

// The same dialog object is asked again after each registry change, so GetToday has to read the
// debug value afresh on every call and may not keep an earlier answer.
TEST(ReminderDates, TodayIsTheDebugDateElseTheSystemsInUtc) {
    ikw::testing::TestRoot root;
    ikw::SetWallClock(Date(2026, 12, 16));
    CVornWaitDialog dialog(nullptr);
    SYSTEMTIME today{};
    dialog.GetToday(&today);
    EXPECT_EQ((std::array<int, 3>{today.wYear, today.wMonth, today.wDay}),
              (std::array<int, 3>{2026, 12, 16}));
    // The debug date lies in another year than the wall clock, so the year alone tells which
    // source was used.
    CRegistryKey debug(HKEY_LOCAL_MACHINE, u"Software\\Norva\\IKW3\\Debug", TRUE);
    ASSERT_TRUE(debug.SetString(u"DebugSysTimeStr", u"2030,1,15"));
    dialog.GetToday(&today);
    EXPECT_EQ((std::array<int, 3>{today.wYear, today.wMonth, today.wDay}), (std::array<int, 3>{2030, 1, 15}));
    ASSERT_TRUE(debug.SetString(u"DebugSysTimeStr", u""));
    dialog.GetToday(&today);
    EXPECT_EQ(today.wYear, 2026);
}

// The table holds one row more than kGeoWarningRules says: the row at that index is the end mark
// with id -1, and no earlier row may carry that id.
TEST(CountryRules, EachCountryHasOneRowAndOthersTheEndRow) {
    std::set<int> ids;
    for (int i = 0; i < kGeoWarningRules; ++i) {
        EXPECT_NE(GeoWarningRuleTable[i].nGeoID, -1) << i;
        // The set drops repeated ids, so its size equals the row count only if no country is
        // listed twice.
        ids.insert(GeoWarningRuleTable[i].nGeoID);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(kGeoWarningRules));
    EXPECT_EQ(GeoWarningRuleTable[kGeoWarningRules].nGeoID, -1);
    // The columns are nation, variant, reminder type and help flag. Nation 122 gives variant 1
    // with reminder 2, the daily rule; nation 11 gives reminder 1, the weekly one. The unlisted
    // 999999 gives reminder 0, which leaves the decision to the ink mask.
    const struct {
        int nation;
        int variant;
        int reminder;
        int showHelp;
    } cases[] = {
        {122, 1, 2, 1}, {39, 1, 0, 0},     {11, 2, 1, 0},   {166, 2, 1, 0}, {110, 0, 3, 1},
        {209, 0, 3, 1}, {154, 3, 3, 1},    {45, 3, 3, 1},   {237, 1, 3, 1}, {7299303, 2, 3, 1},
        {183, 1, 0, 0}, {999999, 0, 0, 0}, {-1, -1, -1, 0},
    };
    for (const auto& c : cases) {
        // No row expects -7, so an output that LookupGeoRule leaves unwritten fails the test.
        int reminder = -7;
        int showHelp = -7;
        EXPECT_EQ(CVornWaitDialog::LookupGeoRule(c.nation, &reminder, &showHelp), c.variant) << c.nation;
        EXPECT_EQ(reminder, c.reminder) << c.nation;
        EXPECT_EQ(showHelp, c.showHelp) << c.nation;
    }
}

// The sample printer served by a simulated printer whose cartridges carry chips: slots 0 and 1
// the maker's, 2 and 3 another's; its logo word follows the chips.
twtest::MachineOptions ChipPrinter() {
    twtest::MachineOptions o;
    // The text begins with a comma because it continues a list of printers. The rc_code 0F sets
    // bits 0 to 3, naming all four slots; the two foreign chips stand at bits 2 and 3, together
    // 0C.
    o.extraPrinters = R"(,
    {"name": "chk", "socket": "sim-chk.sock", "logo": "chips", "rc_code": "0F", "chips": [
        {"version": 1, "log": "NORVA"},
        {"version": 1, "log": "NORVA CORP"},
        {"version": 1, "log": "ACME", "genuine": false},
        {"version": 1, "log": "ACME", "genuine": false}]})";
    return o;
}

// Sets up a printer, a progress meter, the resource modules and the registry for a full run of the
// dialog. Unless a test changes them, the nation is 122, today is 9 March 2024 and the printer
// names slots 0 to 3. The machine is declared first among the members, so it is built before the
// meter and the registry key and destroyed after them.
class CheckReminder : public ::testing::Test {
protected:
    CheckReminder() : m(ChipPrinter()) {
        // The socket name here must match the one in ChipPrinter, or the sample printer would not
        // lead to the simulator that Apply commands.
        twtest::ImportReg(twtest::Mapping("Printers", ikw::ToUtf8(twtest::kLocal), "unix:sim-chk.sock"));
        // The files must be in the test root before the LoadLibraryW calls below, which look for
        // two of them.
        for (const char* file : {kResDll, kImageDll, kProgressLib}) {
            m.m_root.CopyFromStage(file);
        }
        // This is the file kRulesProfile names; checks that pass it run with the country rules,
        // while kSampleProfile runs without them.
        m.m_root.WriteFile("C:\\IkwTest\\Reminder\\RULES.INI", "[VORN]\r\nMKIWT=1\r\n");
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
        m_res = LoadLibraryW(kResDllW);
        m_images = LoadLibraryW(kImageDllW);
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_images);
        twtest::TwApiMachine::UseSamplePrinter();
        g_strIkwDriverKey = std::u16string(u"software\\NORVA\\IKW3\\Driver\\") + twtest::kLocal;
        SetNation(u"122");
        SetToday(u"2024,3,9");
    }
    // The meter is closed first, while the simulated machine still exists. The globals are cleared
    // before the modules are freed, so that they never hold a dead handle.
    ~CheckReminder() override {
        m_meter.Destroy();
        g_strIkwDriverKey.clear();
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_res, m_images}) {
            // A failed load leaves a null handle, and the destructor runs even when SetUp has
            // rejected the fixture.
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }
    // The handles are checked here because a fatal assertion cannot stand in a constructor, and a
    // failure in SetUp keeps the test body from running.
    void SetUp() override {
        ASSERT_NE(m_res, nullptr);
        ASSERT_NE(m_images, nullptr);
    }

    static void SetNation(const char16_t* nation) {
        CRegistryKey(HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", TRUE)
            .SetString(u"Nation", nation);
    }
    // This is the debug date that GetToday prefers to the clock, so a new date takes effect at the
    // next Check.
    static void SetToday(const char16_t* date) {
        CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\Norva\\IKW3\\Debug", TRUE)
            .SetString(u"DebugSysTimeStr", date);
    }
    // Commands are sent in the given order and the simulator keeps their effect until a later one
    // replaces it. A failed assertion leaves only this helper; the calling test goes on.
    void Apply(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            ASSERT_EQ(m.m_sim.Find("chk")->Control(line), "OK") << line;
        }
    }
    // A job of the sample printer that waits for the cartridge check at the scripted agent.
    void WaitingJob() {
        ikw::spooler::NewJob queued;
        queued.datatype = u"RAW";
        const DWORD job = ikw::spooler::AddJob(twtest::kLocal, queued);
        ASSERT_NE(job, 0u);
        // The script names the job by the id the spooler has just given out, so it can be written
        // only after AddJob, and it has to be in place before the meter starts.
        m.m_root.WriteFile("C:\\ikw-progress.json",
                           R"({"jobs": [{"agent": 41, "win": )" + std::to_string(job) +
                               R"(, "progress": [0, 100], "step": 0, "wait": "0x1"}]})");
        ASSERT_EQ(m_meter.Initialize(twtest::kLocal, u"USB001"), 1);
        ASSERT_TRUE(m_meter.AddPMJob(job, 1));
        DWORD reason = 0;
        // The wait is reported some time after the job is added, so messages are pumped until it
        // arrives. A check made earlier could find no wait and end with kNothingToDo.
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return m_meter.GetWaitReason(&reason) != FALSE; }));
    }
    int Check(const char16_t* profile, int button, Seen* seen) {
        // The answer must be armed before DoModal, which does not return until the dialog is done.
        // What the warning showed is written to the caller's Seen.
        WarningAnswer answer(button, seen);
        CVornWaitDialog dialog(nullptr);
        return dialog.DoModal(twtest::kLocal, profile, &m_meter);
    }

    twtest::TwApiMachine m;
    CProgressMeter m_meter;
    PrinterKey m_key;
    HMODULE m_res{nullptr};
    HMODULE m_images{nullptr};
};

// With the country rules on, the user's country picks the warning: Russia's own variant is the
// larger notice (133) with a daily reminder; the ink lines name the two foreign cartridges.
// Continue keeps today's date; Cancel keeps nothing. A damaged stored date counts as never
// warned: the warning shows, and Continue stores today in its place.
TEST_F(CheckReminder, TheCountrysWarningNamesTheForeignCartridgesAndContinueKeepsTheDate) {
    WaitingJob();
    const struct {
        const char* name;
        const char16_t* before; // null: no value
        int button;
        int result;
        const char16_t* stored;
    } cases[] = {
        {"Cancel", nullptr, CVornFY06WrDlg::kCancelButton, CVornWaitDialog::kCancel, u"(none)"},
        {"Continue", nullptr, CVornFY06WrDlg::kContinueButton, CVornWaitDialog::kContinue, u"2024,0003,0009"},
        {"Continue after a date in the future", u"2099,12,31", CVornFY06WrDlg::kContinueButton,
         CVornWaitDialog::kContinue, u"2024,0003,0009"},
        {"Continue after no such day", u"2024,3,400", CVornFY06WrDlg::kContinueButton,
         CVornWaitDialog::kContinue, u"2024,0003,0009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own starting date, because a row answered with Continue leaves today's
        // date behind.
        PrinterKey::Store(c.before);
        Seen seen;
        EXPECT_EQ(Check(kRulesProfile, c.button, &seen), c.result);
        EXPECT_TRUE(seen.shown);
        EXPECT_EQ(seen.templateId, 133u);
        EXPECT_EQ(seen.lines[0], u"Пурпурный:NQ-73");
        EXPECT_EQ(seen.lines[1], u"Черный:NQ-71");
        EXPECT_EQ(seen.lines[2], u"");
        // The date is written with month and day padded to four digits, so the debug date 2024,3,9
        // comes back as 2024,0003,0009.
        EXPECT_EQ(PrinterKey::Stored(), c.stored);
    }
}

// The reminder counts only when the printer names no cartridge slot: then the country's daily
// rule keeps today's second check quiet, and tomorrow's shows the warning again.
TEST_F(CheckReminder, TheReminderRuleHoldsOnlyWhenTheMaskNamesNoSlot) {
    WaitingJob();
    // Hex 30 sets only bits above the four slots: the mask is known but names no slot, which lets
    // the reminder type decide.
    Apply({"rc 30"});
    PrinterKey::Store(u"2024,0003,0009");
    // The last row is eleven days after the stored date and still quiet: an unlisted country has
    // reminder type 0, and by that rule the mask 0x30 is not due.
    const struct {
        const char* name;
        const char16_t* today;
        const char16_t* nation;
        bool shown;
        int result;
    } cases[] = {
        {"daily, checked today", u"2024,3,9", u"122", false, CVornWaitDialog::kNothingToDo},
        {"daily, checked yesterday", u"2024,3,10", u"122", true, CVornWaitDialog::kContinue},
        {"weekly, a day on", u"2024,3,10", u"11", false, CVornWaitDialog::kNothingToDo},
        {"an unknown country by the mask", u"2024,3,20", u"999999", false, CVornWaitDialog::kNothingToDo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The date is put back for every row, since Continue in the second row stores 10 March and
        // the weekly row would then compare that day with itself.
        PrinterKey::Store(u"2024,0003,0009");
        SetToday(c.today);
        SetNation(c.nation);
        Seen seen;
        EXPECT_EQ(Check(kRulesProfile, CVornFY06WrDlg::kContinueButton, &seen), c.result);
        EXPECT_EQ(seen.shown, c.shown);
    }
}

// Without country rules the warning is the plain notice for the slots the printer names, by
// their logo flags or, where the printer does not know those, by the chips of those slots alone;
// a printer that names none is not checked; all the maker's cartridges need no warning.
TEST_F(CheckReminder, WithoutCountryRulesThePlainNoticeForTheNamedSlots) {
    WaitingJob();
    // Mask 0C names slots 2 and 3 and gives two lines; 08 names slot 3 alone and gives one.
    // FFFFFFFF stands for unknown, in the mask as well as in the logo word. The last row shows
    // nothing yet returns kContinue: the cartridges were checked and passed, unlike kNothingToDo,
    // where no check was made.
    const struct {
        const char* name;
        const char16_t* profile;
        std::vector<std::string> control;
        bool shown;
        int result;
        const char16_t* firstLine;
        const char16_t* secondLine = u"";
    } cases[] = {
        {"the named slots",
         kSampleProfile,
         {"rc 0C"},
         true,
         CVornWaitDialog::kContinue,
         u"Пурпурный:NQ-73",
         u"Черный:NQ-71"},
        {"only slot 3 named", kSampleProfile, {"rc 08"}, true, CVornWaitDialog::kContinue, u"Черный:NQ-71"},
        {"only slot 3's chip",
         kSampleProfile,
         {"rc 08", "logo FFFFFFFF"},
         true,
         CVornWaitDialog::kContinue,
         u"Черный:NQ-71"},
        {"no mask", kSampleProfile, {"rc FFFFFFFF"}, false, CVornWaitDialog::kNothingToDo, u""},
        {"the maker's own", kRulesProfile, {"rc 0F", "logo 0000"}, false, CVornWaitDialog::kContinue, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulator keeps its settings between rows, so both are reset first; otherwise the
        // unknown logo word of one row would carry over into the next.
        Apply({"logo chips", "rc 0F"});
        Apply(c.control);
        Seen seen;
        EXPECT_EQ(Check(c.profile, CVornFY06WrDlg::kContinueButton, &seen), c.result);
        EXPECT_EQ(seen.shown, c.shown);
        if (c.shown) {
            // The nation is still 122, so template 132 instead of 133 shows that the profile, not
            // the country, switched the rules off.
            EXPECT_EQ(seen.templateId, 132u);
            EXPECT_EQ(seen.lines[0], c.firstLine);
            EXPECT_EQ(seen.lines[1], c.secondLine);
        }
    }
}

TEST_F(CheckReminder, NothingToDoWithoutAMeterAPrinterOrAWait) {
    // This meter is never initialized and has no job, so it can report no wait.
    CProgressMeter idle;
    Seen seen;
    {
        // The answer is armed although no warning is expected: one that did come up would be
        // recorded in seen and fail the test below.
        WarningAnswer answer(CVornFY06WrDlg::kContinueButton, &seen);
        CVornWaitDialog noMeter(nullptr);
        EXPECT_EQ(noMeter.DoModal(twtest::kLocal, kRulesProfile, nullptr), CVornWaitDialog::kNothingToDo);
        CVornWaitDialog noPrinter(nullptr);
        EXPECT_EQ(noPrinter.DoModal(u"", kRulesProfile, &idle), CVornWaitDialog::kNothingToDo);
        CVornWaitDialog noWait(nullptr);
        EXPECT_EQ(noWait.DoModal(twtest::kLocal, kRulesProfile, &idle), CVornWaitDialog::kNothingToDo);
    }
    EXPECT_FALSE(seen.shown);
}

} // namespace
