// Level bars on a real dialog: how the range divides the client area in each orientation, and
// the two colours in a PNG picture of the dialog.
#include "PicturesDialog.h"
#include "testing/WindowDriver.h"
#include "win/gdi.h"

namespace {

using dialogtest::Capture;
using dialogtest::DialogTest;
using dialogtest::Picture;
using dialogtest::PicturesDialog;
using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

constexpr COLORREF kBar = RGB(200, 0, 0);
constexpr COLORREF kBack = RGB(255, 255, 255);

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class LevelBars : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_NE(m_dialog.Open(), nullptr);
        m_bar = m_dialog.bar.m_hWnd;
        ASSERT_NE(m_bar, nullptr);
        m_dialog.bar.SetBarColor(kBar, FALSE);
        m_dialog.bar.SetBackColor(kBack, FALSE);
    }
    // The bar's client area becomes width x height (it has no frame).
    void Resize(int width, int height) {
        SetWindowPos(m_bar, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }

    PicturesDialog m_dialog;
    HWND m_bar{nullptr};
};

TEST_F(LevelBars, RangeDividesTheClientArea) {
    struct Case {
        int orientation;
        int width, height;
        int minimum, maximum, position;
        BOOL empty;
        RECT bar, rest;
    };
    const Case cases[] = {
        {0, 101, 10, 0, 100, 50, FALSE, {0, 0, 51, 10}, {51, 0, 101, 10}},
        {0, 101, 10, 0, 100, 0, TRUE, {0, 0, 1, 10}, {1, 0, 101, 10}},
        {0, 101, 10, 0, 100, -5, TRUE, {0, 0, 1, 10}, {1, 0, 101, 10}},
        {0, 101, 10, 0, 100, 150, FALSE, {0, 0, 101, 10}, {101, 0, 101, 10}},
        {0, 101, 10, -100, 100, 0, FALSE, {0, 0, 51, 10}, {51, 0, 101, 10}},
        // A progress total near the top of the 32-bit range: the product needs 64 bits.
        {0, 101, 10, 0, 2000000000, 1000000000, FALSE, {0, 0, 51, 10}, {51, 0, 101, 10}},
        {0, 101, 10, 0, 2147483647, 2147483647, FALSE, {0, 0, 101, 10}, {101, 0, 101, 10}},
        // No range to show: an empty bar.
        {0, 101, 10, 10, 10, 50, TRUE, {0, 0, 1, 10}, {1, 0, 101, 10}},
        {0, 101, 10, 100, 0, 50, TRUE, {0, 0, 101, 10}, {101, 0, 101, 10}},
        {1, 10, 101, 0, 100, 50, FALSE, {0, 0, 10, 51}, {0, 51, 10, 101}},
        {2, 101, 10, 0, 100, 50, FALSE, {50, 0, 101, 10}, {0, 0, 50, 10}},
        {2, 101, 10, 0, 100, 100, FALSE, {0, 0, 101, 10}, {0, 0, 0, 10}},
        {3, 10, 101, 0, 100, 50, FALSE, {0, 50, 10, 101}, {0, 0, 10, 50}},
        {3, 10, 101, 0, 100, 25, FALSE, {0, 75, 10, 101}, {0, 0, 10, 75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " range " << c.minimum << ".."
                                          << c.maximum << " position " << c.position);
        m_dialog.bar.m_nOrientation = c.orientation;
        Resize(c.width, c.height); // WM_SIZE: the client area is read again
        m_dialog.bar.SetRange(c.minimum, c.maximum, FALSE);
        m_dialog.bar.SetPos(c.position, TRUE);
        EXPECT_EQ(m_dialog.bar.m_bEmpty, c.empty);
        EXPECT_TRUE(Same(m_dialog.bar.m_rcClient, RECT{0, 0, c.width, c.height}));
        if (!c.empty) {
            EXPECT_TRUE(Same(m_dialog.bar.m_rcBar, c.bar));
            EXPECT_TRUE(Same(m_dialog.bar.m_rcRest, c.rest));
        }
    }
}

// What a person sees: the bar colour up to the position and the background after it; nothing
// but background for an empty bar or a range without size. A change with redraw repaints.
TEST_F(LevelBars, PictureShowsTheTwoColours) {
    Resize(101, 10);
    HWND dialog = m_dialog.m_hWnd;
    struct Case {
        int minimum, maximum, position;
        int lastBarPixel; // -1: none
    };
    for (const Case& c : {Case{0, 100, 50, 50}, Case{0, 100, 0, -1}, Case{0, 100, -7, -1},
                          Case{0, 100, 150, 100}, Case{0, 0, 0, -1}, Case{50, 10, 20, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.minimum << ".." << c.maximum << " at " << c.position);
        m_dialog.bar.SetRange(c.minimum, c.maximum, FALSE);
        m_dialog.bar.SetPos(c.position, FALSE);
        const Picture p = Capture(dialog, PngPath("bar")).Of(dialog, m_bar);
        for (int x : {0, 25, 50, 51, 75, 100}) {
            EXPECT_EQ(p.At(x, 5), x <= c.lastBarPixel ? kBar : kBack) << x;
        }
    }
    m_dialog.bar.SetRange(0, 100, FALSE);
    m_dialog.bar.SetPos(70, TRUE);
    ASSERT_TRUE(WindowDriver::RunUntilIdle());
    EXPECT_EQ(Screenshot::Pixel(m_bar, 60, 5), kBar);
    m_dialog.bar.SetPos(20, FALSE); // no redraw asked: the picture stays
    ASSERT_TRUE(WindowDriver::RunUntilIdle());
    EXPECT_EQ(Screenshot::Pixel(m_bar, 60, 5), kBar);
    Resize(51, 10); // position 20 of 100 on 51 pixels
    ASSERT_TRUE(WindowDriver::RunUntilIdle());
    EXPECT_EQ(Screenshot::Pixel(m_bar, 10, 5), kBar);
    EXPECT_EQ(Screenshot::Pixel(m_bar, 11, 5), kBack);
}

// The ink-order bar carries its two icons, placed by the dialog, but draws none of them.
TEST_F(LevelBars, IconLevelBarPaintsAsThePlainBar) {
    CIconLevelBar& bar = m_dialog.bar;
    EXPECT_EQ(bar.m_IconFirst.nIconID, 15111);
    EXPECT_EQ(bar.m_IconFirst.y, 1);
    EXPECT_EQ(bar.m_IconSecond.nIconID, 15110);
    EXPECT_EQ(bar.m_IconSecond.y, 0);
    EXPECT_EQ(bar.m_IconFirst.cx, 32);
    EXPECT_EQ(bar.m_IconSecond.cy, 32);
    bar.SetIconX(140);
    EXPECT_EQ(bar.m_IconFirst.x, 140);
    EXPECT_EQ(bar.m_IconSecond.x, 140);
    Resize(201, 30);
    bar.SetPos(100, FALSE);
    const Picture full = Capture(m_dialog.m_hWnd, PngPath("icon-bar")).Of(m_dialog.m_hWnd, m_bar);
    for (int y = 0; y < 30; y += 3) {
        for (int x = 140; x < 172; x += 3) {
            EXPECT_EQ(full.At(x, y), kBar) << x << "," << y;
        }
    }
}

} // namespace
