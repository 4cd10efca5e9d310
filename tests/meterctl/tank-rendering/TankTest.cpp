// The tank picture: the box's measures as arithmetic, its faces, gradients, port, edges and ticks
// probed in captures of a meter, the solid look of 16 and 256 colours, degenerate sizes, the
// mark and the percentage band, and a row and a gallery of tanks as PNGs.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "MeterHost.h"
#include "ikw/gditest.h"
#include "meterctl/InkMeterPaint.h"
#include "meterctl/MeterStatusMark.h"
#include "meterctl/TankDraw.h"

namespace meter {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255); // ink code 2
constexpr COLORREF kGrey = RGB(155, 155, 155);

class TankTest : public MeterTest {
public:
    void TearDown() override {
        ikw::gditest::SetDisplayDepth(32);
        MeterTest::TearDown();
    }
    // The meter (80 x 100 unless made otherwise) as a tank of ink code `kind` at `level` in slot 1.
    Picture Tank(const std::string& name, int kind, int level, int command = IMC_SET_TANK, int extra1 = 0,
                 int extra2 = 0) {
        InitSlot(IMC_INIT_TANK, kind, 1);
        Send(command, Levels({{1, level}}, extra1, extra2));
        return Capture(name);
    }
};

TEST(TankGeometry, TheBoxSpansTheDrawingExactly) {
    struct Row {
        double w, h;
        double depth, height; // D and Hb
    };
    for (const Row& r :
         {Row{79, 99, 69.2749, 63.8303}, Row{44, 57, 38.5834, 37.4118}, Row{199, 20, 174.5, 0}}) {
        SCOPED_TRACE(r.w);
        const TankGeometry g = TankMeasure(kTankFrontAngle, kTankSideAngle, 4, r.h + 1, 0, r.w, r.h, 0.5);
        EXPECT_NEAR(g.depth, r.depth, 0.1);
        EXPECT_NEAR(g.front * 4, g.depth, 1e-9);
        EXPECT_NEAR(g.height, r.height, 1e-3);
        EXPECT_NEAR(g.rightBottom.x - g.leftBottom.x, r.w, 1e-9);
        if (r.height > 0) {
            EXPECT_NEAR(g.frontBottom.y - g.backTop.y, r.h, 1e-9); // from the base line to the top
            EXPECT_NEAR(g.frontSurface.y, r.h + 1 - g.height / 2, 1e-9);
        } else {
            // Too low for its top and sides: a flat box, never one turned inside out.
            EXPECT_EQ(g.frontTop.y, g.frontBottom.y);
            EXPECT_EQ(g.surfaceY, g.frontBottom.y);
        }
        // The port lies on the top face, between its front and back edges.
        const TankPoint port = g.OnTop(0.5, 0.1);
        EXPECT_GT(port.x, g.leftTop.x);
        EXPECT_LT(port.x, g.rightTop.x);
        EXPECT_LE(port.y, g.frontTop.y);
        EXPECT_GE(port.y, g.backTop.y);
    }
}

TEST(TankGeometry, ColoursOfTheFaces) {
    EXPECT_EQ(TankLightColor(0x000000), RGB(150, 150, 150));
    EXPECT_EQ(TankLightColor(0x5000FF), RGB(255, 150, 230)); // each channel up to 255
    EXPECT_EQ(TankTonedColor(0x000000), RGB(50, 50, 50));
    EXPECT_EQ(TankTonedColor(0xFF00FF), RGB(205, 50, 205));
    struct Row {
        long long n, lines;
        COLORREF want;
    };
    for (const Row& r : {Row{0, 41, RGB(150, 255, 255)}, Row{26, 41, RGB(55, 255, 255)},
                         Row{40, 41, RGB(4, 255, 255)}, Row{3, 0, RGB(150, 255, 255)}}) {
        EXPECT_EQ(TankGradientColor(RGB(150, 255, 255), kCyan, r.n, r.lines), r.want) << r.n;
    }
}

// An 80 x 100 meter: front-bottom corner (14, 100), left-bottom (0, 91), right-bottom (79, 73),
// back-top (64, 1); box height 63.8, so a half-full tank has its surface at y = 68 in front.
TEST_F(TankTest, AHalfFullTankShowsItsGradientsBelowTheSurface) {
    const Picture pic = Tank("half", 2, 50);
    // The front face sweeps by rows over y = 59..99: row 26 of 41 is 55 parts of red.
    EXPECT_EQ(pic.Meter(7, 85), RGB(55, 255, 255));
    // The side face sweeps across its box from (14, 41): line 15 + 34 of 123.
    EXPECT_EQ(pic.Meter(50, 75), RGB(66, 255, 255));
    // The surface sweeps from its bottom-left corner, light, toward the top right.
    EXPECT_EQ(pic.Meter(7, 62), RGB(135, 255, 255));
    // Above the ink the box is white, its port's outer oval the ink's own colour.
    EXPECT_EQ(pic.Meter(7, 40), kWhite);
    EXPECT_EQ(pic.Meter(10, 29), kCyan);
    // Edges and outline black, the surface's outline grey, the parent around the box.
    EXPECT_EQ(pic.Meter(0, 70), kBlack);
    EXPECT_EQ(pic.Meter(14, 50), kBlack);
    EXPECT_EQ(pic.Meter(30, 61), kGrey);
    EXPECT_EQ(pic.Meter(70, 95), kHostColor);
    EXPECT_EQ(pic.Meter(2, 2), kHostColor);
    // The three ticks leave the front edge at a quarter, a half and three quarters of the box.
    for (const int y : {84, 68, 52}) {
        EXPECT_EQ(pic.Meter(16, y - 1), kBlack) << y;
    }
}

TEST_F(TankTest, EmptyAndFullTanks) {
    const Picture empty = Tank("empty", 2, 0);
    EXPECT_EQ(empty.Meter(7, 85), kWhite);
    EXPECT_EQ(empty.Meter(50, 75), kWhite);
    EXPECT_EQ(empty.Meter(10, 29), kCyan); // the port is filled whatever the level
    const RECT port{10, 26, 18, 31};       // and outlined in black only over ink
    EXPECT_EQ(empty.Count(port, kBlack), 0);
    // At the top the surface is the top face, and it is not outlined.
    const Picture full = Tank("full", 2, 100);
    EXPECT_EQ(full.Count(RECT{0, 0, 80, 100}, kGrey), 0);
    EXPECT_EQ(full.Count(RECT{0, 0, 80, 100}, kWhite), 0);
    EXPECT_EQ(full.Meter(7, 40), RGB(124, 255, 255));
    EXPECT_EQ(full.Meter(14, 50), kBlack);
    EXPECT_GT(full.Count(port, kBlack), 4);
}

TEST_F(TankTest, LinesOverBlackInkAreWhite) {
    const Picture pic = Tank("black", 1, 50);
    EXPECT_EQ(pic.Meter(14, 50), kBlack); // the front edge above the ink
    EXPECT_EQ(pic.Meter(14, 90), kWhite); // and over it
    EXPECT_EQ(pic.Meter(16, 83), kWhite); // the lowest tick
    EXPECT_EQ(pic.Meter(16, 51), kBlack); // the highest, above the ink
    EXPECT_EQ(pic.Meter(0, 70), kBlack);  // the outline stays black
    EXPECT_EQ(pic.Meter(7, 85), RGB(55, 55, 55));
}

TEST_F(TankTest, TheStateModeGreysAndHatchesTheTank) {
    const Picture pic = Tank("greyed", 2, 50, IMC_SET_TANK_STATE);
    EXPECT_EQ(pic.Meter(7, 40), RGB(200, 200, 200));
    // The gradient's odd lines are the outline grey.
    EXPECT_EQ(pic.Meter(7, 84), kGrey);
    EXPECT_EQ(pic.Meter(7, 85), RGB(55, 255, 255));
    // Every line is grey; the port's outer oval takes the toned ink.
    EXPECT_EQ(pic.Meter(0, 70), kGrey);
    EXPECT_EQ(pic.Meter(14, 50), kGrey);
    EXPECT_EQ(pic.Meter(10, 29), RGB(50, 205, 205));
    EXPECT_EQ(pic.Count(RECT{0, 0, 80, 100}, kBlack), 0);
}

// Disabled, the control empties the tank and draws what is left of its ink, the port, in the
// button face.
TEST_F(TankTest, ADisabledTankDrawsItsInkInTheButtonFace) {
    struct Row {
        int kind;
        COLORREF ink;
    };
    for (const Row& r : {Row{2, kCyan}, Row{1, kBlack}}) {
        SCOPED_TRACE(r.kind);
        const Picture enabled = Tank("enabled", r.kind, 50);
        EXPECT_EQ(enabled.Meter(10, 29), r.ink);
        EnableWindow(m_meter, FALSE);
        const Picture pic = Capture("disabled");
        EXPECT_EQ(pic.Meter(10, 29), GetSysColor(COLOR_BTNFACE)); // the port's outer oval
        EXPECT_EQ(pic.Meter(7, 85), kWhite);                      // no ink left below it
        if (r.ink != kBlack) {
            EXPECT_EQ(pic.Count(RECT{0, 0, 80, 100}, r.ink), 0);
        }
        EnableWindow(m_meter, TRUE);
    }
}

TEST_F(TankTest, FewColoursFillTheInkSolid) {
    struct Row {
        int depth;
        int command;
        COLORREF ink;
    };
    for (const Row& r :
         {Row{8, IMC_SET_TANK, kCyan}, Row{4, IMC_SET_TANK, kCyan},
          Row{8, IMC_SET_TANK_STATE, RGB(50, 205, 205)}, Row{16, IMC_SET_TANK, RGB(55, 255, 255)}}) {
        SCOPED_TRACE(r.depth);
        ikw::gditest::SetDisplayDepth(r.depth);
        const Picture pic = Tank("depth-" + std::to_string(r.depth), 2, 50, r.command);
        EXPECT_EQ(pic.Meter(7, 85), r.ink);
        if (r.depth <= 8) {
            EXPECT_EQ(pic.Meter(7, 84), r.ink); // no hatching either
            EXPECT_EQ(pic.Meter(50, 75), r.ink);
        }
    }
}

TEST_F(TankTest, DegenerateSizesDrawWhatFits) {
    struct Row {
        int w, h;
    };
    for (const Row& r : {Row{1, 1}, Row{2, 2}, Row{1, 80}, Row{80, 1}, Row{120, 12}, Row{3, 100}}) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        MakeMeter(r.w, r.h);
        for (const int level : {0, 50, 100}) {
            const Picture pic = Tank("degenerate", 2, level, IMC_SET_TANK_LOW, 1);
            EXPECT_EQ(pic.Meter(r.w + 2, 0), kHostColor);
        }
    }
    // A box too low for its sides is a flat outline with its port on it.
    MakeMeter(120, 12);
    const Picture flat = Tank("flat", 2, 50);
    EXPECT_GT(flat.Count(RECT{0, 0, 120, 12}, kBlack), 60);
}

TEST_F(TankTest, TheLowTankShowsItsPercentageInABandOverItsTop) {
    // Without the text the tank takes the whole height, and the mark stays.
    const Picture bare = Tank("low-no-text", 2, 19, IMC_SET_TANK_LOW, 0);
    EXPECT_EQ(bare.Count(RECT{0, 0, 80, 15}, GetSysColor(COLOR_BTNFACE)), 0);
    EXPECT_GT(bare.Count(RECT{0, 0, 80, 15}, kBlack), 20);
    EXPECT_EQ(bare.Meter(58, 92), kLowMarkFill);
    // With it the band is laid over the top 15 rows; below them the tank is the same picture.
    const Picture pic = Tank("low", 2, 19, IMC_SET_TANK_LOW, 1);
    EXPECT_EQ(State().iPlacement, 21);
    EXPECT_EQ(pic.Meter(2, 2), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pic.Meter(64, 14), GetSysColor(COLOR_BTNFACE)); // over the back-top corner (64, 1)
    EXPECT_GT(pic.CountDark(RECT{0, 0, 80, 15}), 8);
    int differ = 0;
    for (int y = 15; y < 100; ++y) {
        for (int x = 0; x < 80; ++x) {
            differ += pic.Meter(x, y) != bare.Meter(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(pic.Meter(50, 15), kWhite); // the top face, just under the band
    EXPECT_EQ(pic.Meter(58, 92), kLowMarkFill);
    // The end mark of command 24, on a tank at one per cent.
    const Picture end = Tank("end", 2, 0, IMC_SET_TANK_END);
    EXPECT_EQ(end.Meter(56, 86), kEndMarkFill);
    EXPECT_EQ(end.Count(RECT{0, 0, 80, 15}, GetSysColor(COLOR_BTNFACE)), 0);
}

// A row of the status window's tanks (45 x 58) at 10 % (low, with its percentage), 50 % and
// 100 %: the low one stands as tall as its neighbours, the text over its top. The row is kept
// as a picture (build/<preset>/pictures/tank-row.png).
TEST_F(TankTest, ALowTankStandsAsTallAsItsNeighbours) {
    DestroyWindow(m_meter);
    m_meter = nullptr;
    struct Cell {
        int level, command;
    };
    const Cell cells[] = {{10, IMC_SET_TANK_LOW}, {50, IMC_SET_TANK}, {100, IMC_SET_TANK}};
    constexpr int kW = 45, kH = 58, kGap = 10;
    std::vector<HWND> meters;
    for (const Cell& c : cells) {
        const int x = kMeterX + static_cast<int>(meters.size()) * (kW + kGap);
        HWND meter = CreateWindowExA(0, "NVInkMeterLIB", "", WS_CHILD | WS_VISIBLE, x, kMeterY, kW, kH,
                                     m_host, nullptr, m_instance, nullptr);
        ASSERT_NE(meter, nullptr);
        InkMeterParams p{};
        p.iKind = 2;
        p.hResModule = Res();
        p.iSlot = 1;
        p.iHeightPercent = 100;
        p.iExtra2 = -1;
        SendMessageA(meter, WM_INKMETER_CMD, IMC_INIT_TANK, reinterpret_cast<LPARAM>(&p));
        const InkMeterParams level = Levels({{1, c.level}}, 1);
        SendMessageA(meter, WM_INKMETER_CMD, static_cast<WPARAM>(c.command),
                     reinterpret_cast<LPARAM>(&level));
        meters.push_back(meter);
    }
    const Picture pic = Capture("row");
    // The picture spans the client height less one: W = 44, H = 57 give D = 38.58 and
    // Hb = 37.41, so the front edge runs from y = 20 (58 - Hb) down to the base line, and the
    // left edge from y = 15 (1 + D sin phi).
    for (std::size_t i = 0; i < meters.size(); ++i) {
        SCOPED_TRACE(cells[i].level);
        const int dx = static_cast<int>(i) * (kW + kGap);
        EXPECT_EQ(pic.Meter(dx + 8, 20), kBlack);
        EXPECT_NE(pic.Meter(dx + 8, 19), kBlack); // the top face above it
        EXPECT_EQ(pic.Meter(dx, 15), kBlack);
        EXPECT_EQ(pic.Meter(dx, 14), i == 0 ? GetSysColor(COLOR_BTNFACE) : kHostColor);
    }
    // Beside the mark the edges, outline and ticks of the low tank are those of the half-full one.
    for (int y = 15; y < kH; ++y) {
        for (int x = 0; x < 15; ++x) {
            EXPECT_EQ(pic.Meter(x, y) == kBlack, pic.Meter(kW + kGap + x, y) == kBlack) << x << "," << y;
        }
    }
    // The percentage lies over the top of the low tank, on the band across its client width.
    EXPECT_GT(pic.CountDark(RECT{0, 0, kW, 15}), 8);
    EXPECT_EQ(pic.Meter(kW - 1, 14), GetSysColor(COLOR_BTNFACE));
    if (const char* build = std::getenv("IKW_BUILD_DIR")) {
        const std::filesystem::path dir = std::filesystem::path(build) / "pictures";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(m_root.Path() + "/row.png", dir / "tank-row.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    for (HWND m : meters) {
        DestroyWindow(m);
    }
}

// The tanks at the status window's size and larger, at several levels, in one picture that the
// build keeps (build/<preset>/pictures/tanks.png) for a person to look at.
TEST_F(TankTest, AGalleryOfTanks) {
    DestroyWindow(m_meter);
    m_meter = nullptr;
    SetWindowPos(m_host, nullptr, 0, 0, 400, 230, SWP_NOMOVE | SWP_NOZORDER);
    struct Cell {
        int kind, level, command, extra1, extra2;
    };
    const Cell cells[] = {{2, 100, IMC_SET_TANK, 0, 0},    {3, 60, IMC_SET_TANK, 0, 0},
                          {4, 19, IMC_SET_TANK_LOW, 1, 0}, {1, 40, IMC_SET_TANK, 0, 0},
                          {2, 0, IMC_SET_TANK_END, 0, 0},  {3, 30, IMC_SET_TANK_STATE, 1, 1},
                          {4, 0, IMC_SET_TANK, 0, 0},      {1, 80, IMC_SET_TANK_STATE, 0, 0}};
    std::vector<HWND> meters;
    int x = 6;
    for (const Cell& c : cells) {
        const bool large = meters.size() % 4 == 3;
        const int w = large ? 80 : 45, h = large ? 100 : 58;
        const int y = meters.size() < 4 ? 6 : 120;
        if (meters.size() == 4) {
            x = 6;
        }
        HWND meter = CreateWindowExA(0, "NVInkMeterLIB", "", WS_CHILD | WS_VISIBLE, x, y, w, h, m_host,
                                     nullptr, m_instance, nullptr);
        ASSERT_NE(meter, nullptr);
        x += w + 20;
        InkMeterParams p{};
        p.iKind = c.kind;
        p.hResModule = Res();
        p.iSlot = 1;
        p.iHeightPercent = 100;
        p.iExtra2 = -1;
        SendMessageA(meter, WM_INKMETER_CMD, IMC_INIT_TANK, reinterpret_cast<LPARAM>(&p));
        const InkMeterParams level = Levels({{1, c.level}}, c.extra1, c.extra2);
        SendMessageA(meter, WM_INKMETER_CMD, static_cast<WPARAM>(c.command),
                     reinterpret_cast<LPARAM>(&level));
        meters.push_back(meter);
    }
    const Picture pic = Capture("gallery");
    // Every tank drew its box: a black outline pixel at its left edge.
    EXPECT_GT(pic.Count(RECT{-4, -4, 380, 210}, kBlack), 400);
    if (const char* build = std::getenv("IKW_BUILD_DIR")) {
        const std::filesystem::path dir = std::filesystem::path(build) / "pictures";
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(m_root.Path() + "/gallery.png", dir / "tanks.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    for (HWND m : meters) {
        DestroyWindow(m);
    }
}

} // namespace
} // namespace meter
