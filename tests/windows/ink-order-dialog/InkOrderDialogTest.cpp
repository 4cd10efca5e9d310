// The ink order dialog as the ordering program's export runs it for the sample printer: the
// tanks, names, numbers, title and message of the record, the buttons of the order type, the
// printer's own status read when the record carries no amounts, and what each button leaves in
// the printer's per-user key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TwApiMachine.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "ikw/messagebox.h"
#include "ikw/text.h"
#include "meterctl/InkMeterState.h"
#include "meterctl/InkMeterWndProc.h"
#include "testing/Screenshot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/messagebox.h"
#include "win/module.h"
#include "win/window.h"
#include "windows/CInkOrderDialog.h"
#include "windows/ExpInkOrderDoModal.h"

namespace {

using ikw::testing::WindowDriver;

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kOrderKey[] = u"Software\\NORVA\\NORVA Quillon Q7 IO_URL";
constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kIconDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
// LookForDialog and GiveUp find the dialog by this title, so it must equal the caption the dialog
// shows.
constexpr char16_t kCaption[] = u"Контроль чернил";
// Default for values that are not in the registry, to tell them from a stored 0.
constexpr DWORD kNone = 0xFFFFFFFF;
// Ten minutes, after which GiveUp closes a dialog that the test has not ended.
constexpr UINT kGiveUpMs = 600000;

// What the test does once the dialog shows; run inside the dialog's own loop.
std::function<void(HWND)> g_onDialog;
// Set by GiveUp, cleared in SetUp and checked in Run once the export has returned.
bool g_gaveUp = false;

// The export does not return while the dialog is open, so the test gets in through a timer: the
// dialog's own message loop dispatches it every 20 ms until the window is found and visible.
void CALLBACK LookForDialog(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = WindowDriver::FindByTitle(kCaption);
    if (dialog == nullptr || !IsWindowVisible(dialog) || !g_onDialog) {
        return;
    }
    // The timer goes before the action runs, because an action may pump messages itself and would
    // otherwise be interrupted by further ticks.
    KillTimer(nullptr, id);
    auto act = std::move(g_onDialog);
    // A moved-from std::function has no specified content, so it is cleared explicitly. Run takes
    // the empty function as the sign that the dialog did show.
    g_onDialog = nullptr;
    act(dialog);
}

// Last resort for a dialog that stays open: it notes the failure for Run and closes the window so
// that the export returns and the test can end.
void CALLBACK GiveUp(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    g_gaveUp = true;
    if (HWND dialog = WindowDriver::FindByTitle(kCaption)) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
}

// A copy of the control's state in plain numbers, which can still be checked after the dialog and
// its controls are gone.
struct Meter {
    int kind, level, command, percent, mark, markIsEnd;
};

Meter MeterOf(HWND dialog, int i) {
    // The tank controls have consecutive ids, so i from 0 to 3 selects one of the four.
    const InkMeterState* s = InkMeterStateOf(GetDlgItem(dialog, CInkOrderDialog::kFirstTank + i));
    if (s == nullptr) {
        // No field expects -1, so a control without meter state fails the comparisons instead of
        // crashing the test.
        return Meter{-1, -1, -1, -1, -1, -1};
    }
    // iSlot counts from 1 while aLevel is indexed from 0, hence the minus one. iMode lands in the
    // command field.
    return Meter{s->iKind,        s->aLevel[s->iSlot - 1], s->iMode,
                 s->bShowPercent, s->bShowStatus,          s->bStatusIsEnd};
}

class InkOrderDialog : public ::testing::Test {
protected:
    // The resource library has to be copied into the root before it is loaded, and the printer
    // must be set before its per-user key can be taken over.
    void SetUp() override {
        m.m_root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        m.m_root.CopyFromStage(kResDll);
        m.m_root.CopyFromStage(kIconDll);
        m.m_root.CopyFromStage("C:\\Program Files\\Browser\\browser.exe");
        m_res = LoadLibraryW(kResDllW);
        ASSERT_NE(m_res, nullptr);
        // The printer's per-user key, as the status window has made it.
        ASSERT_GE(
            g_MonitorContext.m_BaseInfo.SetPrinterInformation(twtest::kLocal, kDriver, u"USB001", u"NQ-Q7"),
            0);
        // Kept as a copy, so later reads use the key of this printer whatever the global context
        // holds by then.
        m_key = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
        ASSERT_FALSE(m_key.empty());
        g_gaveUp = false;
        // The records are global; clearing them lets a test count its own message boxes.
        ikw::ClearMessageBoxRecords();
    }
    // gtest calls this even when SetUp stopped at a failed ASSERT, so m_res may still be null. The
    // context lets go of its modules before the library is freed, or it would keep a handle to an
    // unloaded one.
    void TearDown() override {
        // The stored action refers to local variables of the test body, which no longer exist
        // here.
        g_onDialog = nullptr;
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }
    DWORD UserDword(LPCWSTR name) const {
        return CRegistryKey(HKEY_CURRENT_USER, m_key.c_str(), FALSE).QueryDword(name, kNone);
    }
    static void SetOrderString(LPCWSTR name, LPCWSTR value) {
        ASSERT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE, kOrderKey, TRUE).SetString(name, value));
    }
    // The two strings at the end hold two digits a tank: 04030201 gives the tanks the kinds 4, 3,
    // 2 and 1, and 03050401 lists the ink codes 3, 5, 4 and 1 that the status test gives its
    // printer.
    static InkOrderExpInfo Record(int type, LPCWSTR remain, LPCWSTR model = u"NQ-Q7") {
        return InkOrderExpInfo{twtest::kLocal, kDriver, u"USB001", model,       type,
                               remain,         u"x",    u"1",      u"04030201", u"03050401"};
    }
    // Runs the export with the record; `act` sees the shown dialog and ends it.
    int Run(const InkOrderExpInfo& record, std::function<void(HWND)> act) {
        g_onDialog = std::move(act);
        // Without a window SetTimer ignores the id passed in and returns a new one, which is
        // needed to stop the timer later.
        const UINT_PTR look = SetTimer(nullptr, 0, 20, LookForDialog);
        const UINT_PTR giveUp = SetTimer(nullptr, 0, kGiveUpMs, GiveUp);
        const int result = ExpInkOrderDoModal(m_res, &record);
        // LookForDialog has normally stopped this timer already and KillTimer then just fails; the
        // call matters when the dialog never showed.
        KillTimer(nullptr, look);
        KillTimer(nullptr, giveUp);
        EXPECT_FALSE(g_gaveUp) << "the dialog was not ended by the test";
        // An action that is still set was never taken by LookForDialog.
        EXPECT_FALSE(g_onDialog) << "the dialog never showed";
        return result;
    }
    static std::u16string Text(HWND dialog, int id) { return WindowDriver::Text(GetDlgItem(dialog, id)); }
    static bool Enabled(HWND dialog, int id) { return WindowDriver::Enabled(GetDlgItem(dialog, id)); }

    twtest::TwApiMachine m;
    HMODULE m_res{nullptr};
    std::u16string m_key;
};

// Amounts are two hexadecimal digits a tank: 13 is 19 %, just under the threshold of 20, and 14 is
// exactly 20 %, which does not count as low. 00 is an empty tank and CI is not a number.
TEST_F(InkOrderDialog, ShowsTheRecordsTanksAndRemindsLaterAtTheNextThreshold) {
    // These registry strings are expected below as the first tank's number and name, and the
    // button text as the one quoted in the message.
    SetOrderString(u"111", u"NQ-72/NQ-72XL");
    SetOrderString(u"011", u"Голубой");
    SetOrderString(u"Custom_BtnWhereToBuy", u"Купить чернила");
    // Cyan at 19 %, yellow at 20 %, magenta empty, black's chip unreadable.
    const InkOrderExpInfo record = Record(INKORDER_TYPE_AUTO20, u"1314"
                                                                u"00"
                                                                u"CI");
    // Everything is collected while the dialog is open and checked after Run, when the controls no
    // longer exist.
    std::vector<Meter> meters;
    std::u16string title, message, names[4], numbers[4];
    bool buttons[3] = {};
    bool focusOnClose = false;
    // 99 is no button state, so the check below fails if the box was never read.
    UINT checked = 99;
    const int result = Run(record, [&](HWND dialog) {
        for (int i = 0; i < 4; ++i) {
            meters.push_back(MeterOf(dialog, i));
            names[i] = Text(dialog, CInkOrderDialog::kFirstCartridgeName + i);
            numbers[i] = Text(dialog, CInkOrderDialog::kFirstCartridgeNumber + i);
        }
        title = Text(dialog, CInkOrderDialog::kTitle);
        message = Text(dialog, CInkOrderDialog::kMessage);
        buttons[0] = Enabled(dialog, CInkOrderDialog::kBuyButton);
        buttons[1] = Enabled(dialog, CInkOrderDialog::kRemindButton);
        buttons[2] = Enabled(dialog, CInkOrderDialog::kCloseButton);
        focusOnClose = GetFocus() == GetDlgItem(dialog, CInkOrderDialog::kCloseButton);
        checked = WindowDriver::Checked(GetDlgItem(dialog, CInkOrderDialog::kPopupCheck));
        // The window is painted afresh before the picture is taken, and both come before the
        // clicks, which change the box and end the dialog.
        ikw::testing::Screenshot::Repaint(dialog);
        EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(
            dialog, ikw::testing::Screenshot::KeptPicture("ink-order-dialog.png")));
        EXPECT_EQ(ikw::testing::TextFit::Overflows(dialog), std::vector<std::string>{});
        WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kPopupCheck));
        // This click has to be the last step, because the reminder button ends the dialog.
        WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kRemindButton));
    });
    // Closing the dialog gives 2 as well, so the two ways out are told apart by the registry
    // values below.
    EXPECT_EQ(result, 2);
    // The list is empty if the action never ran; stopping here keeps the index accesses below
    // valid.
    ASSERT_EQ(meters.size(), 4u);
    // 19 %: the low mark with its percentage; 20 %: no mark; 0 %: a 1 % tank with the end mark;
    // an unreadable chip: a greyed full tank without a mark.
    EXPECT_EQ(meters[0].command, IMC_SET_TANK_LOW);
    EXPECT_EQ(meters[0].level, 19);
    EXPECT_EQ(meters[0].percent, 1);
    EXPECT_EQ(meters[1].command, IMC_SET_TANK);
    EXPECT_EQ(meters[1].level, 20);
    EXPECT_EQ(meters[2].command, IMC_SET_TANK_END);
    EXPECT_EQ(meters[2].level, 1);
    EXPECT_EQ(meters[3].command, IMC_SET_TANK_STATE);
    EXPECT_EQ(meters[3].level, 100);
    EXPECT_EQ(meters[3].mark, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(meters[i].kind, 4 - i) << "the record's kinds";
    }
    EXPECT_EQ(names[0], u"Голубой");
    EXPECT_EQ(names[3], u"Черный");
    EXPECT_EQ(numbers[0], u"NQ-72\r\nNQ-72XL") << "a slash splits the number over two lines";
    EXPECT_EQ(numbers[1], u"NQ-74");
    EXPECT_EQ(numbers[2], u"NQ-73");
    EXPECT_EQ(title, u"Заканчиваются чернила");
    // The message names the inks that are low or empty, here the first and the third. The tank at
    // 20 % and the unreadable one are left out, and the slash in the number stays as it is.
    EXPECT_EQ(message,
              u"Скоро потребуется заменить картриджи:\r\nГолубой NQ-72/NQ-72XL\r\nПурпурный NQ-73\r\n"
              u"Чтобы приобрести их, нажмите кнопку «Купить чернила». Чтобы увидеть это окно снова, "
              u"нажмите кнопку «Напомнить позже».");
    EXPECT_TRUE(buttons[0] && buttons[1] && buttons[2]);
    EXPECT_TRUE(focusOnClose);
    EXPECT_EQ(checked, static_cast<UINT>(BST_UNCHECKED));
    // Remind later: the next threshold down, and the switch as the user left it.
    EXPECT_EQ(UserDword(u"InkOrderLevel_1"), 10u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_4"), 10u);
    // The box began unchecked and was clicked once, so the value written is 1.
    EXPECT_EQ(UserDword(u"IoEnablePopup"), 1u);
    // Asking for a reminder must not write this value; closing the dialog sets it to 1, as the
    // next test shows.
    EXPECT_EQ(UserDword(u"InkOrderDisable"), kNone);
}

// Each order type is opened with all tanks at 10 % (0A) and closed through the window, so the
// title and the buttons can differ by type alone. Type 9 is one the dialog does not know.
TEST_F(InkOrderDialog, ClosingSwitchesTheReminderOffAndTheButtonsFollowTheOrderType) {
    struct Case {
        int type;
        bool remind;
        const char16_t* title;
    };
    const Case cases[] = {
        {INKORDER_TYPE_MENU, false, u""},
        {INKORDER_TYPE_AUTO00, false, u"Замена картриджа"},
        {INKORDER_TYPE_AUTO20, true, u"Заканчиваются чернила"},
        {9, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The value is removed before each round, or the 1 left by the round before would satisfy
        // the check without a new write.
        CRegistryKey(HKEY_CURRENT_USER, m_key.c_str(), FALSE, KEY_ALL_ACCESS).DeleteValue(u"InkOrderDisable");
        bool remind = true;
        bool buy = false;
        // An empty title is an expected result, so the variable starts with something else to show
        // that it was read.
        std::u16string title = u"?";
        const int result = Run(Record(c.type, u"0A0A0A0A"), [&](HWND dialog) {
            remind = Enabled(dialog, CInkOrderDialog::kRemindButton);
            buy = Enabled(dialog, CInkOrderDialog::kBuyButton);
            title = Text(dialog, CInkOrderDialog::kTitle);
            // Posted and not sent, so the action returns to the message loop before the dialog
            // handles the close.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(result, 2);
        EXPECT_EQ(remind, c.remind);
        EXPECT_EQ(buy, c.type != 9) << "an unknown type disables every button";
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(UserDword(u"InkOrderDisable"), 1u);
        // The box was left unchecked, which is stored as 0.
        EXPECT_EQ(UserDword(u"IoEnablePopup"), 0u);
    }
}

// An empty amount string makes the dialog ask the printer. The simulated printer holds codes 3, 5,
// 4 and 1 at 60, 15, 0 and 100 %, and the tanks must show these in the record's order.
TEST_F(InkOrderDialog, WithoutAmountsThePrintersOwnStatusIsRead) {
    // The printer holds the model's inks in slot order.
    const std::pair<int, int> inks[] = {{3, 60}, {5, 15}, {4, 0}, {1, 100}};
    for (int i = 0; i < 4; ++i) {
        // The pair is the ink code and its percentage: slot 1 receives "ink 1 code 5" and then
        // "ink 1 level 15".
        m.m_sim.Find("local")->Control("ink " + std::to_string(i) + " code " + std::to_string(inks[i].first));
        m.m_sim.Find("local")->Control("ink " + std::to_string(i) + " level " +
                                       std::to_string(inks[i].second));
    }
    struct Case {
        const char16_t* model;
        const char* control;     // for the two-way library before the dialog opens
        std::vector<int> levels; // empty: greyed
    };
    // The empty ink at 0 % is expected as level 1, the smallest tank drawn. The second row shows
    // that upper and lower case in the model name make no difference.
    const Case cases[] = {
        {u"NQ-Q7", "reset", {60, 15, 1, 100}},
        {u"nq-q7", "reset", {60, 15, 1, 100}},
        // Another model's record: the printer is not read.
        {u"NQ-Q9", "reset", {}},
        // Only -4 or a positive count is a size; a library error gives no reply.
        {u"NQ-Q7", "force TWGetStatus first -3", {}},
        {u"NQ-Q7", "force TWGetStatus first 0", {}},
        {u"NQ-Q7", "force TWGetStatus second -1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.model) + " " + c.control);
        // The control is applied before the dialog opens because the status is read while it is
        // being set up.
        m.Control(c.control);
        std::vector<Meter> meters;
        std::u16string name;
        Run(Record(INKORDER_TYPE_MENU, u"", c.model), [&](HWND dialog) {
            for (int i = 0; i < 4; ++i) {
                meters.push_back(MeterOf(dialog, i));
            }
            name = Text(dialog, CInkOrderDialog::kFirstCartridgeName + 1);
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        });
        ASSERT_EQ(meters.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // Without a usable reply the dialog still opens, with all four tanks greyed and
            // unmarked and no error shown as an empty ink.
            if (c.levels.empty()) {
                EXPECT_EQ(meters[i].command, IMC_SET_TANK_STATE) << i;
                EXPECT_EQ(meters[i].mark, 0) << i;
            } else {
                EXPECT_EQ(meters[i].level, c.levels[i]) << i;
                // The marks follow the levels: 15 % is low, 0 % is at its end, and 60 % and 100 %
                // carry no mark.
                EXPECT_EQ(meters[i].command, i == 1   ? IMC_SET_TANK_LOW
                                             : i == 2 ? IMC_SET_TANK_END
                                                      : IMC_SET_TANK)
                    << i;
            }
        }
        if (!c.levels.empty()) {
            EXPECT_EQ(name, u"Желтый");
        }
    }
}

// The amounts 05NA cover two tanks, 5 % and no amount, and leave the other two without an entry.
// This separates a tank whose amount is not available from one the record does not mention.
TEST_F(InkOrderDialog, BuyOpensTheOrderingAddressAndStaysOpen) {
    SetOrderString(u"INK_OrderURL", u"https://shop.example/q7");
    // Starting with an empty log means each line read at the end comes from this dialog.
    m.m_root.WriteFile("C:\\ikw-shell.log", "");
    // The answer has to be waiting beforehand, because the question comes up while the click is
    // still being handled and nothing else would answer it.
    ikw::QueueMessageBoxAnswer(IDOK);
    bool open = false;
    std::vector<Meter> meters;
    const int result = Run(Record(INKORDER_TYPE_AUTO05, u"05NA"), [&](HWND dialog) {
        for (int i = 0; i < 4; ++i) {
            meters.push_back(MeterOf(dialog, i));
        }
        WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kBuyButton));
        // The question must have been recorded and the remaining messages handled before
        // visibility is read, or the test could look before the buy button has done its work.
        WindowDriver::PumpUntil([] { return !ikw::MessageBoxRecords().empty(); });
        WindowDriver::RunUntilIdle();
        open = IsWindowVisible(dialog) != FALSE;
        // Buying does not end the dialog, so the test has to close it.
        WindowDriver::Click(GetDlgItem(dialog, CInkOrderDialog::kCloseButton));
    });
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(open);
    ASSERT_EQ(meters.size(), 4u);
    // No amount: a greyed full tank with the end mark; amounts the record lacks: greyed, no mark.
    EXPECT_EQ(meters[1].command, IMC_SET_TANK_STATE);
    EXPECT_EQ(meters[1].level, 100);
    EXPECT_EQ(meters[1].mark, 1);
    EXPECT_EQ(meters[1].markIsEnd, 1);
    for (const int i : {2, 3}) {
        EXPECT_EQ(meters[i].command, IMC_SET_TANK_STATE) << i;
        EXPECT_EQ(meters[i].level, 0) << i;
        EXPECT_EQ(meters[i].mark, 0) << i;
    }
    // The log holds one JSON object a line, and its "file" member is what was opened.
    std::istringstream in(m.m_root.ReadFile("C:\\ikw-shell.log"));
    std::vector<std::string> opened;
    for (std::string line; std::getline(in, line);) {
        opened.push_back(nlohmann::json::parse(line)["file"]);
    }
    ASSERT_EQ(opened.size(), 1u);
    // The address is searched for, not compared whole, so text around it is accepted.
    EXPECT_NE(opened[0].find("shop.example/q7"), std::string::npos) << opened[0];
    EXPECT_EQ(ikw::MessageBoxRecords().size(), 1u) << "the user was asked first";
}

// A null module or record gives 2, the same result as a closed dialog. These calls run without the
// timers, so a dialog that opened here would have nobody to end it.
TEST_F(InkOrderDialog, TheExportGivesTheCallersModulesBack) {
    EXPECT_EQ(ExpInkOrderDoModal(nullptr, nullptr), 2);
    const InkOrderExpInfo record = Record(INKORDER_TYPE_MENU, u"50505050");
    EXPECT_EQ(ExpInkOrderDoModal(m_res, nullptr), 2);
    EXPECT_EQ(ExpInkOrderDoModal(nullptr, &record), 2);
    HMODULE self = GetModuleHandleW(nullptr);
    // The test's own module is a handle the dialog has no use for, so finding it afterwards shows
    // that the caller's value was put back. The image module starts as null to check that an unset
    // one is restored too.
    g_MonitorContext.SetResourceInstance(self);
    g_MonitorContext.SetImageResourceInstance(nullptr);
    HINSTANCE imageDuring = nullptr;
    Run(record, [&](HWND dialog) {
        // Taken inside the action, because the context holds the dialog's image library only while
        // the dialog runs.
        imageDuring = g_MonitorContext.GetImageResourceInstance();
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_NE(imageDuring, self) << "the driver's image library while the dialog runs";
    EXPECT_EQ(g_MonitorContext.GetResourceInstance(), self);
    EXPECT_EQ(g_MonitorContext.m_hImageResInstance, nullptr);
    // The meter classes went with the dialog.
    WNDCLASSW wc{};
    // The lookup fails once a class is unregistered, so a class left behind for this module would
    // make it succeed.
    EXPECT_FALSE(GetClassInfoW(m_res, u"NVInkMeterLIB", &wc));
}

// A second resource library brings a template with a gauge or level bar and two more meters. The
// gauge round comes first because the profile change stays in the root and would turn it into a
// level-bar round as well.
TEST_F(InkOrderDialog, AnotherTemplatesGaugeOrLevelBarAndMeters) {
    m.m_root.CopyFromStage("C:\\IkwTest\\InkOrder\\other.dll");
    HMODULE other = LoadLibraryW(u"C:\\IkwTest\\InkOrder\\other.dll");
    ASSERT_NE(other, nullptr);
    for (const bool levelBar : {false, true}) {
        SCOPED_TRACE(levelBar ? "level bar" : "gauge");
        if (levelBar) {
            // The model's profile asks for the level-bar look.
            const char kProfile[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
            std::string profile = m.m_root.ReadFile(kProfile);
            // The eight characters of the section line are replaced by the same line plus the
            // setting, which places it inside the model's own section.
            profile.replace(profile.find("[NQ-Q7]\n"), 8, "[NQ-Q7]\nShutOffDefON=1\n");
            m.m_root.WriteFile(kProfile, profile);
        }
        bool gaugeShown = false;
        bool gaugeClass = false;
        bool barShown = false;
        std::u16string group, first, second, bold1;
        Meter single{}, segments{};
        const InkOrderExpInfo record = Record(INKORDER_TYPE_AUTO10, u"0A0B0C0D");
        // The action is set directly, since Run passes m_res to the export and this test needs the
        // other module.
        g_onDialog = [&](HWND dialog) {
            // The gauge is looked up by its window class among the dialog's children; a null
            // result counts as not shown, which the level-bar round expects.
            HWND gauge = FindWindowExW(dialog, nullptr, u"IKWRemainInkViewClass", nullptr);
            gaugeShown = gauge != nullptr && IsWindowVisible(gauge);
            WNDCLASSW wc{};
            // Asked while the dialog is open, because the class is expected to be gone again once
            // it has closed.
            gaugeClass = GetClassInfoW(other, u"IKWRemainInkViewClass", &wc) != FALSE;
            barShown = WindowDriver::Visible(GetDlgItem(dialog, CInkOrderDialog::kLevelBar));
            group = Text(dialog, CInkOrderDialog::kGroupBox);
            first = Text(dialog, CInkOrderDialog::kFirstName);
            second = Text(dialog, CInkOrderDialog::kSecondName);
            bold1 = Text(dialog, CInkOrderDialog::kGaugeText1);
            const InkMeterState* s = InkMeterStateOf(GetDlgItem(dialog, CInkOrderDialog::kSingleMeter));
            // Kind and mode are all that is compared for these two meters; the remaining fields
            // are filled with 0.
            single = Meter{s->iKind, 0, s->iMode, 0, 0, 0};
            s = InkMeterStateOf(GetDlgItem(dialog, CInkOrderDialog::kSegmentMeter));
            segments = Meter{s->iKind, 0, s->iMode, 0, 0, 0};
            if (!levelBar) {
                ikw::testing::Screenshot::Repaint(dialog);
                EXPECT_TRUE(ikw::testing::Screenshot::SaveWindow(
                    dialog, ikw::testing::Screenshot::KeptPicture("ink-order-gauge.png")));
                EXPECT_EQ(ikw::testing::TextFit::Overflows(dialog), std::vector<std::string>{});
            }
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        };
        const UINT_PTR look = SetTimer(nullptr, 0, 20, LookForDialog);
        EXPECT_EQ(ExpInkOrderDoModal(other, &record), 2);
        KillTimer(nullptr, look);
        // An action that is still set never ran, and the values checked below would be nothing but
        // their defaults.
        ASSERT_FALSE(g_onDialog);
        if (levelBar) {
            EXPECT_FALSE(gaugeShown);
            EXPECT_TRUE(barShown);
            EXPECT_EQ(group, u"Остаток чернил");
            EXPECT_EQ(second, u"Голубой");
        } else {
            // The gauge's class is registered for the dialog's own module.
            EXPECT_TRUE(gaugeShown);
            EXPECT_TRUE(gaugeClass);
            EXPECT_FALSE(barShown);
            EXPECT_EQ(group, u"Уровень чернил");
            EXPECT_EQ(bold1, u"Остаток");
            EXPECT_EQ(first, u"Голубой");
            EXPECT_EQ(second, u"Желтый") << "the segment meter's name follows the gauge's";
            EXPECT_EQ(single.kind, 1);
            EXPECT_EQ(single.command, IMC_INIT_SINGLE);
            EXPECT_EQ(segments.kind, 4);
            EXPECT_EQ(segments.command, IMC_INIT_SEGMENTS);
        }
        WNDCLASSW wc{};
        EXPECT_FALSE(GetClassInfoW(other, u"IKWRemainInkViewClass", &wc)) << "gone with the dialog";
    }
    // Both rounds take their template from this library, so it is released after the second dialog
    // has closed.
    FreeLibrary(other);
}

} // namespace
