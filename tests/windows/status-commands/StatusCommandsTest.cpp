// The status window's buttons against the simulated local printer: each queues its command on
// the command channel, the printer receives it, and its reply (only a finished paper or ink
// command) gives Continue and OK back; the printer's next status shows the effect.
#include <gtest/gtest.h>

#include <string>

#include "StatusWindowHarness.h"
#include "engine/CPrinterStatus.h"

namespace {

using namespace statuswin;

enum Question : WPARAM {
    kShownStatus,
    kFirstButton,
    kSecondButton,
    kOkEnabled,
    // Keeps (lParam 1) or lets go (0) the shown status: a new status gives the buttons back
    // by itself, so the replies' effect is read while no status arrives.
    kHold,
};

class ProbedDetail : public ProbedDetailBase {
protected:
    LRESULT Answer(HWND hwnd, WPARAM question, LPARAM arg) override {
        switch (question) {
        case kShownStatus:
            return m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
        case kFirstButton:
            return m_DialogView.GetFirstButtonId();
        case kSecondButton:
            return m_DialogView.GetSecondButtonId();
        case kOkEnabled:
            return IsWindowEnabled(GetDlgItem(hwnd, IDOK));
        case kHold:
            m_bHold = arg != 0 ? TRUE : FALSE;
            return 0;
        default:
            return 0;
        }
    }
};

using Running = RunningWindow<ProbedDetail>;

class StatusCommands : public StatusWindowFixture {
protected:
    printersim::Printer& Local() { return *m_machine.m_sim.Find("local"); }
};

constexpr int kPaperOutStatus = 5;
constexpr int kPaperJamStatus = 6;
constexpr int kReadyStatus = 1;

TEST_F(StatusCommands, AStatusButtonSendsItsCommandAndTheReplyGivesTheButtonsBack) {
    const struct {
        const char* fault;
        int shown;
        Question button;
        int buttonId;
        int control;
        const char* reply;
        bool enabledAfter;
    } cases[] = {
        {"paper-jam", kPaperJamStatus, kFirstButton, IDS_DISCHARGE_PAPER, IDOK, "pj:01:OK;", true},
        {"paper-out", kPaperOutStatus, kSecondButton, IDS_INK_RETURN, IDC_SUB_BTN, "pe:01:OK;", true},
        // Only a finished paper or ink command gives the buttons back.
        {"paper-out", kPaperOutStatus, kFirstButton, IDS_INK_CANCEL, IDOK, "rs:OK;", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_EQ(Local().Control(c.fault), "OK") << c.fault;
        Running window(m_res);
        ASSERT_NE(window.Window(), nullptr);
        ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == c.shown; })) << window.Ask(kShownStatus);
        ASSERT_EQ(window.Ask(c.button), c.buttonId);
        EXPECT_TRUE(window.Ask(kOkEnabled));
        const int sent = Local().Stats().commands;
        window.Ask(kHold, 1);
        window.Press(c.control);
        EXPECT_FALSE(window.Ask(kOkEnabled)) << "disabled until the reply";
        ASSERT_TRUE(WaitFor([&] { return LogHas(std::string("command reply : ") + c.reply); }));
        EXPECT_EQ(Local().Stats().commands, sent + 1);
        EXPECT_EQ(window.Ask(kOkEnabled) != 0, c.enabledAfter);
        window.Ask(kHold, 0);
        // The printer took the command: its next status is the ready one.
        EXPECT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }))
            << window.Ask(kShownStatus);
        ASSERT_EQ(Local().Control("ready"), "OK");
    }
}

TEST_F(StatusCommands, AFailedPaperCommandKeepsTheButtonsDisabled) {
    ASSERT_EQ(Local().Control("paper-jam"), "OK");
    ASSERT_EQ(Local().Control("reply pj pj:02:NG;"), "OK");
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kPaperJamStatus; }));
    window.Ask(kHold, 1);
    window.Press(IDOK);
    ASSERT_TRUE(WaitFor([&] { return LogHas("command reply : pj:02:NG;"); }));
    EXPECT_FALSE(window.Ask(kOkEnabled));
    EXPECT_TRUE(LogHas("ButtonType : IDS_DISCHARGE_PAPER"));
}

} // namespace
