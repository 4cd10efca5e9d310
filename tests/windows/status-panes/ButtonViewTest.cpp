// The button pane on the status window's template: the texts of the status's two buttons, what
// each mode shows, the focus, the where-to-buy button and its picture.
#include "PaneTest.h"
#include "windows/CButtonView.h"

namespace {

using panetest::PaneTest;

// Control ids on the template. 1 is the system's IDOK.
constexpr int kOk = 1;
constexpr int kContinue = 325;
constexpr int kWhereToBuy = 388;

// Runs the button pane alone on the template, without the layout that normally chooses its mode.
class ButtonView : public PaneTest {
protected:
    void SetUp() override {
        PaneTest::SetUp();
        ASSERT_TRUE(m_view.Initialize(m_dlg, m_res, nullptr));
        // The dialog procedure passes WM_DRAWITEM to this pane; with no pane set, the owner-drawn
        // button would not be painted. PaneTest's TearDown clears the pointer before m_view is
        // destroyed.
        panetest::g_drawingPane = &m_view;
    }
    // The mode comes first because it decides which buttons Show and Enable bring up.
    void Open(int mode) {
        m_view.SetMode(mode);
        m_view.Show(TRUE);
        m_view.Enable(TRUE);
    }
    std::u16string Text(int id) const { return ikw::testing::WindowDriver::Text(Item(id)); }
    bool Usable(int id) const { return Visible(Item(id)) && Enabled(Item(id)); }

    CButtonView m_view;
};

TEST_F(ButtonView, ExtentAndFirstButtons) {
    // The pane reaches from the top of control 381 to the top of control 379, in outer window
    // coordinates. 379 is itself hidden once the pane is initialised.
    EXPECT_EQ(m_view.m_rcView.top, OuterTop(381));
    EXPECT_EQ(m_view.m_rcView.bottom, OuterTop(379));
    EXPECT_FALSE(Visible(Item(379)));
    // OK alone until a status gives its buttons.
    Open(1);
    EXPECT_TRUE(Usable(kOk));
    EXPECT_FALSE(Visible(Item(kContinue)));
    // The where-to-buy button has a text from the library before SetWhereToBuyText gives it
    // another.
    EXPECT_EQ(m_view.m_WhereToBuyButton.m_strText, panetest::LibraryString(31299));
}

TEST_F(ButtonView, ButtonsTakeTheStringsOfTheStatus) {
    Open(1);
    struct Case {
        int first, second;
        bool ok, cont;
        const char16_t* okText;
    };
    // An id of 0 and an id without a string, such as 9999, both take their button away. 1601 and
    // 1612 are different ids with the same label, so the text does not identify the id.
    for (const Case c : {Case{1600, 1608, true, true, u"OK"}, Case{0, 1608, false, true, nullptr},
                         Case{1601, 0, true, false, u"Стоп"}, Case{1612, 9999, true, false, u"Стоп"},
                         Case{9999, 1606, false, true, nullptr}}) {
        m_view.SetButtons(c.first, c.second);
        EXPECT_EQ(Usable(kOk), c.ok) << c.first;
        // Usable is also false for a button that is merely disabled, so this line asks in addition
        // that a button not offered is hidden.
        EXPECT_EQ(Visible(Item(kOk)) != FALSE, c.ok) << c.first;
        EXPECT_EQ(Usable(kContinue), c.cont) << c.second;
        EXPECT_EQ(Visible(Item(kContinue)) != FALSE, c.cont) << c.second;
        if (c.okText != nullptr) {
            EXPECT_EQ(Text(kOk), c.okText);
        }
        if (c.cont) {
            EXPECT_EQ(Text(kContinue), panetest::LibraryString(static_cast<UINT>(c.second)));
        }
        // A second pass through the mode keeps to what the status gave.
        Open(2);
        EXPECT_EQ(Visible(Item(kOk)) != FALSE, c.ok);
        EXPECT_EQ(Visible(Item(kContinue)) != FALSE, c.cont);
    }
}

TEST_F(ButtonView, ModesDecideWhatShows) {
    // SetMode returns 1 when the mode changes and 0 when it is already set.
    EXPECT_EQ(m_view.SetMode(1), 1);
    EXPECT_EQ(m_view.SetMode(1), 0);
    EXPECT_EQ(m_view.SetMode(3), 1);
    m_view.SetButtons(1600, 1608);
    m_view.SetWhereToBuyMode(TRUE);
    struct Case {
        int mode;
        BOOL on;
        bool buttons;
        bool whereToBuy;
    };
    // Modes 1 and 2 show the buttons, 3 and 4 none, although the status offers both and
    // where-to-buy is on. The last case goes back to mode 1 with the pane itself switched off.
    for (const Case c : {Case{1, TRUE, true, true}, Case{2, TRUE, true, true}, Case{3, TRUE, false, false},
                         Case{4, TRUE, false, false}, Case{1, FALSE, false, false}}) {
        m_view.SetMode(c.mode);
        const BOOL wasVisible = m_view.IsVisible();
        // Show returns whether the pane was visible before the call.
        EXPECT_EQ(m_view.Show(c.on), wasVisible);
        m_view.Enable(c.on);
        for (int id : {kOk, kContinue}) {
            EXPECT_EQ(Visible(Item(id)) != FALSE, c.buttons) << c.mode << " " << id;
            EXPECT_EQ(Enabled(Item(id)) != FALSE, c.buttons) << c.mode << " " << id;
        }
        EXPECT_EQ(Visible(Item(kWhereToBuy)) != FALSE, c.whereToBuy) << c.mode;
        // Unlike OK and Continue, this button follows the pane's enabled state in modes 3 and 4
        // too, where it is hidden but still enabled.
        EXPECT_EQ(Enabled(Item(kWhereToBuy)), c.on) << c.mode;
    }
    m_view.SetWhereToBuyMode(FALSE);
    Open(1);
    EXPECT_FALSE(Visible(Item(kWhereToBuy)));
}

TEST_F(ButtonView, LayoutCanHoldBackBothButtons) {
    Open(1);
    m_view.SetButtons(1606, 1608);
    // Holds the buttons back by disabling them; they stay in view, as the check on Continue shows.
    m_view.EnableContinueOKButtons(FALSE);
    EXPECT_FALSE(Enabled(Item(kOk)));
    EXPECT_FALSE(Enabled(Item(kContinue)));
    EXPECT_TRUE(Visible(Item(kContinue)));
    m_view.EnableContinueOKButtons(TRUE);
    EXPECT_TRUE(Usable(kOk));
    EXPECT_TRUE(Usable(kContinue));
    // A button the status does not offer stays off.
    m_view.SetButtons(1600, 0);
    m_view.EnableContinueOKButtons(TRUE);
    EXPECT_FALSE(Enabled(Item(kContinue)));
}

TEST_F(ButtonView, FocusGoesToContinueInThePopupAndToOkInTheDetail) {
    m_view.SetButtons(1606, 1608);
    Open(1);
    // SetFocus reports whether it found a button to take the focus. In mode 1 that is Continue; OK
    // does not stand in for it when Continue is missing.
    EXPECT_TRUE(m_view.SetFocus());
    EXPECT_EQ(GetFocus(), Item(kContinue));
    Open(2);
    EXPECT_TRUE(m_view.SetFocus());
    EXPECT_EQ(GetFocus(), Item(kOk));
    // Without Continue the popup has nothing to focus; nor has a hidden pane or another mode.
    m_view.SetButtons(1600, 0);
    Open(1);
    EXPECT_FALSE(m_view.SetFocus());
    m_view.SetButtons(1606, 1608);
    // Still mode 1 with both buttons offered, so the hidden pane is the one reason for the
    // refusal.
    m_view.Show(FALSE);
    EXPECT_FALSE(m_view.SetFocus());
    Open(3);
    EXPECT_FALSE(m_view.SetFocus());
}

TEST_F(ButtonView, MoveTakesTheButtons) {
    const RECT ok = ClientRect(kOk);
    const RECT cont = ClientRect(kContinue);
    const RECT buy = ClientRect(kWhereToBuy);
    const POINT start = m_view.m_ptCurrent;
    // Move takes the pane's new place, not a distance, so the shift is added to where the pane
    // stands now. The controls then have to move by the same 31.
    m_view.Move(start.x, start.y + 31);
    EXPECT_EQ(ClientRect(kOk).top, ok.top + 31);
    EXPECT_EQ(ClientRect(kContinue).top, cont.top + 31);
    EXPECT_EQ(ClientRect(kWhereToBuy).top, buy.top + 31);
}

TEST_F(ButtonView, PictureShowsTheWhereToBuyButtonInItsColour) {
    m_view.SetButtons(1600, 1608);
    m_view.SetWhereToBuyMode(TRUE);
    m_view.SetWhereToBuyText(u"Где купить");
    Open(1);
    // Lets the pending paint messages run before the picture is taken.
    ikw::testing::WindowDriver::RunUntilIdle();
    const RECT buy = ClientRect(kWhereToBuy);
    const COLORREF orange = RGB(0xFF, 0xCC, 0x00); // 0x00CCFF read as BGR
    const int area = (buy.right - buy.left) * (buy.bottom - buy.top);
    auto shot = Capture("buttons-where-to-buy");
    // More than half leaves room for the border and the text, which are not in this colour.
    EXPECT_GT(shot.Count(m_dlg, buy, orange), area / 2);
    // Its text is drawn over the colour.
    EXPECT_LT(shot.Count(m_dlg, buy, orange), area - 20);
    EXPECT_EQ(m_view.m_WhereToBuyButton.m_strText, u"Где купить");

    m_view.SetWhereToBuyMode(FALSE);
    // Showing the pane again applies the new where-to-buy mode to the button.
    m_view.Show(TRUE);
    ikw::testing::WindowDriver::RunUntilIdle();
    EXPECT_EQ(Capture("buttons-plain").Count(m_dlg, buy, orange), 0);
}

} // namespace
