// The status window's buttons against the simulated local printer: each queues its command on
// the command channel, the printer receives it, and its reply (only a finished paper or ink
// command) gives Continue and OK back; the printer's next status shows the effect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "StatusWindowChild.h"
#include "TwApiMachine.h"
#include "engine/CPrinterStatus.h"
#include "foundation/CTraceLog.h"
#include "ikw/messagebox.h"
#include "testing/WindowDriver.h"
#include "win/sysinfo.h"
#include "windows/CDetail.h"

namespace {

using namespace statuswin;
using ikw::testing::WindowDriver;

constexpr UINT kProbe = WM_APP + 1;
enum Question : WPARAM { kShownStatus, kFirstButton, kSecondButton, kOkEnabled };

class ProbedDetail : public CDetail {
public:
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != kProbe) {
            return CDetail::DialogProc(hwnd, msg, wParam, lParam);
        }
        LRESULT answer = 0;
        switch (wParam) {
        case kShownStatus:
            answer = m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
            break;
        case kFirstButton:
            answer = m_DialogView.GetFirstButtonId();
            break;
        case kSecondButton:
            answer = m_DialogView.GetSecondButtonId();
            break;
        case kOkEnabled:
            answer = IsWindowEnabled(GetDlgItem(hwnd, IDOK));
            break;
        default:
            break;
        }
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, answer);
        return TRUE;
    }
};

bool WaitFor(const std::function<bool()>& done, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The detail window on a thread of its own until it is closed.
class Running {
public:
    explicit Running(HMODULE res) {
        m_thread = std::thread([this, res] {
            m_tid = GetCurrentThreadId();
            m_detail.DoModal(kPrinter, kPort, kModel, kProfile, 0, IKW_DLGTYPE_DETAIL, nullptr, 0, res);
            m_done = true;
        });
    }
    ~Running() {
        if (IsWindow(m_hwnd) && !m_done) {
            // Close is grayed while a status asks for a button: a suspend ends the window.
            SendMessageW(m_hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        }
        m_thread.join();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    HWND Window() {
        WaitFor([&] {
            const HWND found = WindowDriver::FindByTitle(kCaption);
            if (found != nullptr && m_tid != 0 && GetWindowThreadProcessId(found, nullptr) == m_tid) {
                m_hwnd = found;
            }
            return m_hwnd != nullptr || m_done;
        });
        return m_hwnd;
    }
    LRESULT Ask(Question question) const { return SendMessageW(m_hwnd, kProbe, question, 0); }
    void Press(int control) const { SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0); }

private:
    ProbedDetail m_detail;
    std::thread m_thread;
    std::atomic<DWORD> m_tid{0};
    std::atomic<bool> m_done{false};
    HWND m_hwnd{nullptr};
};

class StatusCommands : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine.m_root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        m_machine.m_root.CopyFromStage(kResDll);
        m_machine.m_root.WriteFile(
            "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
        SetTraceEnable(TRUE);
        m_res = UsePrinter();
        ASSERT_NE(m_res, nullptr);
        ikw::ClearMessageBoxRecords();
    }
    void TearDown() override {
        SetTraceEnable(FALSE);
        g_MonitorContext.SetResourceInstance(nullptr);
        if (m_res != nullptr) {
            FreeLibrary(m_res);
        }
    }
    printersim::Printer& Local() { return *m_machine.m_sim.Find("local"); }
    bool LogHas(const std::string& text) const { return m_machine.LogText().find(text) != std::string::npos; }

    twtest::TwApiMachine m_machine;
    HMODULE m_res{nullptr};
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
        window.Press(c.control);
        EXPECT_FALSE(window.Ask(kOkEnabled)) << "disabled until the reply";
        ASSERT_TRUE(WaitFor([&] { return LogHas(std::string("command reply : ") + c.reply); }));
        EXPECT_EQ(Local().Stats().commands, sent + 1);
        EXPECT_EQ(window.Ask(kOkEnabled) != 0, c.enabledAfter);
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
    window.Press(IDOK);
    ASSERT_TRUE(WaitFor([&] { return LogHas("command reply : pj:02:NG;"); }));
    EXPECT_FALSE(window.Ask(kOkEnabled));
    EXPECT_TRUE(LogHas("ButtonType : IDS_DISCHARGE_PAPER"));
}

} // namespace
