// Device contexts, shapes, raster operations, clipping and window surfaces, by pixel probes.
#include <gtest/gtest.h>

#include "DrawingSupport.h"
#include "ikw/gditest.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using drawing::MemoryCanvas;

// Checks GDI drawing by calling a function and then reading single pixels where its result
// changes: on both sides of an edge, inside and outside a clip, or on and off a dash. Most tests
// draw on a MemoryCanvas, while the last one uses real windows and their DCs. Each test opens a
// TestRoot before it makes any GDI object. Pens and brushes are put back before they are deleted,
// since an object still selected refuses deletion.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST(Drawing, RectanglesAndLinesLeaveOutTheirRightAndBottomEdges) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(20, 20);
    // Right and bottom are exclusive: 2 to 6 covers pixels 2 to 5, so (5, 5) is the last red one
    // and 6 stays black on either axis.
    RECT r{2, 2, 6, 6};
    HBRUSH red = CreateSolidBrush(kRed);
    EXPECT_EQ(FillRect(c.dc, &r, red), 1);
    EXPECT_EQ(c.At(2, 2), kRed);
    EXPECT_EQ(c.At(5, 5), kRed);
    EXPECT_EQ(c.At(6, 5), kBlack);
    EXPECT_EQ(c.At(5, 6), kBlack);

    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, red);
    ASSERT_NE(oldPen, nullptr);
    ASSERT_NE(oldBrush, nullptr);
    // The box from 10 to 15 covers pixels 10 to 14, so the outline runs along 10 and 14 and the
    // selected brush fills 11 to 13.
    EXPECT_TRUE(Rectangle(c.dc, 10, 10, 15, 15));
    EXPECT_EQ(c.At(10, 10), kBlue); // outline
    EXPECT_EQ(c.At(14, 14), kBlue); // last outline pixel
    EXPECT_EQ(c.At(15, 15), kBlack);
    EXPECT_EQ(c.At(12, 12), kRed); // inside

    EXPECT_TRUE(MoveToEx(c.dc, 0, 18, nullptr));
    EXPECT_TRUE(LineTo(c.dc, 5, 18));
    EXPECT_EQ(c.At(0, 18), kBlue);
    EXPECT_EQ(c.At(4, 18), kBlue);
    EXPECT_EQ(c.At(5, 18), kBlack); // the end point is left out
    POINT at{};
    // The position moves to 5 although pixel 5 was not drawn, so a following LineTo would start
    // there without a gap or a pixel drawn twice.
    EXPECT_TRUE(GetCurrentPositionEx(c.dc, &at));
    EXPECT_EQ(at.x, 5);

    // Selecting returns what was there, so it can be put back.
    EXPECT_EQ(SelectObject(c.dc, oldPen), pen);
    EXPECT_EQ(SelectObject(c.dc, oldBrush), red);
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(red));
}

TEST(Drawing, ShapesFillInsideTheirOutline) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(40, 40);
    HBRUSH red = CreateSolidBrush(kRed);
    HGDIOBJ oldBrush = SelectObject(c.dc, red);
    // Without a pen there is no outline, so the probes below see only what the brush filled.
    HGDIOBJ oldPen = SelectObject(c.dc, GetStockObject(NULL_PEN));
    // From the right end counter-clockwise to the left end: the upper half.
    EXPECT_TRUE(Pie(c.dc, 0, 0, 21, 21, 21, 10, 0, 10));
    // The box is centred near (10, 10), so row 3 lies in the drawn upper half and row 17 in the
    // lower half that was left out.
    EXPECT_EQ(c.At(10, 3), kRed);
    EXPECT_EQ(c.At(10, 17), kBlack);
    // The centre is (30, 30) with a radius of 10. The corner probe (21, 21) is 9 away on both
    // axes, nearly 13 in a straight line, and so falls outside.
    EXPECT_TRUE(Ellipse(c.dc, 20, 20, 40, 40));
    EXPECT_EQ(c.At(30, 30), kRed);
    EXPECT_EQ(c.At(21, 21), kBlack); // the corner of the box is outside
    // At row 35 the triangle spans roughly x 3 to 16, which takes in (10, 35). At row 26 it is
    // only a sliver near x 10, so (1, 26) is inside the bounding box but outside the shape.
    const POINT tri[] = {{0, 39}, {10, 25}, {19, 39}};
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(Polygon(c.dc, tri, 3));
    EXPECT_EQ(c.At(10, 35), kWhite);
    EXPECT_EQ(c.At(1, 26), kBlack);
    // A hollow brush leaves the inside alone.
    SelectObject(c.dc, GetStockObject(NULL_BRUSH));
    SelectObject(c.dc, GetStockObject(WHITE_PEN));
    // This box touches neither the pie's lower half nor the earlier ellipse, so its centre is
    // still the canvas black unless the hollow brush paints.
    EXPECT_TRUE(Ellipse(c.dc, 20, 0, 40, 20));
    EXPECT_EQ(c.At(30, 10), kBlack);
    EXPECT_EQ(c.At(30, 0), kWhite);
    SelectObject(c.dc, oldBrush);
    SelectObject(c.dc, oldPen);
    DeleteObject(red);
}

// Known pixels: destination D, source S and pattern P, worked out by hand for each code.
struct RopCase {
    DWORD rop;
    COLORREF expected;
};
// In red P is all ones and in green all zeros, and in both channels S and D run through their four
// bit pairs. Red and green together therefore reach all eight input combinations of a ternary
// operation, so a wrong truth table cannot pass.
constexpr COLORREF kD = RGB(0xF0, 0x0F, 0xAA);
constexpr COLORREF kS = RGB(0xCC, 0x33, 0x55);
constexpr COLORREF kP = RGB(0xFF, 0x00, 0x0F);
// MERGEPAINT, for example, is (NOT S) OR D. Red gives 0x33 | 0xF0 = 0xF3, green 0xCC | 0x0F = 0xCF
// and blue 0xAA | 0xAA = 0xAA.
constexpr RopCase kRops[] = {
    {SRCCOPY, RGB(0xCC, 0x33, 0x55)},
    {SRCAND, RGB(0xC0, 0x03, 0x00)},
    {SRCPAINT, RGB(0xFC, 0x3F, 0xFF)},
    {SRCINVERT, RGB(0x3C, 0x3C, 0xFF)},
    {0x00220326, RGB(0x30, 0x0C, 0xAA)},
    {0x00E20746, RGB(0xFC, 0x0C, 0xAF)},
    {NOTSRCCOPY, RGB(0x33, 0xCC, 0xAA)},
    {DSTINVERT, RGB(0x0F, 0xF0, 0x55)},
    {MERGEPAINT, RGB(0xF3, 0xCF, 0xAA)},
    {PATCOPY, RGB(0xFF, 0x00, 0x0F)},
    {PATINVERT, RGB(0x0F, 0x0F, 0xA5)},
    {BLACKNESS, kBlack},
    {WHITENESS, kWhite},
};

TEST(Drawing, TernaryRasterOperationsCombineBitByBit) {
    ikw::testing::TestRoot root;
    MemoryCanvas src(1, 1, kS);
    HBRUSH pattern = CreateSolidBrush(kP);
    for (const RopCase& k : kRops) {
        // A new destination for each code, because the blit overwrites D and the next code needs
        // it intact.
        MemoryCanvas dst(1, 1, kD);
        // P is taken from the brush selected in the destination DC, not the source DC.
        HGDIOBJ old = SelectObject(dst.dc, pattern);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, k.rop)) << std::hex << k.rop;
        EXPECT_EQ(dst.At(0, 0), k.expected) << std::hex << k.rop;
        SelectObject(dst.dc, old);
    }
    DeleteObject(pattern);
}

TEST(Drawing, MonochromeAndColourConvertByTheTextAndBackgroundColours) {
    ikw::testing::TestRoot root;
    // Mono to colour: 1 takes the destination's background colour, 0 its text colour.
    MemoryCanvas mono(2, 1, kBlack, 1);
    SetPixel(mono.dc, 0, 0, kWhite);
    EXPECT_EQ(mono.At(0, 0), kWhite);
    EXPECT_EQ(mono.At(1, 0), kBlack);
    // The two colours are set on this DC and not on mono, as the conversion reads them from the
    // destination.
    MemoryCanvas colour(2, 1, kBlack);
    SetTextColor(colour.dc, RGB(10, 20, 30));
    SetBkColor(colour.dc, RGB(200, 100, 50));
    EXPECT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(colour.At(0, 0), RGB(200, 100, 50));
    EXPECT_EQ(colour.At(1, 0), RGB(10, 20, 30));

    // Colour to mono: 1 where the source has the source DC's background colour.
    MemoryCanvas picture(2, 1, RGB(9, 9, 9));
    SetPixel(picture.dc, 0, 0, RGB(255, 0, 255));
    // In this direction the source DC decides. Pixel 0 matches its background colour and becomes
    // 1, while (9, 9, 9) does not and becomes 0, which is how a mask is cut from a picture with a
    // key colour.
    SetBkColor(picture.dc, RGB(255, 0, 255));
    MemoryCanvas mask(2, 1, kBlack, 1);
    EXPECT_TRUE(BitBlt(mask.dc, 0, 0, 2, 1, picture.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(mask.At(0, 0), kWhite);
    EXPECT_EQ(mask.At(1, 0), kBlack);

    // A compatible bitmap of a fresh memory DC is monochrome, like the bitmap it holds.
    HDC fresh = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateCompatibleBitmap(fresh, 4, 4);
    BITMAP info{};
    // GetObjectW returns the number of bytes it filled in, so any other value means info cannot be
    // read.
    ASSERT_EQ(GetObjectW(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, 1);
    DeleteObject(bm);
    DeleteDC(fresh);
}

TEST(Drawing, MaskBltKeepsTheDestinationWhereTheMaskIsSetAndFailsOnRequest) {
    ikw::testing::TestRoot root;
    MemoryCanvas src(2, 1, kRed);
    MemoryCanvas dst(2, 1, kBlue);
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
    {
        // The mask is written through a temporary DC and taken out of it again before MaskBlt
        // receives the handle.
        HDC m = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(m, mask);
        SetPixel(m, 0, 0, kWhite); // 1: keep the destination
        SelectObject(m, old);
        DeleteDC(m);
    }
    // Pixel 0 has its mask bit set and stays blue, while pixel 1 is copied from the source and
    // turns red.
    EXPECT_TRUE(MaskBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, mask, 0, 0, 0xCCAA0020));
    EXPECT_EQ(dst.At(0, 0), kBlue);
    EXPECT_EQ(dst.At(1, 0), kRed);

    MemoryCanvas again(2, 1, kBlue);
    // With the switch on, the call that has just worked must return false and leave the blue pixel
    // untouched.
    ikw::gditest::FailMaskBlt(true);
    EXPECT_FALSE(MaskBlt(again.dc, 0, 0, 2, 1, src.dc, 0, 0, mask, 0, 0, 0xCCAA0020));
    EXPECT_EQ(again.At(1, 0), kBlue);
    // Switched off before the next call, so that its failure can only come from the colour bitmap
    // passed as a mask.
    ikw::gditest::FailMaskBlt(false);
    // A colour bitmap is no mask.
    EXPECT_FALSE(MaskBlt(again.dc, 0, 0, 2, 1, src.dc, 0, 0, src.bitmap, 0, 0, 0xCCAA0020));
    DeleteObject(mask);
}

TEST(Drawing, TransparentAndStretchedCopies) {
    ikw::testing::TestRoot root;
    MemoryCanvas src(2, 1, RGB(255, 0, 255));
    SetPixel(src.dc, 1, 0, kRed);
    MemoryCanvas dst(4, 2, kBlue);
    // Source pixel 0 has the key colour and is skipped, so the blue beneath it survives; pixel 1
    // is copied.
    EXPECT_TRUE(TransparentBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), kBlue);
    EXPECT_EQ(dst.At(1, 0), kRed);

    MemoryCanvas wide(4, 2, kBlack);
    // Each source pixel becomes a 2 x 2 block: columns 0 and 1 come from pixel 0, columns 2 and 3
    // from pixel 1.
    EXPECT_TRUE(StretchBlt(wide.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(wide.At(1, 1), RGB(255, 0, 255));
    EXPECT_EQ(wide.At(2, 1), kRed);
    // A negative width mirrors.
    EXPECT_TRUE(StretchBlt(wide.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    // Starting at 3 with a width of -4 covers columns 3 down to 0, so source pixel 0 lands on the
    // right and pixel 1 on the left.
    EXPECT_EQ(wide.At(0, 0), kRed);
    EXPECT_EQ(wide.At(3, 0), RGB(255, 0, 255));
}

TEST(Drawing, ClipRegionsLimitFillsBlitsAndLines) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(20, 20);
    const POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
    HRGN region = CreatePolygonRgn(tri, 3, ALTERNATE);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(SelectClipRgn(c.dc, region), COMPLEXREGION); // a staircase of rectangles
    // The level is saved while the triangle is the clip, and the end of the test relies on getting
    // that triangle back.
    const int saved = SaveDC(c.dc);
    RECT all{0, 0, 20, 20};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(c.At(2, 2), kWhite);
    // GetPixel obeys the clip too, so this shows only that the pixel cannot be read. Whether the
    // fill left it alone is seen once the clip is removed.
    EXPECT_EQ(c.At(18, 18), CLR_INVALID); // outside the clip
    MemoryCanvas red(20, 20, kRed);
    BitBlt(c.dc, 0, 0, 20, 20, red.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(c.At(2, 2), kRed);
    EXPECT_EQ(SelectClipRgn(c.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(c.At(18, 18), kBlack);

    // With no clip set, the intersection is the rectangle itself: row 10, columns 10 to 19.
    EXPECT_EQ(IntersectClipRect(c.dc, 10, 10, 20, 11), SIMPLEREGION);
    HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
    HGDIOBJ old = SelectObject(c.dc, pen);
    MoveToEx(c.dc, 0, 10, nullptr);
    LineTo(c.dc, 20, 10);
    EXPECT_EQ(c.At(15, 10), kBlue);
    SelectObject(c.dc, old);
    SelectClipRgn(c.dc, nullptr);
    // Column 5 of that row is inside the triangle and got the red blit, but lay outside the strip,
    // so the blue line must not have reached it.
    EXPECT_EQ(c.At(5, 10), kRed);
    // RestoreDC brings the saved clip back, and the level is gone once restored.
    EXPECT_TRUE(RestoreDC(c.dc, saved));
    EXPECT_FALSE(RestoreDC(c.dc, saved));
    RECT box{};
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(c.At(18, 18), CLR_INVALID);
    DeleteObject(pen);
    DeleteObject(region);
}

TEST(Drawing, LinesFarOffTheSurfaceDrawOnlyWhatLiesOnIt) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(20, 20);
    HPEN dots = CreatePen(PS_DOT, 1, kBlue);
    HGDIOBJ old = SelectObject(c.dc, dots);
    struct Case {
        POINT from, to;
        bool vertical;
        int fixed;
        // For the first line this is 1000, as it starts at y -1000. 1000 % 6 is 4, a gap, so rows
        // 0 and 1 are black and the next dot covers rows 2 to 4.
        long long stepAtZero; // the dash step at coordinate 0 of the moving axis
        // The last line runs upwards from a large y, so its step count falls by one as v grows.
        int direction;
    };
    // Lines that start or end billions of pixels away: the dots on the surface keep the phase
    // they have from the line's start, and drawing takes no longer than the visible part.
    const Case cases[] = {
        {{3, -1000}, {3, 50}, true, 3, 1000, 1},
        {{5, 2}, {5, 0x7FFFFFFF}, true, 5, -2, 1},
        {{-0x7FFFFFFF - 1, 7}, {0x7FFFFFFF, 7}, false, 7, 0x80000000LL, 1},
        {{9, 0x40000000}, {9, -0x40000000}, true, 9, 0x40000000LL, -1},
    };
    // The four lines share one canvas and each is checked right after it is drawn. At a crossing,
    // a gap must therefore not meet an older dot; at (9, 7), for instance, both lines have a gap.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixed);
        MoveToEx(c.dc, k.from.x, k.from.y, nullptr);
        EXPECT_TRUE(LineTo(c.dc, k.to.x, k.to.y));
        for (int v = 0; v < 20; ++v) {
            // Needs 64 bits, since the third line reaches step 0x80000000 at x 0, one more than an
            // int can hold.
            const long long step = k.stepAtZero + static_cast<long long>(k.direction) * v;
            // Only the second line, which starts at y 2, gets here. In C++ -2 % 6 is -2, which is
            // below 3 and would wrongly ask for blue.
            if (step < 0) {
                continue; // before the line's start
            }
            // The pattern is six steps long, three blue and three empty.
            const COLORREF want = step % 6 < 3 ? kBlue : kBlack;
            EXPECT_EQ(k.vertical ? c.At(k.fixed, v) : c.At(v, k.fixed), want) << v;
        }
    }
    SelectObject(c.dc, old);
    DeleteObject(dots);
}

TEST(Drawing, PatternBrushesRepeatFromTheBrushOrigin) {
    ikw::testing::TestRoot root;
    // The 8 x 8 checker: 1 bits take the background colour, 0 bits the text colour.
    const WORD rows[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
    // Each row is a WORD whose low byte comes first in memory, with the top bit as the leftmost
    // pixel. 0xAA thus starts with a 1 and 0x55 with a 0, which makes (0, 0) blue and (0, 1) red.
    HBITMAP checker = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(checker);
    ASSERT_NE(brush, nullptr);
    EXPECT_TRUE(DeleteObject(checker)); // the brush keeps its own copy
    MemoryCanvas c(16, 2);
    SetTextColor(c.dc, kRed);
    SetBkColor(c.dc, kBlue);
    RECT r{0, 0, 16, 2};
    FillRect(c.dc, &r, brush);
    EXPECT_EQ(c.At(0, 0), kBlue);
    EXPECT_EQ(c.At(1, 0), kRed);
    EXPECT_EQ(c.At(0, 1), kRed);
    EXPECT_EQ(c.At(8, 0), kBlue);
    // Moving the origin right by one gives pixel 0 the pattern's column 7, a 0 bit in row 0, so it
    // changes from blue to red.
    SetBrushOrgEx(c.dc, 1, 0, nullptr);
    FillRect(c.dc, &r, brush);
    EXPECT_EQ(c.At(0, 0), kRed);
    DeleteObject(brush);
}

TEST(Drawing, OriginsMoveLogicalCoordinates) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(10, 10);
    SetViewportOrgEx(c.dc, 5, 5, nullptr);
    SetWindowOrgEx(c.dc, 2, 2, nullptr);
    // The device position is logical minus window origin plus viewport origin: 2 - 2 + 5 = 5.
    EXPECT_NE(SetPixel(c.dc, 2, 2, kRed), CLR_INVALID);
    // At goes through the same mapping, so both origins return to 0 before device pixel (5, 5) is
    // read.
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    SetWindowOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(c.At(5, 5), kRed);
    EXPECT_EQ(GetPixel(c.dc, 50, 5), CLR_INVALID);
    // The world transform needs the advanced mode; the identity is all the system asks for.
    XFORM shift{1, 0, 0, 1, 3, 0};
    EXPECT_FALSE(SetWorldTransform(c.dc, &shift));
    // The return value is the previous mode, which confirms that the refused call above ran in the
    // compatible one.
    EXPECT_EQ(SetGraphicsMode(c.dc, GM_ADVANCED), GM_COMPATIBLE);
    EXPECT_TRUE(SetWorldTransform(c.dc, &shift));
    SetPixel(c.dc, 0, 0, kBlue);
    // Back to the identity, so that (3, 0) below names the device pixel that the shift should have
    // hit.
    EXPECT_TRUE(ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY));
    EXPECT_EQ(c.At(3, 0), kBlue);
}

TEST(Drawing, FocusRectanglesInvertAndGradientsBlend) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(10, 10, kWhite);
    RECT r{0, 0, 10, 10};
    // The frame is a dotted XOR: it flips (0, 0), skips its neighbour and leaves the inside alone.
    EXPECT_TRUE(DrawFocusRect(c.dc, &r));
    EXPECT_EQ(c.At(0, 0), kBlack);
    EXPECT_EQ(c.At(1, 0), kWhite);
    EXPECT_EQ(c.At(5, 5), kWhite);
    EXPECT_TRUE(DrawFocusRect(c.dc, &r)); // drawn twice, it is gone
    EXPECT_EQ(c.At(0, 0), kWhite);

    // Vertex channels are 16 bits wide, so 0xFF00 is full red. Column 9 of 10 comes to about 229,
    // and the loose bound of 200 leaves room for rounding.
    TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {10, 10, 0xFF00, 0, 0, 0}};
    GRADIENT_RECT g{0, 1};
    EXPECT_TRUE(GradientFill(c.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(c.At(0, 5), kBlack);
    EXPECT_GT(GetRValue(c.At(9, 5)), 200);
    EXPECT_LT(GetRValue(c.At(4, 5)), GetRValue(c.At(6, 5)));
    // Index 7 points past the two vertices, so the call has to fail.
    GRADIENT_RECT bad{0, 7};
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(Drawing, SelectedObjectsAreNotDeleted) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(4, 4);
    HBRUSH brush = CreateSolidBrush(kRed);
    HGDIOBJ old = SelectObject(c.dc, brush);
    // The refused deletion must leave the brush usable, which the PatBlt below proves by painting
    // with it.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_TRUE(PatBlt(c.dc, 0, 0, 4, 4, PATCOPY));
    EXPECT_EQ(c.At(3, 3), kRed);
    SelectObject(c.dc, old);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(brush));
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(c.dc, &r, brush), 0); // a deleted brush draws nothing
    // Deleting a stock object reports success but does nothing, so it can still be fetched
    // afterwards.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_NE(GetStockObject(WHITE_BRUSH), nullptr);
}

TEST(Drawing, DeviceCapsFollowTheMachineDepth) {
    ikw::testing::TestRoot root;
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 32);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0); // no DC, no answer
    // The screen DC was taken before this change, yet it must report the new depth.
    ikw::gditest::SetDisplayDepth(8);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    // The depth stays at 8 here, so the palette flag has to follow its own switch.
    ikw::gditest::SetDisplayPalette(false);
    EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    // Palettes are taken and their entries resolve PALETTEINDEX colours.
    struct {
        WORD version, count;
        PALETTEENTRY entries[2];
    } lp{0x300, 2, {{1, 2, 3, 0}, {200, 100, 50, 0}}};
    // LOGPALETTE declares room for one entry only, so a local struct with the same leading layout
    // carries two.
    HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(&lp));
    ASSERT_NE(pal, nullptr);
    MemoryCanvas c(1, 1);
    HPALETTE oldPal = SelectPalette(c.dc, pal, FALSE);
    EXPECT_NE(oldPal, nullptr);
    RealizePalette(c.dc);
    SetPixel(c.dc, 0, 0, PALETTEINDEX(1));
    EXPECT_EQ(c.At(0, 0), RGB(200, 100, 50));
    // Neither palette entry is (7, 8, 9), yet the colour must come back exact and not as the
    // nearest entry.
    SetPixel(c.dc, 0, 0, PALETTERGB(7, 8, 9));
    EXPECT_EQ(c.At(0, 0), RGB(7, 8, 9));
    SelectPalette(c.dc, oldPal, FALSE);
    DeleteObject(pal);
    ReleaseDC(nullptr, screen);
}

// A frame window with a child: the child's DC has its origin at the child and cannot draw
// outside it; a parent with WS_CLIPCHILDREN does not draw over its children.
TEST(Drawing, ChildDcsDrawOnTheirTopLevelSurfaceClippedToTheChild) {
    ikw::testing::TestRoot root;
    HWND top = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 100, 100, 60, 40, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 10, 10, 20, 10, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HDC cdc = GetDC(child);
    // Reaches far beyond the child on every side, so only the DC's clip can hold the fill to its
    // 20 x 10 pixels.
    RECT huge{-100, -100, 100, 100};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(cdc, &huge, red);
    EXPECT_EQ(GetPixel(cdc, 0, 0), kRed);
    ReleaseDC(child, cdc);
    HDC pdc = GetDC(top);
    // The child at (10, 10) covers columns 10 to 29 and rows 10 to 19 of the parent, so these are
    // its first and last pixels and the next two lie just outside.
    EXPECT_EQ(GetPixel(pdc, 10, 10), kRed);
    EXPECT_EQ(GetPixel(pdc, 29, 19), kRed);
    EXPECT_NE(GetPixel(pdc, 30, 10), kRed);
    EXPECT_NE(GetPixel(pdc, 9, 10), kRed);
    ReleaseDC(top, pdc);

    SetWindowLongW(top, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    // Fetched again after the style change, so that the clip is worked out with WS_CLIPCHILDREN
    // set.
    pdc = GetDC(top);
    HBRUSH blue = CreateSolidBrush(kBlue);
    FillRect(pdc, &huge, blue);
    EXPECT_EQ(GetPixel(pdc, 0, 0), kBlue);
    EXPECT_EQ(GetPixel(pdc, 15, 15), CLR_INVALID); // the child is cut out of the parent's DC
    ReleaseDC(top, pdc);
    cdc = GetDC(child);
    // The parent could not read this pixel, so the child's own DC has to show that its red
    // survived the blue fill.
    EXPECT_EQ(GetPixel(cdc, 5, 5), kRed);
    ReleaseDC(child, cdc);
    DeleteObject(red);
    DeleteObject(blue);
    // Destroying the parent destroys the child with it.
    DestroyWindow(top);
}

} // namespace
