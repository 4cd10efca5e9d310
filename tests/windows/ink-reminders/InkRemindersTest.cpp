// The status window's ink reminders, asked of a window object that shows a status of the
// simulated printer's reply: the ordering program started when the lowest ink passes a threshold
// not yet reminded, and the ink monitor program started for inks that are out or low, with the
// per-ink popup state kept under the printer's IC_JP key. The recording program stands in for
// both programs; what they were started for is read from the parameter files they are handed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ProgramStarts.h"
#include "StatusWindowHarness.h"
#include "engine/CPrinterStatus.h"
#include "foundation/CRegistryKey.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "printersim/Replies.h"
#include "testing/ProcessRecords.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/synch.h"

namespace {

using namespace statuswin;
using printersim::Ink;
using printersim::PrinterState;

constexpr DWORD kLocalChannel = 0x10000005;
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr char16_t kOrderKey[] = u"Software\\NORVA\\NORVA Quillon Q7 IO_URL";
constexpr char16_t kMachineIcJp[] = u"SOFTWARE\\NORVA\\NORVA Quillon Q7 IC_JP";
constexpr LPCWSTR kLevels[] = {u"InkOrderLevel_1", u"InkOrderLevel_2", u"InkOrderLevel_3",
                               u"InkOrderLevel_4"};
constexpr LPCWSTR kLasts[] = {u"InkOrderLast_1", u"InkOrderLast_2", u"InkOrderLast_3", u"InkOrderLast_4",
                              u"InkOrderLast_5"};

// A status window that is never shown: the reminders are asked of it directly.
class ShownStatus : public CDetail {
public:
    using CDetail::PopupInkMonitor;
    using CDetail::PopupInkOrder;

    // The status the printer's reply in this state is interpreted as, shown.
    void Show(const PrinterState& printer) {
        const std::string reply = printersim::StatusReplyFor(printer, kLocalChannel);
        CPrinterStatus* made = m_StatusInfo.CreateStatusObject(
            kLocalChannel, reply.data(), static_cast<int>(reply.size()), 0, FALSE, FALSE);
        ASSERT_NE(made, nullptr);
        delete m_pPrinterStatus;
        m_pPrinterStatus = made;
    }
};

// The inks with these levels (below 0: a cartridge to replace), in the sample printer's four
// colours (black, cyan, magenta, yellow) over and over.
std::vector<Ink> Inks(const std::vector<int>& levels) {
    constexpr std::uint16_t kCodes[] = {1, 3, 4, 5};
    std::vector<Ink> inks;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        Ink ink;
        ink.code = kCodes[i % std::size(kCodes)];
        ink.color = static_cast<std::uint8_t>(i % 4);
        if (levels[i] < 0) {
            ink.special = 'r';
        } else {
            ink.level = static_cast<std::uint8_t>(levels[i]);
        }
        inks.push_back(ink);
    }
    return inks;
}

class InkReminders : public StatusWindowFixture {
protected:
    void SetUp() override {
        StatusWindowFixture::SetUp();
        ikw::testing::TestRoot& root = m_machine.m_root;
        for (const char* program : {"NQQ7ORD.EXE", "NQQ7INKM.EXE"}) {
            root.CopyFromStage(std::string(kInstall) + program);
        }
        ASSERT_TRUE(m_detail.SetPrinterInfo(kPrinter, kPort, kModel, kProfile, 0));
        ASSERT_FALSE(Key().empty());
        // The driver reminds of ink orders, and its ink popups start from these defaults.
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).SetDword(u"EnablePopup", 1));
        MachineIcJp(0, 0);
        m_printer.inks = printersim::DefaultInks(80);
        m_inkColorNum = g_MonitorContext.m_nInkColorNum;
    }
    void TearDown() override {
        g_MonitorContext.m_nInkColorNum = m_inkColorNum;
        ikw::registry::ClearFailures();
        // Every program started has run before its root goes.
        EXPECT_EQ(ikw::testing::WaitForProcessRecords(m_machine.m_root, m_seen.size()).size(), m_seen.size());
        StatusWindowFixture::TearDown();
    }

    static const std::u16string& Key() { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    static std::u16string IcJp() { return Key() + u"\\IC_JP"; }
    static std::u16string Slot(int slot) { return ikw::Format(u"%s\\PopupInk%.2d", IcJp().c_str(), slot); }
    static void MachineIcJp(DWORD initialize, DWORD disable) {
        CRegistryKey machine(HKEY_LOCAL_MACHINE, kMachineIcJp, TRUE);
        ASSERT_TRUE(machine.SetDword(u"Initialize", initialize));
        ASSERT_TRUE(machine.SetDword(u"Disable", disable));
    }
    static DWORD UserDword(const std::u16string& key, LPCWSTR name) {
        return CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(name, kNone);
    }
    static void SetUserDword(const std::u16string& key, LPCWSTR name, DWORD value) {
        ASSERT_TRUE(CRegistryKey(HKEY_CURRENT_USER, key.c_str(), TRUE).SetDword(name, value));
    }
    static std::u16string SlotColor(int slot) {
        return CRegistryKey(HKEY_CURRENT_USER, Slot(slot).c_str(), FALSE).QueryString(u"Color", u"<none>");
    }
    static bool SlotExists(int slot) {
        return CRegistryKey(HKEY_CURRENT_USER, Slot(slot).c_str(), FALSE).IsOpen();
    }
    // The ink-order values of the printer's key set (kNone: removed).
    static void OrderValues(DWORD levels, DWORD last1, DWORD disable) {
        CRegistryKey key(HKEY_CURRENT_USER, Key().c_str(), FALSE, KEY_ALL_ACCESS);
        for (LPCWSTR name : kLevels) {
            levels == kNone ? key.DeleteValue(name) : key.SetDword(name, levels);
        }
        for (LPCWSTR name : kLasts) {
            key.DeleteValue(name);
        }
        if (last1 != kNone) {
            key.SetDword(kLasts[0], last1);
        }
        key.SetDword(u"InkOrderDisable", disable);
    }
    static void RemoveIcJp() {
        CRegistryKey(HKEY_CURRENT_USER, Key().c_str(), FALSE, KEY_ALL_ACCESS).DeleteSubKeyTree(u"IC_JP");
    }

    // What each program started since the last call was started for.
    std::multiset<std::string> NewStarts() {
        std::multiset<std::string> starts;
        for (const auto& [file, what] : inkreminders::ProgramStarts(m_machine.m_root)) {
            if (m_seen.insert(file).second) {
                starts.insert(what);
            }
        }
        return starts;
    }

    ShownStatus m_detail;
    PrinterState m_printer;
    std::set<std::string> m_seen;
    int m_inkColorNum{4};
};

// ---- The ink-order reminder ----

TEST_F(InkReminders, TheOrderReminderComesForTheThresholdTheLowestInkPassed) {
    const struct Case {
        const char* name;
        std::vector<int> levels;
        DWORD stored;  // InkOrderLevel_1 to _4 (kNone: none)
        DWORD last1;   // InkOrderLast_1 (kNone: none, read as 100)
        DWORD disable; // InkOrderDisable
        bool popupOpen;
        const char* started; // the order type of the ordering program's start, nullptr: none
        DWORD storedAfter;
    } cases[] = {
        {"below the threshold last reminded", {80, 80, 80, 6}, 20, kNone, 0, false, "AUTO10", 20},
        {"an empty ink, even at the last threshold", {0, 80, 80, 80}, 0, kNone, 0, false, "AUTO00", 0},
        {"no threshold reminded yet: any level below one",
         {50, 3, 70, 80},
         kNone,
         kNone,
         0,
         false,
         "AUTO05",
         kNone},
        {"above every threshold, none reminded yet",
         {50, 60, 70, 80},
         kNone,
         kNone,
         0,
         false,
         nullptr,
         kNone},
        {"not below the threshold last reminded", {80, 80, 80, 12}, 10, kNone, 0, false, nullptr, 10},
        {"the lowest of more than four inks", {80, 80, 80, 80, 3}, 20, kNone, 0, false, "AUTO05", 20},
        {"a replaced cartridge: thresholds from the lowest ink",
         {60, 70, 80, 90},
         5,
         10,
         0,
         false,
         nullptr,
         20},
        {"switched off by the user", {80, 80, 80, 6}, 20, kNone, 1, false, nullptr, 20},
        {"the ordering program's popup is open", {80, 80, 80, 6}, 20, kNone, 0, true, nullptr, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrderValues(c.stored, c.last1, c.disable);
        // The ordering program holds this while its popup is open: the key's last part and its file.
        const std::u16string keyPart = Key().substr(Key().rfind(u'\\') + 1);
        HANDLE popup = c.popupOpen
                           ? CreateMutexW(nullptr, FALSE, (u"/P " + keyPart + u"/M NQQ7ORD.EXE").c_str())
                           : nullptr;
        m_printer.inks = Inks(c.levels);
        m_detail.Show(m_printer);
        m_detail.PopupInkOrder();
        if (popup != nullptr) {
            CloseHandle(popup);
        }
        const std::multiset<std::string> starts = NewStarts();
        EXPECT_EQ(starts, c.started != nullptr ? std::multiset<std::string>{c.started}
                                               : std::multiset<std::string>{});
        EXPECT_EQ(UserDword(Key(), kLevels[0]), c.storedAfter);
        EXPECT_EQ(UserDword(Key(), kLevels[3]), c.storedAfter);
        // The levels seen are kept for the first four inks.
        for (std::size_t i = 0; i < std::size(kLasts); ++i) {
            EXPECT_EQ(UserDword(Key(), kLasts[i]), i < 4 && i < c.levels.size() ? DWORD(c.levels[i]) : kNone)
                << i;
        }
    }
}

TEST_F(InkReminders, NoOrderReminderWithoutInksOrWhileTheDriverAllowsNone) {
    OrderValues(20, kNone, 0);
    // A reply that names no inks: its lowest level is no empty ink.
    m_printer.inks.clear();
    m_detail.Show(m_printer);
    m_detail.PopupInkOrder();
    EXPECT_TRUE(NewStarts().empty());
    EXPECT_EQ(UserDword(Key(), kLasts[0]), kNone);

    // The user's switch over the driver's: reminders off.
    m_printer.inks = Inks({0, 0, 0, 0});
    m_detail.Show(m_printer);
    SetUserDword(Key(), u"IoEnablePopup", 0);
    m_detail.PopupInkOrder();
    EXPECT_TRUE(NewStarts().empty());
    EXPECT_EQ(UserDword(Key(), kLasts[0]), kNone);
    EXPECT_TRUE(LogHas("EnablePopup is 0"));

    SetUserDword(Key(), u"IoEnablePopup", 1);
    m_detail.PopupInkOrder();
    EXPECT_EQ(NewStarts(), std::multiset<std::string>{"AUTO00"});
}

// ---- The ink monitor popups ----

TEST_F(InkReminders, TheFirstUpdateMakesTheIcJpKeyFromTheDriversDefaultsAndKeepsEachSlot) {
    MachineIcJp(1, 0);
    m_printer.inks = Inks({70, 55, 60, 18});
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    EXPECT_EQ(UserDword(IcJp(), u"Initialize"), 0u) << "initialised once";
    EXPECT_EQ(UserDword(IcJp(), u"Disable"), 0u);
    EXPECT_EQ(UserDword(IcJp(), u"EnvCheck"), kNone) << "the preferences' value is not made here";
    const char16_t* colors[] = {u"BK", u"C", u"M", u"Y"};
    const DWORD levels[] = {70, 55, 60, 18};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(SlotColor(slot), colors[slot]);
        EXPECT_EQ(UserDword(Slot(slot), u"InkRemain"), levels[slot]);
        EXPECT_EQ(UserDword(Slot(slot), u"Popup"), 0u);
        EXPECT_EQ(UserDword(Slot(slot), u"IsPopup"), 0u);
    }
    EXPECT_FALSE(SlotExists(4)) << "the model has four inks";
    EXPECT_FALSE(LogHas("HKCU IC_JP already exist"));
    m_detail.PopupInkMonitor();
    EXPECT_TRUE(LogHas("HKCU IC_JP already exist"));
    EXPECT_TRUE(NewStarts().empty());
}

TEST_F(InkReminders, EachSlotFollowsItsCartridge) {
    // Slot 0 refilled, slot 1 lower than before, slot 2 another cartridge kind, slot 3 a cartridge
    // to replace (no level).
    const struct {
        const char16_t* color;
        DWORD popup;
        DWORD isPopup;
        DWORD remain;
    } before[] = {{u"BK", 2, 0, 5}, {u"C", 1, 0, 20}, {u"M", 2, 1, 5}, {u"Y", 2, 0, 30}},
      after[] = {{u"BK", 0, 0, 100}, {u"C", 1, 0, 10}, {u"C", 0, 0, 60}, {u"Y", 2, 0, 30}};
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    for (int slot = 0; slot < 4; ++slot) {
        CRegistryKey key(HKEY_CURRENT_USER, Slot(slot).c_str(), FALSE, KEY_ALL_ACCESS);
        key.SetString(u"Color", before[slot].color);
        key.SetDword(u"Popup", before[slot].popup);
        key.SetDword(u"IsPopup", before[slot].isPopup);
        key.SetDword(u"InkRemain", before[slot].remain);
    }
    m_printer.inks = Inks({100, 10, 60, -1});
    m_printer.inks[2].code = 3; // cyan where magenta was
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(SlotColor(slot), after[slot].color);
        EXPECT_EQ(UserDword(Slot(slot), u"Popup"), after[slot].popup);
        EXPECT_EQ(UserDword(Slot(slot), u"IsPopup"), after[slot].isPopup);
        EXPECT_EQ(UserDword(Slot(slot), u"InkRemain"), after[slot].remain);
    }
}

TEST_F(InkReminders, TheInkMonitorStartsForInksThatAreOutOrLow) {
    const struct Case {
        const char* name;
        std::vector<int> levels;
        int error; // -1: none
        std::vector<std::uint8_t> warnings;
        DWORD disable;
        std::uint16_t slot2Code;
        std::multiset<std::string> started;
    } cases[] = {
        {"inks out", {0, 40, 0, 80}, 5, {}, 0, 4, {"E00", "E02"}},
        {"empty levels without the ink-out error", {0, 40, 0, 80}, 6, {}, 0, 4, {}},
        {"inks low", {80, 8, 80, 6}, -1, {0x11, 0x13, 0x31}, 0, 4, {"L01", "L03"}},
        {"out and low at once: the empty popup comes first", {80, 80, 80, 0}, 5, {0x13}, 0, 4, {"E03"}},
        {"popups switched off for the printer", {0, 0, 0, 0}, 5, {0x10}, 1, 4, {}},
        {"an ink code the table lacks", {0, 0, 0, 0}, 5, {0x10}, 0, 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveIcJp();
        MachineIcJp(0, c.disable);
        m_printer.inks = Inks(c.levels);
        m_printer.inks[2].code = c.slot2Code;
        // The coded form carries only the four basic inks' codes; the text form any code.
        m_printer.form = c.slot2Code == 4 ? printersim::StatusForm::Coded : printersim::StatusForm::Text;
        m_printer.error = c.error;
        m_printer.warnings = c.warnings;
        m_detail.Show(m_printer);
        m_detail.PopupInkMonitor();
        EXPECT_EQ(NewStarts(), c.started);
        // The started popups are kept per ink; a second update starts none again.
        for (const std::string& start : c.started) {
            EXPECT_EQ(UserDword(Slot(std::stoi(start.substr(1))), u"Popup"), start[0] == 'E' ? 2u : 1u)
                << start;
        }
        m_detail.PopupInkMonitor();
        EXPECT_TRUE(NewStarts().empty());
        // Switched off: no slot kept; an unknown code: the slots before it only.
        EXPECT_EQ(SlotExists(0), c.disable == 0);
        EXPECT_EQ(SlotExists(2), c.disable == 0 && c.slot2Code != 9);
    }
}

TEST_F(InkReminders, TenSlotsAtMostWhateverTheModelClaims) {
    g_MonitorContext.m_nInkColorNum = 12;
    m_printer.inks = Inks({80, 80, 80, 80, 80, 80, 80, 80, 80, 5});
    m_printer.warnings = {0x19, 0x1A, 0x1B};
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    EXPECT_TRUE(SlotExists(9));
    EXPECT_FALSE(SlotExists(10));
    EXPECT_EQ(NewStarts(), std::multiset<std::string>{"L09"});
}

TEST_F(InkReminders, AnUndeletableSlotEndsTheClearingOfTheKey) {
    // The user's key is there but cannot be read once, so it is made again from the defaults,
    // which ask for its slots to be cleared; one of them cannot be deleted.
    MachineIcJp(1, 0);
    SetUserDword(Slot(0), u"Popup", 2);
    SetUserDword(Slot(5), u"Popup", 2);
    ikw::registry::FailCall(ikw::registry::Call::Open, u"HKCU\\" + IcJp(), ERROR_ACCESS_DENIED, 1);
    ikw::registry::FailCall(ikw::registry::Call::DeleteKey, u"HKCU\\" + Slot(5), ERROR_ACCESS_DENIED);
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    EXPECT_EQ(UserDword(IcJp(), u"Initialize"), 0u);
    EXPECT_TRUE(SlotExists(5));
    EXPECT_TRUE(LogHas("InkStatus Write Registry Complete"));
    EXPECT_EQ(SlotColor(0), u"C");
}

TEST_F(InkReminders, NothingWithoutTheDriversDefaultsOrAStatus) {
    CRegistryKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NORVA", FALSE, KEY_ALL_ACCESS)
        .DeleteSubKeyTree(u"NORVA Quillon Q7 IC_JP");
    m_printer.inks = Inks({0, 0, 0, 0});
    m_printer.error = 5;
    m_detail.Show(m_printer);
    m_detail.PopupInkMonitor();
    EXPECT_TRUE(LogHas("Open error : HKLM IC_JP"));
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, IcJp().c_str(), FALSE).IsOpen());

    // A status made without a reply, as for a communication error.
    MachineIcJp(0, 0);
    delete m_detail.m_pPrinterStatus;
    m_detail.m_pPrinterStatus =
        m_detail.m_StatusInfo.CreateStatusObject(kLocalChannel, nullptr, 0, 21, FALSE, FALSE);
    ASSERT_NE(m_detail.m_pPrinterStatus, nullptr);
    m_detail.PopupInkMonitor();
    EXPECT_TRUE(LogHas("Don't Get Status"));
    EXPECT_FALSE(SlotExists(0));
    EXPECT_TRUE(NewStarts().empty());
}

} // namespace
