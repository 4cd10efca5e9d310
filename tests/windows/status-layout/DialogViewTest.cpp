// The status window's layout on its template: the panes stacked and the window sized for each
// dialog type, which panes show, the caption, the system menu and minimise box, the button
// texts a status asks for in each layout, and the window's place on the desktop.
#include <string>

#include "../status-panes/PaneTest.h"
#include "engine/CPrinterStatus.h"
#include "engine/CProgressInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/UserPrinterKeys.h"
#include "windows/CDialogView.h"

namespace {

using panetest::PaneTest;

constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
constexpr char16_t kPort[] = u"USB001";
constexpr char16_t kProductCaption[] = u"NORVA Inkwatch 3 : NORVA Quillon Q7";

// Puts the layout on the hidden template dialog that PaneTest makes. The printer's name, port and
// registry key go into g_MonitorContext, which is global, so what SetUp writes there TearDown has
// to clear again or the next test would start with this printer.
class DialogView : public PaneTest {
protected:
    void SetUp() override {
        // The base goes first because m_dlg and m_res, which Initialize takes below, exist once it
        // has run.
        PaneTest::SetUp();
        g_MonitorContext.m_BaseInfo.m_strPrinterName = kPrinter;
        g_MonitorContext.m_BaseInfo.m_strPortName = kPort;
        WCHAR key[MAX_PATH] = {};
        // The call writes the key's path into the buffer and returns 0 on success. The tips tests
        // look up DisplayTips under this path in HKEY_CURRENT_USER.
        ASSERT_EQ(CreateTargetPrnKey(kPrinter, FALSE, key, MAX_PATH), 0);
        g_MonitorContext.m_BaseInfo.m_strCurrentUserKey = key;
        // PaneTest leaves the dialog shown. It is hidden here so that a window found visible later
        // in a test was shown by the layout itself.
        ShowWindow(m_dlg, SW_HIDE);
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, &m_names));
    }
    void TearDown() override {
        // Ends the layout while the dialog and its controls still exist, since the base's TearDown
        // destroys them.
        m_view.Terminate();
        g_MonitorContext.m_BaseInfo.m_strPrinterName.clear();
        g_MonitorContext.m_BaseInfo.m_strPortName.clear();
        g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.clear();
        PaneTest::TearDown();
    }

    UINT MenuState(UINT command) const {
        // FALSE asks for the window's own copy of the system menu rather than resetting it, so the
        // states read here are those the layout has set.
        return GetMenuState(GetSystemMenu(m_dlg, FALSE), command, MF_BYCOMMAND);
    }
    bool Grayed(UINT command) const { return (MenuState(command) & MF_GRAYED) != 0; }
    std::u16string Caption() const { return ikw::testing::WindowDriver::Text(m_dlg); }
    int OuterHeight() const {
        RECT rc{};
        GetWindowRect(m_dlg, &rc);
        return rc.bottom - rc.top;
    }
    // What the stacking must give: the caption and frames plus each visible pane's height.
    int ExpectedHeight() const {
        // With a frame of 3, a caption of 19 and visible panes of 100 and 50 this gives 2 * 3 + 19
        // + 150 = 175.
        int height = 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
        for (CBaseView* pane : m_view.m_pViews) {
            // A slot of m_pViews may be null, and a hidden pane takes no room in the stack, so
            // both are passed over.
            if (pane != nullptr && pane->IsVisible()) {
                int w = 0;
                int h = 0;
                pane->GetSize(&w, &h);
                height += h;
            }
        }
        return height;
    }

    // Whether a layout made for a window of its own shows the tips. The panes hold on to their
    // window's controls, so the window goes before its layout.
    bool TipsOfANewWindow() const {
        // Makes a second dialog from the same template beside the fixture's own. Its layout has
        // seen no SetDisplayTips call, so what it reports comes from the stored choice under the
        // current user key.
        HWND dialog = CreateDialogParamW(m_res, MAKEINTRESOURCEW(panetest::kStatusTemplate), nullptr,
                                         panetest::PlainDialogProc, 0);
        EXPECT_NE(dialog, nullptr);
        CDialogView view;
        EXPECT_TRUE(view.Initialize(dialog, m_res, &m_names));
        const bool tips = view.m_TipView.IsDisplayTips() != FALSE;
        view.Terminate();
        DestroyWindow(dialog);
        return tips;
    }

    // A status whose row asks for these buttons.
    struct MadeStatus {
        // Declared before status, so it is destroyed after it: the status is built from an info
        // that points at this row.
        StatusInfoRow row{};
        std::unique_ptr<CPrinterStatus> status;
        MadeStatus(int first, int second, BOOL reset) {
            // The status number is the same for each made status. The tests tell them apart by the
            // buttons and the reset flag alone.
            row.StatusNo = 5;
            row.Button1Id = first;
            row.Button2Id = second;
            StatusClassInfo info;
            info.pStatusInfo = &row;
            info.bReset = reset;
            status = std::make_unique<CPrinterStatus>(&info);
        }
    };

    ViewNames m_names{u"C:\\profile.ini", u"Quillon Q7"};
    CDialogView m_view;
};

TEST_F(DialogView, EachTypeShowsItsPanesCaptionMenuAndSize) {
    struct Case {
        int type;
        const char16_t* caption;
        bool visible;
        // The support pane stays visible for each type in the table; hidden progress merely
        // disables it.
        BOOL supportEnabled;
        bool closeGrayed;
        bool minimize; // the box and the menu item
        BOOL statusAndButtons;
        // Numbered as CStatusView takes them: 1 shows the sub text under the title, 2 hides it and
        // starts the message at the picture's top.
        int messageLayout;
        int inkTankMode;
        int buttonMode;
    };
    const Case cases[] = {
        {IKW_DLGTYPE_POPUP, kProductCaption, true, TRUE, false, false, TRUE, 1, 1, 1},
        // The progress layout's ink tanks are those of the popup; only its buttons differ.
        {IKW_DLGTYPE_PROGRESS, u"NORVA Quillon Q7 - USB001", true, TRUE, true, true, FALSE, 1, 1, 3},
        {IKW_DLGTYPE_HIDEPROGRESS, kProductCaption, false, FALSE, true, true, FALSE, 1, 4, 4},
        {IKW_DLGTYPE_DETAIL, kProductCaption, true, TRUE, false, false, TRUE, 2, 2, 2},
        {7, kProductCaption, true, TRUE, false, false, TRUE, 2, 2, 2}, // any other value is the detail layout
    };
    // Given before the loop because the support pane is expected to be visible from the first type
    // on.
    m_view.SetSupportInfo(TRUE, TRUE);
    // ChangeDialogType returns the type it replaces, which is 0 before the first change. The cases
    // share one view, so their order matters: each row is also a test of leaving the row before
    // it.
    int previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(m_view.ChangeDialogType(c.type), previous);
        previous = c.type;
        EXPECT_EQ(m_view.GetDialogType(), c.type);
        EXPECT_EQ(Caption(), c.caption);
        EXPECT_EQ(IsWindowVisible(m_dlg) != FALSE, c.visible);
        EXPECT_TRUE(m_view.m_SupportView.IsVisible());
        EXPECT_EQ(m_view.m_SupportView.IsEnabled(), c.supportEnabled);
        EXPECT_EQ(m_view.m_StatusView.IsVisible(), c.statusAndButtons);
        EXPECT_EQ(m_view.m_ButtonView.IsVisible(), c.statusAndButtons);
        // Visible reads the control's own WS_VISIBLE bit, not whether its parent is on screen. A
        // button wrongly left showing inside the hidden progress window is therefore still caught.
        EXPECT_EQ(Visible(Item(IDOK)), c.statusAndButtons && c.visible);
        EXPECT_EQ(m_view.m_StatusView.GetMessageLayout(), c.messageLayout);
        EXPECT_EQ(m_view.m_InkTankView.GetMode(), c.inkTankMode);
        EXPECT_EQ(m_view.m_ButtonView.GetMode(), c.buttonMode);
        EXPECT_EQ(Grayed(SC_CLOSE), c.closeGrayed);
        EXPECT_EQ(Grayed(SC_MINIMIZE), !c.minimize);
        // The style bit is checked as well as the menu item above, since the box in the caption
        // and the menu entry are separate and have to agree.
        EXPECT_EQ((ikw::testing::WindowDriver::Style(m_dlg) & WS_MINIMIZEBOX) != 0, c.minimize);
        // The height is compared three ways: as measured on the window, as summed from the panes,
        // and as the layout itself reports it on the next line.
        EXPECT_EQ(OuterHeight(), ExpectedHeight());
        EXPECT_EQ(m_view.GetHeight(), OuterHeight());
    }
}

TEST_F(DialogView, PanesStackFromTheCaptionDown) {
    m_view.SetSupportInfo(TRUE, TRUE);
    m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL);
    // m_ptCurrent counts from the window's outer corner, so the first pane starts below frame and
    // caption. With a frame of 3 and a caption of 19 that is 22, and a first pane 100 high puts
    // the next at 122.
    int y = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    // The order of m_pViews is the stacking order from top to bottom, and a hidden pane leaves no
    // gap.
    for (CBaseView* pane : m_view.m_pViews) {
        if (pane == nullptr || !pane->IsVisible()) {
            continue;
        }
        EXPECT_EQ(pane->m_ptCurrent.x, GetSystemMetrics(SM_CYDLGFRAME));
        EXPECT_EQ(pane->m_ptCurrent.y, y);
        int w = 0;
        int h = 0;
        pane->GetSize(&w, &h);
        y += h;
    }
    // After the loop y is the bottom edge of the last visible pane, so just the lower frame is
    // left to add.
    EXPECT_EQ(OuterHeight(), y + GetSystemMetrics(SM_CYDLGFRAME));
    // The support button follows its pane to the pane's new place.
    RECT button{};
    GetWindowRect(Item(CSupportView::kSupportButton), &button);
    RECT outer{};
    GetWindowRect(m_dlg, &outer);
    // Both rectangles are in screen coordinates. Taking off the window's top turns the button's
    // into the outer coordinates that m_ptCurrent uses.
    EXPECT_GE(button.top - outer.top, m_view.m_SupportView.m_ptCurrent.y);
    EXPECT_LT(button.bottom, outer.bottom);
}

TEST_F(DialogView, TipsMakeTheProgressWindowTallerUntilSwitchedOff) {
    const std::u16string key = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    // No stored choice: the tips are shown.
    EXPECT_TRUE(m_view.m_TipView.IsDisplayTips());
    m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    const int withTips = OuterHeight();
    int w = 0;
    int full = 0;
    m_view.m_TipView.GetSize(&w, &full);
    // Takes effect at once: the tips pane shrinks, the window is resized to match and the choice
    // is written to the registry, with no new ChangeDialogType.
    m_view.SetDisplayTips(FALSE);
    int brief = 0;
    m_view.m_TipView.GetSize(&w, &brief);
    EXPECT_LT(brief, full);
    // The window loses just what the pane lost. A pane going from 120 to 40 takes 80 off the
    // window's height.
    EXPECT_EQ(OuterHeight(), withTips - (full - brief));
    EXPECT_EQ(OuterHeight(), ExpectedHeight());
    // The fallback of 7 is neither of the two values a choice can store, so a missing value cannot
    // pass for a written 0 or 1.
    EXPECT_EQ(CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(u"DisplayTips", 7), 0u);
    // The choice holds for the next window.
    EXPECT_FALSE(TipsOfANewWindow());
    m_view.SetDisplayTips(TRUE);
    // Switching back has to restore the very height measured first, so nothing is lost or gained
    // over a round trip.
    EXPECT_EQ(OuterHeight(), withTips);
    EXPECT_EQ(CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(u"DisplayTips", 7), 1u);
}

TEST_F(DialogView, WithoutThePrintersKeyTheTipsStayOff) {
    // No key is created for this path. With a key but no stored value the tips are shown, as the
    // test above checks; without the key itself they stay off.
    g_MonitorContext.m_BaseInfo.m_strCurrentUserKey =
        u"Software\\Norva\\IKW3\\IKWData\\NVLTarget\\P9999999999999999";
    EXPECT_FALSE(TipsOfANewWindow());
    g_MonitorContext.m_BaseInfo.m_strCurrentUserKey.clear();
    EXPECT_FALSE(TipsOfANewWindow());
}

TEST_F(DialogView, StopAndPauseFollowTheLayoutsRequests) {
    m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    // 308 is the button that EnableStopButton drives and 309 that of EnablePauseButton. Both must
    // start visible and enabled, or the disabled states below would prove nothing.
    for (int id : {308, 309}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(Visible(Item(id)));
        ASSERT_TRUE(Enabled(Item(id)));
    }
    m_view.EnableStopButton(FALSE);
    EXPECT_FALSE(Enabled(Item(308)));
    // Each request touches its own button; the other keeps its state.
    EXPECT_TRUE(Enabled(Item(309)));
    m_view.EnablePauseButton(FALSE);
    EXPECT_FALSE(Enabled(Item(309)));
    m_view.EnableStopButton(TRUE);
    m_view.EnablePauseButton(TRUE);
    EXPECT_TRUE(Enabled(Item(308)));
    EXPECT_TRUE(Enabled(Item(309)));
    EXPECT_TRUE(Visible(Item(308))) << "the visible bit is left as it was";
}

TEST_F(DialogView, TheSameTypeAgainChangesNothing) {
    m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL);
    // A real change of type writes the caption, so a text planted by hand shows whether the second
    // call did any work.
    SetWindowTextW(m_dlg, u"kept");
    EXPECT_EQ(m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL), IKW_DLGTYPE_DETAIL);
    EXPECT_EQ(Caption(), u"kept");
}

TEST_F(DialogView, ACaptionWithoutAPrinterNameTakesThePort) {
    g_MonitorContext.m_BaseInfo.m_strPrinterName.clear();
    // Asked for before a type is set, GetCaption gives the general form with the port in the
    // printer's place. The progress caption below is then the port alone, with no separator left
    // over from the missing name.
    EXPECT_EQ(m_view.GetCaption(), u"NORVA Inkwatch 3 : USB001");
    m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    EXPECT_EQ(Caption(), u"USB001");
}

TEST_F(DialogView, HiddenProgressStaysHiddenWhenShown) {
    m_view.ChangeDialogType(IKW_DLGTYPE_HIDEPROGRESS);
    // The view notes that it is meant to be shown, and IsShown reports that note. The window
    // itself stays hidden as long as the type is hidden progress, so the two answers differ here.
    m_view.ShowWindow(SW_SHOW);
    EXPECT_TRUE(m_view.IsShown());
    EXPECT_FALSE(IsWindowVisible(m_dlg));
    // Returns 1 while the view is meant to be shown, even though this type keeps the window off
    // the screen, and 0 after the SW_HIDE below.
    EXPECT_EQ(m_view.ShowByType(0), 1);
    EXPECT_FALSE(IsWindowVisible(m_dlg));
    // Once hidden on purpose, no layout shows the window.
    m_view.ShowWindow(SW_HIDE);
    EXPECT_EQ(m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL), IKW_DLGTYPE_HIDEPROGRESS);
    EXPECT_FALSE(IsWindowVisible(m_dlg));
    EXPECT_EQ(m_view.ShowByType(0), 0);
}

TEST_F(DialogView, ProgressComesToTheTopWithoutTakingTheFocus) {
    // An unrelated window to hold the activation and the top place, so that both can be seen to
    // move or stay.
    HWND other = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    // The tips pane takes the focus when it is enabled; the window's own showing must not.
    SetActiveWindow(other);
    // Puts the other window above the dialog again. Without this the dialog might already be on
    // top, and the check after ShowByType would pass without the call doing anything.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_EQ(GetWindow(other, GW_HWNDFIRST), other);
    EXPECT_EQ(m_view.ShowByType(0), 1);
    EXPECT_TRUE(IsWindowVisible(m_dlg));
    EXPECT_EQ(GetWindow(m_dlg, GW_HWNDFIRST), m_dlg);
    // The dialog is now above the other window, which is still the active one: it was raised, not
    // activated.
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(GetWindowLongW(m_dlg, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "topmost only for a moment";

    // The other layouts bring the window forward as the user's.
    m_view.ChangeDialogType(IKW_DLGTYPE_POPUP);
    // The popup does become the foreground window, unlike the progress window, which may appear
    // while the user works elsewhere.
    EXPECT_EQ(GetForegroundWindow(), m_dlg);
    DestroyWindow(other);
}

TEST_F(DialogView, ButtonIdsFollowTheStatusPerLayout) {
    // The status's first button as the popup and the detail layout give it. The popup takes the id
    // as it is; the detail layout turns both stop ids into OK, and IDS_INK_CANCEL too when the
    // status has its reset flag. With the flag clear, cancel stays cancel.
    struct Case {
        int first;
        BOOL reset;
        int popupFirst;
        int detailFirst;
    };
    const Case cases[] = {
        {IDS_STOP, FALSE, IDS_STOP, IDS_OK},
        {IDS_INK_STOPRESET, FALSE, IDS_INK_STOPRESET, IDS_OK},
        {IDS_INK_CANCEL, TRUE, IDS_INK_CANCEL, IDS_OK},
        {IDS_INK_CANCEL, FALSE, IDS_INK_CANCEL, IDS_INK_CANCEL},
        {IDS_DISCHARGE_PAPER, FALSE, IDS_DISCHARGE_PAPER, IDS_DISCHARGE_PAPER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const MadeStatus made(c.first, IDS_INK_RETURN, c.reset);
        CProgressInfo progress;
        m_view.ChangeDialogType(IKW_DLGTYPE_POPUP);
        EXPECT_EQ(m_view.SetViewStatus(made.status.get(), &progress), 1);
        EXPECT_EQ(m_view.GetFirstButtonId(), c.popupFirst);
        EXPECT_EQ(m_view.GetSecondButtonId(), IDS_INK_RETURN);
        // The id and the label are checked apart, since the id is held by the view while the label
        // has to reach the control.
        EXPECT_EQ(ikw::testing::WindowDriver::Text(Item(IDOK)),
                  LoadResourceText(m_res, static_cast<UINT>(c.popupFirst), 64));
        EXPECT_EQ(ikw::testing::WindowDriver::Text(Item(325)), u"Продолжить");
        // Closing is left open when the first button is OK. IDS_STOP greys it in the popup; the
        // same status in the detail layout maps to OK and frees it again.
        EXPECT_EQ(Grayed(SC_CLOSE), c.popupFirst != IDS_OK);
        // Changing to the detail layout maps the stored pair the way a new status would.
        m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL);
        EXPECT_EQ(m_view.GetFirstButtonId(), c.detailFirst);
        EXPECT_EQ(ikw::testing::WindowDriver::Text(Item(IDOK)),
                  LoadResourceText(m_res, static_cast<UINT>(c.detailFirst), 64));
        EXPECT_EQ(Grayed(SC_CLOSE), c.detailFirst != IDS_OK);
        // Handing in the same status again must give the id that the change of layout worked out
        // from the stored pair, so the two paths cannot drift apart.
        m_view.SetViewStatus(made.status.get(), &progress);
        EXPECT_EQ(m_view.GetFirstButtonId(), c.detailFirst);
        // Each round ends in the progress layout, so the next one enters the popup by a real
        // change. It is also the layout that the check after the loop needs.
        m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    }
    // Outside the popup and detail layouts a status leaves the pair alone.
    const MadeStatus stop(IDS_STOP, 0, FALSE);
    CProgressInfo progress;
    const int before = m_view.GetFirstButtonId();
    m_view.SetViewStatus(stop.status.get(), &progress);
    EXPECT_EQ(m_view.GetFirstButtonId(), before);
}

TEST_F(DialogView, AnIconicProgressWindowShowsThePercentage) {
    struct Case {
        DWORD current;
        DWORD total;
        const char16_t* prefix;
    };
    // The share is cut down to a whole number, not rounded: 0xFFFFFFF0 of 0xFFFFFFFF is just under
    // 100 and gives 99. It has no upper limit either, as 4000000000 * 100 / 40000000 = 10000
    // shows. A total of 0 cannot be divided by and gives no prefix.
    const Case cases[] = {
        {37, 100, u"(37%) "},
        // Beyond 32 bits once multiplied by 100.
        {0xFFFFFFF0u, 0xFFFFFFFFu, u"(99%) "},
        {4000000000u, 40000000u, u"(10000%) "},
        {5, 0, u""},
    };
    m_view.ChangeDialogType(IKW_DLGTYPE_PROGRESS);
    // The percentage belongs to the minimised window, so the window has to be iconic before a
    // status arrives.
    ShowWindow(m_dlg, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(m_dlg));
    // One status serves all the cases; the caption differs through the progress record alone.
    const MadeStatus made(IDS_OK, 0, FALSE);
    for (const Case& c : cases) {
        ProgressData data{};
        data.dwJobId = 3;
        data.dwParam = 1;
        data.dwProgressCurrent = c.current;
        data.dwProgressTotal = c.total;
        CProgressInfo progress;
        progress.SetProgressData(data);
        m_view.SetViewStatus(made.status.get(), &progress);
        EXPECT_EQ(Caption(), std::u16string(c.prefix) + u"NORVA Quillon Q7 - USB001");
    }
    // No record: the caption stays.
    CProgressInfo empty;
    SetWindowTextW(m_dlg, u"kept");
    m_view.SetViewStatus(made.status.get(), &empty);
    EXPECT_EQ(Caption(), u"kept");
    // Called directly, without restoring the window, to show that the size message itself puts the
    // plain caption back.
    m_view.OnSize(SIZE_RESTORED);
    EXPECT_EQ(Caption(), u"NORVA Quillon Q7 - USB001");
}

TEST_F(DialogView, PictureOfEachTypeHasTheWindowsSize) {
    m_view.SetSupportInfo(TRUE, TRUE);
    // The dialog's background colour. An area made up of nothing but this has had nothing drawn on
    // it.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (int type : {IKW_DLGTYPE_POPUP, IKW_DLGTYPE_DETAIL, IKW_DLGTYPE_PROGRESS}) {
        SCOPED_TRACE(type);
        m_view.ChangeDialogType(type);
        const auto picture = Capture("status-layout-" + std::to_string(type));
        RECT outer{};
        GetWindowRect(m_dlg, &outer);
        // The picture covers the whole outer window with frame and caption, so it is measured
        // against the window rectangle and not the client area.
        EXPECT_EQ(picture.width, outer.right - outer.left);
        EXPECT_EQ(picture.height, m_view.GetHeight());
        // The support button is drawn where its pane put it: not plain dialog face there.
        const RECT button = ClientRect(CSupportView::kSupportButton);
        const int area = (button.right - button.left) * (button.bottom - button.top);
        // Fewer background pixels than the area holds means that at least part of the button was
        // painted at this place.
        EXPECT_LT(picture.Count(m_dlg, button, face), area);
        // The caption bar sits above the client area.
        EXPECT_NE(picture.At(m_dlg, 10, -GetSystemMetrics(SM_CYCAPTION) / 2), face);
    }
}

} // namespace

namespace {

// Carries the view to the timer callbacks and their findings back. A timer callback receives no
// pointer of the caller's, so this has to be a global.
struct CartridgeProbe {
    CDialogView* view{nullptr};
    bool openBefore{false};
    bool fallback{false};
};
CartridgeProbe g_probe;

void CALLBACK ChangeWhileCartridgeDialogRuns(HWND, UINT, UINT_PTR id, DWORD) {
    // A timer repeats until it is killed. Killing it first makes this run once, even if messages
    // are dispatched during the change of layout.
    KillTimer(nullptr, id);
    // Read before the change, which is expected to close the dialog; afterwards nothing would tell
    // whether it had been open.
    g_probe.openBefore = g_probe.view->IsInkInfoOpen() != FALSE;
    g_probe.view->ChangeDialogType(IKW_DLGTYPE_PROGRESS);
}

// Ends the dialog when the layout did not, so a fault fails the test rather than hanging it.
void CALLBACK CloseCartridgeDialogAnyway(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_probe.view->IsInkInfoOpen()) {
        g_probe.fallback = true;
        SendMessageW(g_probe.view->m_InkInfoDlg.GetHwnd(), WM_CLOSE, 0, 0);
    }
}

TEST_F(DialogView, LeavingTheDetailLayoutClosesTheCartridgeDialog) {
    m_view.ChangeDialogType(IKW_DLGTYPE_DETAIL);
    g_probe = CartridgeProbe{&m_view, false, false};
    // Both timers are set before DoModal, which does not return until the dialog ends. They fire
    // from the message loop that runs meanwhile: the first after 50 ms to change the layout, the
    // second after 3 seconds.
    ASSERT_NE(SetTimer(nullptr, 0, 50, ChangeWhileCartridgeDialogRuns), 0u);
    const UINT_PTR fallback = SetTimer(nullptr, 0, 3000, CloseCartridgeDialogAnyway);
    // The result alone does not say who closed the dialog. The probe's flags below do: it was open
    // before the change, and the fallback was not needed.
    EXPECT_EQ(m_view.m_InkInfoDlg.DoModal(u"C:\\profile.ini", kPrinter, nullptr), 2);
    // In the expected run the fallback has not fired yet. Left alive, it could fire during a later
    // test and use g_probe.view after this fixture is gone.
    KillTimer(nullptr, fallback);
    EXPECT_TRUE(g_probe.openBefore);
    EXPECT_FALSE(g_probe.fallback);
    EXPECT_FALSE(m_view.IsInkInfoOpen());
}

} // namespace
