// The status window for the simulated local printer, run on a thread of its own as the window
// export runs it: its start with its workers, the messages it takes from them, one window per
// printer (a second one in this process or another hands its request over and ends), its job
// requests, its place on the desktop and the ways it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "JobBlock.h"
#include "StatusWindowHarness.h"
#include "engine/CDetailTwStatus.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwCmdChnl.h"
#include "foundation/CRegistryKey.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "testing/ChildProcess.h"

namespace {

using namespace statuswin;
using ikw::testing::WindowDriver;

enum Question : WPARAM {
    kWorkers, // bits: poller, command, remain, reset channel running, watchdog
    kDialogType,
    kShownStatus, // number of the shown status, -1 without one
    kEnding,
    kWaitDialog, // the registered wait dialog
    kHasJob,     // whether the job lParam was added to the progress meter
    kGrayClose,  // grays the close item
    kTaken,      // how many messages of the kind lParam the window has taken
    kStartType,  // the layout the window's start left, before any result could change it
};

class ProbedDetail : public ProbedDetailBase {
public:
    // An automatic window with nothing to show closes at its first status, unless the tip
    // help window is open: tests that need one to stay open one.
    static inline HWND s_tipHelp = nullptr;
    ProbedDetail() { m_hHelpWnd = s_tipHelp; }

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg >= WM_USER && msg < kProbe) {
            ++m_taken[msg];
        }
        if (msg == WM_USERADDJOB) {
            // The progress meter drops its jobs once it finds no progress agent: the request
            // is seen here, on its way in.
            m_addedJobs.push_back(static_cast<DWORD>(lParam));
        }
        const INT_PTR result = ProbedDetailBase::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG) {
            m_nStartType = GetDialogType();
        }
        return result;
    }

protected:
    LRESULT Answer(HWND hwnd, WPARAM question, LPARAM arg) override {
        switch (question) {
        case kWorkers: {
            HANDLE poller = nullptr;
            const bool polling =
                m_pTwStatus != nullptr && (m_pTwStatus->IsCallbackMode(&poller), poller != nullptr);
            return (polling ? 1 : 0) | (m_pCmdChnl != nullptr && m_pCmdChnl->IsRunning() ? 2 : 0) |
                   (m_pRemainChnl != nullptr && m_pRemainChnl->IsRunning() ? 4 : 0) |
                   (m_pResetChnl != nullptr && m_pResetChnl->IsRunning() ? 8 : 0) |
                   (m_WatchDog.IsRunning() ? 16 : 0);
        }
        case kDialogType:
            return GetDialogType();
        case kStartType:
            return m_nStartType;
        case kShownStatus:
            return m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
        case kEnding:
            return IsEnding();
        case kWaitDialog:
            return reinterpret_cast<LRESULT>(GetWaitDialog());
        case kHasJob:
            return std::find(m_addedJobs.begin(), m_addedJobs.end(), static_cast<DWORD>(arg)) !=
                           m_addedJobs.end()
                       ? 1
                       : 0;
        case kTaken:
            return m_taken[static_cast<UINT>(arg)];
        case kGrayClose:
            EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
            return 0;
        default:
            return 0;
        }
    }

private:
    std::vector<DWORD> m_addedJobs;
    int m_nStartType{-1};
    std::map<UINT, LRESULT> m_taken;
};

constexpr LRESULT kAllWorkers = 31;
using Running = RunningWindow<ProbedDetail>;

std::string CapturePath(const std::string& dir, HWND hwnd) {
    char name[32];
    std::snprintf(name, sizeof name, "/window-%08x.png",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(hwnd)));
    return dir + name;
}

class StatusWindow : public StatusWindowFixture {
protected:
    void TearDown() override {
        if (ProbedDetail::s_tipHelp != nullptr) {
            DestroyWindow(ProbedDetail::s_tipHelp);
            ProbedDetail::s_tipHelp = nullptr;
        }
        StatusWindowFixture::TearDown();
    }
    std::u16string UserKey() const { return g_MonitorContext.m_BaseInfo.m_strCurrentUserKey; }
    DWORD UserDword(LPCWSTR name, DWORD missing = 0xEEEE) const {
        return CRegistryKey(HKEY_CURRENT_USER, UserKey().c_str(), FALSE).QueryDword(name, missing);
    }
    void SetUserDword(LPCWSTR name, DWORD value) const {
        CRegistryKey(HKEY_CURRENT_USER, UserKey().c_str(), FALSE, KEY_ALL_ACCESS).SetDword(name, value);
    }
    static std::vector<BYTE> JobRequest(const std::u16string& jobId, std::vector<BYTE> flags = {}) {
        std::vector<jobblock::Item> items;
        if (!jobId.empty()) {
            items.push_back({JOBREQ_ENTRY_JOBID, jobId});
        }
        return jobblock::MakeBlock(items, flags);
    }
    static void KeepAutomaticWindowsOpen() {
        ProbedDetail::s_tipHelp =
            CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    static void CloseTipHelp() {
        DestroyWindow(ProbedDetail::s_tipHelp);
        ProbedDetail::s_tipHelp = nullptr;
    }
};

TEST_F(StatusWindow, OpensForThePrinterStartsItsWorkersAndTakesTheirMessages) {
    const std::string captures = m_machine.m_root.Path() + "/captures";
    std::filesystem::create_directories(captures);
    ikw::SetSetting("IKW_CAPTURE_DIR", captures);
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(window.Ask(kWorkers), kAllWorkers);
    EXPECT_EQ(window.Ask(kDialogType), IKW_DLGTYPE_DETAIL);
    EXPECT_EQ(UserDword(u"Timer"), 3u) << "the setup data's local interval";
    // The system menu offers About and neither sizing nor maximising.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    WCHAR about[64] = {};
    GetMenuStringW(menu, CDetail::kAboutCommand, about, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(about), u"О программе...");
    EXPECT_EQ(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuState(menu, SC_MAXIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));

    // The poller reads the printer, stores the reply and posts; the window shows it.
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == 1; })) << window.Ask(kShownStatus);
    EXPECT_GE(window.Ask(kTaken, WM_RESULT_TWSTATUS), 1);
    EXPECT_TRUE(LogHas("CallReason = 4, iStatusResult = 1"));
    // The watchdog's cry reaches the window through the running-window pointer.
    const LRESULT updates = window.Ask(kTaken, WM_USERUPDATESTATUS);
    g_pRunningDetail = &window.m_detail;
    EmergencyProc();
    g_pRunningDetail = nullptr;
    EXPECT_TRUE(WaitFor([&] { return window.Ask(kTaken, WM_USERUPDATESTATUS) > updates; }));

    // The window as it was last drawn.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(CapturePath(captures, hwnd)); }));
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(window.Result(), 2);
    ikw::SetSetting("IKW_CAPTURE_DIR", "");
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(ikw::gditest::ReadPng(CapturePath(captures, hwnd), width, height, pixels));
    EXPECT_EQ(height, window.m_detail.m_DialogView.GetHeight());
    // A caption bar across the top, white client below it.
    const std::uint32_t caption =
        pixels[static_cast<std::size_t>(4) * width + 40]; // the bar's top, above its letters
    EXPECT_NE(caption & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_FALSE(window.m_detail.m_WatchDog.IsRunning());
    EXPECT_EQ(g_MonitorContext.m_BaseInfo.m_hMapFile, nullptr);
}

TEST_F(StatusWindow, ASecondWindowOfThePrinterHandsItsRequestOverAndEnds) {
    KeepAutomaticWindowsOpen();
    Running first(m_res, IKW_DLGTYPE_HIDEPROGRESS);
    const HWND hwnd = first.Window();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(first.Ask(kDialogType), IKW_DLGTYPE_HIDEPROGRESS);

    // A popup start only brings the running window forward.
    Running popup(m_res, IKW_DLGTYPE_POPUP);
    EXPECT_EQ(popup.Result(), 2);
    EXPECT_TRUE(popup.m_detail.IsHandedOver());
    EXPECT_EQ(first.Ask(kDialogType), IKW_DLGTYPE_HIDEPROGRESS);

    // A job request goes over as far as the block holds, also when the caller gives more.
    std::vector<BYTE> request = JobRequest(u"77");
    const DWORD declared = static_cast<DWORD>(request.size());
    request.resize(request.size() + 64, 0xEE);
    Running job(m_res, IKW_DLGTYPE_PROGRESS, request);
    EXPECT_EQ(job.Result(), 2);
    EXPECT_EQ(first.Ask(kHasJob, 77), 1);
    // A block that claims more than it was given is not sent at all: the copy would run past
    // the caller's bytes.
    std::vector<BYTE> cut = JobRequest(u"78");
    Running liar(m_res, IKW_DLGTYPE_PROGRESS, cut, declared - 4);
    EXPECT_EQ(liar.Result(), 2);
    EXPECT_EQ(first.Ask(kHasJob, 78), 0);

    Running noAction(m_res, IKW_DLGTYPE_PROGRESS, JobRequest(u"79", {JOBREQ_FLAG_NOACTION}));
    EXPECT_EQ(noAction.Result(), 2);
    EXPECT_EQ(first.Ask(kHasJob, 79), 0);
    EXPECT_EQ(first.Ask(kDialogType), IKW_DLGTYPE_HIDEPROGRESS);

    // A request without a job (here with a job id of 0) asks for the detail layout.
    Running noJob(m_res, IKW_DLGTYPE_PROGRESS, JobRequest(u"0"));
    EXPECT_EQ(noJob.Result(), 2);
    EXPECT_EQ(first.Ask(kDialogType), IKW_DLGTYPE_DETAIL);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    CloseTipHelp();
    SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(first.Result(), 1);
}

TEST_F(StatusWindow, ADetailStartShowsAHiddenProgressWindow) {
    KeepAutomaticWindowsOpen();
    Running first(m_res, IKW_DLGTYPE_HIDEPROGRESS);
    const HWND hwnd = first.Window();
    ASSERT_NE(hwnd, nullptr);
    Running detail(m_res, IKW_DLGTYPE_DETAIL);
    EXPECT_EQ(detail.Result(), 2);
    ASSERT_TRUE(WaitFor([&] { return first.Ask(kDialogType) == IKW_DLGTYPE_DETAIL; }));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // Each second window left the first one's slot alone: the first still answers for the printer.
    Running again(m_res, IKW_DLGTYPE_POPUP);
    EXPECT_EQ(again.Result(), 2);
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.Result(), 2);
    // Its slot is free once it ended.
    Running next(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(next.Window(), nullptr);
    EXPECT_FALSE(next.m_detail.IsHandedOver());
}

TEST_F(StatusWindow, ASecondProcessFindsTheFirstWindow) {
    KeepAutomaticWindowsOpen();
    Running first(m_res, IKW_DLGTYPE_HIDEPROGRESS);
    const HWND hwnd = first.Window();
    ASSERT_NE(hwnd, nullptr);
    {
        ikw::testing::ChildProcess child("status_window_child", {m_machine.m_root.Path(), "3", "91"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.ReadLine(std::chrono::seconds(30)), "2 1");
        EXPECT_EQ(child.Wait(), 0);
    }
    EXPECT_EQ(first.Ask(kHasJob, 91), 1) << "the job came over in the block";
    EXPECT_EQ(first.Ask(kDialogType), IKW_DLGTYPE_HIDEPROGRESS);
    {
        ikw::testing::ChildProcess child("status_window_child", {m_machine.m_root.Path(), "2"});
        EXPECT_EQ(child.ReadLine(std::chrono::seconds(30)), "2 1");
        EXPECT_EQ(child.Wait(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return first.Ask(kDialogType) == IKW_DLGTYPE_DETAIL; }));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(StatusWindow, AProgressStartReplaysItsJobRequest) {
    KeepAutomaticWindowsOpen();
    struct Case {
        const char* name;
        std::vector<BYTE> request;
        DWORD given; // 0: the whole block
        int type;    // the layout after the start
        bool job;
    };
    std::vector<BYTE> shortBlock = JobRequest(u"12");
    const Case cases[] = {
        {"job", JobRequest(u"12"), 0, IKW_DLGTYPE_HIDEPROGRESS, true},
        {"nothing to do", JobRequest(u"12", {JOBREQ_FLAG_NOACTION}), 0, IKW_DLGTYPE_HIDEPROGRESS, false},
        // Asking for the detail layout means nothing before the first layout is set.
        {"no job id", JobRequest(u""), 0, IKW_DLGTYPE_HIDEPROGRESS, false},
        {"three bytes", JobRequest(u"12"), 3, IKW_DLGTYPE_HIDEPROGRESS, false},
        {"cut short", shortBlock, static_cast<DWORD>(shortBlock.size() - 2), IKW_DLGTYPE_HIDEPROGRESS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block is exactly as long as the caller says: a read past it is a fault.
        std::vector<BYTE> given(c.request.begin(),
                                c.request.begin() + (c.given != 0 ? c.given : c.request.size()));
        Running window(m_res, IKW_DLGTYPE_PROGRESS, given);
        ASSERT_NE(window.Window(), nullptr);
        EXPECT_EQ(window.Ask(kStartType), c.type);
        EXPECT_EQ(window.Ask(kHasJob, kJobId) == 1, c.job);
        SendMessageW(window.Window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        EXPECT_EQ(window.Result(), 2);
    }
}

TEST_F(StatusWindow, EndsOnlyWhereItShould) {
    {
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        const HWND hwnd = window.Window();
        ASSERT_NE(hwnd, nullptr);
        // A log-off that was cancelled changes nothing.
        EXPECT_EQ(SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0), 0);
        EXPECT_EQ(window.Ask(kWorkers), kAllWorkers);
        // Other power events are answered yes and change nothing.
        EXPECT_EQ(SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), 1);
        EXPECT_EQ(window.Ask(kWorkers), kAllWorkers);
        // Refused while the close item is grayed.
        window.Ask(kGrayClose);
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_EQ(window.Ask(kEnding), 0);
        // The session ends: the workers stop, the window stays until the session is over.
        SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
        EXPECT_EQ(window.Ask(kWorkers), 0);
        EXPECT_EQ(window.Ask(kEnding), 1);
        EXPECT_FALSE(window.Done());
        // OK with no job ends it, its end having run once already.
        SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(window.Result(), 1);
    }
    {
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        ASSERT_NE(window.Window(), nullptr);
        SendMessageW(window.Window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        EXPECT_EQ(window.Result(), 2);
    }
}

TEST_F(StatusWindow, AnEndWhileAboutRunsWaitsForAboutToClose) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    // The About item: the dialog runs on the window's thread and disables the window meanwhile.
    WindowDriver::SystemCommand(hwnd, CDetail::kAboutCommand);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        about = WindowDriver::FindByTitle(u"О программе...");
        return about != nullptr && IsWindowVisible(about);
    }));
    EXPECT_EQ(GetWindow(about, GW_OWNER), hwnd);
    EXPECT_FALSE(IsWindowEnabled(hwnd));

    // The window ends under About's loop: its workers stop at once, but its quit is About's loop's
    // to keep until About closes.
    SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(window.Ask(kWorkers), 0);
    ASSERT_TRUE(WindowDriver::WaitThreadIdle(GetWindowThreadProcessId(hwnd, nullptr)));
    EXPECT_TRUE(IsWindow(about) && IsWindowVisible(about));
    EXPECT_FALSE(window.Done());
    // About's OK ends About (with its own 1), then the window's loop with the window's code.
    WindowDriver::Click(GetDlgItem(about, IDOK));
    EXPECT_EQ(window.Result(), 2);
    EXPECT_FALSE(IsWindow(about));
}

TEST_F(StatusWindow, OpeningSetsUpInkOrdering) {
    // The reminder the user switched off is on again; thresholds already reminded stay.
    SetUserDword(u"InkOrderDisable", 1);
    SetUserDword(u"InkOrderLevel_3", 5);
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    EXPECT_EQ(UserDword(u"InkOrderDisable"), 0u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_1"), 20u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_2"), 20u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_3"), 5u);
    EXPECT_EQ(UserDword(u"InkOrderLevel_4"), 20u);
}

TEST_F(StatusWindow, AWaitDialogMustBeOfTheWindowsOwnThread) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    const HWND stranger =
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SendMessageW(hwnd, WM_USERWAITDLG, 0, reinterpret_cast<LPARAM>(stranger));
    EXPECT_EQ(window.Ask(kWaitDialog), 0);
    SendMessageW(hwnd, WM_USERWAITDLG, 0, 0x7777);
    EXPECT_EQ(window.Ask(kWaitDialog), 0);
    DestroyWindow(stranger);
}

TEST_F(StatusWindow, AProgressWindowWithoutAGoodPlaceGoesBottomRight) {
    KeepAutomaticWindowsOpen();
    for (const DWORD stored : {0x70000000u, static_cast<DWORD>(-5000), 100000u}) {
        SCOPED_TRACE(stored);
        SetUserDword(u"PopupPOSX", stored);
        SetUserDword(u"PopupPOSY", 40);
        Running window(m_res, IKW_DLGTYPE_HIDEPROGRESS);
        const HWND hwnd = window.Window();
        ASSERT_NE(hwnd, nullptr);
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        EXPECT_EQ(rc.right, GetSystemMetrics(SM_CXFULLSCREEN));
        EXPECT_EQ(rc.top, 40) << "the good edge is kept";
        EXPECT_EQ(UserDword(u"PopupPOSX"), static_cast<DWORD>(rc.left)) << "written back as placed";
        EXPECT_EQ(UserDword(u"PopupPOSY"), 40u);
    }
    // Both edges off: the bottom-right corner of the work area.
    SetUserDword(u"PopupPOSX", 0x70000000u);
    SetUserDword(u"PopupPOSY", 0x70000000u);
    {
        Running window(m_res, IKW_DLGTYPE_HIDEPROGRESS);
        RECT rc{};
        GetWindowRect(window.Window(), &rc);
        EXPECT_EQ(rc.right, GetSystemMetrics(SM_CXFULLSCREEN));
        EXPECT_EQ(rc.bottom, GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION));
        EXPECT_EQ(UserDword(u"PopupPOSY"), static_cast<DWORD>(rc.top));
    }
    // A good place is kept; a window the user opened is centred and remembers nothing.
    SetUserDword(u"PopupPOSX", 30);
    SetUserDword(u"PopupPOSY", 40);
    {
        Running window(m_res, IKW_DLGTYPE_HIDEPROGRESS);
        RECT rc{};
        GetWindowRect(window.Window(), &rc);
        EXPECT_EQ(rc.left, 30);
        EXPECT_EQ(rc.top, 40);
    }
    Running detail(m_res, IKW_DLGTYPE_DETAIL);
    RECT rc{};
    GetWindowRect(detail.Window(), &rc);
    EXPECT_EQ(rc.left, (GetSystemMetrics(SM_CXSCREEN) - (rc.right - rc.left)) / 2);
    EXPECT_EQ(UserDword(u"PopupPOSX"), 30u);
}

TEST_F(StatusWindow, WithoutPrinterInformationNoWindowOpens) {
    g_MonitorContext.m_BaseInfo.m_strIkwDriverKey.clear();
    CDetail detail;
    EXPECT_EQ(detail.DoModal(kPrinter, kPort, kModel, kProfile, 0, IKW_DLGTYPE_DETAIL, nullptr, 0, m_res), 2);
    const auto boxes = ikw::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Информация о данном принтере недоступна.");
    EXPECT_EQ(boxes[0].caption, u"NORVA Inkwatch 3");
    EXPECT_EQ(WindowDriver::FindByTitle(kCaption), nullptr);
}

} // namespace
