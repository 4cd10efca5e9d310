// The pane base on the status window's template: extents between the hidden markers, moving
// controls in client coordinates, and the support pane's button rules.
#include "PaneTest.h"
#include "windows/CSupportView.h"

namespace {

using panetest::PaneTest;

class SupportView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, nullptr));
    }
    CSupportView m_view;
};

TEST_F(SupportView, TemplateHasEveryPaneControl) {
    for (int id : {1,   210, 212, 215, 241, 300, 301, 302, 303, 304, 305,   306,   307,   308,  309,
                   311, 317, 318, 319, 320, 325, 359, 360, 361, 362, 377,   378,   384,   386,  388,
                   389, 390, 391, 392, 393, 379, 380, 381, 382, 385, 30600, 30601, 30602, 30603}) {
        EXPECT_NE(Item(id), nullptr) << id;
    }
    // The utility buttons, the cancel button and the extra ink names are driven but not carried.
    for (int id : {310, 363, 364, 410, 411}) {
        EXPECT_EQ(Item(id), nullptr) << id;
    }
    for (int id : {212, 306, 318}) {
        const LONG editStyle = static_cast<LONG>(GetWindowLongW(Item(id), GWL_STYLE));
        EXPECT_NE(editStyle & ES_MULTILINE, 0) << id;
        EXPECT_NE(editStyle & ES_READONLY, 0) << id;
    }
    // The markers stay out of sight; the layout relies on their order down the window.
    for (int id : {379, 380, 381, 382, 385, 30603}) {
        EXPECT_FALSE(Visible(Item(id))) << id;
    }
    EXPECT_LT(OuterTop(380), OuterTop(385));
    EXPECT_LT(OuterTop(385), OuterTop(381));
    EXPECT_LT(OuterTop(381), OuterTop(379));
    EXPECT_LT(OuterTop(381), OuterTop(30603));
    EXPECT_LT(OuterTop(379), OuterTop(382));
    EXPECT_LT(OuterTop(382), OuterTop(308));
}

TEST_F(SupportView, ExtentRunsBetweenItsMarkers) {
    EXPECT_EQ(m_view.m_rcView.left, GetSystemMetrics(SM_CYDLGFRAME));
    EXPECT_EQ(m_view.m_rcView.top, OuterTop(380));
    EXPECT_EQ(m_view.m_rcView.bottom, OuterTop(385));
    int width = 0;
    int height = 0;
    m_view.GetSize(&width, &height);
    RECT outer{};
    GetWindowRect(m_dlg, &outer);
    EXPECT_EQ(width, outer.right - outer.left - 2 * GetSystemMetrics(SM_CYDLGFRAME));
    EXPECT_EQ(height, OuterTop(385) - OuterTop(380));
    EXPECT_GT(height, 0);
}

TEST_F(SupportView, MissingMarkerFailsInitialisation) {
    DestroyWindow(Item(385));
    CSupportView view;
    EXPECT_FALSE(view.Initialize(m_dlg, m_res, nullptr));
}

TEST_F(SupportView, MoveShiftsTheButtonFromTheCurrentPosition) {
    const RECT before = ClientRect(386);
    // Moving by nothing must leave the control where it is: the frame and caption are taken off
    // the window rectangle exactly as the dialog's client area lies inside it.
    m_view.MoveControl(Item(386), 0, 0);
    EXPECT_EQ(ClientRect(386).left, before.left);
    EXPECT_EQ(ClientRect(386).top, before.top);

    const POINT start = m_view.m_ptCurrent;
    m_view.Move(start.x + 5, start.y + 30);
    m_view.Move(start.x + 5, start.y + 40);
    const RECT after = ClientRect(386);
    EXPECT_EQ(after.left, before.left + 5);
    EXPECT_EQ(after.top, before.top + 40);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(m_view.m_ptCurrent.y, start.y + 40);
}

TEST_F(SupportView, ButtonFollowsBrowserAndTarget) {
    struct Case {
        BOOL htm, target, on, enabled, shown;
    };
    for (const Case c : {Case{TRUE, TRUE, TRUE, TRUE, TRUE}, Case{FALSE, TRUE, TRUE, FALSE, TRUE},
                         Case{TRUE, FALSE, TRUE, TRUE, FALSE}, Case{TRUE, TRUE, FALSE, FALSE, FALSE}}) {
        m_view.SetHtmAvailable(c.htm);
        m_view.SetTargetExists(c.target);
        const BOOL wasEnabled = m_view.IsEnabled();
        EXPECT_EQ(m_view.Enable(c.on), wasEnabled);
        EXPECT_EQ(m_view.Show(c.on), wasEnabled);
        EXPECT_EQ(m_view.IsEnabled(), c.on);
        EXPECT_EQ(m_view.IsVisible(), c.on);
        EXPECT_EQ(Enabled(Item(386)), c.enabled) << c.htm << c.target << c.on;
        EXPECT_EQ(Visible(Item(386)), c.shown) << c.htm << c.target << c.on;
    }
    EXPECT_TRUE(m_view.SetViewStatus(nullptr, nullptr));
}

TEST_F(SupportView, PictureShowsTheButtonOnlyWithATarget) {
    const RECT button = ClientRect(386);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const int area = (button.right - button.left) * (button.bottom - button.top);
    m_view.SetHtmAvailable(TRUE);
    m_view.SetTargetExists(FALSE);
    m_view.Show(TRUE);
    EXPECT_EQ(Capture("support-hidden").Count(m_dlg, button, face), area);
    m_view.SetTargetExists(TRUE);
    m_view.Show(TRUE);
    EXPECT_LT(Capture("support-shown").Count(m_dlg, button, face), area);
}

} // namespace
