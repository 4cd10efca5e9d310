// Animated pictures on a real dialog: the bitmap at its size, the transparent colour, frames and
// the blink icon on the scaled clock, the overlay, the palette of 256-colour bitmaps, and the
// packed-bitmap readers.
#include <cstring>
#include <vector>

#include "PicturesDialog.h"
#include "foundation/PackedDib.h"
#include "testing/WindowDriver.h"
#include "win/gdi.h"
#include "win/time.h"

namespace {

using dialogtest::Capture;
using dialogtest::DialogTest;
using dialogtest::Picture;
using dialogtest::PicturesDialog;
using dialogtest::Self;
using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kFrame1 = RGB(0, 200, 0);
constexpr COLORREF kFrame2 = RGB(200, 200, 0);
constexpr COLORREF kFrame3 = RGB(0, 200, 200);
constexpr COLORREF kBlinkYellow = RGB(255, 255, 0);
constexpr COLORREF kOverlayBlack = RGB(0, 0, 0);
constexpr UINT kInterval = 500; // virtual milliseconds

class AnimatedPictures : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ikw::SetSetting("IKW_TIME_SCALE", "20"); // when this process's clock starts here
        ASSERT_NE(m_dialog.Open(), nullptr);
        for (CAnimatedPicture* p : {&m_dialog.picture, &m_dialog.plain}) {
            p->SetSize(40, 30);
        }
    }
    void TearDown() override {
        ikw::gditest::FailMaskBlt(false);
        ikw::gditest::SetDisplayDepth(32);
        DialogTest::TearDown();
    }
    Picture Shot(CAnimatedPicture& p, const char* name) {
        return Capture(m_dialog.m_hWnd, PngPath(name)).Of(m_dialog.m_hWnd, p.m_hWnd);
    }
    // Runs the queue up to the picture's next tick and paints the picture: the tick's own time.
    // One tick at a time, however late the thread gets to run; the time the test spends between
    // ticks (painting and reading pixels) counts for nothing.
    static DWORD RunOneTick(CAnimatedPicture& p) {
        DWORD time = 0;
        EXPECT_TRUE(WindowDriver::RunToTimer(p.m_hWnd, CAnimatedPicture::kTimerId, &time));
        UpdateWindow(p.m_hWnd);
        return time;
    }

    PicturesDialog m_dialog;
};

TEST_F(AnimatedPictures, BitmapIsShownAtItsSize) {
    CAnimatedPicture& p = m_dialog.plain;
    EXPECT_TRUE(p.SetBitmap(IDB_PICTURE));
    const Picture shot = Shot(p, "plain");
    RECT client{};
    GetClientRect(p.m_hWnd, &client);
    EXPECT_EQ(client.right, 40); // the control took the bitmap's size
    EXPECT_EQ(client.bottom, 30);
    EXPECT_EQ(shot.At(2, 2), kRed);
    EXPECT_EQ(shot.At(37, 27), kBlue);
    EXPECT_EQ(shot.At(20, 15), kMagenta); // drawn as it is
    // The same from a module set on the picture.
    p.SetModule(Self());
    p.SetBitmap(IDB_FRAME1);
    EXPECT_EQ(Shot(p, "plain-module").At(20, 15), kFrame1);
}

// Where the bitmap is magenta the dialog face shows, with MaskBlt and without it.
TEST_F(AnimatedPictures, TransparentPictureShowsTheFaceWhereMagenta) {
    for (bool failMaskBlt : {false, true}) {
        SCOPED_TRACE(failMaskBlt ? "without MaskBlt" : "with MaskBlt");
        ikw::gditest::FailMaskBlt(failMaskBlt);
        CAnimatedPicture& p = m_dialog.picture;
        p.SetBitmap(IDB_PICTURE);
        const Picture shot = Shot(p, failMaskBlt ? "transparent-fallback" : "transparent");
        EXPECT_EQ(shot.At(2, 2), kRed);
        EXPECT_EQ(shot.At(37, 27), kBlue);
        EXPECT_EQ(shot.At(20, 15), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(shot.At(15, 10), GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(shot.At(14, 10), kRed);
        EXPECT_EQ(shot.At(25, 19), kBlue);
    }
}

// A bitmap the module lacks: the control is not painted by the picture, and draws no icon.
TEST_F(AnimatedPictures, MissingBitmapDrawsNothing) {
    CAnimatedPicture& p = m_dialog.plain;
    p.SetModule(Self());
    p.SetBlinkIcon(IDI_BLINK, FALSE);
    p.SetBitmap(999);
    const Picture shot = Shot(p, "missing");
    RECT client{};
    GetClientRect(p.m_hWnd, &client);
    for (int y = 0; y < client.bottom; y += 4) {
        for (int x = 0; x < client.right; x += 4) {
            EXPECT_EQ(shot.At(x, y), GetSysColor(COLOR_BTNFACE)) << x << "," << y;
        }
    }
}

// One id: shown, no timer. Three: the first, then one more at each tick on the scaled clock,
// then the first again. Stop ends the cycle.
TEST_F(AnimatedPictures, FramesCycleOnTheTimer) {
    CAnimatedPicture& p = m_dialog.plain;
    const int ids[] = {IDB_FRAME1, IDB_FRAME2, IDB_FRAME3};
    EXPECT_FALSE(p.SetFrames(0, ids));
    EXPECT_FALSE(p.SetFrames(2, nullptr));
    EXPECT_TRUE(p.SetFrames(1, ids + 1));
    EXPECT_EQ(p.m_nTimerID, 0u);
    EXPECT_EQ(p.m_nBitmapID, IDB_FRAME2);
    EXPECT_EQ(Shot(p, "one-frame").At(10, 10), kFrame2);

    p.SetInterval(kInterval);
    DWORD last = GetTickCount();
    ASSERT_TRUE(p.SetFrames(3, ids));
    EXPECT_EQ(p.m_nTimerID, CAnimatedPicture::kTimerId);
    UpdateWindow(p.m_hWnd);
    EXPECT_EQ(Screenshot::Pixel(p.m_hWnd, 10, 10), kFrame1);
    for (COLORREF expected : {kFrame2, kFrame3, kFrame1, kFrame2}) {
        const DWORD tick = RunOneTick(p);
        EXPECT_GE(tick - last, kInterval / 2); // virtual milliseconds
        last = tick;
        EXPECT_EQ(Screenshot::Pixel(p.m_hWnd, 10, 10), expected);
    }
    p.Stop();
    EXPECT_EQ(p.m_nTimerID, 0u);
    EXPECT_EQ(p.m_pFrames, nullptr);
    WindowDriver::RunFor(3 * kInterval);
    EXPECT_EQ(p.m_nBitmapID, IDB_FRAME2);
}

// A hidden picture runs no timer, so it wakes nothing; shown again, it shows the frame its ticks
// would have reached meanwhile, and goes on ticking from there.
TEST_F(AnimatedPictures, AHiddenPictureTicksNotAndTakesUpItsFramesWhenShown) {
    CAnimatedPicture& p = m_dialog.plain;
    const int ids[] = {IDB_FRAME1, IDB_FRAME2, IDB_FRAME3};
    p.SetInterval(kInterval);
    ASSERT_TRUE(p.SetFrames(3, ids));
    RunOneTick(p);
    ASSERT_EQ(p.m_nFrame, 1);
    const DWORD lastTick = GetTickCount();
    ShowWindow(p.m_hWnd, SW_HIDE);
    WindowDriver::RunFor(4 * kInterval);
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, p.m_hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    EXPECT_EQ(p.m_nFrame, 1);
    EXPECT_EQ(p.m_nTimerID, CAnimatedPicture::kTimerId); // still animated, only not ticking

    const DWORD before = GetTickCount();
    ShowWindow(p.m_hWnd, SW_SHOW);
    const DWORD after = GetTickCount();
    // The ticks missed since the last one, give or take the time the test took around it.
    const int earliest = static_cast<int>((1 + (before - lastTick) / kInterval) % 3);
    const int latest = static_cast<int>((1 + (after + kInterval / 2 - lastTick) / kInterval) % 3);
    EXPECT_TRUE(p.m_nFrame == earliest || p.m_nFrame == latest)
        << p.m_nFrame << " after " << before - lastTick << " to " << after - lastTick << " ms";
    EXPECT_GE(before - lastTick, 4 * kInterval);
    const int shown = p.m_nFrame;
    EXPECT_EQ(p.m_nBitmapID, ids[shown]);
    UpdateWindow(p.m_hWnd);
    const COLORREF colours[] = {kFrame1, kFrame2, kFrame3};
    EXPECT_EQ(Screenshot::Pixel(p.m_hWnd, 10, 10), colours[shown]);
    RunOneTick(p);
    EXPECT_EQ(p.m_nFrame, (shown + 1) % 3);
}

// The blink icon is drawn first, then not, then again, one change per tick; the same id with
// restart shows it at once; 0 stops it.
TEST_F(AnimatedPictures, BlinkIconAlternatesStartingDrawn) {
    CAnimatedPicture& p = m_dialog.plain;
    p.SetModule(Self());
    p.SetInterval(kInterval);
    p.SetBitmap(IDB_PICTURE);
    ASSERT_TRUE(p.SetBlinkIcon(IDI_BLINK, FALSE));
    ASSERT_NE(p.m_hBlinkIcon, nullptr);
    EXPECT_EQ(p.m_nTimerID, CAnimatedPicture::kTimerId);
    // Loaded at the picture's size, drawn at the top-left corner.
    EXPECT_EQ(Shot(p, "blink-on").At(38, 28), kBlinkYellow);
    for (COLORREF expected : {kBlue, kBlinkYellow, kBlue}) {
        RunOneTick(p);
        EXPECT_EQ(Screenshot::Pixel(p.m_hWnd, 38, 28), expected);
    }
    ASSERT_FALSE(p.m_bBlinkOn);
    p.SetBlinkIcon(IDI_BLINK, TRUE);
    EXPECT_TRUE(p.m_bBlinkOn);
    EXPECT_EQ(Shot(p, "blink-restart").At(38, 28), kBlinkYellow);
    p.SetBlinkIcon(0, FALSE);
    EXPECT_EQ(p.m_nTimerID, 0u);
    EXPECT_EQ(p.m_hBlinkIcon, nullptr);
    EXPECT_EQ(Shot(p, "blink-off").At(38, 28), kBlue);
}

// A still overlay keeps a running frame timer and stops any other; a blinking one runs the
// timer and shows at every other tick; a null one clears it.
TEST_F(AnimatedPictures, OverlayIconAndTheTimer) {
    CAnimatedPicture& p = m_dialog.plain;
    p.SetInterval(kInterval);
    const int ids[] = {IDB_FRAME1, IDB_FRAME2};
    ASSERT_TRUE(p.SetFrames(2, ids));
    PictureIconDesc still{IDI_OVERLAY, 4, 6, 16, 16, 0};
    p.SetOverlayIcon(&still);
    EXPECT_EQ(p.m_nTimerID, CAnimatedPicture::kTimerId);
    EXPECT_TRUE(p.m_bOverlayVisible);
    Picture shot = Shot(p, "overlay");
    EXPECT_EQ(shot.At(4, 6), kOverlayBlack);
    EXPECT_EQ(shot.At(19, 21), kOverlayBlack);
    EXPECT_EQ(shot.At(3, 6), kFrame1);
    EXPECT_EQ(shot.At(20, 22), kFrame1);
    p.Stop();

    p.SetBitmap(IDB_PICTURE);
    PictureIconDesc blinking{IDI_OVERLAY, 4, 6, 16, 16, 1};
    p.SetOverlayIcon(&blinking);
    EXPECT_EQ(p.m_nTimerID, CAnimatedPicture::kTimerId);
    for (int tick = 0; tick < 3; ++tick) {
        RunOneTick(p);
        EXPECT_EQ(Screenshot::Pixel(p.m_hWnd, 10, 10), p.m_bOverlayVisible ? kOverlayBlack : kRed);
    }
    p.SetOverlayIcon(&still); // no frames run: the timer goes
    EXPECT_EQ(p.m_nTimerID, 0u);
    p.SetOverlayIcon(nullptr);
    EXPECT_FALSE(p.m_bOverlayVisible);
    EXPECT_EQ(Shot(p, "overlay-cleared").At(10, 10), kRed);
}

// A 256-colour bitmap on a palette screen gets a palette from its own table, where the header
// really ends (3-byte entries after a core header); the palette lives for one paint.
TEST_F(AnimatedPictures, PaletteOfA256ColourBitmap) {
    CAnimatedPicture& p = m_dialog.plain;
    p.SetModule(Self());
    struct Case {
        int depth;
        int id;
        bool palette;
        int entry;
        COLORREF colour;
    };
    for (const Case& c : {Case{8, IDB_FRAME1, true, 7, kFrame1}, Case{8, IDB_CORE, true, 9, RGB(10, 20, 250)},
                          Case{32, IDB_FRAME1, false, 7, kFrame1}, Case{8, IDB_PICTURE, false, 0, kRed}}) {
        SCOPED_TRACE(::testing::Message() << "depth " << c.depth << " bitmap " << c.id);
        ikw::gditest::SetDisplayDepth(c.depth);
        ASSERT_TRUE(p.LoadBitmapResource(c.id));
        EXPECT_EQ(p.m_pPalette != nullptr, c.palette);
        if (p.m_pPalette != nullptr) {
            EXPECT_EQ(p.m_pPalette->palVersion, 0x300);
            EXPECT_EQ(p.m_pPalette->palNumEntries, 256);
            const PALETTEENTRY& e = p.m_pPalette->palPalEntry[c.entry];
            EXPECT_EQ(RGB(e.peRed, e.peGreen, e.peBlue), c.colour);
            const PALETTEENTRY& grey = p.m_pPalette->palPalEntry[200];
            EXPECT_EQ(RGB(grey.peRed, grey.peGreen, grey.peBlue), RGB(200, 200, 200));
        }
        p.SetBitmap(c.id);
        EXPECT_EQ(Shot(p, "palette").At(3, 3), c.colour);
        EXPECT_EQ(p.m_pPalette, nullptr); // freed by the paint
    }
}

// Headers built in memory: where the pixels start for each kind of colour table.
TEST(PackedDib, BitsFollowTheHeaderMasksAndColourTable) {
    struct Case {
        DWORD headerSize;
        WORD bits;
        DWORD compression;
        DWORD used;
        std::size_t offset; // of the pixel rows
    };
    const Case cases[] = {
        {12, 1, 0, 0, 12 + 2 * 3},
        {12, 8, 0, 0, 12 + 256 * 3},
        {12, 24, 0, 0, 12},
        {40, 4, BI_RGB, 0, 40 + 16 * 4},
        {40, 8, BI_RGB, 0, 40 + 256 * 4},
        {40, 8, BI_RGB, 20, 40 + 20 * 4},
        {40, 16, BI_RGB, 0, 40},
        {40, 24, BI_RGB, 0, 40},
        {40, 24, BI_RGB, 2, 40 + 2 * 4},
        {40, 32, BI_RGB, 0, 40},
        {40, 16, BI_BITFIELDS, 0, 40 + 12},
        {40, 32, BI_BITFIELDS, 0, 40 + 12},
        {40, 32, BI_BITFIELDS, 3, 40 + 12 + 3 * 4},
        {108, 32, BI_BITFIELDS, 0, 108},
        {124, 8, BI_RGB, 0, 124 + 256 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.headerSize << " bytes, " << c.bits << " bits, compression "
                                          << c.compression << ", used " << c.used);
        std::vector<BYTE> dib(2048, 0);
        std::memcpy(dib.data(), &c.headerSize, 4);
        if (c.headerSize == 12) {
            const WORD core[] = {33, 17, 1, c.bits};
            std::memcpy(dib.data() + 4, core, sizeof core);
        } else {
            const LONG size[] = {33, 17};
            const WORD planesBits[] = {1, c.bits};
            std::memcpy(dib.data() + 4, size, sizeof size);
            std::memcpy(dib.data() + 12, planesBits, sizeof planesBits);
            std::memcpy(dib.data() + 16, &c.compression, 4);
            std::memcpy(dib.data() + 32, &c.used, 4);
        }
        EXPECT_EQ(DibWidth(dib.data()), 33);
        EXPECT_EQ(DibHeight(dib.data()), 17);
        EXPECT_EQ(static_cast<std::size_t>(DibBits(dib.data()) - dib.data()), c.offset);
        EXPECT_EQ(DibBitsOffset(dib.data(), dib.size()), c.offset);
        EXPECT_EQ(DibBitsOffset(dib.data(), c.offset), 0u); // no room left for the pixels
    }
    // Headers that claim more than there is.
    std::vector<BYTE> small(40, 0);
    const DWORD huge = 4096;
    std::memcpy(small.data(), &huge, 4);
    EXPECT_EQ(DibBitsOffset(small.data(), small.size()), 0u);
    EXPECT_EQ(DibBitsOffset(nullptr, 100), 0u);
}

// A picture is drawn whole only when every row its header claims lies in its bytes; a top-down
// picture (negative height) has as many rows as a bottom-up one.
TEST(PackedDib, RowsOfTheHeaderMustLieInTheBytes) {
    struct Case {
        const char* name;
        LONG width;
        LONG height;
        WORD bits;
        int rows;             // DibHeight
        std::size_t rowBytes; // DibRowsSize
    };
    const Case cases[] = {
        {"bottom up", 33, 17, 8, 17, 36 * 17},
        {"top down", 33, -17, 8, 17, 36 * 17},
        {"taller than 16 bits tell", 2, 0x10001, 24, 0x10001, 8u * 0x10001},
        {"one bit a pixel", 33, 3, 1, 3, 8 * 3},
        {"no rows", 33, 0, 8, 0, 0},
        {"a negative width", -33, 17, 8, 17, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> dib(40 + 256 * 4 + 1, 0);
        const DWORD header = 40;
        const LONG size[] = {c.width, c.height};
        const WORD planesBits[] = {1, c.bits};
        std::memcpy(dib.data(), &header, 4);
        std::memcpy(dib.data() + 4, size, sizeof size);
        std::memcpy(dib.data() + 12, planesBits, sizeof planesBits);
        EXPECT_EQ(DibHeight(dib.data()), c.rows);
        EXPECT_EQ(DibRowsSize(dib.data()), c.rowBytes);
        const std::size_t bits = DibBitsOffset(dib.data(), dib.size());
        ASSERT_NE(bits, 0u);
        const bool drawable = c.rowBytes != 0;
        EXPECT_EQ(DibFits(dib.data(), bits + c.rowBytes), drawable ? TRUE : FALSE);
        EXPECT_FALSE(DibFits(dib.data(), bits + c.rowBytes - 1)) << "a byte short";
    }
    // A height that claims more rows than memory could hold.
    std::vector<BYTE> huge(40, 0);
    const DWORD header = 40;
    const LONG size[] = {0x7FFFFFFF, 0x7FFFFFFF};
    const WORD planesBits[] = {1, 32};
    std::memcpy(huge.data(), &header, 4);
    std::memcpy(huge.data() + 4, size, sizeof size);
    std::memcpy(huge.data() + 12, planesBits, sizeof planesBits);
    huge.resize(4096);
    EXPECT_FALSE(DibFits(huge.data(), huge.size()));
}

} // namespace
