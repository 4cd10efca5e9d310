// The status window's buttons against the simulated local printer: each queues its command on
// the command channel, the printer receives it, and its reply (only a finished paper or ink
// command) gives Continue and OK back; the printer's next status shows the effect.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "StatusWindowHarness.h"
#include "control/CallLog.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwCmdChnl.h"
#include "engine/CTwStatChannel.h"
#include "engine/PrinterCommands.h"
#include "foundation/CRegistryKey.h"
#include "foundation/SharedStatusValues.h"
#include "ikw/calllog.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "testing/ProcessRecords.h"
#include "utility/UtilityControl.h"
#include "win/help.h"
#include "win/messagebox.h"
#include "win/profile.h"
#include "windows/CTroubleShootDlg.h"

namespace {

using namespace statuswin;

enum Question : WPARAM {
    kShownStatus,
    kFirstButton,
    kSecondButton,
    kOkEnabled,
    kDialogType,
    // Keeps (lParam 1) or lets go (0) the shown status: a new status gives the buttons back
    // by itself, so the replies' effect is read while no status arrives.
    kHold,
    // Runs the function lParam points to on the window's thread.
    kRun,
};

class ProbedDetail : public ProbedDetailBase {
public:
    using CDetail::CancelOfflineJobs;
    using CDetail::SendResetCommand;
    using CDetail::ShowCommonErrors;

    // Shows a status made without a reply (by number, or with a troubleshooting action) and
    // keeps it: the poller's next status would take its place.
    void ShowStatus(int statusNo, const TsInfo* ts = nullptr) {
        m_bHold = TRUE;
        CPrinterStatus* made =
            m_StatusInfo.CreateStatusObject(0x10000005, nullptr, 0, statusNo, FALSE, FALSE);
        ASSERT_NE(made, nullptr);
        if (ts != nullptr) {
            StatusClassInfo info;
            const StatusInfoRow row = made->GetStatusInfo();
            DispTypeRow disp{};
            made->GetDispTypeInfo(&disp);
            info.pStatusInfo = &row;
            info.pDispType = &disp;
            info.tsInfo = *ts;
            delete made;
            made = new CPrinterStatus(&info);
        }
        delete m_pPrinterStatus;
        m_pPrinterStatus = made;
        m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
    }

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
        case kDialogType:
            return GetDialogType();
        case kHold:
            m_bHold = arg != 0 ? TRUE : FALSE;
            return 0;
        case kRun:
            return (*reinterpret_cast<const std::function<LRESULT(ProbedDetail&)>*>(arg))(*this);
        default:
            return 0;
        }
    }
};

using Running = RunningWindow<ProbedDetail>;

constexpr int kPaperOutStatus = 5;
constexpr int kPaperJamStatus = 6;
constexpr int kReadyStatus = 1;

// The host information the agent hands out for the followed job: its name as the printer has it.
constexpr char kReportHost[] = R"(, "host": {"length": 6, "m1": 1, "data": "5265706F7274"})";

class StatusCommands : public StatusWindowFixture {
protected:
    void TearDown() override {
        ikw::SetExecutablePath(u"");
        StatusWindowFixture::TearDown();
    }
    printersim::Printer& Local() { return *m_machine.m_sim.Find("local"); }
    static LRESULT OnWindow(Running& window, const std::function<LRESULT(ProbedDetail&)>& fn) {
        return window.Ask(kRun, reinterpret_cast<LPARAM>(&fn));
    }
    static void SetMachineString(const std::u16string& key, LPCWSTR name, LPCWSTR value) {
        CRegistryKey(HKEY_LOCAL_MACHINE, key.c_str(), TRUE, KEY_ALL_ACCESS).SetString(name, value);
    }
    static std::vector<nlohmann::json> Calls(const char16_t* log) { return control::ReadCallLog(log); }
    // The commands the progress agent was given for its jobs (1 pause, 2 resume, 3 delete).
    static std::vector<DWORD> AgentCommands() {
        std::vector<DWORD> values;
        for (const auto& call : Calls(u"C:\\ikw-progress.log")) {
            if (call["call"] == "SetJobInfo" && call["info"] == 201) {
                values.push_back(call["value"].get<DWORD>());
            }
        }
        return values;
    }
    // The reset commands the local printer received.
    std::vector<std::string> Resets() {
        std::vector<std::string> frames;
        for (const std::string& frame : Local().Received()) {
            if (frame.rfind("rj", 0) == 0) {
                frames.push_back(frame);
            }
        }
        return frames;
    }
    // The job id of the shown status's reply, 0 without one.
    static DWORD ShownPrinterJob(Running& window) {
        return static_cast<DWORD>(OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            DWORD id = 0;
            return d.m_pPrinterStatus != nullptr && d.m_pPrinterStatus->GetStatusJobID(&id) ? id : 0;
        }));
    }
    // A job "Report" that the agent follows and the printer prints (under the id given, or the
    // spooler's own), shown in the progress layout; its spooler id, 0 when that failed.
    DWORD FollowReport(Running& window, DWORD printerJob = 0) {
        if (!WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; })) {
            return 0;
        }
        const DWORD job = AgentFollowedJob(m_machine.m_root, kReportHost);
        const std::string id = std::to_string(printerJob != 0 ? printerJob : job);
        if (job == 0 || Local().Control("job start " + id + " Report") != "OK") {
            return 0;
        }
        SendMessageW(window.Window(), WM_USERADDJOB, 1, static_cast<LPARAM>(job));
        const bool shown = WaitFor([&] {
            return window.Ask(kDialogType) == IKW_DLGTYPE_PROGRESS &&
                   ShownPrinterJob(window) == std::stoul(id);
        });
        return shown ? job : 0;
    }
};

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

// OK ends the window only when it follows no job: with a job it hides and goes on following it.
TEST_F(StatusCommands, OkWhileAJobRemainsHidesTheWindowAndKeepsFollowing) {
    {
        Running window(m_res);
        ASSERT_NE(window.Window(), nullptr);
        const DWORD job = FollowReport(window);
        ASSERT_NE(job, 0u);
        const auto followed = [&window] {
            return OnWindow(window,
                            [](ProbedDetail& d) -> LRESULT { return d.m_ProgressMeter.GetJobCount(); });
        };
        ASSERT_TRUE(WaitFor([&] { return followed() == 1; })) << "the window follows the job";
        // OK is pressed on the window's thread right after the window kept the ready status,
        // whose first button is OK: the printer's report of the job printing, or a progress
        // update, would otherwise give the first button to Stop in between. The window's
        // visibility is read in the same step: the job still prints, so the next progress
        // update brings the progress layout back.
        BOOL visible = TRUE;
        const LRESULT type = OnWindow(window, [&visible](ProbedDetail& d) -> LRESULT {
            d.ShowStatus(kReadyStatus);
            if (d.m_DialogView.GetFirstButtonId() != IDS_OK) {
                return -1;
            }
            SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            visible = IsWindowVisible(d.m_hWnd);
            return d.GetDialogType();
        });
        EXPECT_EQ(type, IKW_DLGTYPE_HIDEPROGRESS);
        EXPECT_FALSE(visible);
        EXPECT_FALSE(window.Done());
        EXPECT_EQ(followed(), 1) << "the job is still followed";
        ASSERT_EQ(Local().Control("job end"), "OK");
    }
    Running idle(m_res);
    ASSERT_NE(idle.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return idle.Ask(kShownStatus) == kReadyStatus; }));
    idle.Press(IDOK);
    EXPECT_TRUE(WaitFor([&] { return idle.Done(); }));
    EXPECT_EQ(idle.Result(), 1);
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

constexpr int kOfflineStatus = 59;

TEST_F(StatusCommands, TheOfflineCancelDeletesTheMetersJobsOnePassEach) {
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    m_machine.m_root.CopyFromStage("C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll");
    const struct {
        const char* name;
        const char* admin;
        bool ownJobs; // the jobs are the user's: a standard user may delete them
        bool deleted;
    } cases[] = {
        {"administrator", "1", false, true},
        {"standard user, own jobs", "0", true, true},
        // The printer refuses: the passes end instead of going on for ever.
        {"standard user, another's jobs", "0", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ikw::SetSetting("IKW_ADMIN", c.admin);
        ikw::spooler::NewJob queued;
        queued.user = c.ownJobs ? u"" : u"someone-else";
        std::vector<DWORD> jobs;
        for (int i = 0; i < 4; ++i) {
            jobs.push_back(ikw::spooler::AddJob(kPrinter, queued));
            ASSERT_NE(jobs.back(), 0u);
        }
        Running window(m_res);
        ASSERT_NE(window.Window(), nullptr);
        // Three of the four jobs are followed, and one the spooler never had.
        const LRESULT held = OnWindow(window, [&](ProbedDetail& d) -> LRESULT {
            d.ShowStatus(kOfflineStatus);
            for (int i = 0; i < 3; ++i) {
                d.m_ProgressMeter.AddPMJob(jobs[static_cast<std::size_t>(i)], 0);
            }
            return d.m_ProgressMeter.GetJobCount();
        });
        ASSERT_EQ(held, 3);
        ASSERT_EQ(window.Ask(kSecondButton), IDS_INK_OFFLINE_CANCEL);
        window.Press(IDC_SUB_BTN);
        const LRESULT left =
            OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_ProgressMeter.GetJobCount(); });
        EXPECT_EQ(left, c.deleted ? 0 : 3);
        HANDLE printer = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
        DWORD needed = 0;
        DWORD count = 0;
        EnumJobsW(printer, 0, 100, 1, nullptr, 0, &needed, &count);
        std::vector<JOB_INFO_1W> listed(needed / sizeof(JOB_INFO_1W) + 1);
        ASSERT_TRUE(EnumJobsW(printer, 0, 100, 1, reinterpret_cast<LPBYTE>(listed.data()),
                              static_cast<DWORD>(listed.size() * sizeof(JOB_INFO_1W)), &needed, &count));
        ClosePrinter(printer);
        ASSERT_EQ(count, c.deleted ? 1u : 4u);
        EXPECT_EQ(listed[count - 1].JobId, jobs[3]) << "a job the window does not follow stays";
        EXPECT_TRUE(window.Ask(kOkEnabled));
        for (DWORD i = 0; i < count; ++i) {
            ikw::spooler::RemoveJob(kPrinter, listed[i].JobId);
        }
    }
}

TEST_F(StatusCommands, TroubleshootingRunsItsActionAndShowsTheStoredStatusAgain) {
    m_machine.m_root.CopyFromStage("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7UTY.DLL");
    ikw::testing::StageRecorder(m_machine.m_root, "C:\\Program Files\\Browser\\browser.exe");
    m_machine.m_root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\TROUBLE.HTM", "<html></html>");
    const struct {
        DWORD type;
        const char* entry; // the utility's entry called, or none
        std::vector<std::string> arguments;
    } cases[] = {
        {TROUBLESHOOT_TYPE_UTILITY, "UtInkReplacementW", {}},
        {TROUBLESHOOT_TYPE_WINDOW, "WndInkReplacementW", {"7"}},
        {TROUBLESHOOT_TYPE_SETUP, "UtSetupfromIkwW", {}},
        {TROUBLESHOOT_TYPE_PAPERJAM, "WndMethodPaperJamW", {}},
        {TROUBLESHOOT_TYPE_FILE, nullptr, {}},
    };
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        m_machine.m_root.WriteFile("C:\\ikw-utility.log", "");
        m_machine.m_root.WriteFile("C:\\ikw-shell.log", "");
        TsInfo ts;
        ts.dwType = c.type;
        ts.dwParam = 7;
        ts.strFile = u"C:\\Program Files\\NORVA\\Quillon Q7\\TROUBLE.HTM";
        OnWindow(window, [&](ProbedDetail& d) -> LRESULT {
            d.ShowStatus(kPaperJamStatus, &ts);
            return 0;
        });
        window.Press(IDC_TROUBLE_SHOOT_BTN);
        // The action is over: the stored status is read again.
        window.Ask(kHold, 0);
        EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_bHold; }), FALSE);
        const auto calls = utility::ReadCalls();
        const auto shell = Calls(ikw::kShellLog);
        if (c.entry == nullptr) {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(shell.size(), 1u);
            EXPECT_EQ(shell[0]["verb"], "open");
            EXPECT_EQ(shell[0]["file"], "C:\\Program Files\\NORVA\\Quillon Q7\\TROUBLE.HTM");
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, c.entry);
        std::vector<std::string> expected = {"NORVA Quillon Q7", "NORVA Quillon Q7", "USB001", "NQ-Q7"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(calls[0].arguments, expected);
        EXPECT_TRUE(shell.empty());
    }
    // A missing entry does nothing, and the window goes on.
    m_machine.m_root.WriteFile("C:\\ikw-utility.log", "");
    ASSERT_TRUE(utility::SetWithout(u"UtInkReplacementW"));
    TsInfo ts;
    ts.dwType = TROUBLESHOOT_TYPE_UTILITY;
    OnWindow(window, [&](ProbedDetail& d) -> LRESULT {
        d.ShowStatus(kPaperJamStatus, &ts);
        return 0;
    });
    window.Press(IDC_TROUBLE_SHOOT_BTN);
    EXPECT_TRUE(utility::ReadCalls().empty());
    window.Ask(kHold, 0);
    EXPECT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
}

TEST_F(StatusCommands, TheSupportButtonOpensTheDriversFileOrWebAddress) {
    ikw::testing::StageRecorder(m_machine.m_root, "C:\\Program Files\\Browser\\browser.exe");
    const std::u16string base = u"software\\NORVA\\" + g_MonitorContext.m_BaseInfo.m_strDriverName;
    m_machine.m_root.WriteFile("C:\\Support\\help.htm", "<html></html>");
    const struct {
        const char* name;
        std::vector<std::pair<std::u16string, std::u16string>> files; // sub-key, KeyFile
        const char16_t* address;
        const char* supportDialog;
        int answer;         // to the question, 0 when none is asked
        const char* opened; // the file handed to the shell, or none
        const char16_t* failure;
    } cases[] = {
        // A support file counts only when it exists; sub-key "E" comes before the others.
        {"file",
         {{u"A", u"C:\\Support\\gone.htm"}, {u"E", u"C:\\Support\\help.htm"}},
         u"http://x.example/",
         "1",
         0,
         "C:\\Support\\help.htm",
         nullptr},
        {"later sub-key",
         {{u"E", u"C:\\Support\\gone.htm"}, {u"K", u"C:\\Support\\help.htm"}},
         nullptr,
         "1",
         0,
         "C:\\Support\\help.htm",
         nullptr},
        {"address asked yes",
         {{u"E", u"C:\\Support\\gone.htm"}},
         u"HTTPS://support.example/q7",
         "1",
         IDYES,
         "HTTPS://support.example/q7",
         nullptr},
        {"address asked no", {}, u"https://support.example/q7", "1", IDNO, nullptr, nullptr},
        {"address not asked", {}, u"http://support.example/", "0", 0, "http://support.example/", nullptr},
        // Only a web address goes to the shell.
        {"not an address",
         {},
         u"C:\\Windows\\System32\\calc.exe",
         "0",
         0,
         nullptr,
         u"Ошибка открытия указанного файла. 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegistryKey(HKEY_LOCAL_MACHINE, u"software\\NORVA", FALSE, KEY_ALL_ACCESS)
            .DeleteSubKeyTree((g_MonitorContext.m_BaseInfo.m_strDriverName + u" VIdidov").c_str());
        CRegistryKey(HKEY_LOCAL_MACHINE, u"software\\NORVA", FALSE, KEY_ALL_ACCESS)
            .DeleteSubKeyTree((g_MonitorContext.m_BaseInfo.m_strDriverName + u" TS_URL").c_str());
        for (const auto& [subKey, file] : c.files) {
            SetMachineString(base + u" VIdidov\\" + subKey, u"KeyFile", file.c_str());
        }
        if (c.address != nullptr) {
            SetMachineString(base + u" TS_URL\\E", u"TSupportURL", c.address);
        }
        WritePrivateProfileStringW(kModel, u"SupportDialog", ikw::FromUtf8(c.supportDialog).c_str(),
                                   kProfile);
        m_machine.m_root.WriteFile("C:\\ikw-shell.log", "");
        ikw::ClearMessageBoxRecords();
        if (c.answer != 0) {
            ikw::QueueMessageBoxAnswer(c.answer);
        }
        Running window(m_res);
        ASSERT_NE(window.Window(), nullptr);
        window.Press(IDC_SUPPORT_BTN);
        const auto boxes = ikw::MessageBoxRecords();
        const auto shell = Calls(ikw::kShellLog);
        if (c.opened != nullptr) {
            ASSERT_EQ(shell.size(), 1u);
            EXPECT_EQ(shell[0]["file"], c.opened);
            EXPECT_GT(shell[0]["result"].get<int>(), 32);
        } else {
            EXPECT_TRUE(shell.empty());
        }
        std::size_t box = 0;
        if (c.answer != 0) {
            ASSERT_GE(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, u"Сейчас будет открыт веб-сайт службы поддержки. Продолжить?");
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
            box = 1;
        }
        if (c.failure != nullptr) {
            ASSERT_EQ(boxes.size(), box + 1);
            EXPECT_EQ(boxes[box].text, c.failure);
            EXPECT_EQ(boxes[box].caption, u"Служба поддержки");
        } else {
            EXPECT_EQ(boxes.size(), box);
        }
    }
}

TEST_F(StatusCommands, TheWhereToBuyButtonsOpenTheDriversOrderingAddress) {
    ikw::testing::StageRecorder(m_machine.m_root, "C:\\Program Files\\Browser\\browser.exe");
    const std::u16string driver = g_MonitorContext.m_BaseInfo.m_strDriverName;
    const std::u16string key = u"software\\NORVA\\" + driver + u" IO_URL";
    const struct {
        const char* name;
        bool key;                // the driver's ordering key exists
        const char16_t* caption; // the driver's caption, or none
        const char16_t* address; // INK_OrderURL, or none
        const char16_t* shown;   // the buttons' caption
        const char* opened;      // what the shell was given, or none
    } cases[] = {
        {"no ordering key", false, nullptr, nullptr, nullptr, nullptr},
        {"driver's caption", true, u"Купить здесь", u"https://shop.example/q7", u"Купить здесь",
         "https://shop.example/q7"},
        {"own caption", true, nullptr, u"HTTP://shop.example/", u"Приобретение чернил Norva",
         "HTTP://shop.example/"},
        // Only a web address goes to the shell: the driver's key could name any program.
        {"not an address", true, nullptr, u"C:\\Windows\\System32\\calc.exe", u"Приобретение чернил Norva",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRegistryKey(HKEY_LOCAL_MACHINE, u"software\\NORVA", FALSE, KEY_ALL_ACCESS)
            .DeleteSubKeyTree((driver + u" IO_URL").c_str());
        if (c.key) {
            CRegistryKey created(HKEY_LOCAL_MACHINE, key.c_str(), TRUE, KEY_ALL_ACCESS);
            ASSERT_TRUE(created.IsOpen());
        }
        if (c.caption != nullptr) {
            SetMachineString(key, u"Custom_BtnWhereToBuy", c.caption);
        }
        if (c.address != nullptr) {
            SetMachineString(key, u"INK_OrderURL", c.address);
        }
        m_machine.m_root.WriteFile("C:\\ikw-shell.log", "");
        ikw::ClearMessageBoxRecords();
        // The ordering site's question is answered yes.
        ikw::QueueMessageBoxAnswer(IDOK);
        Running window(m_res);
        const HWND hwnd = window.Window();
        ASSERT_NE(hwnd, nullptr);
        ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
        EXPECT_EQ(IsWindowVisible(GetDlgItem(hwnd, IDC_WHERETOBUY_BTN)) != FALSE, c.key);
        if (c.shown != nullptr) {
            // Both buttons, the status buttons' and the progress pane's, take the caption.
            EXPECT_TRUE(OnWindow(window, [&](ProbedDetail& d) -> LRESULT {
                return d.m_DialogView.m_ButtonView.m_WhereToBuyButton.m_strText == c.shown &&
                       d.m_DialogView.m_ProgressView.m_WhereToBuyButton.m_strText == c.shown;
            }));
        }
        window.Press(c.key ? IDC_WHERETOBUY_BTN : IDC_WHERETOBUY_BTN2);
        const auto shell = Calls(ikw::kShellLog);
        // The ordering question comes first, whatever the address turns out to be.
        ASSERT_EQ(ikw::MessageBoxRecords().size(), 1u);
        EXPECT_EQ(ikw::MessageBoxRecords()[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
        if (c.opened != nullptr) {
            ASSERT_EQ(shell.size(), 1u);
            EXPECT_EQ(shell[0]["file"], c.opened);
            EXPECT_EQ(shell[0]["verb"], "open");
        } else {
            EXPECT_TRUE(shell.empty());
        }
    }
}

// A paper jam whose troubleshooting section the profile switches on runs the wizard.
TEST_F(StatusCommands, TheTroubleshootingWizardRunsOverTheWindowAndGivesItsButtonBack) {
    WritePrivateProfileStringW(u"Russian", u"TSS002", u"1", kProfile);
    ASSERT_EQ(Local().Control("paper-jam"), "OK");
    const auto wizard = [] {
        const HWND found = ikw::testing::WindowDriver::FindByTitle(u"Remove Paper Jam");
        return found != nullptr && IsWindowVisible(found) ? found : nullptr;
    };
    const auto shownWizard = [&](Running& window) -> HWND {
        const HWND hwnd = window.Window();
        if (hwnd == nullptr || !WaitFor([&] { return window.Ask(kShownStatus) == kPaperJamStatus; })) {
            return nullptr;
        }
        EXPECT_EQ(OnWindow(window,
                           [](ProbedDetail& d) -> LRESULT {
                               TsInfo ts;
                               return static_cast<LRESULT>(d.m_pPrinterStatus->GetTsInfo(&ts));
                           }),
                  static_cast<LRESULT>(TROUBLESHOOT_TYPE_WIZARD));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_TROUBLE_SHOOT_BTN)));
        // Posted: the wizard's loop runs inside the handler.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_TROUBLE_SHOOT_BTN, BN_CLICKED), 0);
        HWND found = nullptr;
        WaitFor([&] { return (found = wizard()) != nullptr; });
        return found;
    };
    {
        Running window(m_res);
        const HWND running = shownWizard(window);
        ASSERT_NE(running, nullptr);
        const HWND hwnd = window.Window();
        EXPECT_EQ(GetWindow(running, GW_OWNER), hwnd);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_TROUBLE_SHOOT_BTN)));
        EXPECT_FALSE(IsWindowEnabled(hwnd));
        EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_bHold; }), TRUE);
        ikw::testing::WindowDriver::Click(GetDlgItem(running, CTroubleShootDlg::kDoneButton));
        ASSERT_TRUE(WaitFor([&] { return IsWindow(running) == FALSE; }));
        // Answered from the window's loop, so the handler that ran the wizard has returned.
        EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_bHold; }), FALSE);
        EXPECT_TRUE(IsWindowEnabled(hwnd));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_TROUBLE_SHOOT_BTN)));
        EXPECT_FALSE(window.Done());
    }
    {
        // The window ends under the wizard's loop: its workers stop at once, and the wizard's
        // modal loop, meeting the window's quit, ends too and leaves it to the window's loop.
        Running window(m_res);
        const HWND running = shownWizard(window);
        ASSERT_NE(running, nullptr);
        SendMessageW(window.Window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        EXPECT_EQ(window.Result(), 2);
        EXPECT_FALSE(IsWindow(running));
    }
}

// The reset command the printer receives for a job named "Report" (m1 1).
std::string ResetFrame(DWORD job) {
    std::string frame("rj\x0C\x00\x00\x01", 6);
    frame.append(reinterpret_cast<const char*>(&job), 4);
    return frame + "Report";
}

TEST_F(StatusCommands, StopResetsTheJobAtThePrinterAndCancelsItAtTheAgent) {
    Running window(m_res);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    const DWORD job = FollowReport(window);
    ASSERT_NE(job, 0u);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNSTOP_BTN)));
    window.Press(IDC_PRNSTOP_BTN);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNSTOP_BTN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNPAUSE_BTN)));
    // The printer drops the job: its next status names none.
    ASSERT_TRUE(WaitFor([&] { return ShownPrinterJob(window) == 0; }));
    EXPECT_EQ(Resets(), std::vector<std::string>({ResetFrame(job)}));
    // The agent deletes the job, and the window follows no more.
    EXPECT_TRUE(WaitFor([&] { return AgentCommands() == std::vector<DWORD>({3}); }));
    EXPECT_TRUE(WaitFor([&] { return window.Ask(kDialogType) != IKW_DLGTYPE_PROGRESS; }));
}

TEST_F(StatusCommands, PauseHoldsTheJobAtTheAgentAndAPausedJobResumes) {
    Running window(m_res);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_NE(FollowReport(window), 0u);
    const auto shownStatus = [&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            ProgressData shown{};
            d.m_ProgressInfo.GetProgressData(&shown, 1);
            return static_cast<LRESULT>(shown.dwJobStatus);
        });
    };
    window.Press(IDC_PRNPAUSE_BTN);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNPAUSE_BTN)));
    // The next progress record shows the job paused; the button then resumes it.
    ASSERT_TRUE(WaitFor([&] { return (shownStatus() & 0x10) != 0; }));
    EXPECT_EQ(AgentCommands(), std::vector<DWORD>({1}));
    window.Press(IDC_PRNPAUSE_BTN);
    ASSERT_TRUE(WaitFor([&] { return (shownStatus() & 0x10) == 0; }));
    EXPECT_EQ(AgentCommands(), std::vector<DWORD>({1, 2}));
    EXPECT_TRUE(Resets().empty()) << "the printer is not asked";
}

TEST_F(StatusCommands, ThePrintersCancelRequestResetsOnlyTheJobItNames) {
    for (const bool sameJob : {true, false}) {
        SCOPED_TRACE(sameJob ? "same job" : "another job");
        Running window(m_res);
        const HWND hwnd = window.Window();
        ASSERT_NE(hwnd, nullptr);
        const DWORD job = FollowReport(window, sameJob ? 0 : 999);
        ASSERT_NE(job, 0u);
        const std::size_t earlier = Resets().size();
        const std::size_t requests = LogCount("Request DataCancel");
        const std::size_t sent = LogCount("Send command !!");
        m_machine.m_root.WriteFile("C:\\ikw-progress.log", "");
        ASSERT_EQ(Local().Control("cancel on"), "OK");
        ASSERT_TRUE(WaitFor([&] { return LogCount("Request DataCancel") > requests; }));
        // The window has done with that status once it answers.
        window.Ask(kShownStatus);
        if (sameJob) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNSTOP_BTN)));
            ASSERT_TRUE(WaitFor([&] { return ShownPrinterJob(window) == 0; }));
            const std::vector<std::string> all = Resets();
            const std::vector<std::string> now(all.begin() + static_cast<std::ptrdiff_t>(earlier), all.end());
            // Each status that carries the request resets the job: on a slow machine one or two more
            // polls can still carry it before the first reset has reached the printer.
            ASSERT_FALSE(now.empty());
            EXPECT_LE(now.size(), 3u);
            for (const std::string& frame : now) {
                EXPECT_EQ(frame, ResetFrame(job));
            }
            EXPECT_FALSE(Local().Snapshot().cancelRequest);
            EXPECT_TRUE(WaitFor([&] { return AgentCommands() == std::vector<DWORD>({3}); }));
        } else {
            EXPECT_EQ(LogCount("Send command !!"), sent);
            EXPECT_TRUE(AgentCommands().empty());
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hwnd, IDC_PRNSTOP_BTN)));
        }
        ASSERT_EQ(Local().Control("cancel off"), "OK");
        ASSERT_EQ(Local().Control("job end"), "OK");
    }
}

TEST_F(StatusCommands, ABusyPrintServerGetsTheResetAtMostThreeTimesInARow) {
    // The reset channel goes through the print server's tunnel on the network printer.
    g_MonitorContext.SetResourceInstance(nullptr);
    FreeLibrary(m_res);
    m_res = UsePrinter(kNetworkPrinter.name, kNetworkPrinter.port);
    ASSERT_NE(m_res, nullptr);
    printersim::Printer& net = *m_machine.m_sim.Find("net");
    // A print server of the kind that takes the reset in its command tunnel.
    ASSERT_EQ(net.Control("device-id MFG:NORVA;MDL:NQ-Q7;CMD:NVPL,BDC,D4;CLS:PRINTER;"), "OK");
    ASSERT_EQ(net.Control("reply rj rj:BUSY;"), "OK");
    Running window(m_res, IKW_DLGTYPE_DETAIL, {}, 0, kNetworkPrinter);
    ASSERT_NE(window.Window(), nullptr);
    const DWORD job = AgentFollowedJob(m_machine.m_root, kReportHost, kNetworkPrinter.name);
    ASSERT_NE(job, 0u);
    SendMessageW(window.Window(), WM_USERADDJOB, 1, static_cast<LPARAM>(job));
    ASSERT_TRUE(WaitFor([&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            ProgressData shown{};
            return d.m_ProgressInfo.GetProgressData(&shown, 1) && shown.bHostInfoValid != 0;
        });
    }));
    const auto resets = [&] {
        std::size_t n = 0;
        for (const std::string& frame : net.Received()) {
            n += frame == ResetFrame(job) ? 1 : 0;
        }
        return n;
    };
    const auto retries = [&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_nResetRetry; });
    };
    const auto replies = [&] { return LogCount("reset reply : "); };
    // The reset the job buttons send, without the cancel that would end the job.
    const auto reset = [&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.SendResetCommand(1); });
    };
    // The reset channel opens on its own worker, after the window has come up, and asks the
    // print server's type before a reset can take the server's form.
    ASSERT_TRUE(WaitFor([&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            return d.m_pResetChnl != nullptr && d.m_pResetChnl->GetQueueChannel() == kSnmpChannel &&
                   d.m_pResetChnl->GetPrintServerType() == 1;
        });
    }));
    ASSERT_TRUE(reset());
    ASSERT_TRUE(WaitFor([&] { return replies() == 3; }));
    EXPECT_EQ(resets(), 3u);
    EXPECT_EQ(retries(), 3);
    // A later reset after such a run is sent once, and not again until a reply clears the count.
    ASSERT_TRUE(reset());
    ASSERT_TRUE(WaitFor([&] { return replies() == 4; }));
    EXPECT_EQ(resets(), 4u);
    EXPECT_EQ(retries(), 4);
    ASSERT_EQ(net.Control("reply rj none"), "OK");
    ASSERT_TRUE(reset());
    ASSERT_TRUE(WaitFor([&] { return replies() == 5; }));
    EXPECT_TRUE(LogHas("reset reply : rj:OK;"));
    EXPECT_EQ(retries(), 0);
    EXPECT_EQ(resets(), 5u);
}

TEST_F(StatusCommands, ALocalPrinterThatIsBusyIsNotAskedAgain) {
    ASSERT_EQ(Local().Control("reply rj rj:BUSY;"), "OK");
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    const DWORD job = FollowReport(window);
    ASSERT_NE(job, 0u);
    window.Press(IDC_PRNSTOP_BTN);
    ASSERT_TRUE(WaitFor([&] { return LogHas("reset reply : rj:BUSY;"); }));
    EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_nResetRetry; }), 0);
    EXPECT_EQ(Resets(), std::vector<std::string>({ResetFrame(job)}));
}

TEST_F(StatusCommands, TheRemainingPagesReplyShowsInTheInkTanks) {
    ASSERT_EQ(Local().Control("ink 0 level 10"), "OK");
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) != STATUS_NO_SEARCHING; }));
    // The black or colour text of the fewer pages, with their number.
    const auto text = [&](UINT id, const char16_t* pages) {
        std::u16string shown = LoadResourceText(m_res, id, 260);
        const std::size_t at = shown.find(u"%d");
        return at == std::u16string::npos ? shown : shown.replace(at, 2, pages);
    };
    const struct {
        const char* remain;
        std::u16string shown;
    } cases[] = {
        {"remain 40 120", text(30651, u"40")},
        {"remain 150 20", text(30654, u"20")},
        {"remain 0 300", text(30652, u"")},
        {"remain 40 NAVL", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remain);
        ASSERT_EQ(Local().Control(c.remain), "OK");
        OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            d.m_DialogView.m_InkTankView.m_RemainText.SetWindowText(u"?");
            return d.m_pRemainChnl->QueueInkInfoCommand(2, 0);
        });
        EXPECT_TRUE(WaitFor([&] {
            return OnWindow(window, [&](ProbedDetail& d) -> LRESULT {
                return ikw::testing::WindowDriver::Text(d.m_DialogView.m_InkTankView.m_RemainText.m_hWnd) ==
                       c.shown;
            });
        }));
    }
}

TEST_F(StatusCommands, TheTipsButtonKeepsTheWindowAboveTheWorkAreasBottom) {
    Running window(m_res);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    // The tips show in the progress layout.
    ASSERT_NE(FollowReport(window), 0u);
    const auto tipsShown = [&] {
        return OnWindow(window,
                        [](ProbedDetail& d) -> LRESULT { return d.m_DialogView.m_TipView.IsDisplayTips(); });
    };
    if (tipsShown()) {
        window.Press(IDC_TIPS_BTN);
    }
    ASSERT_FALSE(tipsShown());
    const int workBottom = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    RECT small{};
    GetWindowRect(hwnd, &small);
    const int top = workBottom - (small.bottom - small.top);
    SetWindowPos(hwnd, nullptr, small.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Growing by the tips would take it below: it moves up to end at the work area's bottom.
    window.Press(IDC_TIPS_BTN);
    ASSERT_TRUE(tipsShown());
    RECT large{};
    GetWindowRect(hwnd, &large);
    EXPECT_GT(large.bottom - large.top, small.bottom - small.top);
    EXPECT_EQ(large.bottom, workBottom);
    EXPECT_EQ(large.left, small.left);
    // Shrinking leaves it where it is.
    window.Press(IDC_TIPS_BTN);
    RECT after{};
    GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.top, large.top);
    EXPECT_LT(after.bottom, workBottom);
}

TEST_F(StatusCommands, TheCartridgeButtonOpensItsDialogOnceAndEachStatusGivesItsIcons) {
    Running window(m_res);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
    const auto open = [&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_DialogView.IsInkInfoOpen(); });
    };
    // Posted: the dialog's loop runs inside the handler.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_VORNINFO_BTN, BN_CLICKED), 0);
    ASSERT_TRUE(WaitFor([&] { return open() != 0; }));
    const HWND dialog =
        static_cast<HWND>(reinterpret_cast<void*>(OnWindow(window, [](ProbedDetail& d) -> LRESULT {
            return reinterpret_cast<LRESULT>(d.m_DialogView.m_InkInfoDlg.GetHwnd());
        })));
    // It opened without ink codes; the window's next status gives them.
    EXPECT_TRUE(WaitFor([&] {
        return OnWindow(window, [](ProbedDetail& d) -> LRESULT {
                   return d.m_DialogView.m_InkInfoDlg.m_bIconSet;
               }) == 1;
    }));
    // A second press while it is open opens no other.
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_VORNINFO_BTN, BN_CLICKED), 0);
    ASSERT_TRUE(ikw::testing::WindowDriver::WaitThreadIdle(GetWindowThreadProcessId(hwnd, nullptr)));
    EXPECT_EQ(ikw::testing::WindowDriver::OwnedBy(hwnd), std::vector<HWND>({dialog}));
    // A status that carries the printer's cancel request acts on it before the icons follow it.
    const std::size_t requests = LogCount("Request DataCancel");
    ASSERT_EQ(Local().Control("cancel on"), "OK");
    ASSERT_TRUE(WaitFor([&] { return LogCount("Request DataCancel") > requests; }));
    ASSERT_TRUE(WaitFor([&] {
        const std::string log = m_machine.LogText();
        const std::size_t cancel = log.rfind("Request DataCancel");
        return log.find("cartridge icons follow the status", cancel) != std::string::npos;
    }));
    {
        const std::string log = m_machine.LogText();
        const std::size_t cancel = log.find("Request DataCancel");
        const std::size_t call = log.rfind("CDetail::GetStatus", cancel);
        ASSERT_NE(call, std::string::npos);
        EXPECT_EQ(log.substr(call, cancel - call).find("cartridge icons follow the status"),
                  std::string::npos);
    }
    ASSERT_EQ(Local().Control("cancel off"), "OK");
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return open() == 0; }));
    EXPECT_FALSE(window.Done());
}

TEST_F(StatusCommands, TheDriversCommonErrorsShowOnceAtTheFirstFailedRead) {
    // Read through the driver's registry library, which keeps its view in a subtree of its own.
    CRegistryKey common(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\Inkwatch\\DriverRegistry\\DRVHLP01\\Software\\NORVA\\IKW3\\IKWCommon",
                        TRUE, KEY_ALL_ACCESS);
    common.SetDword(u"RST_FREPLACE", 1);
    common.SetDword(u"ERR_TWAPIINUSE", 0);
    common.SetDword(u"ERR_OTHERS", 1);
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    window.Ask(kHold, 1);
    OnWindow(window, [](ProbedDetail& d) -> LRESULT {
        SendMessageW(d.m_hWnd, WM_RESULT_TWSTCHANNEL, static_cast<WPARAM>(-1), 0);
        SendMessageW(d.m_hWnd, WM_RESULT_TWDEVICEID, static_cast<WPARAM>(-1), 0);
        return 0;
    });
    const auto boxes = ikw::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              u"Файлы программы были заменены. Чтобы изменения вступили в силу, перезагрузите компьютер.");
    EXPECT_EQ(
        boxes[1].text,
        u"Не удается получить состояние принтера. Проверьте подключение принтера и параметры драйвера.");
    EXPECT_EQ(boxes[1].caption, u"NORVA Inkwatch 3");
    // Nothing due: the key opened and no box.
    common.SetDword(u"RST_FREPLACE", 0);
    common.SetDword(u"ERR_OTHERS", 0);
    EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.ShowCommonErrors(); }), 1);
    EXPECT_EQ(ikw::MessageBoxRecords().size(), 2u);
}

TEST_F(StatusCommands, TheServiceCallErrorShowsThePrintersStoredText) {
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    CRegistryKey data(HKEY_CURRENT_USER, u"Software\\NORVA\\IKW3\\IKWData", TRUE, KEY_ALL_ACCESS);
    // Nothing stored, and a text longer than its 260 characters: no box.
    window.Press(IDC_SERVICECALL_ERROR);
    data.SetString(kPrinter, std::u16string(300, u'x').c_str());
    window.Press(IDC_SERVICECALL_ERROR);
    EXPECT_TRUE(ikw::MessageBoxRecords().empty());
    data.SetString(kPrinter, u"E-10: вызовите сервисную службу");
    window.Press(IDC_SERVICECALL_ERROR);
    const auto boxes = ikw::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Service Call Error!");
    EXPECT_EQ(boxes[0].text, u"E-10: вызовите сервисную службу");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes[0].owner, window.Window());
}

TEST_F(StatusCommands, TheUtilityButtonStartsTheLauncherWithAnOptionFile) {
    const std::string launcher = "C:\\Program Files\\NORVA\\Quillon Q7\\IKWRUN01.EXE";
    ikw::testing::StageRecorder(m_machine.m_root, launcher);
    Running window(m_res);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    window.Press(IDC_UTILITY_BTN);
    const auto records = ikw::testing::WaitForProcessRecords(m_machine.m_root, 1);
    ASSERT_EQ(records.size(), 1u);
    const std::u16string& line = records[0].commandLine;
    const std::u16string quoted = u"\"" + ikw::FromUtf8(launcher) + u"\" /FU \"";
    ASSERT_EQ(line.substr(0, quoted.size()), quoted);
    const std::u16string file = line.substr(quoted.size(), line.size() - quoted.size() - 1);
    const std::string bytes = m_machine.m_root.ReadFile(ikw::ToUtf8(file));
    const std::u16string expected =
        u"/P16 \"NORVA Quillon Q7\"\n/D16 \"NORVA Quillon Q7\"\n/M5 \"NQ-Q7\"\n/HWND \"" +
        ikw::FromUtf8(std::to_string(reinterpret_cast<UINT_PTR>(hwnd))) + u"\"\n/SPL";
    ASSERT_EQ(bytes.size(), (expected.size() + 1) * 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), expected.size()), expected);
    // A launcher that does not start leaves no option file behind.
    std::filesystem::remove(m_machine.m_root.Host(ikw::ToUtf8(file)));
    const std::filesystem::path folder =
        std::filesystem::path(m_machine.m_root.Host(ikw::ToUtf8(file))).parent_path();
    std::filesystem::remove(m_machine.m_root.Host(launcher));
    std::filesystem::create_directories(m_machine.m_root.Host(launcher));
    window.Press(IDC_UTILITY_BTN2);
    EXPECT_TRUE(LogHas("launcher not started"));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind("IK_", 0), 0u) << entry.path();
    }
}

TEST_F(StatusCommands, TheTipHelpOpensTheDriversHelpAtTheTipsContext) {
    Running window(m_res);
    ASSERT_NE(window.Window(), nullptr);
    const LRESULT context = OnWindow(window, [](ProbedDetail& d) -> LRESULT {
        d.m_DialogView.m_TipView.ChangeNextTip();
        return static_cast<LRESULT>(d.m_DialogView.m_TipView.GetTipHelpId());
    });
    ASSERT_GT(context, 0);
    // The spooler's help file of the driver: the classic engine, and no help window kept.
    window.Press(IDC_TIPHELP_BTN);
    EXPECT_EQ(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_hHelpWnd != nullptr; }), 0);
    // The driver's data file names its compiled help for the profile's "VifHelpFile".
    m_machine.m_root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7RU.CHM", "help");
    WritePrivateProfileStringW(u"User Mode Printer Driver Information", u"NQQ7RU.CHM", u"NQQ7RU.CHM",
                               u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7DATA.INI");
    window.Press(IDC_TIPHELP_BTN);
    const auto calls = Calls(ikw::kHelpLog);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["api"], "WinHelpW");
    EXPECT_EQ(calls[0]["command"], HELP_CONTEXT);
    EXPECT_EQ(calls[0]["context"], context);
    EXPECT_EQ(calls[1]["api"], "HtmlHelpW");
    EXPECT_EQ(calls[1]["file"], "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7RU.CHM");
    EXPECT_EQ(calls[1]["command"], HH_HELP_CONTEXT);
    EXPECT_EQ(calls[1]["context"], context);
    EXPECT_NE(OnWindow(window, [](ProbedDetail& d) -> LRESULT { return d.m_hHelpWnd != nullptr; }), 0);
}

} // namespace
