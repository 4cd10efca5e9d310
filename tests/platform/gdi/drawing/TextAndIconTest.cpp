// Fonts and text on the packaged faces, icons, edges and frame controls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DrawingSupport.h"
#include "ikw/gditest.h"
#include "lookids.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using drawing::MemoryCanvas;

// Checks text measuring and drawing, icons and classic edges by drawing on in-memory canvases and
// reading single pixels back. A test makes a fresh root, selects its objects into a MemoryCanvas,
// draws, and then compares pixels or the bounding box that Ink finds with positions worked out
// from the rectangle or the font metrics. Objects have to leave a DC before they are deleted, so
// tests select the old or a stock font ahead of DeleteObject. Icons are also drawn along two
// paths, whose pixels have to match exactly.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Turns points into pixels at 96 dpi: 8 points give MulDiv(8, 96, 72) = 11 and 10 points give 13.
// The minus sign asks for that character height rather than the height of the whole cell. The
// caller owns the font and deletes it.
HFONT Font(const char16_t* face, int points, int weight = 0) {
    return CreateFontW(-MulDiv(points, 96, 72), 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_SWISS | DEFAULT_PITCH, face);
}

SIZE Extent(HDC dc, const std::u16string& text) {
    SIZE s{};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s));
    return s;
}

// The area of a canvas where anything but `background` was drawn, or an empty rectangle.
RECT Ink(const MemoryCanvas& c, int w, int h, COLORREF background) {
    // Starts inside out, left at w and right at 0, so the first differing pixel sets all four
    // sides. Right and bottom are exclusive: a lone pixel at (3, 5) gives {3, 5, 4, 6}.
    RECT r{w, h, 0, 0};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (c.At(x, y) != background) {
                r = RECT{std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
                         std::max<LONG>(r.bottom, y + 1)};
            }
        }
    }
    // With no ink, right is still 0 and left still w, and that inverted rectangle must not reach
    // the callers.
    return r.right > r.left ? r : RECT{};
}

TEST(Text, ExtentsAreStableForAFontAndFollowItsFace) {
    // Declared first, so the root outlives the canvas that is made after it.
    ikw::testing::TestRoot root;
    // Only measurements are taken here, so the size of the canvas does not matter.
    MemoryCanvas c(4, 4);
    HFONT sans = Font(u"MS Sans Serif", 8);
    HGDIOBJ old = SelectObject(c.dc, sans);
    const SIZE hello = Extent(c.dc, u"Hello");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    EXPECT_EQ(hello.cy, tm.tmHeight);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // The packaged face's measures, the same on every machine: the classic dialog face's widths.
    EXPECT_EQ(hello.cx, 24);
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(Extent(c.dc, u"Hello").cx, hello.cx);
    EXPECT_GT(Extent(c.dc, u"Hello World").cx, hello.cx);
    EXPECT_EQ(Extent(c.dc, u"").cx, 0);
    // Cyrillic is covered, and the ANSI form reads the machine's code page (1251).
    const SIZE cyr = Extent(c.dc, u"Привет");
    EXPECT_GT(cyr.cx, 20);
    SIZE ansi{};
    // One byte a letter, so the count of six matches the wide string and both widths can be
    // compared directly.
    const char bytes[] = "\xCF\xF0\xE8\xE2\xE5\xF2";
    EXPECT_TRUE(GetTextExtentPoint32A(c.dc, bytes, 6, &ansi));
    EXPECT_EQ(ansi.cx, cyr.cx);

    HFONT arial = Font(u"Arial", 8);
    HFONT bold = Font(u"MS Sans Serif", 8, FW_BOLD);
    HFONT serif = Font(u"Times New Roman", 8);
    SelectObject(c.dc, arial);
    EXPECT_EQ(Extent(c.dc, u"Hello").cx, hello.cx); // the same packaged face
    SelectObject(c.dc, bold);
    EXPECT_GT(Extent(c.dc, u"Hello").cx, hello.cx);
    SelectObject(c.dc, serif);
    EXPECT_NE(Extent(c.dc, u"Hello").cx, hello.cx);
    // Takes the last of the four fonts out of the DC, as a font still selected should not be
    // deleted.
    SelectObject(c.dc, old);
    for (HFONT f : {sans, arial, bold, serif}) {
        EXPECT_TRUE(DeleteObject(f));
    }
}

TEST(Text, FontsReadBackAndStockFontsExist) {
    ikw::testing::TestRoot root;
    LOGFONTW gui{};
    // On success GetObjectW returns the number of bytes it copied, hence the comparison with the
    // structure's size.
    ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui), static_cast<int>(sizeof gui));
    EXPECT_LT(gui.lfHeight, 0);
    // Only the character set is changed, so the copy must read back with the new set and the same
    // face name.
    gui.lfCharSet = RUSSIAN_CHARSET;
    HFONT copy = CreateFontIndirectW(&gui);
    LOGFONTW back{};
    ASSERT_EQ(GetObjectW(copy, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfCharSet, RUSSIAN_CHARSET);
    EXPECT_EQ(std::u16string(back.lfFaceName), std::u16string(gui.lfFaceName));
    // Made through the ANSI call and read back through the wide one, which checks that the face
    // name is converted.
    HFONT a = CreateFontA(-12, 0, 0, 0, 0, 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                          PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, "Arial");
    EXPECT_EQ(GetObjectW(a, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Arial");
    EXPECT_NE(GetStockObject(SYSTEM_FONT), nullptr);
    DeleteObject(copy);
    DeleteObject(a);
}

TEST(Text, TextOutTakesColourBackgroundModeAndAlignment) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(60, 20, kWhite);
    HFONT f = Font(u"MS Sans Serif", 10);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetTextColor(c.dc, kBlack);
    SetBkMode(c.dc, TRANSPARENT);
    EXPECT_TRUE(TextOutW(c.dc, 2, 2, u"Ж", 1));
    // Taken before the second text is drawn, so the box covers this letter alone.
    const RECT ink = Ink(c, 60, 20, kWhite);
    const SIZE s = Extent(c.dc, u"Ж");
    EXPECT_GE(ink.left, 2);
    // Ink may run one pixel past the measured width; downwards it has to stay within the cell.
    EXPECT_LE(ink.right, 2 + s.cx + 1);
    EXPECT_GE(ink.top, 2);
    EXPECT_LE(ink.bottom, 2 + s.cy);
    EXPECT_GT(ink.right - ink.left, 3);

    // Opaque: the cell is filled with the background colour.
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, kRed);
    EXPECT_TRUE(TextOutW(c.dc, 30, 2, u"i", 1));
    // The cell's top left corner lies outside the strokes of the letter, so it shows the fill.
    EXPECT_EQ(c.At(30, 2), kRed);

    // Right alignment ends the text at the reference point.
    MemoryCanvas r(60, 20, kWhite);
    SelectObject(r.dc, f);
    SetBkMode(r.dc, TRANSPARENT);
    // SetTextAlign returns the setting it replaces, which on a new DC is the default, TA_LEFT.
    const UINT previous = SetTextAlign(r.dc, TA_RIGHT | TA_RTLREADING);
    EXPECT_EQ(previous, static_cast<UINT>(TA_LEFT));
    EXPECT_TRUE(TextOutW(r.dc, 40, 2, u"MM", 2));
    const RECT right = Ink(r, 60, 20, kWhite);
    // The reference point is x = 40. One pixel of overrun is allowed, and up to four short of it,
    // since a glyph's ink need not fill its advance width.
    EXPECT_LE(right.right, 41);
    EXPECT_GE(right.right, 36);
    // The font is selected in both canvases, so both have to let go of it before DeleteObject. A
    // stock font serves here because the one r had before was not kept.
    SelectObject(r.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Text, DrawTextFlags) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(100, 60, kWhite);
    HFONT f = Font(u"MS Sans Serif", 8);
    HGDIOBJ old = SelectObject(c.dc, f);
    SetBkMode(c.dc, TRANSPARENT);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);

    // DT_CALCRECT draws nothing: it writes the measured size into the rectangle, so an empty one
    // will do, and the canvas stays white for the ink check below.
    RECT calc{0, 0, 0, 0};
    EXPECT_EQ(DrawTextW(c.dc, u"Hello", -1, &calc, DT_SINGLELINE | DT_CALCRECT), tm.tmHeight);
    EXPECT_EQ(calc.right, Extent(c.dc, u"Hello").cx);
    // The prefix character is not shown.
    RECT prefixed{0, 0, 0, 0};
    DrawTextW(c.dc, u"&Hello", -1, &prefixed, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(prefixed.right, calc.right);
    // Word breaks wrap at the width.
    RECT wrap{0, 0, Extent(c.dc, u"Hello").cx + 4, 0};
    EXPECT_EQ(DrawTextW(c.dc, u"Hello Hello", -1, &wrap, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);

    // Centred both ways in its rectangle.
    RECT box{0, 0, 100, 40};
    EXPECT_GT(DrawTextW(c.dc, u"Hello", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER), 0);
    const RECT ink = Ink(c, 100, 60, kWhite);
    // The text is measured by its ink, whose side bearings may differ left and right, so the gaps
    // may be up to three pixels apart.
    const int leftGap = ink.left, rightGap = 100 - ink.right;
    EXPECT_LE(std::abs(leftGap - rightGap), 3);
    // A 12-pixel line centred in 40 runs from about 14 to 26, well within these bounds; text set
    // at the top or bottom would fail one of them.
    EXPECT_GT(ink.top, 10);
    EXPECT_LT(ink.bottom, 30);

    // An end ellipsis keeps the text inside a rectangle too small for it.
    MemoryCanvas e(100, 20, kWhite);
    SelectObject(e.dc, f);
    SetBkMode(e.dc, TRANSPARENT);
    // DT_NOCLIP switches clipping off, so only the shortened text can keep the ink within 40
    // pixels. The lower bound of 20 shows that more than a stub was drawn.
    RECT narrow{0, 0, 40, 20};
    DrawTextW(e.dc, u"A long label that does not fit", -1, &narrow,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    const RECT cut = Ink(e, 100, 20, kWhite);
    EXPECT_LE(cut.right, 41);
    EXPECT_GT(cut.right, 20);
    SelectObject(e.dc, GetStockObject(SYSTEM_FONT));
    SelectObject(c.dc, old);
    DeleteObject(f);
}

TEST(Icons, IconsFromBitmapsDrawThroughTheirMask) {
    ikw::testing::TestRoot root;
    MemoryCanvas colour(2, 1, kRed);
    // A one-bit mask: black pixels take the icon's colour and white ones leave what is underneath.
    MemoryCanvas mask(2, 1, kBlack, 1);
    SetPixel(mask.dc, 1, 0, kWhite); // transparent
    // A bitmap can be selected into only one DC at a time, so both are taken out while the icon is
    // made from them and put back afterwards.
    SelectObject(colour.dc, colour.old);
    SelectObject(mask.dc, mask.old);
    ICONINFO ii{TRUE, 0, 0, mask.bitmap, colour.bitmap};
    HICON icon = CreateIconIndirect(&ii);
    ASSERT_NE(icon, nullptr);
    SelectObject(colour.dc, colour.bitmap);
    SelectObject(mask.dc, mask.bitmap);

    MemoryCanvas c(4, 4, kBlue);
    // Zero width and height without DI_DEFAULTSIZE mean the icon's own size, here 2 x 1.
    EXPECT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(c.At(0, 0), kRed);
    EXPECT_EQ(c.At(1, 0), kBlue);
    // At 4 x 2 each icon pixel becomes a 2 x 2 block starting at row 2: columns 0 and 1 are red,
    // and columns 2 and 3 keep the blue beneath.
    EXPECT_TRUE(DrawIconEx(c.dc, 0, 2, icon, 4, 2, 0, nullptr, DI_NORMAL)); // stretched
    EXPECT_EQ(c.At(1, 3), kRed);
    EXPECT_EQ(c.At(2, 3), kBlue);

    // GetIconInfo hands out new bitmaps that belong to the caller, so both are deleted below,
    // apart from the icon.
    ICONINFO back{};
    ASSERT_TRUE(GetIconInfo(icon, &back));
    EXPECT_TRUE(back.fIcon);
    ASSERT_NE(back.hbmMask, nullptr);
    ASSERT_NE(back.hbmColor, nullptr);
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m, back.hbmMask);
    EXPECT_EQ(GetPixel(m, 0, 0), kBlack);
    EXPECT_EQ(GetPixel(m, 1, 0), kWhite);
    SelectObject(m, old);
    DeleteDC(m);
    DeleteObject(back.hbmMask);
    DeleteObject(back.hbmColor);
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle is dead after DestroyIcon, and drawing with it has to fail.
    EXPECT_FALSE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
}

// The pixels of a 32-bit memory DC's bitmap, rows top down.
std::vector<COLORREF> PixelsOf(const MemoryCanvas& c, int width, int height) {
    // Pixel (x, y) ends up at index y * width + x, which the comparison below relies on.
    std::vector<COLORREF> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(c.At(x, y));
        }
    }
    return out;
}

// Icons at their own size are laid by the layer's own code, everything else through cairo: both
// give the same pixels, for opaque, masked and partly transparent images alike, clipped,
// shifted and run off the bitmap's edge.
TEST(Icons, IconsAtTheirSizeDrawTheSamePixelsAsThroughCairo) {
    ikw::testing::TestRoot root;
    HMODULE self = GetModuleHandleW(nullptr);
    auto load = [&](int id, int size) {
        return static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    };
    const std::vector<HICON> icons{load(IDI_ALPHA, 16), load(IDI_LOOK, 16), load(IDI_LOOK, 32)};
    for (HICON icon : icons) {
        ASSERT_NE(icon, nullptr);
    }
    constexpr int kWidth = 120;
    constexpr int kHeight = ikw::gditest::kTaskBarHeight + 40;
    // Draws the whole scene on a new canvas along the chosen path. The switch outlasts the canvas,
    // so it is set back to false before returning, or later drawing would stay on cairo.
    auto draw = [&](bool throughCairo) {
        ikw::gditest::DrawIconsThroughCairo(throughCairo);
        auto c = std::make_unique<MemoryCanvas>(kWidth, kHeight, RGB(0, 128, 128));
        const std::vector<RECT> places = ikw::gditest::DrawTaskBar(c->dc, kWidth, kHeight, icons);
        EXPECT_EQ(places.size(), icons.size());
        // Over a pattern, so partly transparent pixels mix with different colours.
        for (int x = 0; x < kWidth; x += 3) {
            SetPixel(c->dc, x, 5, RGB(250, 10, 90));
            SetPixel(c->dc, x, 9, RGB(10, 200, 30));
        }
        DrawIconEx(c->dc, -5, 2, icons[0], 16, 16, 0, nullptr, DI_NORMAL);   // off the left edge
        DrawIconEx(c->dc, 110, 30, icons[1], 16, 16, 0, nullptr, DI_NORMAL); // off the right and bottom
        SetViewportOrgEx(c->dc, 7, 3, nullptr);
        // The clip region is in device units and does not move with the origin. With the origin at
        // (7, 3) the icon at (14, 0) starts at device (21, 3) and is cut off at row 12; the
        // 32-pixel one starts at x = 37 and is also cut at x = 60.
        HRGN clip = CreateRectRgn(20, 0, 60, 12);
        SelectClipRgn(c->dc, clip);
        // SelectClipRgn works on a copy, so the region can be deleted at once.
        DeleteObject(clip);
        DrawIconEx(c->dc, 14, 0, icons[0], 16, 16, 0, nullptr, DI_NORMAL);
        // Given a brush, DrawIconEx lays the icon over that colour first, so the canvas does not
        // show through its transparent parts.
        DrawIconEx(c->dc, 30, 0, icons[2], 32, 32, 0, GetSysColorBrush(COLOR_WINDOW), DI_NORMAL);
        SelectClipRgn(c->dc, nullptr);
        SetViewportOrgEx(c->dc, 0, 0, nullptr);
        const std::vector<COLORREF> pixels = PixelsOf(*c, kWidth, kHeight);
        ikw::gditest::DrawIconsThroughCairo(false);
        return pixels;
    };
    const std::vector<COLORREF> own = draw(false);
    const std::vector<COLORREF> cairo = draw(true);
    ASSERT_EQ(own.size(), cairo.size());
    int differ = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        // The counter goes up for each differing pixel, but only the first five are reported,
        // which keeps a broken run readable.
        if (own[i] != cairo[i] && differ++ < 5) {
            ADD_FAILURE() << "at " << i % kWidth << "," << i / kWidth << ": " << std::hex << own[i]
                          << " against " << cairo[i];
        }
    }
    EXPECT_EQ(differ, 0);
    // The graded image mixed with the task bar under it: a row of its lower part (straight
    // colour x * 16, 128, (x + 8) * 8) is neither its colour nor the face between the ends.
    const int left = kWidth - 4 - (8 + 20 * 3) + 4;
    const int row = kHeight - ikw::gditest::kTaskBarHeight + 6 + 8;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    int mixed = 0;
    for (int x = 0; x < 16; ++x) {
        const COLORREF p = own[static_cast<std::size_t>(row) * kWidth + left + x];
        // Counts pixels that are neither bare face nor the image's straight colour. At x = 8 that
        // colour is (128, 128, 128). Asking for 12 of 16 leaves room for the ends, where the image
        // may be fully clear or fully solid.
        mixed += p != face && p != RGB((x * 16) & 0xFF, 128, ((x + 8) * 8) & 0xFF) ? 1 : 0;
    }
    EXPECT_GE(mixed, 12);
    for (HICON icon : icons) {
        DestroyIcon(icon);
    }
}

TEST(Edges, EdgesAndFrameControlsUseTheClassicColours) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(20, 20, kWhite);
    // Right and bottom are exclusive, so the last pixel drawn is (9, 9). BF_ADJUST then shrinks
    // the rectangle by the edge's two pixels a side, to {2, 2, 8, 8}.
    RECT r{0, 0, 10, 10};
    EXPECT_TRUE(DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST));
    EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(c.At(9, 9), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(c.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(c.At(8, 8), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.bottom, 8);
    // Beside the first edge, so neither overwrites the other; its outer corner is (10, 0) and its
    // inner one (11, 1).
    RECT s{10, 0, 20, 10};
    DrawEdge(c.dc, &s, EDGE_SUNKEN, BF_RECT);
    EXPECT_EQ(c.At(10, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(c.At(11, 1), GetSysColor(COLOR_3DDKSHADOW));

    // The check mark is drawn only when checked, inside the box.
    auto marks = [](UINT state) {
        MemoryCanvas box(13, 13, kWhite);
        RECT all{0, 0, 13, 13};
        EXPECT_TRUE(DrawFrameControl(box.dc, &all, DFC_BUTTON, DFCS_BUTTONCHECK | state));
        EXPECT_EQ(box.At(6, 6) == kWhite || box.At(6, 6) == GetSysColor(COLOR_BTNTEXT), true);
        int dark = 0;
        for (int y = 2; y < 11; ++y) {
            for (int x = 2; x < 11; ++x) {
                dark += box.At(x, y) == GetSysColor(COLOR_BTNTEXT) ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_EQ(marks(0), 0);
    EXPECT_GT(marks(DFCS_CHECKED), 10);
}

} // namespace
