// The wait dialog that switches the print-server agent: through the driver's agent control
// library on its worker, or through the two-way library's setup program in another process that
// posts its completion message back; the dialog's face, its time-out, and the switch without a
// dialog or without a resource library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SwitchMachine.h"
#include "api/CWaitDlg.h"
#include "control/CallLog.h"
#include "engine/CCheckBid.h"
#include "foundation/CRegistryKey.h"
#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/file.h"
#include "win/menu.h"
#include "win/synch.h"
#include "win/sysinfo.h"
#include "win/time.h"

namespace {

using namespace switches_test;
using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

constexpr char16_t kResources[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
// SetUp writes this file from the test's strings library. It loads as a resource library but gives
// the dialog no window, which the last test relies on.
constexpr char16_t kStringsOnly[] = u"C:\\IkwTest\\STRINGS.DLL";
constexpr char kSetupFolder[] = "C:\\Program Files\\NORVA\\TWPrinter";
constexpr char16_t kSetupLog[] = u"C:\\ikw-twapiset.log";
constexpr char16_t kInfoKey[] = u"Software\\NORVA\\TWAPIInfo";
// The key that the setup program reads its "NoReply" and "Hold" values from.
constexpr char16_t kSetupControlKey[] = u"SOFTWARE\\Inkwatch\\TwapiSetup";
constexpr char16_t kHoldEvent[] = u"AgentSwitchHold";
// How long the dialog waits for the switch to report, in virtual milliseconds.
constexpr DWORD kTimeoutMs = 10000;

// Setup data that sends the switch through the agent control library. Tests that do not write it
// get the setup program instead.
std::string Version4AndLibrary() {
    return "REGENTER=DRV,\"TWAPI_VERSION\",4\r\n" + kLibraryLines;
}

// The setup program's runs so far, waiting (real time, generously) for `count` of them.
std::vector<nlohmann::json> SetupRuns(std::size_t count) {
    // The program is another process and logs only after it has posted its message, so a dialog
    // that has ended does not prove that the line is there. After 30000 tries 2 ms apart, at least
    // a minute, the shorter list is returned, so callers check the size themselves.
    std::vector<nlohmann::json> runs;
    for (int i = 0; i < 30000; ++i) {
        runs = control::ReadCallLog(kSetupLog);
        if (runs.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return runs;
}

// Lists what the agent control library recorded, in call order. A switch made by the setup program
// leaves this list empty, which is how the tests tell the two ways apart.
std::vector<std::string> Entries() {
    std::vector<std::string> entries;
    for (const sagent::Call& call : sagent::ReadCalls()) {
        entries.push_back(call.entry);
    }
    return entries;
}

// The wait dialog with steps of the test while it waits, run on its own thread by a timer.
class WatchedWaitDlg : public CWaitDlg {
public:
    using Step = std::function<void(WatchedWaitDlg&)>;
    WatchedWaitDlg(LPCWSTR resources, std::vector<Step> steps)
        : CWaitDlg(kDriver, kPrinter, resources, nullptr), m_steps(std::move(steps)) {}
    INT_PTR OnInitDialog() override {
        // The base class runs first, and the static pointer is set before the timer starts because
        // Tick depends on it. With no steps there is no timer, and the dialog runs undisturbed.
        const INT_PTR result = CWaitDlg::OnInitDialog();
        s_current = this;
        if (!m_steps.empty()) {
            SetTimer(m_hWnd, kStepTimer, kStepDelayMs, &WatchedWaitDlg::Tick);
        }
        return result;
    }
    bool Visible() const { return IsWindow(m_hWnd) && WindowDriver::Visible(m_hWnd); }

private:
    static constexpr UINT_PTR kStepTimer = 77;
    // After the switch has started (timer 1, 100 ms) and long before the time-out.
    static constexpr UINT kStepDelayMs = 300;
    // A timer procedure gets no pointer of its own, so the dialog is found through the static
    // member; only one watched dialog can therefore run at a time. Each tick takes one step: the
    // first after about 300 ms, the second after about 600.
    static void Tick(HWND hwnd, UINT, UINT_PTR id, DWORD) {
        WatchedWaitDlg& self = *s_current;
        // The index moves on, and the timer stops after the last step, before the step runs. A
        // step that handles messages could let another tick in, which would otherwise repeat the
        // step or read past the end of the list.
        const Step step = self.m_steps[self.m_next++];
        if (self.m_next == self.m_steps.size()) {
            KillTimer(hwnd, id);
        }
        step(self);
    }
    static inline WatchedWaitDlg* s_current = nullptr;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};

class AgentSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        m.root.CopyFromStage(ikw::ToUtf8(kResources));
        m.root.CopyFromStage(std::string(kSetupFolder) + "\\twapiset.exe");
        std::ifstream in(IKWMON_TEST_STRINGS, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m.root.WriteFile(ikw::ToUtf8(kStringsOnly), bytes.str());
        SwitchMachine::SetText(kInfoKey, u"InstallDir", ikw::FromUtf8(kSetupFolder));
        // A manual-reset event that starts unsignalled: once a test sets it, it stays set and
        // every later wait on it passes.
        m_hold = CreateEventW(nullptr, TRUE, FALSE, kHoldEvent);
    }
    void TearDown() override {
        // The handle is null when SetUp skipped, since TearDown runs even then. Setting the event
        // before closing it frees a worker or setup program that still waits after a test has
        // failed early.
        if (m_hold != nullptr) {
            SetEvent(m_hold);
            CloseHandle(m_hold);
        }
    }

    // The setup program's start must never take the dialog's whole 10 seconds: real time.
    SwitchMachine m{"1"};
    HANDLE m_hold{nullptr};
};

// Calls RunSetupProgram directly, so there is no dialog window and the return switch names window
// 0. The message 40a is hexadecimal, WM_USER (0x400) plus 10. Both spellings of the folder must
// give the same quoted path with a single backslash before the program name.
TEST_F(AgentSwitch, TheSetupProgramIsStartedWithItsQuotedPathAndTheAgentSwitch) {
    const std::u16string program = u"\"C:\\Program Files\\NORVA\\TWPrinter\\twapiset.exe\"";
    const struct {
        const char* what;
        std::u16string folder;
        int on;
        std::u16string arguments;
    } cases[] = {
        {"a folder without its backslash", ikw::FromUtf8(kSetupFolder), 1,
         u" /Act=Ch /TWP=A:NC /Ret=WM:0;40a  /Agt=On"},
        {"a folder with its backslash", ikw::FromUtf8(kSetupFolder) + u"\\", 0,
         u" /Act=Ch /TWP=A:NC /Ret=WM:0;40a  /Agt=Off"},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchMachine::SetText(kInfoKey, u"InstallDir", c.folder);
        CWaitDlg dialog(nullptr, nullptr);
        EXPECT_TRUE(dialog.RunSetupProgram(c.on));
        // The log grows from case to case, so each case waits for one more line. As the program
        // writes that line after switching, the check of the agent below cannot come too early.
        const std::vector<nlohmann::json> log = SetupRuns(++runs);
        ASSERT_EQ(log.size(), runs);
        EXPECT_EQ(log.back().value("commandLine", ""), ikw::ToUtf8(program + c.arguments));
        EXPECT_EQ(log.back().value("exitCode", -1), 0);
        EXPECT_EQ(log.back().value("posted", false), false) << "no window to tell";
        // The setup program switches the agent: on, then off again.
        EXPECT_EQ(sagent::IsInstalled(), c.on == 1);
    }
    // In each of these cases the program cannot be started, and SetSAgentEx has to report that as
    // 0 as well.
    const struct {
        const char* what;
        std::u16string folder; // empty: no value
    } failures[] = {
        {"no folder", u""},
        {"a folder without the program", u"C:\\Program Files\\NORVA"},
        {"a path of 260 characters", u"C:\\" + std::u16string(245, u'F')},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        // Removes the folder left by the case before; otherwise "no folder" would still find the
        // last working one.
        CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA", FALSE).DeleteSubKeyTree(u"TWAPIInfo");
        if (!c.folder.empty()) {
            SwitchMachine::SetText(kInfoKey, u"InstallDir", c.folder);
        }
        CWaitDlg dialog(nullptr, nullptr);
        EXPECT_FALSE(dialog.RunSetupProgram(1));
        EXPECT_EQ(dialog.SetSAgentEx(1), 0);
    }
    // The count is unchanged, so none of the failing cases started the program.
    EXPECT_EQ(control::ReadCallLog(kSetupLog).size(), runs);
}

// The hold keeps the worker inside the control library, so the dialog stays open while the two
// steps run. The first reads the dialog's face and tries to close it; the second, a tick later,
// sees whether it survived and then lets the worker go.
TEST_F(AgentSwitch, TheDialogWaitsForTheControlLibrarysWorkerWithoutAWayToCloseIt) {
    m.WriteSetupData(Version4AndLibrary());
    sagent::SetHold(kHoldEvent);
    std::u16string caption;
    std::u16string text;
    UINT closeState = 0;
    UINT minimizeState = 0;
    DWORD style = 0;
    bool stillShown = false;
    std::string png = m.root.Path() + "/wait-dialog.png";
    // The picture goes to the build folder when the variable is set, and otherwise into the test's
    // root.
    if (const char* build = std::getenv("IKW_BUILD_DIR"); build != nullptr) {
        png = std::string(build) + "/tests/api/agent-switch/wait-dialog.png";
    }
    WatchedWaitDlg dialog(kResources, {[&](WatchedWaitDlg& d) {
                                           caption = WindowDriver::Text(d.m_hWnd);
                                           text = WindowDriver::Text(GetDlgItem(d.m_hWnd, CWaitDlg::kTextId));
                                           HMENU system = GetSystemMenu(d.m_hWnd, FALSE);
                                           closeState = GetMenuState(system, SC_CLOSE, MF_BYCOMMAND);
                                           minimizeState = GetMenuState(system, SC_MINIMIZE, MF_BYCOMMAND);
                                           style = WindowDriver::Style(d.m_hWnd);
                                           // The result is checked only in the next step, which
                                           // gives the dialog time to handle the click and the
                                           // key.
                                           WindowDriver::ClickCloseBox(d.m_hWnd);
                                           WindowDriver::PressKey(d.m_hWnd, VK_ESCAPE);
                                       },
                                       [&](WatchedWaitDlg& d) {
                                           stillShown = d.Visible();
                                           EXPECT_TRUE(Screenshot::SaveWindow(d.m_hWnd, png)) << png;
                                           EXPECT_EQ(ikw::testing::TextFit::Overflows(d.m_hWnd),
                                                     std::vector<std::string>{});
                                           // Lets the worker finish and report. Without this the
                                           // dialog could end only by its time-out.
                                           SetEvent(m_hold);
                                       }});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_EQ(caption, u"Контролируемые параметры");
    EXPECT_EQ(text, u"Пожалуйста, ждите.");
    // Either flag will do, since both keep the close command from being chosen.
    EXPECT_NE(closeState & (MF_DISABLED | MF_GRAYED), 0u);
    EXPECT_NE(minimizeState & MF_GRAYED, 0u);
    EXPECT_EQ(style & WS_MINIMIZEBOX, 0u);
    EXPECT_TRUE(stillShown) << "the close box and Esc left the dialog open";
    EXPECT_FALSE(IsWindow(dialog.m_hWnd));
    // Switched on: installed, checked and started by the worker.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"InstallSAgent", "CheckSAgent", "StartSAgent"}));
    // A different thread shows that the library was called on the worker and not on the dialog's
    // own thread.
    EXPECT_NE(sagent::ReadCalls().front().thread, GetCurrentThreadId());
    EXPECT_TRUE(CCheckBid(kDriver, kPrinter).IsAgentMonitoringAllowed());
}

// The order of the modes matters, as they share one machine: 1 leaves the agent running, 0 removes
// it, and 5 then installs it without starting it, so it must be found not running.
TEST_F(AgentSwitch, EachModeTakesItsOperationAndTheDialogEndsWithTheWorkersReport) {
    m.WriteSetupData(Version4AndLibrary());
    const struct {
        int mode;
        std::vector<std::string> calls;
        bool running;
    } cases[] = {
        {1, {"InstallSAgent", "CheckSAgent", "StartSAgent"}, true},
        {0, {"UninstallSAgent"}, false},
        {5, {"InstallSAgent"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clears the calls of the mode before, so that the list compared below holds this mode's
        // alone.
        DeleteFileW(sagent::kLogPath);
        const DWORD start = GetTickCount();
        WatchedWaitDlg dialog(kResources, {});
        EXPECT_EQ(dialog.DoModal(c.mode), 1);
        // DoModal returns 1 after a time-out too, so only the elapsed time shows that the report
        // ended the dialog.
        EXPECT_LT(GetTickCount() - start, kTimeoutMs) << "ended by the report, not the time-out";
        EXPECT_EQ(Entries(), c.calls);
        // 9 is a filler that the call has to overwrite. The call must return 0 even after mode 0
        // has removed the agent.
        DWORD state = 9;
        EXPECT_EQ(sagent::State(state), 0u);
        EXPECT_EQ(state == sagent::kStateRunning, c.running);
    }
}

// No setup data is written here, so the switch goes through the setup program, which posts its
// message to the dialog from its own process.
TEST_F(AgentSwitch, WithoutTheLibraryTheSetupProgramInAnotherProcessEndsTheDialog) {
    const DWORD start = GetTickCount();
    WatchedWaitDlg dialog(kResources, {});
    EXPECT_EQ(dialog.DoModal(1), 1);
    EXPECT_LT(GetTickCount() - start, kTimeoutMs) << "ended by the program's message";
    const std::vector<nlohmann::json> runs = SetupRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    // The member keeps the handle's value after the window is gone, so it can still be compared
    // with the one on the command line.
    EXPECT_EQ(runs[0].value("window", 0u), static_cast<DWORD>(reinterpret_cast<UINT_PTR>(dialog.m_hWnd)));
    EXPECT_EQ(runs[0].value("message", 0u), WM_TWAPISETUP_DONE);
    EXPECT_TRUE(runs[0].value("posted", false));
    // The control library recorded nothing, so the running agent found below is the setup
    // program's work.
    EXPECT_TRUE(Entries().empty());
    DWORD state = 0;
    EXPECT_EQ(sagent::State(state), 0u);
    EXPECT_EQ(state, sagent::kStateRunning) << "switched on by the setup program";
}

// With "NoReply" set the program switches and logs but posts nothing, which leaves the time-out as
// the dialog's only way to end. The result is still 1, because it tells whether the switch was
// started and not whether it was reported done.
TEST_F(AgentSwitch, WithoutACompletionMessageTheDialogClosesAfterTenSeconds) {
    SwitchMachine::SetDword(kSetupControlKey, u"NoReply", 1);
    const DWORD start = GetTickCount();
    WatchedWaitDlg dialog(kResources, {});
    EXPECT_EQ(dialog.DoModal(0), 1) << "the switch was started";
    EXPECT_GE(GetTickCount() - start, kTimeoutMs);
    EXPECT_EQ(SetupRuns(1).size(), 1u);
}

// Without the install folder the setup program cannot be started. The dialog's own timer finds
// this at 100 ms and closes it, so the step due at 300 ms is never reached.
TEST_F(AgentSwitch, ASwitchThatCannotStartClosesTheDialogAtOnce) {
    CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA", FALSE).DeleteSubKeyTree(u"TWAPIInfo");
    bool reachedStep = false;
    WatchedWaitDlg dialog(kResources, {[&](WatchedWaitDlg&) { reachedStep = true; }});
    EXPECT_EQ(dialog.DoModal(1), 0);
    EXPECT_FALSE(reachedStep) << "closed at the first tick";
    EXPECT_TRUE(control::ReadCallLog(kSetupLog).empty());
}

TEST_F(AgentSwitch, WithoutTheTemplateTheSwitchRunsWithoutADialog) {
    // Through the library: at once on this thread, which counts as started.
    m.WriteSetupData(Version4AndLibrary());
    {
        CWaitDlg dialog(kDriver, kPrinter, kStringsOnly, nullptr);
        EXPECT_EQ(dialog.DoModal(1), 1);
        // No window was ever created, so the switch ran inside DoModal itself; the thread compared
        // below confirms it.
        EXPECT_EQ(dialog.m_hWnd, nullptr);
    }
    EXPECT_EQ(Entries(), (std::vector<std::string>{"InstallSAgent", "CheckSAgent", "StartSAgent"}));
    EXPECT_EQ(sagent::ReadCalls().back().thread, GetCurrentThreadId());
    // Through the setup program, with no window to tell.
    m.WriteSetupData("");
    {
        CWaitDlg dialog(kDriver, kPrinter, kStringsOnly, nullptr);
        EXPECT_EQ(dialog.DoModal(0), 1);
    }
    const std::vector<nlohmann::json> runs = SetupRuns(1);
    ASSERT_EQ(runs.size(), 1u);
    // The default of 9 makes a record without a window fail here instead of passing as 0.
    EXPECT_EQ(runs[0].value("window", 9u), 0u);
    // Without a resource library nothing is switched.
    {
        // Covers both a null path and a path to a file that does not exist.
        CWaitDlg dialog(kDriver, kPrinter, nullptr, nullptr);
        EXPECT_EQ(dialog.DoModal(1), 0);
        CWaitDlg missing(kDriver, kPrinter, u"C:\\IkwTest\\NONE.DLL", nullptr);
        EXPECT_EQ(missing.DoModal(1), 0);
    }
    // Both counts are those of the two switches above, three library calls and one program run, so
    // the last two dialogs added nothing.
    EXPECT_EQ(Entries().size(), 3u);
    EXPECT_EQ(control::ReadCallLog(kSetupLog).size(), 1u);
}

} // namespace
