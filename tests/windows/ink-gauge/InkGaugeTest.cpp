// The remaining-ink gauge: its layout for a client rectangle and a value, put in place of a
// dialog's placeholder and probed in the dialog's picture, one gauge at a time per module.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ikw/text.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/module.h"
#include "win/window.h"
#include "windows/CSectorGraph.h"

namespace {

// The layout tests set the rectangle and value of a CSectorGraph by hand and compare the points
// Recalculate produces, with no window at all. The window tests load a module with a dialog, let
// CreateInPlace put the gauge over the placeholder, and probe pixels of the dialog's picture at
// places computed from the gauge's own centre and radii. Two things are shared between gauges and
// tested as such: the window class registered for the module, and g_pCurrentSectorGraph, the gauge
// that paints.
constexpr int kPlaceholder = 31002;
constexpr COLORREF kGrey = RGB(0x99, 0x99, 0x99);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

// POINT is a plain C struct without a comparison. The checks wrap this one in EXPECT_TRUE and
// print the coordinates themselves.
bool operator==(const POINT& a, const POINT& b) {
    return a.x == b.x && a.y == b.y;
}

// TRUE for WM_INITDIALOG lets the system set the focus; FALSE leaves every other message to the
// default dialog handling.
INT_PTR CALLBACK PlainDialog(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// The value runs over a half circle from left to right, 1.8 degrees per percent. At 25 the angle
// is 45 degrees: 70 x 0.707 is about 49.5 and 80 x 0.707 about 56.6, so the value point falls near
// (50.5, 31.4), listed as (51, 31). The dial rectangle is the centre plus and minus the radii, 100
// ± 70 by 88 ± 80, and so reaches below the client area.
TEST(InkGaugeLayout, TheDialFollowsTheClientRectangleAndTheNeedleTheValue) {
    struct Case {
        RECT client;
        int value;
        POINT center, left, right, value_point, needle;
        RECT dial;
    };
    // 200 x 100: centre (100, 88), radii 70 and 80; the needle's radii 59 and 68.
    const Case cases[] = {
        {{0, 0, 200, 100}, 0, {100, 88}, {30, 88}, {170, 88}, {30, 88}, {41, 88}, {30, 8, 170, 168}},
        {{0, 0, 200, 100}, 50, {100, 88}, {30, 88}, {170, 88}, {100, 8}, {100, 20}, {30, 8, 170, 168}},
        {{0, 0, 200, 100}, 100, {100, 88}, {30, 88}, {170, 88}, {170, 88}, {159, 88}, {30, 8, 170, 168}},
        // 1 % stands a little off the left end; 25 % at 45 degrees.
        {{0, 0, 200, 100}, 1, {100, 88}, {30, 88}, {170, 88}, {30, 85}, {41, 85}, {30, 8, 170, 168}},
        {{0, 0, 200, 100}, 25, {100, 88}, {30, 88}, {170, 88}, {51, 31}, {58, 40}, {30, 8, 170, 168}},
        // A negative value points straight up.
        {{0, 0, 200, 100}, -3, {100, 88}, {30, 88}, {170, 88}, {100, 8}, {100, 20}, {30, 8, 170, 168}},
        // Integer arithmetic on an offset rectangle: 10..73 x 5..42.
        {{10, 5, 73, 42}, 50, {41, 38}, {19, 38}, {63, 38}, {41, 9}, {41, 14}, {19, 9, 63, 67}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.right << "x" << c.client.bottom << " at " << c.value);
        CSectorGraph gauge;
        gauge.m_rcClient = c.client;
        gauge.m_nValue = c.value;
        gauge.Recalculate(TRUE);
        EXPECT_TRUE(gauge.m_ptCenter == c.center) << gauge.m_ptCenter.x << "," << gauge.m_ptCenter.y;
        EXPECT_TRUE(gauge.m_ptLeft == c.left) << gauge.m_ptLeft.x << "," << gauge.m_ptLeft.y;
        EXPECT_TRUE(gauge.m_ptRight == c.right) << gauge.m_ptRight.x << "," << gauge.m_ptRight.y;
        EXPECT_TRUE(gauge.m_ptValue == c.value_point) << gauge.m_ptValue.x << "," << gauge.m_ptValue.y;
        EXPECT_TRUE(gauge.m_ptNeedle == c.needle) << gauge.m_ptNeedle.x << "," << gauge.m_ptNeedle.y;
        EXPECT_EQ(gauge.m_rcDial.left, c.dial.left);
        EXPECT_EQ(gauge.m_rcDial.top, c.dial.top);
        EXPECT_EQ(gauge.m_rcDial.right, c.dial.right);
        EXPECT_EQ(gauge.m_rcDial.bottom, c.dial.bottom);
    }
}

TEST(InkGaugeLayout, OnlyAChangedValueOrAForcedCallLaysOutAgain) {
    CSectorGraph gauge;
    gauge.m_rcClient = RECT{0, 0, 200, 100};
    gauge.Recalculate(TRUE);
    // The rectangle is halved but the value stays, so the unforced call keeps the old centre at
    // 100. After a change of size alone, Recalculate has to be called with TRUE.
    gauge.m_rcClient = RECT{0, 0, 100, 50};
    gauge.Recalculate(FALSE);
    EXPECT_EQ(gauge.m_ptCenter.x, 100) << "same value, not forced";
    // A new value makes the unforced call lay out again, and it picks up the smaller rectangle
    // too: the centre moves to 100 / 2 = 50.
    gauge.m_nValue = 50;
    gauge.Recalculate(FALSE);
    EXPECT_EQ(gauge.m_ptCenter.x, 50);
    EXPECT_EQ(gauge.m_nLaidOutValue, 50);
}

// Each test gets a freshly loaded module and a visible dialog made from that module's template
// 900.
class InkGauge : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.CopyFromStage("C:\\IkwTest\\Gauge\\gauge.dll");
        m_module = LoadLibraryW(u"C:\\IkwTest\\Gauge\\gauge.dll");
        ASSERT_NE(m_module, nullptr);
        m_dialog = CreateDialogParamW(m_module, MAKEINTRESOURCEW(900), nullptr, PlainDialog, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
    }
    // The order matters: the dialog goes first, then pending messages are drained, and only then
    // is the module that supplied it unloaded. The null checks cover a SetUp that stopped halfway,
    // after which TearDown still runs.
    void TearDown() override {
        if (m_dialog != nullptr) {
            DestroyWindow(m_dialog);
        }
        ikw::testing::WindowDriver::RunUntilIdle();
        if (m_module != nullptr) {
            FreeLibrary(m_module);
        }
    }
    // A point of the gauge's client area in the dialog's picture.
    COLORREF At(const CSectorGraph& gauge, int x, int y) const {
        // The picture covers the whole dialog window with its frame, so the client point is taken
        // to screen coordinates and then counted from the window's outer corner.
        POINT pt{x, y};
        ClientToScreen(gauge.m_hWnd, &pt);
        RECT outer{};
        GetWindowRect(m_dialog, &outer);
        return ikw::testing::Screenshot::Pixel(m_dialog, pt.x - outer.left, pt.y - outer.top);
    }
    static RECT WindowRect(HWND hwnd) {
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        return rc;
    }

    ikw::testing::TestRoot m_root;
    HMODULE m_module{nullptr};
    HWND m_dialog{nullptr};
};

TEST_F(InkGauge, TakesThePlaceholdersPlaceAndShowsTheGreyDialAtZero) {
    CSectorGraph gauge;
    gauge.SetInstance(m_module);
    HWND placeholder = GetDlgItem(m_dialog, kPlaceholder);
    // The placeholder's place is noted before the gauge is made, so the comparison does not depend
    // on what CreateInPlace does to it.
    const RECT spot = WindowRect(placeholder);
    ASSERT_TRUE(gauge.CreateInPlace(m_dialog, kPlaceholder, 0));
    EXPECT_EQ(g_pCurrentSectorGraph, &gauge);
    EXPECT_FALSE(IsWindowVisible(placeholder));
    EXPECT_TRUE(IsWindowVisible(gauge.m_hWnd));
    EXPECT_EQ(GetParent(gauge.m_hWnd), m_dialog);
    EXPECT_EQ(GetDlgCtrlID(gauge.m_hWnd), kPlaceholder);
    WCHAR name[64] = {};
    GetClassNameW(gauge.m_hWnd, name, 64);
    EXPECT_EQ(std::u16string(name), u"IKWRemainInkViewClass");
    WCHAR title[64] = {};
    GetWindowTextW(gauge.m_hWnd, title, 64);
    EXPECT_EQ(std::u16string(title), u"CSectorGraph");
    // Exactly over the placeholder, at its size.
    const RECT over = WindowRect(gauge.m_hWnd);
    EXPECT_EQ(over.left, spot.left);
    EXPECT_EQ(over.top, spot.top);
    EXPECT_EQ(over.right, spot.right);
    EXPECT_EQ(over.bottom, spot.bottom);
    EXPECT_EQ(gauge.m_rcClient.right, spot.right - spot.left);
    EXPECT_EQ(gauge.m_rcWindow.left, over.left);

    ikw::testing::Screenshot::Repaint(m_dialog);
    ASSERT_TRUE(ikw::testing::Screenshot::SaveWindow(m_dialog,
                                                     ikw::testing::Screenshot::KeptPicture("ink-gauge.png")));
    const POINT c = gauge.m_ptCenter;
    const int rx = gauge.m_nRadiusX;
    const int ry = gauge.m_nRadiusY;
    EXPECT_EQ(At(gauge, c.x, c.y), kBlack) << "hub";
    // At 0 the needle lies along the base line to the left, so the probe sits half a radius left
    // of the hub and one pixel up.
    EXPECT_EQ(At(gauge, c.x - rx / 2, c.y - 1), kBlack) << "needle at 0 %";
    EXPECT_EQ(At(gauge, c.x, c.y - ry / 2), kGrey) << "upper half-disc";
    EXPECT_EQ(At(gauge, c.x + rx / 2, c.y - ry / 4), kGrey) << "nothing on the right";
    // Only the upper half of the ellipse is drawn, although m_rcDial spans the full height, so ten
    // pixels under the centre is already background.
    EXPECT_EQ(At(gauge, c.x + rx / 2, c.y + 10), kWhite) << "below the dial";
    EXPECT_EQ(At(gauge, c.x - rx - 3, c.y - 3), kWhite) << "beside the dial";
    EXPECT_EQ(At(gauge, c.x, c.y - ry - 3), kWhite) << "above the dial";
}

TEST_F(InkGauge, OneGaugeAtATimeAndNothingPaintsUntilItIsMade) {
    // The first gauge is held by pointer because it must be destroyed in the middle of the test,
    // before a new one is made.
    auto first = std::make_unique<CSectorGraph>();
    first->SetInstance(m_module);
    ASSERT_TRUE(first->CreateInPlace(m_dialog, kPlaceholder, 0));
    {
        CSectorGraph second;
        second.SetInstance(m_module);
        // Registering the class a second time for the same module fails, and the failed gauge must
        // be left as if never used: no window, no dialog, no placeholder id.
        EXPECT_FALSE(second.CreateInPlace(m_dialog, kPlaceholder, 0)) << "the class is still registered";
        EXPECT_EQ(second.m_hWnd, nullptr);
        EXPECT_EQ(second.m_hDialog, nullptr);
        EXPECT_EQ(second.m_nPlaceholderID, 0u);
        EXPECT_EQ(second.m_rcClient.right, 0);
        EXPECT_EQ(g_pCurrentSectorGraph, first.get());
    }
    // The failed one leaves the first one's class alone.
    EXPECT_EQ(g_pCurrentSectorGraph, nullptr) << "a gauge going away stops painting";
    // Destroying the second gauge cleared the global although it pointed to the first. It is set
    // again by hand, so that the next step can show that making a window clears it as well.
    g_pCurrentSectorGraph = first.get();
    HWND raw = CreateWindowExW(0, u"IKWRemainInkViewClass", u"", WS_CHILD, 0, 0, 10, 10, m_dialog, nullptr,
                               m_module, nullptr);
    ASSERT_NE(raw, nullptr) << "the class outlives the failed second gauge";
    // A window of the class being made clears the painting gauge: the first one paints nothing.
    EXPECT_EQ(g_pCurrentSectorGraph, nullptr);
    ikw::testing::Screenshot::Repaint(m_dialog);
    const POINT c = first->m_ptCenter;
    // The same spot is grey when the gauge paints, as the test above checks, so any other colour
    // means it was not painted.
    EXPECT_NE(At(*first, c.x, c.y - first->m_nRadiusY / 2), kGrey);
    // The raw window has to go before the first gauge does, since Windows does not unregister a
    // class that still has a window, and the last CreateInPlace would then fail.
    DestroyWindow(raw);

    // Once the first is gone its class is too, and another gauge can be made.
    first.reset();
    CSectorGraph again;
    again.SetInstance(m_module);
    EXPECT_TRUE(again.CreateInPlace(m_dialog, kPlaceholder, 0));
}

} // namespace
