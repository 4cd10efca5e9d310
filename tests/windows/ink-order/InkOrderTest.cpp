// Ink ordering of the sample printer: the driver's thresholds, the levels last reminded in the
// printer's per-user key, the reminder switches, the ordering program started with its
// parameter file (read back from the recording program that stands in for it), the pop-up
// mutex, and the where-to-buy address.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TwApiMachine.h"
#include "engine/CPrinterStatus.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/messagebox.h"
#include "ikw/text.h"
#include "win/handle.h"
#include "win/messagebox.h"
#include "win/module.h"
#include "win/synch.h"
#include "windows/CInkOrder.h"

namespace {

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
// The ordering calls such as IsIoUrlKeyPresent are given just the driver's name, so the last part
// of this path must stay that name followed by " IO_URL".
constexpr char16_t kOrderKey[] = u"Software\\NORVA\\NORVA Quillon Q7 IO_URL";
constexpr char kSetupData[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7SETUP.DAT";
constexpr char kProfile[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char kOrderProgram[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE";
constexpr char kRecorderLog[] = "C:\\ikw-recorder.log";
constexpr char kTempFolder[] = "C:\\Windows\\Temp";
// Handed to QueryDword as its fallback, so a missing value, or one under a key that does not open,
// reads as this. GetMinOrderLevel gives the same number when nothing is stored, while
// ReadLevelValue has fallbacks of its own, 100 and 0.
constexpr DWORD kNone = 0xFFFFFFFF;

// Each test gets a fresh fixture with its own m_machine, but g_MonitorContext and
// g_strIkwDriverKey are globals that outlive it: SetUp fills them for the sample printer, and
// TearDown takes back the resource module and the driver key. Tests change the registry or the
// setup data first and make a CInkOrder afterwards, because the object reads its thresholds and
// whether ordering is enabled when it is constructed.
class InkOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::testing::TestRoot& root = m_machine.m_root;
        root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        root.CopyFromStage(kOrderProgram);
        root.CopyFromStage("C:\\Program Files\\Browser\\browser.exe");
        ASSERT_GE(
            g_MonitorContext.m_BaseInfo.SetPrinterInformation(twtest::kLocal, kDriver, u"USB001", u"NQ-Q7"),
            0);
        // SetPrinterInformation has to run first, since it fills in the driver key copied here and
        // the per-user key that Key() returns.
        g_strIkwDriverKey = g_MonitorContext.m_BaseInfo.m_strIkwDriverKey;
        // With an empty key UserDword would answer kNone for every name, and the checks that a
        // value is missing would pass without proving anything.
        ASSERT_FALSE(Key().empty());
        // A language library with the status address format, which the shipped one lacks.
        std::ifstream in(ORDER_TEST_STRINGS, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // LoadLibraryW takes a Windows path, so the library made for the tests is first copied
        // byte for byte into the machine's own root.
        root.WriteFile("C:\\IkwTest\\STRINGS.DLL", bytes.str());
        m_strings = LoadLibraryW(u"C:\\IkwTest\\STRINGS.DLL");
        ASSERT_NE(m_strings, nullptr);
        g_MonitorContext.SetResourceInstance(m_strings);
        ikw::ClearMessageBoxRecords();
    }
    // Runs even when an assertion in SetUp failed, hence the null check. The context lets go of
    // the module before FreeLibrary, otherwise the global would keep the handle of an unloaded
    // library into the next test.
    void TearDown() override {
        g_MonitorContext.SetResourceInstance(nullptr);
        g_strIkwDriverKey.clear();
        if (m_strings != nullptr) {
            FreeLibrary(m_strings);
        }
    }
    const std::u16string& Key() const { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    // Opened with FALSE, so that asking for a value does not create a key that is not there.
    DWORD UserDword(LPCWSTR name) const {
        return CRegistryKey(HKEY_CURRENT_USER, Key().c_str(), FALSE).QueryDword(name, kNone);
    }
    // Writing asks for KEY_ALL_ACCESS, which the reading helper does without. A failed ASSERT in a
    // helper leaves just the helper, so the test goes on with the failure recorded.
    void SetUserDword(LPCWSTR name, DWORD value) const {
        ASSERT_TRUE(
            CRegistryKey(HKEY_CURRENT_USER, Key().c_str(), FALSE, KEY_ALL_ACCESS).SetDword(name, value));
    }
    static void SetOrderString(LPCWSTR name, LPCWSTR value) {
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).SetString(name, value));
    }
    // Replaces a line of the driver's setup data.
    void EditSetupData(const std::string& line, const std::string& replacement) const {
        // The text may also be a piece from the middle of a line, and the first match is the one
        // replaced. The tests leave the line feed out of it, so an empty replacement leaves an
        // empty line behind. A text that is not found fails here, since the test would otherwise
        // run against unchanged data.
        std::string data = m_machine.m_root.ReadFile(kSetupData);
        const auto at = data.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        data.replace(at, line.size(), replacement);
        m_machine.m_root.WriteFile(kSetupData, data);
    }
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        const std::string folder = m_machine.m_root.Host(kTempFolder);
        // A folder that does not exist counts as holding no files; directory_iterator would throw
        // on it.
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }
    static StatusBuff Inks(std::initializer_list<std::pair<BYTE, WORD>> inks) {
        StatusBuff status;
        // Level and code go to the same index, the count before it is raised, so the two arrays
        // stay parallel. The caller keeps the list within the size of StatusBuff's arrays.
        for (const auto& [level, code] : inks) {
            status.bInkLevel[status.bInkCount] = level;
            status.wInkCode[status.bInkCount] = code;
            ++status.bInkCount;
        }
        status.bInkCodeCount = status.bInkCount;
        return status;
    }

    // Destroyed after TearDown, so the machine's files are still there while the library is freed.
    twtest::TwApiMachine m_machine;
    HMODULE m_strings{nullptr};
};

TEST_F(InkOrder, ThresholdsComeFromTheDriversBorderLine) {
    struct Case {
        const char16_t* value; // nullptr: none
        DWORD t[4];
    };
    // Missing entries repeat the last one given, so "30,15" becomes 30, 15, 15, 15. In "40,
    // 30x,,7,99" the blank is skipped, the second number ends at the x, the empty entry counts as
    // 0 and the fifth is dropped. A number too large for a DWORD becomes 0xFFFFFFFF, and an empty
    // text is the same as none.
    const Case cases[] = {
        {nullptr, {20, 10, 5, 0}},      {u"30,15", {30, 15, 15, 15}},
        {u"25,12,6,1", {25, 12, 6, 1}}, {u"40, 30x,,7,99", {40, 30, 0, 7}},
        {u"", {20, 10, 5, 0}},          {u"99999999999", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? ikw::ToUtf8(c.value) : "none");
        // Removes what the row before wrote, so that each row starts without a value. The object
        // is made after the write because its constructor reads the thresholds.
        CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).DeleteValue(u"BorderLine");
        if (c.value != nullptr) {
            SetOrderString(u"BorderLine", c.value);
        }
        const CInkOrder order;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(order.BorderLine[i], c.t[i]) << i;
        }
    }
}

TEST_F(InkOrder, TheNextThresholdBelowALevel) {
    CInkOrder order;
    // Above every threshold no reminder is due; level 0 keeps its border 0.
    constexpr DWORD kNo = CInkOrder::kNoBorder;
    // Among the first three thresholds the smallest one strictly above the level is given: 4 gives
    // 5, but 5 already gives 10, and 20 gives none.
    const std::pair<DWORD, DWORD> byDefault[] = {{0, 0},  {1, 5},   {3, 5},   {4, 5},    {5, 10},
                                                 {9, 10}, {10, 20}, {19, 20}, {20, kNo}, {25, kNo}};
    for (const auto& [level, border] : byDefault) {
        EXPECT_EQ(order.GetBorder(level), border) << level;
    }
    const DWORD custom[4] = {30, 15, 8, 2};
    // GetBorder works on the member array as it stands, so the thresholds can be replaced without
    // going through the registry.
    std::copy(std::begin(custom), std::end(custom), order.BorderLine);
    // The last threshold counts on equality alone. With 30, 15, 8 and 2, level 2 gives 2, whereas
    // 1 and 0 lie below it and still give 8. This is also why level 0 gives 0 by default.
    const std::pair<DWORD, DWORD> byCustom[] = {{2, 2}, {1, 8}, {0, 8}, {8, 15}, {29, 30}, {30, kNo}};
    for (const auto& [level, border] : byCustom) {
        EXPECT_EQ(order.GetBorder(level), border) << level;
    }
}

TEST_F(InkOrder, LevelsLastRemindedLiveInThePrintersKey) {
    SetOrderString(u"BorderLine", u"25,12,6,1");
    CInkOrder order;
    // Points into the context's string, so it holds for as long as nothing assigns that string.
    const LPCWSTR key = Key().c_str();
    EXPECT_EQ(order.GetMinOrderLevel(key), kNone) << "none stored yet";
    EXPECT_EQ(order.ReadLevelValue(key, u"InkOrderLast_1"), 100u);
    // Only the missing ones get the first threshold.
    SetUserDword(u"InkOrderLevel_2", 6);
    // Levels 1, 3 and 4 are missing and become 25. Level 2 keeps its 6, which is then the smallest
    // of the four.
    EXPECT_TRUE(order.CreateOrderLevels(key));
    EXPECT_EQ(UserDword(u"InkOrderLevel_1"), 25u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_2"), 6u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_4"), 25u);
    EXPECT_EQ(order.GetMinOrderLevel(key), 6u);

    // A replaced cartridge: the highest threshold not above its level, for all four.
    const std::pair<DWORD, DWORD> levels[] = {{80, 25}, {25, 25}, {12, 12}, {7, 6}, {3, 1}, {0, 1}};
    // With thresholds 25, 12, 6 and 1, level 7 gives 6 and level 3 gives 1. Level 0 lies below all
    // of them and still gets the lowest, 1.
    for (const auto& [level, threshold] : levels) {
        EXPECT_TRUE(order.SetOrderLevels(key, level));
        for (LPCWSTR name :
             {u"InkOrderLevel_1", u"InkOrderLevel_2", u"InkOrderLevel_3", u"InkOrderLevel_4"}) {
            EXPECT_EQ(UserDword(name), threshold) << level;
        }
    }
    order.WriteLevelValue(key, u"InkOrderLast_3", 42);
    EXPECT_EQ(order.ReadLevelValue(key, u"InkOrderLast_3"), 42u);
    EXPECT_EQ(order.GetDisableState(key), 0u);
    order.SetDisableState(key, 1);
    EXPECT_EQ(order.GetDisableState(key), 1u);

    // A key that does not open, or no key at all, is nobody's.
    const LPCWSTR missing = u"Software\\Norva\\IKW3\\IKWData\\NVLTarget\\P9999999999999999";
    // ReadLevelValue tells two absences apart: a value missing under an open key reads as 100, as
    // checked above, while a key that does not open reads as 0. The two calls that would write
    // report FALSE.
    for (const LPCWSTR bad : {missing, u""}) {
        EXPECT_EQ(order.GetMinOrderLevel(bad), kNone);
        EXPECT_EQ(order.ReadLevelValue(bad, u"InkOrderLast_1"), 0u);
        EXPECT_FALSE(order.SetOrderLevels(bad, 10));
        EXPECT_FALSE(order.CreateOrderLevels(bad));
    }
    // The failed writes must not leave the key behind. In the registry API an empty subkey name
    // stands for the root itself, so the next line looks for a level written straight under
    // HKEY_CURRENT_USER.
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, missing, FALSE).IsOpen());
    EXPECT_EQ(CRegistryKey(HKEY_CURRENT_USER, u"", FALSE).QueryDword(u"InkOrderLevel_1", kNone), kNone);
}

TEST_F(InkOrder, ADriverWithoutInkOrderingTouchesNothing) {
    // Taking this line out is what turns ordering off, as m_bEnable shows. An ordering address is
    // set all the same, so the FALSE from OpenBuyURL below comes from the disabled state and not
    // from a missing address.
    EditSetupData("REGENTER = INKKEY, \"InkTankType\", \"1\", ALL", "");
    SetOrderString(u"INK_OrderURL", u"https://shop.example/q7");
    CInkOrder order;
    EXPECT_FALSE(order.m_bEnable);
    const LPCWSTR key = Key().c_str();
    EXPECT_FALSE(order.CreateOrderLevels(key));
    // What these two calls do is checked in the registry: their values must still be missing
    // afterwards.
    order.SetDisableState(key, 1);
    order.WriteLevelValue(key, u"InkOrderLast_1", 3);
    EXPECT_EQ(UserDword(u"InkOrderLevel_1"), kNone);
    EXPECT_EQ(UserDword(u"InkOrderDisable"), kNone);
    EXPECT_EQ(UserDword(u"InkOrderLast_1"), kNone);
    EXPECT_EQ(order.GetMinOrderLevel(key), kNone);
    EXPECT_FALSE(order.CallInkOrder(Inks({{5, 1}}), 5));
    EXPECT_FALSE(order.OpenBuyURL(nullptr));
    EXPECT_FALSE(m_machine.m_root.ReadFile(kRecorderLog).size() > 0);
    // What the where-to-buy buttons ask still answers.
    EXPECT_TRUE(CInkOrder::IsIoUrlKeyPresent(kDriver));
    // GetBorder goes by the thresholds alone, enabled or not: with the defaults, level 3 lies
    // under 5.
    EXPECT_EQ(order.GetBorder(3), 5u);
}

TEST_F(InkOrder, PopUpsFollowTheUsersSwitchElseTheDrivers) {
    struct Case {
        DWORD user;   // IoEnablePopup; kNone: missing
        DWORD driver; // EnablePopup; kNone: missing
        bool enabled;
    };
    // A user value that exists decides, and 1 is the value that enables. So {2, 1} is off: the 2
    // does not fall through to the driver's 1. The driver's value is used when the user's is
    // missing, and with both missing pop-ups are off.
    const Case cases[] = {{1, 0, true},     {0, 1, false},     {2, 1, false},
                          {kNone, 1, true}, {kNone, 2, false}, {kNone, kNone, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.user << " " << c.driver);
        CRegistryKey user(HKEY_CURRENT_USER, Key().c_str(), FALSE, KEY_ALL_ACCESS);
        CRegistryKey driver(HKEY_LOCAL_MACHINE, kOrderKey, TRUE);
        // Both are deleted first, so that a row with kNone does not see what an earlier row wrote.
        user.DeleteValue(u"IoEnablePopup");
        driver.DeleteValue(u"EnablePopup");
        if (c.user != kNone) {
            user.SetDword(u"IoEnablePopup", c.user);
        }
        if (c.driver != kNone) {
            driver.SetDword(u"EnablePopup", c.driver);
        }
        EXPECT_EQ(CInkOrder().IsPopupEnabled(), c.enabled ? TRUE : FALSE);
    }
}

TEST_F(InkOrder, TheOrderingProgramGetsItsParameterFile) {
    SetOrderString(u"BorderLine", u"20,10,10,0");
    CInkOrder order;
    // Five inks: only four go into each list.
    const StatusBuff status = Inks({{0x64, 1}, {0x0A, 3}, {0x05, 4}, {0xFE, 0x5408}, {0x30, 6}});
    // The 10 equals both the second and the third threshold of "20,10,10,0"; the AUTO05 expected
    // below shows how that tie is settled.
    ASSERT_TRUE(order.CallInkOrder(status, 10));
    const std::string program = m_machine.m_root.Host(kOrderProgram);
    std::string log;
    // The program runs in a process of its own, so its log may appear after CallInkOrder has
    // returned. The loop looks every 5 ms and gives up after 60 seconds, which ends in the
    // assertion below and not in a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((log = m_machine.m_root.ReadFile(kRecorderLog)).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(log.empty());
    const nlohmann::json record = nlohmann::json::parse(log.substr(0, log.find('\n')));
    const std::string line = record["commandLine"];
    // The command line is the quoted program, /FU and the quoted parameter file. Cutting off this
    // head and the closing quote leaves the file's path, which must equal the path the program
    // reports.
    const std::string head = std::string("\"") + kOrderProgram + "\" /FU \"";
    ASSERT_EQ(line.substr(0, head.size()), head);
    ASSERT_EQ(line.back(), '"');
    const std::string file = line.substr(head.size(), line.size() - head.size() - 1);
    EXPECT_NE(file.find("\\IK_"), std::string::npos) << file;

    // UTF-16 without a byte-order mark, every line ended by a line feed, then a zero character,
    // as the program found it when it started.
    const nlohmann::json& given = record["file"];
    EXPECT_EQ(given["path"], file);
    EXPECT_FALSE(given["byteOrderMark"]);
    EXPECT_TRUE(given["zeroEnded"]);
    EXPECT_FALSE(given["oddBytes"]);
    const std::u16string text = ikw::FromUtf8(given["text"].get<std::string>());
    // Thresholds 1 and 2 are both 10: the later one names the type.
    const std::u16string expected =
        u" /A\n /T \"AUTO05\"\n /P \"NORVA Quillon Q7\"\n /D \"NORVA Quillon Q7\"\n"
        u" /M \"NQ-Q7\"\n /O \"USB001\"\n/L \"640A05FE\"\n/N \"" +
        ikw::FromUtf8([] {
            char n[16];
            // The /N list is built with InkCodeToColorCode, so the test fixes its order and
            // two-digit format, not the table's contents. The other lists are literal: /L holds
            // each level as two hex digits, 0x0A as 0A, and /IC each code in decimal with at least
            // two digits, 1 as 01 and 0x5408 as 21512.
            std::snprintf(n, sizeof n, "%02d%02d%02d%02d", InkCodeToColorCode(1), InkCodeToColorCode(3),
                          InkCodeToColorCode(4), InkCodeToColorCode(0x5408));
            return std::string(n);
        }()) +
        u"\"\n/IC \"01030421512\"\n";
    EXPECT_EQ(text, expected);
}

TEST_F(InkOrder, WithoutAProgramNothingStartsAndAFailedStartLeavesNoFile) {
    const std::vector<std::string> before = TempFiles();
    // An empty program is no error: nothing starts and the call still gives TRUE. A program that
    // is named but cannot be started gives FALSE.
    EditSetupData("\"DepExe\", \"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7ORD.EXE\"", "\"DepExe\", \"\"");
    EXPECT_TRUE(CInkOrder().CallInkOrder(Inks({{5, 1}}), 5));
    // Matches the text left by the first edit, so the two edits must stay in this order.
    EditSetupData("\"DepExe\", \"\"", "\"DepExe\", \"C:\\Program Files\\NORVA\\Quillon Q7\\NOSUCH.EXE\"");
    EXPECT_FALSE(CInkOrder().CallInkOrder(Inks({{5, 1}}), 5));
    // A parameter file made for the failed start must be gone again by now.
    EXPECT_EQ(TempFiles(), before);
    EXPECT_EQ(m_machine.m_root.ReadFile(kRecorderLog), "");
}

TEST_F(InkOrder, NamesHoldingADoubleQuoteStartNothing) {
    const std::vector<std::string> before = TempFiles();
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    // Each of these names goes between double quotes in the parameter file, where a quote of its
    // own would end it early and turn the rest into a further switch, here /X. The pointers change
    // the shared context in place, so every pass keeps a copy and puts it back.
    for (std::u16string* name :
         {&info.m_strPrinterName, &info.m_strDriverName, &info.m_strModelID, &info.m_strPortName}) {
        const std::u16string kept = *name;
        *name += u"\" /X \"1";
        // EXPECT and not ASSERT, because leaving the test here would skip putting the name back.
        EXPECT_FALSE(CInkOrder().CallInkOrder(Inks({{5, 1}}), 5)) << ikw::ToUtf8(*name);
        *name = kept;
    }
    EXPECT_EQ(TempFiles(), before);
    EXPECT_EQ(m_machine.m_root.ReadFile(kRecorderLog), "");
}

TEST_F(InkOrder, ThePopUpIsOpenWhileTheProgramHoldsItsMutex) {
    const CInkOrder order;
    // The mutex name joins the last part of the per-user key's path to the file name of the
    // ordering program, with no space before "/M".
    const std::u16string leaf = Key().substr(Key().rfind(u'\\') + 1);
    const std::u16string name = u"/P " + leaf + u"/M NQQ7ORD.EXE";
    EXPECT_EQ(order.GetPopupMutexName(Key().c_str()), name);
    EXPECT_FALSE(order.CheckPopupState(Key().c_str()));
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr) << "asking never makes it";
    // A named mutex exists while a handle to it is open, so closing this one ends it. The FALSE
    // expected after that also shows that CheckPopupState left no handle of its own open.
    HANDLE held = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(order.CheckPopupState(Key().c_str()));
    CloseHandle(held);
    EXPECT_FALSE(order.CheckPopupState(Key().c_str()));
    // The pop-up's creator makes the name from the key's own name and its program's file name.
    EXPECT_EQ(InkOrderPopupMutexName(leaf, u"NQQ7ORD.EXE"), name);
    // Names without a '\' give an empty part.
    EXPECT_EQ(order.GetPopupMutexName(u"NoBackslash"), u"/P /M NQQ7ORD.EXE");
    CInkOrder bare;
    // A program without a folder has no '\' to cut at, so the part after "/M " is empty and does
    // not hold the whole name.
    bare.m_strDepExe = u"NQQ7ORD.EXE";
    EXPECT_EQ(bare.GetPopupMutexName(Key().c_str()), u"/P " + leaf + u"/M ");
}

TEST_F(InkOrder, WhereToBuyOpensTheOrderingAddressWithTheInks) {
    std::string profile = m_machine.m_root.ReadFile(kProfile);
    // The 8 is the length of "[NQ-Q7]" with its line feed. The header is written back with the
    // three entries right below it, inside its section.
    profile.replace(profile.find("[NQ-Q7]\n"), 8,
                    "[NQ-Q7]\nEnableStatUrl=1\nEnableStUrlHdr=1\nIOURLMDL=Q7\n");
    m_machine.m_root.WriteFile(kProfile, profile);
    // Repeated because the fixture's call ran before the profile was changed.
    g_MonitorContext.m_BaseInfo.SetPrinterInformation(twtest::kLocal, kDriver, u"USB001", u"NQ-Q7");
    g_MonitorContext.SetResourceInstance(m_strings);
    EXPECT_FALSE(CInkOrder::IsIoUrlKeyPresent(kDriver));
    SetOrderString(u"INK_OrderURL", u"shop.example/q7");
    SetOrderString(u"Custom_BtnWhereToBuy", u"Купить");
    EXPECT_TRUE(CInkOrder::IsIoUrlKeyPresent(kDriver));
    EXPECT_EQ(CInkOrder::GetCustomBtnWhereToBuy(kDriver), u"Купить");
    EXPECT_EQ(CInkOrder::GetCustomBtnWhereToBuy(u"Other Driver"), u"");
    m_machine.m_root.WriteFile("C:\\ikw-shell.log", "");
    // Two answers are queued ahead of the two OpenBuyURL calls, so that message boxes are answered
    // without a user.
    ikw::QueueMessageBoxAnswer(IDOK);
    ikw::QueueMessageBoxAnswer(IDOK);
    const StatusBuff status = Inks({{100, 1}, {0, 3}, {252, 4}, {45, 5}});
    const CInkOrder order;
    EXPECT_TRUE(order.OpenBuyURL(&status));
    EXPECT_TRUE(order.OpenBuyURL(nullptr));
    std::istringstream in(m_machine.m_root.ReadFile("C:\\ikw-shell.log"));
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) {
        // Each line of the shell log is a JSON object of its own, whose "file" is the address that
        // was opened.
        opened.push_back(nlohmann::json::parse(line)["file"]);
    }
    ASSERT_EQ(opened.size(), 2u);
    // The status's own levels after the address, behind the model's header.
    const std::string inks = ikw::ToUtf8(CPrinterStatus::GetInkStatusURL(&status, TRUE));
    // The levels stand in decimal under a to d in the order of the inks; 252 comes out as NA and
    // not as a number.
    EXPECT_NE(inks.find("&a=100&b=0&c=NA&d=45"), std::string::npos) << inks;
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // starts-with test.
    EXPECT_EQ(inks.rfind("&mdl=Q7&cc=", 0), 0u) << inks;
    EXPECT_EQ(opened[0], "https://go.example/?to=shop.example/q7" + inks);
    // Without a status the address ends there, with no ink part.
    EXPECT_EQ(opened[1], "https://go.example/?to=shop.example/q7");
}

} // namespace

// The status window keeps one object while it is current: what a new one would read is what it
// read. A change of the driver's setup data, of the machine's registry (thresholds, spooler) or
// of the context's printer makes it stale, and a new object reads the change.
TEST_F(InkOrder, AnObjectStaysCurrentUntilWhatItReadChanges) {
    SetOrderString(u"BorderLine", u"30,15,8,2");
    {
        CInkOrder order;
        EXPECT_TRUE(order.Refresh());
        EXPECT_TRUE(order.Refresh()) << "asking changes nothing";
        EXPECT_EQ(order.BorderLine[0], 30u);
        SetOrderString(u"BorderLine", u"40,20,10,1");
        EXPECT_FALSE(order.Refresh()) << "a write to the machine's hive";
        EXPECT_EQ(CInkOrder().BorderLine[0], 40u);
    }
    {
        CInkOrder order;
        ASSERT_TRUE(order.Refresh());
        EXPECT_TRUE(order.m_bEnable);
        EditSetupData("REGENTER = INKKEY, \"InkTankType\", \"1\", ALL", "");
        EXPECT_FALSE(order.Refresh()) << "the setup data rewritten";
        EXPECT_FALSE(CInkOrder().m_bEnable);
    }
    {
        // The setup data still lacks the line removed above. This object has read that state and
        // is therefore current.
        CInkOrder order;
        ASSERT_TRUE(order.Refresh());
        // Kept because the context is shared. Once the name is put back the object is current
        // again, so Refresh compares with what the object read and does not remember having been
        // stale.
        const std::u16string printer = g_MonitorContext.m_BaseInfo.m_strPrinterName;
        g_MonitorContext.m_BaseInfo.m_strPrinterName = u"Another";
        EXPECT_FALSE(order.Refresh()) << "another printer";
        g_MonitorContext.m_BaseInfo.m_strPrinterName = printer;
        EXPECT_TRUE(order.Refresh());
    }
}
