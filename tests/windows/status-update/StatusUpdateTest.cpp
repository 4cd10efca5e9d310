// The status window following the simulated local printer: each result of its poller becomes
// the shown status, the dialog-type table decides whether the window pops up, changes layout,
// stays hidden or closes, and the status sound plays once per change while a job is followed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StatusWindowHarness.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwStatChannel.h"
#include "foundation/CRegistryKey.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/gditest.h"
#include "ikw/modules.h"
#include "ikw/sound.h"
#include "ikw/spooler.h"
#include "ikw/windowtest.h"
#include "printersim/Replies.h"
#include "testing/SoundCapture.h"
#include "win/resource.h"
#include "win/synch.h"

namespace {

using namespace statuswin;

constexpr DWORD kLocalChannel = 0x10000005;
constexpr int kReadyStatus = 1;
constexpr int kPaperOutStatus = 5;
constexpr int kInkLowStatus = 20;
constexpr int kCommErrorStatus = 21;

enum JobState { kReady, kPrinting, kWaiting };

// A worker's result, handed to the window and read back in one step.
struct Result {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One decision asked of the window: its layout, flags and previous status before, the status
// and the shown job given; what it left, read in the same step (the watchdog's and the model
// check's updates decide again between two questions).
struct Decision {
    int current;
    BOOL autoOpen;
    BOOL helpWindow;
    int previousNo;
    int statusNo;
    JobState job;
    struct {
        int layout;
        BOOL visible;
        int previousNo;
    } mutable after{};
};

enum Question : WPARAM {
    kDialogType,
    kShownStatus,
    kHold,       // keeps (lParam 1) the shown status against the poller's results
    kDecide,     // lParam: a Decision; the type the window's decision gives
    kGrace,      // lParam 1 starts a grace period as long as the test, 0 lets it run out
    kStatusErr,  // sets the model's EnableGetStatusErr
    kJobCount,   // the jobs the progress meter holds
    kResult,     // lParam: a Result handled now; the status shown after it
    kAutoOpen,   // lParam: the auto-open flag
    kInterrupts, // lParam: a status number; whether that status interrupts waits
    kDrawn,      // lParam: a file path; the window's surface as drawn, once what waits is painted
};

class ProbedDetail : public ProbedDetailBase {
public:
    static inline HWND s_help = nullptr;

protected:
    LRESULT Answer(HWND /*hwnd*/, WPARAM question, LPARAM arg) override {
        switch (question) {
        case kDialogType:
            return GetDialogType();
        case kShownStatus:
            return m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
        case kHold:
            m_bHold = arg != 0 ? TRUE : FALSE;
            return 0;
        case kDecide:
            return Decide(*reinterpret_cast<const Decision*>(arg));
        case kGrace:
            if (arg != 0) {
                m_bGraceOver = FALSE;
                m_nGraceTimer = SetTimer(m_hWnd, IDT_COMMERR_GRACE, 600000, nullptr);
            } else {
                SendMessageW(m_hWnd, WM_TIMER, IDT_COMMERR_GRACE, 0);
            }
            return 0;
        case kStatusErr:
            EnableGetStatusErr = static_cast<int>(arg);
            return 0;
        case kResult: {
            const auto& r = *reinterpret_cast<const Result*>(arg);
            CDetail::DialogProc(m_hWnd, r.message, r.wParam, r.lParam);
            return m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : -1;
        }
        case kJobCount:
            return m_ProgressMeter.GetJobCount();
        case kAutoOpen:
            m_bAutoOpen = arg != 0 ? TRUE : FALSE;
            return 0;
        case kDrawn: {
            // Only what was waiting to be painted is painted: the surface shows what the user sees.
            UpdateWindow(m_hWnd);
            std::shared_ptr<void> surface;
            RECT area{};
            return ikw::windowtest::WindowPicture(m_hWnd, surface, area) &&
                           ikw::gditest::WriteSurfacePng(surface, area, reinterpret_cast<const char*>(arg))
                       ? 1
                       : 0;
        }
        case kInterrupts: {
            std::unique_ptr<CPrinterStatus> status(m_StatusInfo.CreateStatusObject(
                kLocalChannel, nullptr, 0, static_cast<int>(arg), FALSE, FALSE));
            return IsWaitInterruptStatus(status.get());
        }
        default:
            return 0;
        }
    }

private:
    LRESULT Decide(const Decision& d) {
        m_bAutoOpen = d.autoOpen;
        m_hHelpWnd = d.helpWindow ? s_help : nullptr;
        m_DialogView.ChangeDialogType(d.current);
        g_nPrevStatusNo = d.previousNo;
        CProgressInfo shown;
        if (d.job == kPrinting) {
            ProgressData data{};
            data.dwJobId = kJobId;
            data.dwParam = 1;
            shown.SetProgressData(data);
        }
        std::unique_ptr<CPrinterStatus> status(
            m_StatusInfo.CreateStatusObject(kLocalChannel, nullptr, 0, d.statusNo, FALSE, FALSE));
        const int next = CheckDialogCondition(status.get(), &shown);
        m_hHelpWnd = nullptr;
        d.after.layout = GetDialogType();
        d.after.visible = IsWindowVisible(m_hWnd);
        d.after.previousNo = g_nPrevStatusNo;
        return next;
    }
};

using Running = RunningWindow<ProbedDetail>;

class StatusUpdate : public StatusWindowFixture {
protected:
    void SetUp() override {
        StatusWindowFixture::SetUp();
        g_nPrevStatusNo = 0;
        ikw::ClearSoundRecords();
        m_machine.m_root.CopyFromStage("C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7WAV.DLL");
        // The printer's notifications as the monitoring exports set them from the profile.
        const std::u16string& key = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
        ASSERT_FALSE(key.empty());
        CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS).SetDword(u"SoundNotifyEnable", 1);
        ASSERT_TRUE(ImportNotifySettings(key.c_str(), kModel, kProfile));
    }
    void TearDown() override {
        if (ProbedDetail::s_help != nullptr) {
            DestroyWindow(ProbedDetail::s_help);
            ProbedDetail::s_help = nullptr;
        }
        StatusWindowFixture::TearDown();
    }
    printersim::Printer& Local() { return *m_machine.m_sim.Find("local"); }
    void Printer(const std::string& command) { ASSERT_EQ(Local().Control(command), "OK") << command; }
    // The job side's part while it follows a job: the printer's reply stored for the window.
    void StoreAsJobSide(DWORD comStatus = COMSTATUS_STORED) {
        const std::string reply = printersim::StatusReplyFor(Local().Snapshot(), kLocalChannel);
        ASSERT_EQ(WritePrinterStatus(kPrinter, kPort, reply.data(), static_cast<DWORD>(reply.size()),
                                     kLocalChannel),
                  0);
        WriteComStatus(kPrinter, kPort, comStatus);
    }
    // The sounds played, by resource id.
    static std::vector<WORD> Played() {
        std::vector<WORD> ids;
        for (const auto& record : ikw::SoundRecords()) {
            if (!record.stop) {
                ids.push_back(record.id);
            }
        }
        return ids;
    }
    // A job the progress agent follows until the test ends: the meter holds it.
    void FollowAJob(Running& window) {
        const DWORD job = AgentFollowedJob(m_machine.m_root);
        ASSERT_NE(job, 0u);
        SendMessageW(window.Window(), WM_USERADDJOB, 1, static_cast<LPARAM>(job));
        ASSERT_EQ(window.Ask(kJobCount), 1);
    }
};

TEST_F(StatusUpdate, TheConditionTableDecidesTheLayout) {
    ProbedDetail::s_help =
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    window.Ask(kHold, 1);
    const int kDetail = IKW_DLGTYPE_DETAIL;
    const int kPopup = IKW_DLGTYPE_POPUP;
    const int kProgress = IKW_DLGTYPE_PROGRESS;
    const int kHidden = IKW_DLGTYPE_HIDEPROGRESS;
    const struct Case {
        const char* name;
        Decision d;
        int next;
    } ready[] =
        {
            {"opened by the user, nothing to show: detail",
             {kPopup, FALSE, FALSE, 0, kReadyStatus, kReady},
             kDetail},
            {"automatic, nothing to show: closes",
             {kDetail, TRUE, FALSE, 0, kReadyStatus, kReady},
             IKW_DLGTYPE_CLOSE},
            {"automatic with the tip help open: hidden",
             {kDetail, TRUE, TRUE, 0, kReadyStatus, kReady},
             kHidden},
            {"an error with no job: detail", {kHidden, TRUE, FALSE, 0, kPaperOutStatus, kReady}, kDetail},
            {"printing: the progress layout", {kDetail, TRUE, FALSE, 0, kReadyStatus, kPrinting}, kProgress},
            {"an error while printing: popup",
             {kProgress, TRUE, FALSE, 0, kPaperOutStatus, kPrinting},
             kPopup},
        },
      waiting[] = {
          {"automatic detail, jobs waiting: hidden",
           {kDetail, TRUE, FALSE, 0, kReadyStatus, kWaiting},
           kHidden},
          {"automatic progress, jobs waiting: hidden",
           {kProgress, TRUE, FALSE, 0, kReadyStatus, kWaiting},
           kHidden},
          {"user's detail, jobs waiting: detail",
           {kDetail, FALSE, FALSE, 0, kReadyStatus, kWaiting},
           kDetail},
          {"hidden keeps hiding a normal status",
           {kHidden, FALSE, FALSE, 0, kReadyStatus, kWaiting},
           kHidden},
          {"hidden keeps hiding the error it hid",
           {kHidden, FALSE, FALSE, kPaperOutStatus, kPaperOutStatus, kWaiting},
           kHidden},
          {"a new error pops a hidden window up",
           {kHidden, FALSE, FALSE, kInkLowStatus, kPaperOutStatus, kWaiting},
           kPopup},
          {"a popup stays for an error", {kPopup, FALSE, FALSE, 0, kPaperOutStatus, kWaiting}, kPopup},
          {"progress with an error: detail",
           {kProgress, FALSE, FALSE, 0, kPaperOutStatus, kWaiting},
           kDetail},
      };
    const auto check = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window.Ask(kDecide, reinterpret_cast<LPARAM>(&c.d)), c.next);
        if (c.next != IKW_DLGTYPE_CLOSE) {
            EXPECT_EQ(c.d.after.layout, c.next) << "the layout in force";
            EXPECT_EQ(c.d.after.visible != FALSE, c.next != kHidden);
        }
        EXPECT_EQ(c.d.after.previousNo, c.d.statusNo) << "the decision's status is the next one's previous";
    };
    for (const Case& c : ready) {
        check(c);
    }
    FollowAJob(window);
    for (const Case& c : waiting) {
        check(c);
    }
}

TEST_F(StatusUpdate, AnAutomaticWindowFollowsThePrinterAndClosesWhenTheErrorIsCleared) {
    Printer("paper-out");
    Running window(m_res, IKW_DLGTYPE_POPUP);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    // Nothing was stored before: the start shows a communication error with its sound, until
    // the poller's first reply.
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kPaperOutStatus; }));
    EXPECT_EQ(window.Ask(kDialogType), IKW_DLGTYPE_DETAIL) << "an error with no job";
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(Played(), std::vector<WORD>{16009});
    EXPECT_TRUE(LogHas("ConditionTable[9][1] : 0x00000102"));
    // The error cleared: an automatic window with nothing to show ends.
    Printer("ready");
    EXPECT_EQ(window.Result(), 2);
    EXPECT_TRUE(LogHas("CDetail::UpdateStatus : close dialog"));
    EXPECT_EQ(Played(), std::vector<WORD>{16009}) << "no job was followed: no more sounds";
}

// A popup start shows the reply stored since the last look; one a window took before may be of
// any age, so until the next stored status the window shows the communication error.
TEST_F(StatusUpdate, APopupStartShowsOnlyAStatusStoredSinceTheLastLook) {
    Printer("paper-out");
    const struct {
        DWORD comStatus;
        int firstShown;
        std::vector<WORD> firstSounds;
    } cases[] = {{COMSTATUS_STORED, kPaperOutStatus, {16001}}, {COMSTATUS_TAKEN, kCommErrorStatus, {16009}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comStatus);
        StoreAsJobSide(c.comStatus);
        ikw::ClearSoundRecords();
        Running window(m_res, IKW_DLGTYPE_POPUP);
        ASSERT_NE(window.Window(), nullptr);
        EXPECT_EQ(window.Ask(kShownStatus), c.firstShown);
        EXPECT_EQ(Played(), c.firstSounds);
        SendMessageW(window.Window(), WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        EXPECT_EQ(window.Result(), 2);
    }
}

// Each status the window pops up for is heard once: its sound's samples reach the sound card,
// and the same status again plays nothing more.
TEST_F(StatusUpdate, TheSoundPlaysOncePerStatusWhileAJobIsFollowed) {
    const ikw::testing::SoundCapture card(m_machine.m_root);
    const HMODULE library = LoadLibraryW(u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7WAV.DLL");
    ASSERT_NE(library, nullptr);
    const auto samples = [library](WORD id) {
        const HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), u"WAVE");
        const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(library, found)));
        return ikw::testing::WaveSamples(
            std::vector<std::uint8_t>(data, data + SizeofResource(library, found)));
    };
    const std::vector<std::uint8_t> paperOut = samples(16001);
    const std::vector<std::uint8_t> inkLow = samples(16007);
    ASSERT_FALSE(paperOut.empty());
    ASSERT_NE(paperOut, inkLow);
    // Heard whole: the sounds played so far, once the last has reached the card.
    const auto heard = [&](std::size_t count, std::size_t lastSize) {
        return card.WaitUntil([&](const ikw::testing::SoundCapture::Sounds& sounds) {
            return sounds.size() > count || (sounds.size() == count && sounds.back().size() >= lastSize);
        });
    };
    // The job side follows a job: the poller takes the statuses it stores.
    const std::u16string mapName = MakeMutexName(u"IKWPRN_", kPrinter);
    const HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, mapName.c_str());
    ASSERT_NE(mapping, nullptr);
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    const auto showAndCount = [&](int statusNo, std::size_t sounds) {
        const std::size_t handled = LogCount("from Registry");
        StoreAsJobSide();
        // The stored status was taken and handled: the window has played whatever it plays for it.
        EXPECT_TRUE(WaitFor([&] {
            return ReadComStatus(kPrinter, kPort) == COMSTATUS_TAKEN && LogCount("from Registry") > handled &&
                   window.Ask(kShownStatus) == statusNo;
        })) << statusNo;
        EXPECT_EQ(Played().size(), sounds) << statusNo;
    };
    Printer("paper-out");
    showAndCount(kPaperOutStatus, 1);
    EXPECT_EQ(heard(1, paperOut.size()), ikw::testing::SoundCapture::Sounds{paperOut});
    showAndCount(kPaperOutStatus, 1); // the same status again is silent
    Printer("ready");
    Printer("ink 3 level 6");
    Printer("warn add 0x13");
    showAndCount(kInkLowStatus, 2);
    EXPECT_EQ(Played(), (std::vector<WORD>{16001, 16007}));
    EXPECT_EQ(heard(2, inkLow.size()), (ikw::testing::SoundCapture::Sounds{paperOut, inkLow}));
    CloseHandle(mapping);
    FreeLibrary(library);
}

TEST_F(StatusUpdate, AFailedReadShowsSearchingDuringTheGraceThenTheCommunicationError) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    const HWND hwnd = window.Window();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
    window.Ask(kHold, 1);
    // Reasons 2 and 3 (the poller's model check and channel results) and 4 (a status read).
    const struct {
        const char* name;
        UINT message;
        int result;
        bool grace;
        int statusErr;
        int shown;
    } cases[] = {
        {"no channel during the grace", WM_RESULT_TWSTCHANNEL, -1, true, 0, STATUS_NO_SEARCHING},
        {"no channel after it", WM_RESULT_TWSTCHANNEL, -1, false, 0, kCommErrorStatus},
        {"errors asked of the model", WM_RESULT_TWSTCHANNEL, -1, false, 1, STATUS_NO_COMM_ERROR2},
        {"another device on the port", WM_RESULT_TWDEVICEID, -2, true, 0, STATUS_NO_OTHER_DEVICE},
        {"the printer offline", WM_RESULT_TWDEVICEID, -4, false, 0, STATUS_NO_OFFLINE},
        {"the model check's communication error", WM_RESULT_TWDEVICEID, -3, false, 0, STATUS_NO_COMM_ERROR2},
        {"a read that failed, during the grace", WM_USERUPDATESTATUS, -1, true, 0, STATUS_NO_SEARCHING},
        {"a read that failed", WM_USERUPDATESTATUS, -1, false, 0, kCommErrorStatus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.Ask(kGrace, c.grace ? 1 : 0);
        window.Ask(kStatusErr, c.statusErr);
        const Result r = c.message == WM_USERUPDATESTATUS
                             ? Result{WM_USERUPDATESTATUS, 4, c.result}
                             : Result{c.message, static_cast<WPARAM>(c.result), 0};
        EXPECT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&r)), c.shown);
        EXPECT_EQ(window.Ask(kDialogType), IKW_DLGTYPE_DETAIL) << "a window the user opened stays";
    }
    // A stored reply ends the grace: the next failure is a communication error at once.
    window.Ask(kGrace, 1);
    window.Ask(kStatusErr, 0);
    StoreAsJobSide();
    const Result stored{WM_USERUPDATESTATUS, 4, 1};
    EXPECT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&stored)), kReadyStatus);
    const Result failed{WM_USERUPDATESTATUS, 4, -1};
    EXPECT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&failed)), kCommErrorStatus);
}

} // namespace

namespace {

// A decision to close that the watchdog's update reaches leaves the window open: the printer only
// went quiet. The same decision on a status read ends it.
TEST_F(StatusUpdate, OnlyAStatusReadClosesTheWindowNeverTheWatchdog) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
    window.Ask(kHold, 1);
    window.Ask(kAutoOpen, 1);
    const std::size_t closes = LogCount("CDetail::UpdateStatus : close dialog");
    const Result watchdog{WM_USERUPDATESTATUS, 1, 0};
    EXPECT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&watchdog)), STATUS_NO_SEARCHING);
    EXPECT_EQ(LogCount("CDetail::UpdateStatus : close dialog"), closes + 1);
    EXPECT_FALSE(window.Done());
    EXPECT_TRUE(IsWindow(window.Window()));
    StoreAsJobSide();
    const Result read{WM_USERUPDATESTATUS, 4, 1};
    window.Ask(kResult, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(window.Result(), 2);
}

// Waits are interrupted only by a status that pops the window up, and never by the ink warnings
// a job prints through or by the communication error.
TEST_F(StatusUpdate, WhichStatusesInterruptAJobsWait) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    const struct {
        int statusNo;
        bool interrupts;
    } cases[] = {
        {kPaperOutStatus, true}, {20, false}, {kCommErrorStatus, false}, {32, false}, {kReadyStatus, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(window.Ask(kInterrupts, c.statusNo) != 0, c.interrupts) << c.statusNo;
    }
}

TEST_F(StatusUpdate, AFollowedJobBringsTheProgressLayout) {
    Running window(m_res, IKW_DLGTYPE_DETAIL);
    ASSERT_NE(window.Window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == kReadyStatus; }));
    FollowAJob(window);
    // The meter's record becomes the shown job: printing with a normal status.
    ASSERT_TRUE(WaitFor([&] { return window.Ask(kDialogType) == IKW_DLGTYPE_PROGRESS; }));
    EXPECT_TRUE(IsWindowVisible(window.Window()));
    EXPECT_TRUE(LogHas("ConditionTable[10][1] : 0x00000201"));
    // An error while it prints pops the window up.
    Printer("paper-out");
    EXPECT_TRUE(WaitFor([&] { return window.Ask(kDialogType) == IKW_DLGTYPE_POPUP; }));
}

} // namespace

namespace {

// The window's pixels as drawn (empty when they cannot be had).
std::vector<std::uint32_t> Drawn(Running& window, const std::string& path) {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    if (window.Ask(kDrawn, reinterpret_cast<LPARAM>(path.c_str())) != 1 ||
        !ikw::gditest::ReadPng(path, width, height, pixels)) {
        pixels.clear();
    }
    return pixels;
}

// After a communication error, and whether the window opened before it or during it, the
// printer's return in the same state shows what the window showed before: the ink pane's group
// box, drawn again as it is enabled, leaves the ink names and the information button drawn.
TEST_F(StatusUpdate, AfterACommunicationErrorTheWindowShowsWhatItWouldHaveShown) {
    Printer("ink 2 level 6");
    Printer("warn add 0x12");
    const std::string folder = m_machine.m_root.Host("C:\\");
    std::vector<std::uint32_t> reference;
    for (const bool openedDuringTheError : {false, true}) {
        SCOPED_TRACE(openedDuringTheError ? "opened during the error" : "opened before it");
        if (openedDuringTheError) {
            Printer("offline");
        }
        Running window(m_res, IKW_DLGTYPE_DETAIL);
        ASSERT_NE(window.Window(), nullptr);
        const int first = openedDuringTheError ? STATUS_NO_SEARCHING : kInkLowStatus;
        ASSERT_TRUE(WaitFor([&] { return window.Ask(kShownStatus) == first; }));
        window.Ask(kHold, 1);
        window.Ask(kGrace, 0);
        const Result read{WM_USERUPDATESTATUS, 4, 1};
        const Result failed{WM_USERUPDATESTATUS, 4, -1};
        if (!openedDuringTheError) {
            StoreAsJobSide();
            ASSERT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&read)), kInkLowStatus);
            reference = Drawn(window, folder + "before.png");
            ASSERT_FALSE(reference.empty());
        }
        ASSERT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&failed)), kCommErrorStatus);
        Printer("online");
        ASSERT_FALSE(Drawn(window, folder + "during.png").empty());
        StoreAsJobSide();
        ASSERT_EQ(window.Ask(kResult, reinterpret_cast<LPARAM>(&read)), kInkLowStatus);
        EXPECT_TRUE(Drawn(window, folder + "after.png") == reference) << "see " << folder;
        window.Ask(kHold, 0);
    }
}

} // namespace
