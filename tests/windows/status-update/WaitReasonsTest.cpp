// The status window while a job waits for the user at the scripted progress agent: the
// double-sided dialog with the window hidden behind it, Print and Stop, the black-ink question's
// answers reaching the agent, waits put off during a move, and waits without a dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../engine/AgentCalls.h"
#include "StatusWindowHarness.h"
#include "engine/CPrinterStatus.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "testing/WindowDriver.h"
#include "windows/CBkInkSaveDlg.h"
#include "windows/CDoubleSidesDlg.h"
#include "windows/CVornFY06WrDlg.h"

namespace {

using namespace statuswin;
using ikw::testing::WindowDriver;

constexpr DWORD kLocalChannel = 0x10000005;
constexpr char16_t kDoubleSidesTitle[] = u"Двусторонняя печать";
constexpr char16_t kInkSaveTitle[] = u"NORVA Inkwatch 3";
constexpr char16_t kWarningTitle[] = u"Оригинальные чернила Norva";

enum Question : WPARAM {
    kDialogType,
    kShownStatus,
    kWaitTimer,
    kShowAs, // lParam: a Shown; the window keeps it against the poller's results
};

struct Shown {
    int statusNo;
    int layout;
};

class WaitingDetail : public ProbedDetailBase {
protected:
    LRESULT Answer(HWND /*hwnd*/, WPARAM question, LPARAM arg) override {
        switch (question) {
        case kDialogType:
            return GetDialogType();
        case kShownStatus:
            return m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
        case kWaitTimer:
            return m_hWaitTimer != 0 ? 1 : 0;
        case kShowAs: {
            const auto& shown = *reinterpret_cast<const Shown*>(arg);
            m_bHold = TRUE;
            if (CPrinterStatus* made = m_StatusInfo.CreateStatusObject(kLocalChannel, nullptr, 0,
                                                                       shown.statusNo, FALSE, FALSE)) {
                delete m_pPrinterStatus;
                m_pPrinterStatus = made;
            }
            m_DialogView.ChangeDialogType(shown.layout);
            return 0;
        }
        default:
            return 0;
        }
    }
};

using Running = RunningWindow<WaitingDetail>;

// Once armed, closes from a thread of its own every window the status window's thread shows
// beside it, until it is dropped. The meter may read a wait once more just before an answer
// reaches the agent and put the question up again, and an ending window waits for the dialogs
// running over it: declared before the window, it outlives the window's end. A case arms it by
// a guard declared after the window, so that a case that fails half-way does not leave the
// window's end waiting for a dialog nobody answers.
class DialogCloser {
public:
    DialogCloser() = default;
    ~DialogCloser() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;

    // Arms the closer for `window` when it is dropped, however the case leaves.
    class ArmedAtExit {
    public:
        ArmedAtExit(DialogCloser& closer, HWND window) : m_closer(closer), m_window(window) {}
        ~ArmedAtExit() { m_closer.Arm(m_window); }
        ArmedAtExit(const ArmedAtExit&) = delete;
        ArmedAtExit& operator=(const ArmedAtExit&) = delete;

    private:
        DialogCloser& m_closer;
        HWND m_window;
    };
    [[nodiscard]] ArmedAtExit ArmAtExit(HWND window) { return {*this, window}; }

    void Arm(HWND window) {
        if (m_thread.joinable()) {
            return;
        }
        const DWORD tid = GetWindowThreadProcessId(window, nullptr);
        m_thread = std::thread([this, window, tid] {
            struct Found {
                HWND window;
                std::vector<HWND> others;
            };
            while (!m_stop) {
                Found found{window, {}};
                EnumThreadWindows(
                    tid,
                    [](HWND hwnd, LPARAM arg) -> BOOL {
                        auto* f = reinterpret_cast<Found*>(arg);
                        if (hwnd != f->window && IsWindowVisible(hwnd)) {
                            f->others.push_back(hwnd);
                        }
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&found));
                for (HWND other : found.others) {
                    PostMessageW(other, WM_SYSCOMMAND, SC_CLOSE, 0);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class WaitReasons : public StatusWindowFixture {
protected:
    void SetUp() override {
        StatusWindowFixture::SetUp();
        m_machine.m_root.CopyFromStage("C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll");
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    }
    // A job of the agent that waits for the reasons given, followed by the window.
    DWORD WaitingJob(Running& window, const std::string& wait) {
        ikw::spooler::NewJob queued;
        queued.datatype = u"RAW";
        const DWORD job = ikw::spooler::AddJob(kPrinter, queued);
        EXPECT_NE(job, 0u);
        m_machine.m_root.WriteFile("C:\\ikw-progress.log", "");
        m_machine.m_root.WriteFile("C:\\ikw-progress.json",
                                   R"({"jobs": [{"agent": 41, "win": )" + std::to_string(job) +
                                       R"(, "progress": [0, 100], "step": 0, "wait": ")" + wait + "\"}]}");
        SendMessageW(window.Window(), WM_USERADDJOB, 1, static_cast<LPARAM>(job));
        return job;
    }
    // The wait dialog of the window's thread, once it shows.
    static HWND WaitDialog(Running& window, const char16_t* title) {
        const DWORD tid = GetWindowThreadProcessId(window.Window(), nullptr);
        HWND found = nullptr;
        WaitFor([&] {
            found = WindowDriver::FindByTitle(title);
            return found != nullptr && GetWindowThreadProcessId(found, nullptr) == tid &&
                   IsWindowVisible(found);
        });
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    }
    // The values the meter gave the agent for one job information id.
    std::vector<DWORD> Sets(DWORD infoId) const { return agentcalls::Sets(m_machine.m_root, infoId); }
    static void Click(HWND dialog, int control) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED), 0);
    }
};

// The window hides behind the dialog unless it shows a warning the job prints through outside
// the progress layout; Print clears the wait and the job goes on.
TEST_F(WaitReasons, PrintGoesOnWithTheWindowBehindTheDialog) {
    const struct {
        const char* name;
        Shown shown;
        bool visibleBehind;
    } cases[] = {
        {"ready in the detail layout", {1, IKW_DLGTYPE_DETAIL}, false},
        {"ink low in the popup layout", {20, IKW_DLGTYPE_POPUP}, true},
        {"ink low in the progress layout", {20, IKW_DLGTYPE_PROGRESS}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogCloser closer;
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        ASSERT_NE(window.Window(), nullptr);
        const auto armed = closer.ArmAtExit(window.Window());
        window.Ask(kShowAs, reinterpret_cast<LPARAM>(&c.shown));
        WaitingJob(window, "0x4");
        const HWND dialog = WaitDialog(window, kDoubleSidesTitle);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(IsWindowVisible(window.Window()) != FALSE, c.visibleBehind);
        Click(dialog, CDoubleSidesDlg::kPrintButton);
        ASSERT_TRUE(WaitFor([&] { return IsWindow(dialog) == FALSE; }));
        // The window comes back once the dialog's loop has returned.
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(window.Window()) != FALSE; })) << "shown again";
        // The cleared reason reaches the agent and the job is not cancelled.
        EXPECT_TRUE(WaitFor([&] { return Sets(NVM_JOBINFO_WAITREASON) == std::vector<DWORD>{0x4}; }));
        EXPECT_TRUE(Sets(NVM_JOBINFO_COMMAND).empty());
        EXPECT_TRUE(WaitFor([&] { return LogHas("Exit CDetail::OnProgressIFWait"); }));
    }
}

// A double-sided wait that comes while the printer shows an error is put off; the first status
// that lets it starts the dialog.
TEST_F(WaitReasons, AWaitPutOffByAnErrorStartsOnceTheErrorIsGone) {
    // Paper out pops the window up, as the profile's notifications have it: it interrupts waits.
    ASSERT_TRUE(
        ImportNotifySettings(g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.c_str(), kModel, kProfile));
    printersim::Printer& printer = *m_machine.m_sim.Find("local");
    ASSERT_EQ(printer.Control("paper-out"), "OK");
    DialogCloser closer;
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    const auto armed = closer.ArmAtExit(window.Window());
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == 5; }));
    WaitingJob(window, "0x4");
    ASSERT_TRUE(WaitFor([&] { return LogHas("Reserve processing (error status)"); }));
    EXPECT_EQ(WindowDriver::FindByTitle(kDoubleSidesTitle), nullptr);
    ASSERT_EQ(printer.Control("ready"), "OK");
    const HWND dialog = WaitDialog(window, kDoubleSidesTitle);
    ASSERT_NE(dialog, nullptr) << "posted again by the status that lets it";
    EXPECT_TRUE(LogHas("Post WM_PROGRESSIF_WAIT message."));
    Click(dialog, CDoubleSidesDlg::kPrintButton);
    ASSERT_TRUE(WaitFor([&] { return IsWindow(dialog) == FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return Sets(NVM_JOBINFO_WAITREASON) == std::vector<DWORD>{0x4}; }));
}

TEST_F(WaitReasons, StopCancelsTheWaitingJob) {
    DialogCloser closer;
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    const auto armed = closer.ArmAtExit(window.Window());
    WaitingJob(window, "0x4");
    const HWND dialog = WaitDialog(window, kDoubleSidesTitle);
    ASSERT_NE(dialog, nullptr);
    // A second wait while the dialog runs leaves the work to the dialog's loop.
    PostMessageW(window.Window(), WM_PROGRESSIF_WAIT, 0, 4321);
    ASSERT_TRUE(WaitFor([&] { return LogHas("WaitDialog is running. return 0"); }));
    Click(dialog, CDoubleSidesDlg::kStopButton);
    ASSERT_TRUE(WaitFor([&] { return IsWindow(dialog) == FALSE; }));
    EXPECT_EQ(Sets(NVM_JOBINFO_COMMAND), std::vector<DWORD>{NVM_COMMAND_DELETE});
    EXPECT_EQ(Sets(NVM_JOBINFO_DELREASON), std::vector<DWORD>{0xFFFF0000u});
    EXPECT_TRUE(Sets(NVM_JOBINFO_WAITREASON).empty()) << "the stopped job's reason is not cleared";
    EXPECT_TRUE(WaitFor([&] { return LogHas("Exit CDetail::OnProgressIFWait"); }));
    EXPECT_TRUE(IsWindowVisible(window.Window()));
}

// The answer of the black-ink question goes to the agent as its ink-saving command.
TEST_F(WaitReasons, TheInkSavingAnswerReachesTheAgent) {
    const struct {
        const char* name;
        int control; // 0: the system menu's Close
        DWORD command;
    } cases[] = {
        {"Yes", CBkInkSaveDlg::kYesButton, NVM_COMMAND_BKSAVE},
        {"No", CBkInkSaveDlg::kNoButton, NVM_COMMAND_CONTIN_MSGON},
        {"never again", CBkInkSaveDlg::kDisableButton, NVM_COMMAND_CONTIN_MSGOFF},
        {"closed", 0, NVM_COMMAND_CONTIN_MSGON},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogCloser closer;
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        ASSERT_NE(window.Window(), nullptr);
        const auto armed = closer.ArmAtExit(window.Window());
        WaitingJob(window, "0x20");
        const HWND dialog = WaitDialog(window, kInkSaveTitle);
        ASSERT_NE(dialog, nullptr);
        if (c.control != 0) {
            Click(dialog, c.control);
        } else {
            WindowDriver::SystemCommand(dialog, SC_CLOSE);
        }
        ASSERT_TRUE(WaitFor([&] { return !Sets(NVM_JOBINFO_COMMAND).empty(); }));
        EXPECT_EQ(Sets(NVM_JOBINFO_COMMAND), std::vector<DWORD>{c.command});
        EXPECT_TRUE(Sets(NVM_JOBINFO_WAITREASON).empty()) << "the answer clears it at the agent";
    }
}

// A wait that comes while the window is moved is put off until the move is over.
TEST_F(WaitReasons, AWaitDuringAMoveWaitsForItsEnd) {
    DialogCloser closer;
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    const auto armed = closer.ArmAtExit(window.Window());
    SendMessageW(window.Window(), WM_ENTERSIZEMOVE, 0, 0);
    WaitingJob(window, "0x4");
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kWaitTimer) == 1; }));
    EXPECT_EQ(WindowDriver::FindByTitle(kDoubleSidesTitle), nullptr);
    SendMessageW(window.Window(), WM_EXITSIZEMOVE, 0, 0);
    const HWND dialog = WaitDialog(window, kDoubleSidesTitle);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(WaitFor([&] { return window.Ask(kWaitTimer) == 0; }));
    Click(dialog, CDoubleSidesDlg::kPrintButton);
    EXPECT_TRUE(WaitFor([&] { return IsWindow(dialog) == FALSE; }));
}

// A job that waits for the cartridge check of a printer whose logo flags name two foreign
// cartridges: the plain notice comes up over the window; Continue lets the job go on and sends
// the printer the chip reset, Cancel cancels the job.
TEST_F(WaitReasons, AForeignCartridgeWarnsAndContinueResetsTheChips) {
    printersim::Printer& printer = *m_machine.m_sim.Find("local");
    ASSERT_EQ(printer.Control("logo 000C"), "OK");
    ASSERT_EQ(printer.Control("rc 0F"), "OK");
    const std::string reset("ex\x06\x00\x00\x00\x00\x00\x19\x00", 10);
    const auto resets = [&] {
        const std::vector<std::string> frames = printer.Received();
        return std::count_if(frames.begin(), frames.end(), [&](const std::string& frame) {
            return frame.find(reset) != std::string::npos;
        });
    };
    const struct {
        const char* name;
        int button;
        bool reset;
    } cases[] = {
        {"Continue", CVornFY06WrDlg::kContinueButton, true},
        {"Cancel", CVornFY06WrDlg::kCancelButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogCloser closer;
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        ASSERT_NE(window.Window(), nullptr);
        const auto armed = closer.ArmAtExit(window.Window());
        const auto before = resets();
        WaitingJob(window, "0x1");
        const HWND warning = WaitDialog(window, kWarningTitle);
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(WindowDriver::Text(GetDlgItem(warning, CVornFY06WrDlg::kFirstInkLine)), u"Пурпурный:NQ-73");
        Click(warning, c.button);
        ASSERT_TRUE(WaitFor([&] { return LogHas("*** VORN check end ***"); }));
        if (c.reset) {
            EXPECT_TRUE(WaitFor([&] { return Sets(NVM_JOBINFO_WAITREASON) == std::vector<DWORD>{0x1}; }));
            EXPECT_TRUE(WaitFor([&] { return resets() == before + 1; }));
        } else {
            EXPECT_TRUE(WaitFor([&] { return LogHas("*** Cancel job ***"); }));
            EXPECT_EQ(resets(), before);
        }
    }
}

// The sample printer's replies carry no ink mask: the cartridge check lets its wait go without
// a chip reset or a cancel; a wait without a job does nothing.
TEST_F(WaitReasons, WaitsWithoutADialog) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    PostMessageW(window.Window(), WM_PROGRESSIF_WAIT, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return LogHas("Exit CDetail::OnProgressIFWait JobID = 0"); }));
    WaitingJob(window, "0x1");
    ASSERT_TRUE(WaitFor([&] { return Sets(NVM_JOBINFO_WAITREASON) == std::vector<DWORD>{0x1}; }));
    EXPECT_TRUE(LogHas("no ink mask: no check"));
    EXPECT_TRUE(Sets(NVM_JOBINFO_COMMAND).empty());
}

} // namespace
