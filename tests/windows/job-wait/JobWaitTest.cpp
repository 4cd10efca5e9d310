// The job-wait dialogs as a person meets them while a job waits at the scripted progress agent:
// the double-sided dialog over its owner with its picture and text, Print and Stop, the meter's
// messages that end it, the hidden owner following it; the black-ink question and its answers.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../engine/AgentCalls.h"
#include "../status-panes/PaneTest.h"
#include "engine/CProgressMeter.h"
#include "foundation/CMonitorContext.h"
#include "foundation/SharedStatusValues.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/spooler.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/TextFit.h"
#include "testing/WindowDriver.h"
#include "win/controls.h"
#include "win/file.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/window.h"
#include "windows/CBkInkSaveDlg.h"
#include "windows/CDoubleSidesDlg.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

constexpr char kLibrary[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
// The same path in two forms: the narrow one goes to CopyFromStage in SetUp, the wide one to
// LoadLibraryW in the tests. Change both together, or the tests load a file that was not staged.
constexpr char kRtlTexts[] = "C:\\IkwTest\\JobWait\\RTLTEXTS.DLL";
constexpr char16_t kRtlTextsW[] = u"C:\\IkwTest\\JobWait\\RTLTEXTS.DLL";
constexpr char16_t kPrinter[] = u"Q7";
constexpr COLORREF kDuplexPicture = RGB(0x1E, 0x50, 0xA0); // bitmap 30500
// From the WM_APP range, so no system message has this number. Scripted takes it before the
// dialog's own procedure, which therefore does not see it.
constexpr UINT kNextStep = WM_APP + 7;
// Scripted swallows WM_TIMER with this id, so a timer of the dialog under test must not use the
// same number.
constexpr UINT_PTR kGiveUpTimer = 77;

// What the owner window received.
struct Received {
    // The wParam is dropped; the tests compare messages by number and lParam alone.
    UINT message;
    LPARAM lParam;
};
// Global because a window procedure has no fixture to reach. SetUp, WaitingJob and the loops over
// cases clear it, so that each check counts from an empty list.
std::vector<Received> g_received;

// Records the three messages that a meter or a dialog sends its owner and answers them with 0.
// Everything else gets the default handling, so moving and showing the owner works as for an
// ordinary window.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USERWAITDLG || msg == WM_PROGRESSIF_WAIT || msg == WM_PROGRESSIF_STATUS) {
        g_received.push_back({msg, lParam});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Keeps the order of arrival: the last element is the latest message of that kind, and comparing
// the whole vector checks count and order together.
std::vector<LPARAM> ReceivedOf(UINT message) {
    std::vector<LPARAM> out;
    for (const auto& r : g_received) {
        if (r.message == message) {
            out.push_back(r.lParam);
        }
    }
    return out;
}

// A dialog that runs a script once it is up: one step per turn of its own loop, so the steps see
// what the dialog did with the step before. A dialog that never ends gives up with -100.
template <class Dialog>
class Scripted : public Dialog {
public:
    using Step = std::function<void(Scripted&, HWND)>;
    // The script comes first and the remaining arguments go to the dialog's constructor, so one
    // template serves both dialogs although their constructors differ.
    template <class... Args>
    explicit Scripted(std::deque<Step> steps, Args... args) : Dialog(args...), m_steps(std::move(steps)) {}

    // Handles the script's message and the give-up timer itself and passes everything else to the
    // dialog. The first kNextStep is posted at WM_INITDIALOG, and each step posts the next one.
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == kNextStep) {
            // An ended dialog or an empty script posts nothing more, so the chain stops here and
            // the dialog runs on by itself until a message or the timer ends it.
            if (!this->m_bEnded && !m_steps.empty()) {
                // Copied out first, because pop_front destroys the stored function that is about
                // to run.
                const Step step = m_steps.front();
                m_steps.pop_front();
                step(*this, hwnd);
                // Posted, not called, so it queues behind whatever the step posted. A step that
                // posts WM_PROGRESSIF_STATUS has that message handled before the next step runs.
                PostMessageW(hwnd, kNextStep, 0, 0);
            }
            return 1;
        }
        // Turns a hang into a failure: the test gets -100 from DoModal, which none of the expected
        // answers matches.
        if (msg == WM_TIMER && wParam == kGiveUpTimer) {
            ADD_FAILURE() << "the dialog did not end";
            this->EndDialog(-100);
            return 1;
        }
        // The dialog's own handling runs first, so at WM_INITDIALOG its controls are set up before
        // the script is started.
        const INT_PTR result = Dialog::DialogProc(hwnd, msg, wParam, lParam);
        if (msg == WM_INITDIALOG) {
            // Kept after the dialog has closed, then good only for comparing with what the owner
            // and the meter recorded. It stays null if no window was made.
            window = hwnd;
            // Sampled as soon as the dialog's WM_INITDIALOG handling returns. False therefore
            // means that the dialog had not shown itself by then, which is how the tests recognise
            // one that ended at once.
            shown = IsWindowVisible(hwnd) != FALSE;
            PostMessageW(hwnd, kNextStep, 0, 0);
            // 60 * 60 * 1000 milliseconds is one hour on the dialog's timer, far beyond what a
            // script needs.
            SetTimer(hwnd, kGiveUpTimer, 60 * 60 * 1000, nullptr);
        }
        return result;
    }
    bool Ended() const { return this->m_bEnded != FALSE; }

    HWND window{nullptr};
    bool shown{false};

private:
    std::deque<Step> m_steps;
};

using DoubleSides = Scripted<CDoubleSidesDlg>;
using InkSave = Scripted<CBkInkSaveDlg>;

class JobWait : public ::testing::Test {
protected:
    // Order matters: the files are staged before LoadLibraryW asks for them, and the printer
    // exists before WaitingJob queues a job on it. A failed ASSERT skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "20");
        for (const char* file : {panetest::kResDll, panetest::kImageDll, kLibrary, kRtlTexts}) {
            m_root.CopyFromStage(file);
        }
        ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = u"NORVA Q7";
        ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
        m_res = LoadLibraryW(panetest::kResDllW);
        m_images = LoadLibraryW(panetest::kImageDllW);
        ASSERT_NE(m_res, nullptr);
        ASSERT_NE(m_images, nullptr);
        // The dialogs find their texts and pictures through this global context unless a test sets
        // m_hResModule, so TearDown has to take the handles out again.
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_images);
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"JobWaitOwner";
        RegisterClassW(&wc);
        // Created without WS_VISIBLE, so the owner is hidden until a test shows it. The test of
        // the moving owner depends on that.
        m_owner = CreateWindowExW(0, u"JobWaitOwner", u"Owner", WS_POPUP | WS_CAPTION, 100, 80, 300, 200,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
        g_received.clear();
    }
    void TearDown() override {
        // The meter goes before the window it notifies, and the context lets go of the libraries
        // before they are freed.
        m_meter.Destroy();
        DestroyWindow(m_owner);
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_res, m_images}) {
            // Null when an ASSERT in SetUp returned before the library was loaded.
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }

    // A job of the agent that waits for the reasons given; the meter tells the owner.
    DWORD WaitingJob(const std::string& wait) {
        // Queues a real spooler job, scripts the agent to hold it, and returns only when the meter
        // has told the owner of the wait. A dialog started afterwards thus finds the wait already
        // in place.
        ikw::spooler::NewJob queued;
        queued.datatype = u"RAW";
        const DWORD job = ikw::spooler::AddJob(kPrinter, queued);
        EXPECT_NE(job, 0u);
        // The script names the spooler's job number, so it can be written only after AddJob. For
        // job 12 and wait "0x4" it reads {"jobs": [{"agent": 41, "win": 12, "progress": [0, 100],
        // "step": 0, "wait": "0x4"}]}. The wait goes in as a quoted string, the job as a plain
        // number.
        m_root.WriteFile("C:\\ikw-progress.json", R"({"jobs": [{"agent": 41, "win": )" + std::to_string(job) +
                                                      R"(, "progress": [0, 100], "step": 0, "wait": ")" +
                                                      wait + "\"}]}");
        EXPECT_EQ(m_meter.Initialize(kPrinter, u"USB001"), 1);
        // Parameter 1 is the window the meter notifies. A dialog puts itself there while it is
        // open and gives the owner back at its end; Notice() reads the same parameter.
        m_meter.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_owner));
        EXPECT_TRUE(m_meter.AddPMJob(job, 1));
        EXPECT_TRUE(PumpUntil([] { return !ReceivedOf(WM_PROGRESSIF_WAIT).empty(); }));
        // Drops the messages of the preparation, so the test sees just those that its dialog
        // causes.
        g_received.clear();
        return job;
    }
    static bool PumpUntil(const std::function<bool()>& done) {
        return ikw::testing::WindowDriver::PumpUntil(done);
    }
    // The values the worker gave the agent for one job information id.
    std::vector<DWORD> Sets(DWORD infoId) const { return agentcalls::Sets(m_root, infoId); }
    // The window the meter notifies at this moment: the dialog's while one is open, m_owner before
    // and after. It starts from 0 so that an unanswered query compares as null.
    HWND Notice() {
        DWORD_PTR window = 0;
        m_meter.GetParameter(1, &window);
        return reinterpret_cast<HWND>(window);
    }
    // Sets the owner before DoModal, which places the dialog by it. The tests expect 1 after Print
    // or when there is nothing to ask, and 2 when the meter's messages or an error ended the
    // dialog.
    int RunDoubleSides(DoubleSides& dialog, DWORD job, DWORD reason = CDoubleSidesDlg::kReason) {
        dialog.m_hOwnerWnd = m_owner;
        return dialog.DoModal(reason, &m_meter, 1, kPrinter, job);
    }

    // Declared first, so it is built before the meter and destroyed after it; the meter's files
    // and settings outlast the meter.
    ikw::testing::TestRoot m_root;
    CProgressMeter m_meter;
    HMODULE m_res{nullptr};
    HMODULE m_images{nullptr};
    HWND m_owner{nullptr};
};

// GetDlgItem gives null for an id that the dialog lacks, and that too reads as not enabled.
bool Enabled(HWND dialog, int id) {
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

// The first step looks at the open dialog and stores what it finds; the second clicks Print. Most
// checks follow DoModal, since the window exists only while the script runs.
TEST_F(JobWait, TheDoubleSidedDialogShowsItsPictureAndTextAndPrintGoesOn) {
    const DWORD job = WaitingJob("0x4");
    ShowWindow(m_owner, SW_SHOW);
    const std::string png = m_root.Path() + "/double-sides.png";
    HWND notice = nullptr;
    panetest::Picture picture;
    // CLR_INVALID equals no RGB colour, so the comparison below fails if the pixel was never read.
    COLORREF pictureCentre = CLR_INVALID;
    std::u16string text;
    COLORREF textFace = CLR_INVALID;
    LONG textFrame = 0;
    bool textScrolls = false;
    DoubleSides dialog(
        {[&](DoubleSides& d, HWND hwnd) {
             notice = Notice();
             // The title bar's close box does nothing.
             EXPECT_NE(GetMenuState(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
             HWND rich = GetDlgItem(hwnd, CDoubleSidesDlg::kRichText);
             EXPECT_EQ(d.m_hRichText, rich);
             text = WindowDriver::Text(rich);
             textFrame = GetWindowLongW(rich, GWL_EXSTYLE) & WS_EX_CLIENTEDGE;
             // GetScrollInfo fails for a window without a vertical scroll bar, so its result tells
             // whether the text is longer than its box.
             SCROLLINFO bar{sizeof bar, SIF_ALL, 0, 0, 0, 0, 0};
             textScrolls = GetScrollInfo(rich, SB_VERT, &bar) != FALSE;
             // Painted afresh before the capture, so the picture file does not depend on what
             // happened to be drawn so far.
             Screenshot::Repaint(hwnd);
             // ASSERT leaves just this lambda. The script still goes on to the click, so a failed
             // capture does not keep the dialog open.
             ASSERT_TRUE(Screenshot::SaveWindow(hwnd, png));
             EXPECT_EQ(ikw::testing::TextFit::Overflows(hwnd), std::vector<std::string>{});
             ASSERT_TRUE(ikw::gditest::ReadPng(png, picture.width, picture.height, picture.pixels));
             RECT r{};
             GetWindowRect(GetDlgItem(hwnd, CDoubleSidesDlg::kPicture), &r);
             // A RECT is laid out as two POINTs, which is why the count is 2; both corners go from
             // screen to client coordinates.
             MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
             pictureCentre = picture.At(hwnd, r.left + CDoubleSidesDlg::kBitmapWidth / 2,
                                        r.top + CDoubleSidesDlg::kBitmapHeight / 2);
             // The client area's corner, where no letter reaches.
             GetWindowRect(rich, &r);
             // Pixel takes a point counted from the window's corner, frame included. Client 0,0 on
             // the screen less the window's corner gives the frame's width: 2,2 for a frame of two
             // pixels, 0,0 for none.
             POINT corner{};
             ClientToScreen(rich, &corner);
             textFace = Screenshot::Pixel(rich, corner.x - r.left, corner.y - r.top);
         },
         [](DoubleSides&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, 309)); }},
        CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    EXPECT_EQ(RunDoubleSides(dialog, job), 1);
    EXPECT_TRUE(dialog.shown);
    // It stood in front as the meter's notify window meanwhile.
    EXPECT_EQ(notice, dialog.window);
    EXPECT_EQ(Notice(), m_owner) << "given back";
    // The owner learns of the dialog twice: its handle when it opens, 0 when it is gone. The order
    // is part of the check.
    EXPECT_EQ(ReceivedOf(WM_USERWAITDLG), (std::vector<LPARAM>{reinterpret_cast<LPARAM>(dialog.window), 0}));
    // What a person saw: the picture above the text on the dialog's face.
    EXPECT_EQ(pictureCentre, kDuplexPicture);
    EXPECT_EQ(text, LoadResourceText(m_res, CDoubleSidesDlg::kText, 2048));
    EXPECT_EQ(textFace, GetSysColor(COLOR_BTNFACE));
    // Holds for either length of text: frame and scroll bar must both be there or both be missing.
    EXPECT_EQ(textFrame != 0, textScrolls) << "a text longer than its box is framed, one that fits is not";
    // The worker waits until the window clears the reason: the job is not cancelled.
    EXPECT_TRUE(Sets(NVM_JOBINFO_COMMAND).empty());
}

// Each way the dialog ends while the job waits, and what its owner learns.
TEST_F(JobWait, TheDoubleSidedDialogEndsByTheMeterOrAnError) {
    const DWORD job = WaitingJob("0x4");
    // passedOn marks the messages the owner must still get after the dialog has ended. 4321 is a
    // recognisable value, so the check proves that the lParam travels along unchanged.
    const struct {
        const char* name;
        UINT message;
        LPARAM lParam;
        bool passedOn;
    } cases[] = {
        {"the job reported progress", WM_PROGRESSIF_STATUS, static_cast<LPARAM>(job), false},
        {"a new wait goes to the owner", WM_PROGRESSIF_WAIT, 4321, true},
        {"the printer reports an error", WM_USERWAITERROR, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_received.clear();
        DoubleSides dialog({[&](DoubleSides&, HWND hwnd) { PostMessageW(hwnd, c.message, 0, c.lParam); }},
                           CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
        EXPECT_EQ(RunDoubleSides(dialog, job), 2);
        EXPECT_EQ(ReceivedOf(WM_USERWAITDLG).back(), 0) << "the owner's registration is cleared";
        // A forwarded message may still be queued when DoModal returns, so the loop turns before
        // the owner's list is read.
        PumpUntil([] { return true; });
        EXPECT_EQ(ReceivedOf(WM_PROGRESSIF_WAIT),
                  c.passedOn ? std::vector<LPARAM>{4321} : std::vector<LPARAM>{});
        // The same job and meter serve all three cases, so the next one needs the owner registered
        // again.
        EXPECT_EQ(Notice(), m_owner);
    }
}

// Stop asks for the deletion but leaves the closing to the meter. The second step runs one turn
// later and must find the dialog open with both buttons disabled; no step ends it.
TEST_F(JobWait, StopCancelsTheJobAndTheDialogStaysUntilTheMeterTells) {
    const DWORD job = WaitingJob("0x4");
    bool openAfterStop = false;
    DoubleSides dialog({[](DoubleSides&, HWND hwnd) {
                            // Sent, not posted, so the Stop handling is complete before this step
                            // returns.
                            SendMessageW(hwnd, WM_COMMAND,
                                         MAKEWPARAM(CDoubleSidesDlg::kStopButton, BN_CLICKED), 0);
                        },
                        [&](DoubleSides& d, HWND hwnd) {
                            openAfterStop = !d.Ended() && IsWindowVisible(hwnd);
                            EXPECT_FALSE(Enabled(hwnd, 309));
                            EXPECT_FALSE(Enabled(hwnd, 308));
                        }},
                       CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    // The deleted job leaves the agent: the meter's next message is its last status.
    EXPECT_EQ(RunDoubleSides(dialog, job), 2);
    EXPECT_TRUE(openAfterStop);
    // Comparing with a vector of one element also proves that the command was given once, not
    // repeated.
    EXPECT_EQ(Sets(NVM_JOBINFO_COMMAND), std::vector<DWORD>{NVM_COMMAND_DELETE});
    EXPECT_EQ(Sets(NVM_JOBINFO_DELREASON), std::vector<DWORD>{0xFFFF0000u});
}

// No case has a step to close its dialog, so each must end by itself before it shows.
TEST_F(JobWait, TheDoubleSidedDialogEndsAtOnceWithoutItsWait) {
    const DWORD job = WaitingJob("0x4");
    // The rich edit's library is the system's, never one lying in the current folder.
    m_root.WriteFile("C:\\IkwTest\\Cwd\\RichEd32.Dll", "not a library");
    // A library asked for by its bare name can be searched for in the current folder. The planted
    // file is no library, and its path contains "IkwTest", which the check on the module's path
    // looks for.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\IkwTest\\Cwd"));
    {
        // The constructor alone loads the rich edit's library, so no window is needed to look at
        // it.
        CDoubleSidesDlg probe(CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
        ASSERT_NE(probe.m_hRichEdLib, nullptr);
        WCHAR path[MAX_PATH] = {};
        GetModuleFileNameW(probe.m_hRichEdLib, path, MAX_PATH);
        EXPECT_EQ(std::u16string(path).find(u"IkwTest"), std::u16string::npos);
    }
    SetCurrentDirectoryW(u"C:\\");
    // Never initialized and given no job, so it has no wait to report.
    CProgressMeter idle;
    const struct {
        const char* name;
        DWORD reason;
        CProgressMeter* meter;
        DWORD job;
        int result;
    } cases[] = {
        {"another reason given", 0x2, &m_meter, job, 1},
        {"a meter without a wait", 0x4, &idle, job, 2},
        {"no job", 0x4, &m_meter, 0, 1},
        {"no meter", 0x4, nullptr, job, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_received.clear();
        DoubleSides dialog({}, CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
        dialog.m_hOwnerWnd = m_owner;
        // Called directly, because RunDoubleSides passes the fixture's meter and two cases need
        // another one or none.
        EXPECT_EQ(dialog.DoModal(c.reason, c.meter, 1, kPrinter, c.job), c.result);
        EXPECT_FALSE(dialog.shown);
        // The owner may hear nothing or a single 0; in neither case was it given a dialog's
        // handle.
        EXPECT_TRUE(ReceivedOf(WM_USERWAITDLG) == std::vector<LPARAM>{} ||
                    ReceivedOf(WM_USERWAITDLG) == std::vector<LPARAM>{0});
    }
    EXPECT_EQ(Notice(), m_owner);
}

TEST_F(JobWait, TheHiddenOwnerFollowsTheDialogAndANearEdgeOwnerKeepsItOnTheScreen) {
    const DWORD job = WaitingJob("0x4");
    const int screen = GetSystemMetrics(SM_CXFULLSCREEN);
    // On a screen 1024 wide the owner's left edge is at 984. A dialog placed there would run off
    // the screen, so it must be pushed back until its right edge is at 1024.
    SetWindowPos(m_owner, nullptr, screen - 40, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT placed{};
    POINT moved{};
    RECT ownerAfter{};
    DoubleSides dialog({[&](DoubleSides&, HWND hwnd) {
                            GetWindowRect(hwnd, &placed);
                            SetWindowPos(hwnd, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                            // The hidden owner is expected at the dialog's client origin, not at
                            // its outer corner, so moved lies below and beside 50,60 by the
                            // caption and the frame.
                            ClientToScreen(hwnd, &moved);
                            // Read within the same step: the owner must have followed by the time
                            // SetWindowPos returns.
                            GetWindowRect(m_owner, &ownerAfter);
                            // A shown owner stays where it is.
                            ShowWindow(m_owner, SW_SHOWNOACTIVATE);
                            SetWindowPos(hwnd, nullptr, 70, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                        },
                        [](DoubleSides&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, 309)); }},
                       CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    EXPECT_EQ(RunDoubleSides(dialog, job), 1);
    EXPECT_EQ(placed.right, screen) << "flush with the right edge";
    EXPECT_EQ(placed.top, 90) << "at the owner's top";
    EXPECT_EQ(ownerAfter.left, moved.x);
    EXPECT_EQ(ownerAfter.top, moved.y);
    RECT ownerNow{};
    GetWindowRect(m_owner, &ownerNow);
    // The second move went to 70,90 with the owner visible. An unchanged left edge shows that only
    // the hidden owner is taken along.
    EXPECT_EQ(ownerNow.left, ownerAfter.left);
}

// Near the bottom of the screen the dialog ends at the full screen's height with the caption's
// (the work area's bottom as the dialog manager counts it).
TEST_F(JobWait, ANearBottomOwnerKeepsTheDialogAboveTheScreensEnd) {
    const DWORD job = WaitingJob("0x4");
    // With a full-screen height of 700 and a caption of 20 the limit is 720. The owner's top is
    // then at 670, too low for the dialog to fit below it.
    const int bottom = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    SetWindowPos(m_owner, nullptr, 100, GetSystemMetrics(SM_CYFULLSCREEN) - 30, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
    RECT placed{};
    DoubleSides dialog({[&](DoubleSides&, HWND hwnd) { GetWindowRect(hwnd, &placed); },
                        [](DoubleSides&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, 309)); }},
                       CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    EXPECT_EQ(RunDoubleSides(dialog, job), 1);
    EXPECT_EQ(placed.bottom, bottom);
    EXPECT_EQ(placed.left, 100) << "at the owner's left";
}

// A dialog that watches the printer itself runs only with its own status channel open: without a
// two-way library, or with one that knows no way to the printer, it ends at once, before any
// window is made.
TEST_F(JobWait, ADialogWithItsOwnChannelNeedsTheChannelOpen) {
    const DWORD job = WaitingJob("0x4");
    // The order counts: once the library is staged it stays, so the run without it must come
    // first.
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library ? "a library without the printer" : "no library");
        if (library) {
            m_root.CopyFromStage("C:\\Windows\\System32\\TWAPI.DLL");
        }
        // The TRUE asks for the dialog's own channel. The click is there in case the dialog opens
        // after all; window then is not null and the check below fails.
        DoubleSides dialog({[](DoubleSides&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, 309)); }},
                           CDoubleSidesDlg::kTemplateId, nullptr, TRUE);
        EXPECT_EQ(RunDoubleSides(dialog, job), 1);
        EXPECT_EQ(dialog.window, nullptr) << "no dialog without its channel";
        EXPECT_EQ(Notice(), m_owner);
    }
}

// The black-ink question needs all four of its texts: a language library without them ends it at
// once with "continue", before it shows.
TEST_F(JobWait, TheInkSavingQuestionWithoutItsTextsEndsAtOnce) {
    WaitingJob("0x20");
    const HMODULE partial = LoadLibraryW(kRtlTextsW); // template 123, none of its strings
    ASSERT_NE(partial, nullptr);
    // Yes would answer kSaveInk, so getting kContinue shows that the step did not run.
    InkSave dialog(
        {[](InkSave&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, CBkInkSaveDlg::kYesButton)); }},
        nullptr);
    // Set on the dialog, this module takes the place of the one in g_MonitorContext.
    dialog.m_hResModule = partial;
    dialog.m_hOwnerWnd = m_owner;
    EXPECT_EQ(dialog.DoModal(&m_meter), CBkInkSaveDlg::kContinue);
    EXPECT_FALSE(dialog.shown);
    EXPECT_EQ(Notice(), m_owner) << "the meter's notify window is given back";
    FreeLibrary(partial);
}

// For a right-to-left text the dialog hides its template control and puts a new one in its place.
// The step collects everything about both, and the checks follow once the dialog has closed.
TEST_F(JobWait, AHebrewTextShowsRightAlignedInTheReplacementWindow) {
    const DWORD job = WaitingJob("0x4");
    const HMODULE rtl = LoadLibraryW(kRtlTextsW);
    ASSERT_NE(rtl, nullptr);
    struct {
        HWND window{nullptr};
        std::u16string text;
        std::u16string cls;
        LONG style{0};
        LONG exStyle{0};
        // Starts as true, so a step that never got here fails the check for the hidden control.
        bool oldVisible{true};
        RECT rect{};
        RECT old{};
        RECT face{};
        int inkLeft{0};
        int inkRight{0};
    } seen;
    DoubleSides dialog({[&](DoubleSides& d, HWND hwnd) {
                            HWND replacement = GetDlgItem(hwnd, CDoubleSidesDlg::kRtlRichText);
                            ASSERT_NE(replacement, nullptr);
                            EXPECT_EQ(d.m_hRichText, replacement);
                            seen.window = replacement;
                            seen.text = WindowDriver::Text(replacement);
                            WCHAR cls[32] = {};
                            GetClassNameW(replacement, cls, 32);
                            seen.cls = cls;
                            seen.style = GetWindowLongW(replacement, GWL_STYLE);
                            seen.exStyle = GetWindowLongW(replacement, GWL_EXSTYLE);
                            HWND old = GetDlgItem(hwnd, CDoubleSidesDlg::kRichText);
                            seen.oldVisible = IsWindowVisible(old) != FALSE;
                            // The client size is enough, because it serves to compute the expected
                            // position: a face 400 wide and a control 300 wide put the left edge
                            // at 50.
                            GetClientRect(old, &seen.old);
                            GetClientRect(hwnd, &seen.face);
                            GetWindowRect(replacement, &seen.rect);
                            MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&seen.rect), 2);
                            Screenshot::Repaint(hwnd);
                            RECT r{};
                            GetClientRect(replacement, &r);
                            // Counts the pixels that differ from the face colour in rows 1 to 15,
                            // leaving out the outermost columns. In a control 300 wide, columns 1
                            // to 99 count as left and 100 to 298 as right.
                            for (int y = 1; y < 16; ++y) {
                                for (int x = 1; x < r.right - 1; ++x) {
                                    const bool ink =
                                        Screenshot::Pixel(replacement, x, y) != GetSysColor(COLOR_BTNFACE);
                                    (x < r.right / 3 ? seen.inkLeft : seen.inkRight) += ink ? 1 : 0;
                                }
                            }
                        },
                        [](DoubleSides&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, 309)); }},
                       CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    dialog.m_hResModule = rtl;
    EXPECT_EQ(RunDoubleSides(dialog, job), 1);
    ASSERT_NE(seen.window, nullptr);
    EXPECT_TRUE(dialog.m_bRtl);
    EXPECT_EQ(seen.text, u"הדפסה דו-צדדית");
    EXPECT_EQ(seen.cls, u"RichEdit");
    // Both bits of the mask must be set; either one alone fails the comparison.
    EXPECT_EQ(seen.exStyle & 0x3000, 0x3000);
    EXPECT_FALSE(seen.oldVisible);
    // Centred in the dialog at 150, the old control's size; a text that fits has no frame.
    EXPECT_EQ(seen.rect.left, (seen.face.right - seen.old.right) / 2);
    EXPECT_EQ(seen.rect.top, 150);
    EXPECT_EQ(seen.style & WS_BORDER, 0);
    EXPECT_EQ(seen.exStyle & WS_EX_CLIENTEDGE, 0);
    // Shows that text was drawn at all. Without this, an empty control would pass the check for a
    // clean left third.
    EXPECT_GT(seen.inkRight, 20);
    EXPECT_EQ(seen.inkLeft, 0) << "right-aligned";
    FreeLibrary(rtl);
}

// The answers of the black-ink question, which are the meter's ink-saving command types.
TEST_F(JobWait, TheInkSavingQuestionGivesItsAnswer) {
    WaitingJob("0x20");
    // Both helpers return a step that runs later inside the dialog's loop, so they capture the id
    // or the message by value.
    const auto click = [](int id) {
        return [id](InkSave&, HWND hwnd) { WindowDriver::Click(GetDlgItem(hwnd, id)); };
    };
    const auto post = [](UINT message) {
        // 99 is a marker, found again in the owner's list when the message is passed on.
        return [message](InkSave&, HWND hwnd) { PostMessageW(hwnd, message, 0, 99); };
    };
    const struct {
        const char* name;
        InkSave::Step step;
        int answer;
        bool passedOn;
    } cases[] = {
        {"Yes", click(CBkInkSaveDlg::kYesButton), CBkInkSaveDlg::kSaveInk, false},
        {"No", click(CBkInkSaveDlg::kNoButton), CBkInkSaveDlg::kContinue, false},
        {"never again", click(CBkInkSaveDlg::kDisableButton), CBkInkSaveDlg::kDisable, false},
        {"the system menu's Close", [](InkSave&, HWND hwnd) { WindowDriver::SystemCommand(hwnd, SC_CLOSE); },
         CBkInkSaveDlg::kContinue, false},
        {"the job went on", post(WM_PROGRESSIF_STATUS), CBkInkSaveDlg::kContinue, false},
        {"a new wait is the owner's", post(WM_PROGRESSIF_WAIT), CBkInkSaveDlg::kContinue, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_received.clear();
        std::u16string question;
        std::u16string disable;
        // The first step reads the open question, the second gives the case's answer. The texts
        // are copied out because the controls are gone after DoModal.
        InkSave dialog({[&](InkSave&, HWND hwnd) {
                            question = WindowDriver::Text(GetDlgItem(hwnd, CBkInkSaveDlg::kQuestion));
                            disable = WindowDriver::Text(GetDlgItem(hwnd, CBkInkSaveDlg::kDisableButton));
                            EXPECT_EQ(Notice(), hwnd);
                            // The five-line question and the long button text fit their controls.
                            EXPECT_EQ(ikw::testing::TextFit::Overflows(hwnd), std::vector<std::string>{});
                        },
                        c.step},
                       nullptr);
        dialog.m_hOwnerWnd = m_owner;
        EXPECT_EQ(dialog.DoModal(&m_meter), c.answer);
        EXPECT_TRUE(dialog.shown);
        EXPECT_EQ(question, LoadResourceText(m_res, 31211, 1024));
        EXPECT_EQ(disable, u"Сделать недоступной данную возможность");
        EXPECT_EQ(Notice(), m_owner);
        // Lets a forwarded wait reach the owner before its list is compared.
        PumpUntil([] { return true; });
        EXPECT_EQ(ReceivedOf(WM_PROGRESSIF_WAIT),
                  c.passedOn ? std::vector<LPARAM>{99} : std::vector<LPARAM>{});
    }
    // Without a meter DoModal must come back by itself: this plain dialog has neither a script nor
    // the give-up timer to end it.
    CBkInkSaveDlg none(nullptr);
    EXPECT_EQ(none.DoModal(nullptr), 1);
}

} // namespace
