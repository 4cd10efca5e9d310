// The status pane on the status window's template: its extent, the title font, the message
// layouts, the pictures of the display types with their blink icons, troubleshooting and the
// control states.
#include "PaneTest.h"
#include "windows/CStatusView.h"

namespace {

using panetest::MakeJob;
using panetest::MakeStatus;
using panetest::PaneTest;

// Ids of the pane's controls on the template. The tests also use 384 for the title, 377 for the
// banner and 380 for the control that marks the pane's lower end.
constexpr int kTroubleshooting = 215;
constexpr int kIcon = 241;
constexpr int kSubText = 307;
constexpr int kMessage = 212;
constexpr int kPicture = 210;

// Runs the status pane alone on the template. Initialize gets no names here, and the tests feed it
// made statuses.
class StatusView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, nullptr));
    }
    void Open(int layout) {
        m_view.Show(TRUE);
        m_view.Enable(TRUE);
        // Also succeeds for the layout already set, so a test may open the same layout twice.
        ASSERT_TRUE(m_view.SetMessageLayout(layout));
    }
    std::u16string Text(int id) const { return ikw::testing::WindowDriver::Text(Item(id)); }

    CStatusView m_view;
};

TEST_F(StatusView, InitialisationMeasuresFromTheTopAndSetsTheTitleFont) {
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    EXPECT_EQ(m_view.m_rcView.left, frame);
    // This pane is the top one of the template, so it starts right below the caption rather than
    // at a control of its own.
    EXPECT_EQ(m_view.m_rcView.top, frame + GetSystemMetrics(SM_CYCAPTION));
    // The lower end is the top of control 380, which the pane then hides.
    EXPECT_EQ(m_view.m_rcView.bottom, OuterTop(380));
    EXPECT_FALSE(Visible(Item(380)));
    EXPECT_NE(SendMessageW(Item(kIcon), STM_GETICON, 0, 0), 0);

    auto font = reinterpret_cast<HFONT>(SendMessageW(Item(384), WM_GETFONT, 0, 0));
    // The control must use the very font object the pane holds, not an equal copy.
    ASSERT_EQ(font, m_view.m_hTitleFont);
    LOGFONTW title{};
    LOGFONTW dialog{};
    ASSERT_EQ(GetObjectW(font, sizeof title, &title), static_cast<int>(sizeof title));
    ASSERT_EQ(
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(m_dlg, WM_GETFONT, 0, 0)), sizeof dialog, &dialog),
        static_cast<int>(sizeof dialog));
    HDC screen = GetDC(nullptr);
    // 12 points in pixels; the minus sign asks for character height rather than cell height. At 96
    // dots per inch it is 12 * 96 / 72 = 16, so -16.
    EXPECT_EQ(title.lfHeight, -MulDiv(12, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(std::u16string(title.lfFaceName), std::u16string(dialog.lfFaceName));
}

TEST_F(StatusView, LayoutsPlaceTheMessageAndTheSubText) {
    // A layout number out of range is refused, tried here with 0 and 6.
    EXPECT_FALSE(m_view.SetMessageLayout(0));
    EXPECT_FALSE(m_view.SetMessageLayout(6));
    // Both rectangles are taken before a layout is set, as the template has them. Layout 1 has to
    // bring the message back to this place.
    const RECT normal = ClientRect(kMessage);
    const RECT picture = ClientRect(kPicture);
    Open(1);
    EXPECT_TRUE(Visible(Item(kSubText)));
    EXPECT_TRUE(m_view.SetMessageLayout(1)); // unchanged

    ASSERT_TRUE(m_view.SetMessageLayout(2));
    // The message grows upwards and its bottom stays put. With the picture's top at 40 and the
    // message from 90 to 200, its height goes from 110 to 160.
    EXPECT_EQ(ClientRect(kMessage).top, picture.top);
    EXPECT_EQ(ClientRect(kMessage).bottom, normal.bottom);
    EXPECT_FALSE(Visible(Item(kSubText)));
    EXPECT_FALSE(Enabled(Item(kSubText)));
    // Showing the pane again keeps the sub text away in the detail layout.
    m_view.Show(TRUE);
    m_view.Enable(TRUE);
    EXPECT_FALSE(Visible(Item(kSubText)));

    ASSERT_TRUE(m_view.SetMessageLayout(1));
    EXPECT_EQ(ClientRect(kMessage).top, normal.top);
    EXPECT_TRUE(Visible(Item(kSubText)));
    EXPECT_TRUE(Enabled(Item(kSubText)));
}

TEST_F(StatusView, RefreshShowsTextsAndTroubleshootingOnlyWhenTheStatusHasIt) {
    CProgressInfo progress;
    progress.SetProgressData(MakeJob(7, u"Report.doc"));
    struct Case {
        int layout;
        DWORD ts;
    };
    // Both layouts appear with and without troubleshooting, so neither can be what decides whether
    // the icon and the button show.
    for (const Case c : {Case{1, TROUBLESHOOT_TYPE_WIZARD}, Case{1, TROUBLESHOOT_TYPE_NONE},
                         Case{2, TROUBLESHOOT_TYPE_NONE}, Case{2, TROUBLESHOOT_TYPE_FILE}}) {
        Open(c.layout);
        const auto status = MakeStatus(6, c.ts); // paper out
        ASSERT_TRUE(m_view.SetViewStatus(status.get(), &progress));
        const bool has = c.ts != TROUBLESHOOT_TYPE_NONE;
        for (int id : {kIcon, kTroubleshooting}) {
            EXPECT_EQ(Visible(Item(id)) != FALSE, has) << c.layout << " " << c.ts << " " << id;
            EXPECT_EQ(Enabled(Item(id)) != FALSE, has) << c.layout << " " << c.ts << " " << id;
        }
        // Hiding and showing the pane keeps to the status.
        m_view.Show(FALSE);
        EXPECT_FALSE(Visible(Item(kTroubleshooting)));
        m_view.Show(TRUE);
        // Show(TRUE) must not bring up everything the pane owns: without troubleshooting in the
        // status, the button stays hidden.
        EXPECT_EQ(Visible(Item(kTroubleshooting)) != FALSE, has);
        EXPECT_EQ(Text(kMessage), panetest::LibraryString(3010));
        EXPECT_EQ(Text(384), panetest::LibraryString(3510));
        EXPECT_EQ(Visible(Item(kSubText)) != FALSE, c.layout == 1);
        // Switches to the other layout while the status is held, so the Open of the next case
        // often has a real change to make.
        m_view.SetMessageLayout(c.layout == 1 ? 2 : 1);
    }
    // The document name of the shown job goes under the title; without a job it goes away.
    Open(1);
    // The made status lives to the end of this statement. The check after it reads the control's
    // text.
    m_view.SetViewStatus(MakeStatus(6).get(), &progress);
    EXPECT_EQ(Text(kSubText), u"Report.doc");
    CProgressInfo none;
    m_view.SetViewStatus(MakeStatus(6).get(), &none);
    EXPECT_EQ(Text(kSubText), u"");
    // A null status is refused.
    EXPECT_FALSE(m_view.SetViewStatus(nullptr, &none));
}

TEST_F(StatusView, BlinkRestartsOnANewIconOrANewAnimation) {
    Open(1);
    CProgressInfo progress;
    // Display type 3 blinks icon 770.
    m_view.SetViewStatus(MakeStatus(5).get(), &progress);
    EXPECT_EQ(m_view.m_BlinkPicture.m_nBlinkIconID, 770);
    EXPECT_EQ(m_view.m_BlinkPicture.m_nBitmapID, 512);
    EXPECT_EQ(m_view.m_nLastAnimationId, 760);

    struct Case {
        DispTypeRow row;
        bool restarts;
    };
    // Each case starts from icon 770 and animation 760, with the blink in its dark phase.
    for (const Case c : {Case{{3, 512, 1, 760, 770, 1}, false}, Case{{3, 512, 1, 761, 770, 1}, true},
                         Case{{3, 512, 1, 761, 770, 0}, false}, Case{{3, 512, 1, 0, 770, 1}, true}}) {
        // The case before has overwritten this, so it is set back for the comparison.
        m_view.m_nLastAnimationId = 760;
        // A restart begins with the icon lit. Starting from dark, a lit icon afterwards can be
        // told from a blink that simply went on.
        m_view.m_BlinkPicture.m_bBlinkOn = FALSE;
        m_view.SetViewStatus(MakeStatus(5, TROUBLESHOOT_TYPE_NONE, nullptr, &c.row).get(), &progress);
        EXPECT_EQ(m_view.m_BlinkPicture.m_bBlinkOn != FALSE, c.restarts)
            << c.row.AnimationId << c.row.AnimationFlag;
        EXPECT_EQ(m_view.m_nLastAnimationId, c.row.AnimationId != 0 ? c.row.AnimationId : 750);
    }
    // A type without a blink icon stops it.
    m_view.SetViewStatus(MakeStatus(1).get(), &progress);
    EXPECT_EQ(m_view.m_BlinkPicture.m_nBlinkIconID, 0);
    EXPECT_EQ(m_view.m_BlinkPicture.m_nBitmapID, 511);
    m_view.Terminate();
    // 0 stands for no timer. One left running would go on firing after the pane has ended.
    EXPECT_EQ(m_view.m_BlinkPicture.m_nTimerID, 0u);
}

TEST_F(StatusView, PictureShowsTheTypeItsBlinkIconAndTheBanner) {
    Open(1);
    CProgressInfo progress;
    m_view.SetViewStatus(MakeStatus(5, TROUBLESHOOT_TYPE_WIZARD).get(), &progress);
    ikw::testing::WindowDriver::RunUntilIdle();
    // The capture paints at once; the blink may have gone dark on a slow machine meanwhile.
    m_view.m_BlinkPicture.m_bBlinkOn = TRUE;
    const RECT picture = ClientRect(kPicture);
    const RECT banner = ClientRect(377);
    auto shot = Capture("status-error-blinking");
    // The counts are lower limits, since the blink icon covers part of the picture.
    EXPECT_GT(shot.Count(m_dlg, picture, panetest::kErrorPicture), 1000);
    EXPECT_GT(shot.Count(m_dlg, picture, panetest::kInkBlinkIcon), 100);
    EXPECT_GT(shot.Count(m_dlg, banner, panetest::kBanner), 1000);
    EXPECT_GT(shot.Count(m_dlg, ClientRect(kIcon), panetest::kInfoIcon), 100);

    m_view.SetViewStatus(MakeStatus(1).get(), &progress);
    ikw::testing::WindowDriver::RunUntilIdle();
    shot = Capture("status-ready");
    EXPECT_GT(shot.Count(m_dlg, picture, panetest::kReadyPicture), 1000);
    // The new picture has to replace the old one fully: a single pixel left of the error picture
    // or its blink icon fails.
    EXPECT_EQ(shot.Count(m_dlg, picture, panetest::kErrorPicture), 0);
    EXPECT_EQ(shot.Count(m_dlg, picture, panetest::kInkBlinkIcon), 0);
    // This status was made without a troubleshooting kind, so the information icon is hidden.
    EXPECT_EQ(shot.Count(m_dlg, ClientRect(kIcon), panetest::kInfoIcon), 0);
}

TEST_F(StatusView, ControlStatesOfTheOwnControlsOnly) {
    Open(1);
    // 0xFFFF is the answer for a control that is not this pane's. 325 and 1 belong to the button
    // pane, and setting their state is refused as well, leaving them as they were.
    EXPECT_EQ(m_view.GetControlState(325), 0xFFFFu);
    EXPECT_EQ(m_view.GetControlState(1), 0xFFFFu);
    EXPECT_FALSE(m_view.SetControlState(325, 0));
    EXPECT_TRUE(Visible(Item(325)));

    // The state is a pair of bits: 3 for a control both visible and enabled, 0 for one that is
    // neither.
    EXPECT_EQ(m_view.GetControlState(kMessage), 3u);
    EXPECT_TRUE(m_view.SetControlState(kMessage, 2));
    EXPECT_EQ(m_view.GetControlState(kMessage), 2u);
    EXPECT_TRUE(m_view.SetControlState(kMessage, 0));
    EXPECT_EQ(m_view.GetControlState(kMessage), 0u);
    // A disabled, hidden pane keeps its controls so, whatever the bits ask.
    m_view.Enable(FALSE);
    m_view.Show(FALSE);
    m_view.SetControlState(kMessage, 3);
    // The pane's own state outranks the bits, so a request of 3 still reads back as 0.
    EXPECT_EQ(m_view.GetControlState(kMessage), 0u);
}

TEST_F(StatusView, MoveTakesTheControlsAndBothMessageRectangles) {
    const RECT title = ClientRect(384);
    const RECT sub = ClientRect(kSubText);
    const RECT picture = ClientRect(kPicture);
    const RECT normal = ClientRect(kMessage);
    const POINT start = m_view.m_ptCurrent;
    // Moved before a layout is opened, so the pane has to shift the rectangles it keeps and not
    // just the message where it stands.
    m_view.Move(start.x, start.y + 25);
    EXPECT_EQ(ClientRect(384).top, title.top + 25);
    EXPECT_EQ(ClientRect(kSubText).top, sub.top + 25);
    Open(2);
    EXPECT_EQ(ClientRect(kMessage).top, picture.top + 25);
    m_view.SetMessageLayout(1);
    // Layout 1 has its own rectangle. Had Move shifted that of layout 2 alone, the message would
    // come back 25 pixels too high.
    EXPECT_EQ(ClientRect(kMessage).top, normal.top + 25);
}

} // namespace
