// Device-independent bitmaps in every depth and header form, the DIB calls, and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DrawingSupport.h"
#include "ikw/gdiobjects.h"
#include "lookids.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using drawing::MemoryCanvas;
using Bytes = std::vector<std::uint8_t>;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes InfoHeader(int w, int h, int bpp, std::uint32_t compression = BI_RGB, std::uint32_t used = 0) {
    Bytes b;
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(w));
    Put32(b, static_cast<std::uint32_t>(h));
    Put16(b, 1);
    Put16(b, static_cast<std::uint16_t>(bpp));
    Put32(b, compression);
    for (int i = 0; i < 3; ++i) {
        Put32(b, 0);
    }
    Put32(b, used);
    Put32(b, 0);
    return b;
}

Bytes Quads(std::initializer_list<COLORREF> colours) {
    Bytes b;
    for (COLORREF c : colours) {
        b.insert(b.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
    }
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Every case is a 2 x 2 picture; `expected` is its top row then its bottom row.
struct DibCase {
    const char* name;
    Bytes info;
    Bytes bits;
    COLORREF expected[4];
};

std::vector<DibCase> Cases() {
    const COLORREF rgbw[4] = {kRed, kGreen, kBlue, kWhite};
    std::vector<DibCase> cases;
    auto add = [&](const char* name, Bytes info, Bytes bits, const COLORREF(&e)[4]) {
        cases.push_back(DibCase{name, std::move(info), std::move(bits), {e[0], e[1], e[2], e[3]}});
    };
    // Rows are stored bottom up unless the height is negative.
    add("24 bits", InfoHeader(2, 2, 24),
        {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, /* top */ 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}, rgbw);
    add("24 bits top down", InfoHeader(2, -2, 24),
        {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0}, rgbw);
    add("32 bits", InfoHeader(2, 2, 32), {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0},
        rgbw);
    // A colour table counted above 8 bits sits before the bits and is not part of them.
    add("32 bits after a colour table", Cat({InfoHeader(2, 2, 32, BI_RGB, 2), Quads({kBlack, kBlack})}),
        {0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, rgbw);
    add("16 bits 5-5-5", InfoHeader(2, 2, 16), {0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03}, rgbw);
    {
        Bytes masks;
        Put32(masks, 0xF800);
        Put32(masks, 0x07E0);
        Put32(masks, 0x001F);
        add("16 bits 5-6-5 bit fields", Cat({InfoHeader(2, 2, 16, BI_BITFIELDS), masks}),
            {0x1F, 0x00, 0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}, rgbw);
    }
    {
        Bytes masks;
        Put32(masks, 0x0000FF);
        Put32(masks, 0x00FF00);
        Put32(masks, 0xFF0000);
        // Red and blue swapped by the masks.
        add("32 bits bit fields", Cat({InfoHeader(2, 2, 32, BI_BITFIELDS), masks}),
            {0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0}, rgbw);
    }
    add("8 bits, 4 colours", Cat({InfoHeader(2, 2, 8, BI_RGB, 4), Quads({kRed, kGreen, kBlue, kWhite})}),
        {2, 3, 0, 0, 0, 1, 0, 0}, rgbw);
    add("4 bits, 4 colours", Cat({InfoHeader(2, 2, 4, BI_RGB, 4), Quads({kRed, kGreen, kBlue, kWhite})}),
        {0x23, 0, 0, 0, 0x01, 0, 0, 0}, rgbw);
    add("1 bit", Cat({InfoHeader(2, 2, 1), Quads({kRed, kWhite})}), {0x80, 0, 0, 0, 0x40, 0, 0, 0},
        {kRed, kWhite, kWhite, kRed});
    {
        Bytes core;
        Put32(core, 12);
        Put16(core, 2);
        Put16(core, 2);
        Put16(core, 1);
        Put16(core, 1);
        core.insert(core.end(), {0, 0, 0xFF, 0xFF, 0, 0}); // three-byte entries: red, blue
        add("core header", core, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, {kRed, kBlue, kBlue, kRed});
    }
    return cases;
}

TEST(Bitmaps, DibsOfEveryDepthAndHeaderDecode) {
    ikw::testing::TestRoot root;
    HDC screen = GetDC(nullptr);
    for (const DibCase& k : Cases()) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(k.info.data());
        HBITMAP bm = CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, k.bits.data(), info, DIB_RGB_COLORS);
        ASSERT_NE(bm, nullptr) << k.name;
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, bm);
        EXPECT_EQ(GetPixel(dc, 0, 0), k.expected[0]) << k.name;
        EXPECT_EQ(GetPixel(dc, 1, 0), k.expected[1]) << k.name;
        EXPECT_EQ(GetPixel(dc, 0, 1), k.expected[2]) << k.name;
        EXPECT_EQ(GetPixel(dc, 1, 1), k.expected[3]) << k.name;
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bm);

        // The same bytes as one packed DIB (a resource) measure as 2 x 2.
        const Bytes packed = Cat({k.info, k.bits});
        int w = 0, h = 0, bpp = 0;
        EXPECT_TRUE(ikw::gdi::DibMeasures(packed.data(), packed.size(), w, h, bpp)) << k.name;
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);
    }
    ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, BadDibsAreRefusedWithoutReadingPastTheirBytes) {
    ikw::testing::TestRoot root;
    const Bytes bits24(16, 0);
    struct Bad {
        const char* name;
        Bytes dib;
    };
    Bytes oddHeader = InfoHeader(2, 2, 24);
    oddHeader[0] = 20;
    const std::vector<Bad> bad = {
        {"unknown header size", Cat({oddHeader, bits24})},
        {"zero width", Cat({InfoHeader(0, 2, 24), bits24})},
        {"zero height", Cat({InfoHeader(2, 0, 24), bits24})},
        {"depth 7", Cat({InfoHeader(2, 2, 7), bits24})},
        {"too many colours", Cat({InfoHeader(2, 2, 8, BI_RGB, 300), Bytes(300 * 4 + 8, 0)})},
        {"colour table past the end", Cat({InfoHeader(2, 2, 8, BI_RGB, 200), Bytes(64, 0)})},
        {"bits shorter than the rows", Cat({InfoHeader(2, 2, 24), Bytes(10, 0)})},
        {"bit fields at 24 bits", Cat({InfoHeader(2, 2, 24, BI_BITFIELDS), Bytes(12, 0), bits24})},
        {"run-length coded", Cat({InfoHeader(2, 2, 8, BI_RLE8), Bytes(1024 + 8, 0)})},
        {"too large", Cat({InfoHeader(0x10000, 1, 1), Bytes(64, 0)})},
        {"shorter than a header", Bytes{40, 0, 0, 0, 2, 0}},
    };
    HDC screen = GetDC(nullptr);
    for (const Bad& b : bad) {
        int w = 0, h = 0, bpp = 0;
        EXPECT_FALSE(ikw::gdi::DibMeasures(b.dib.data(), b.dib.size(), w, h, bpp)) << b.name;
        if (b.dib.size() >= 40) {
            void* bits = nullptr;
            const auto* info = reinterpret_cast<const BITMAPINFO*>(b.dib.data());
            // Only the header is judged here: the section's memory is its own.
            const bool headerBad = std::string(b.name) != "bits shorter than the rows" &&
                                   std::string(b.name) != "colour table past the end";
            if (headerBad) {
                EXPECT_EQ(CreateDIBSection(screen, info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
                    << b.name;
            }
        }
    }
    ReleaseDC(nullptr, screen);
}

TEST(Bitmaps, DibSectionMemoryAndSurfaceStayInStep) {
    ikw::testing::TestRoot root;
    const Bytes info = InfoHeader(2, -2, 32);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                       DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    auto* px = static_cast<std::uint32_t*>(bits);
    px[1] = 0x0000FF00; // top-right green
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, section);
    EXPECT_EQ(GetPixel(dc, 1, 0), kGreen);
    RECT r{0, 1, 1, 2};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(px[2] & 0xFFFFFF, 0xFFFFFFu);
    DIBSECTION ds{};
    EXPECT_EQ(GetObjectW(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biBitCount, 32);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(section);
}

TEST(Bitmaps, GetAndSetDibitsAndDibsOnDevices) {
    ikw::testing::TestRoot root;
    MemoryCanvas c(4, 4);
    SetPixel(c.dc, 0, 0, kRed);  // top left
    SetPixel(c.dc, 3, 3, kBlue); // bottom right
    SelectObject(c.dc, c.old);   // GetDIBits wants the bitmap out of the DC
    Bytes info = InfoHeader(4, 4, 24);
    info.resize(40 + 16);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    std::uint8_t rows[4 * 12]{};
    EXPECT_EQ(GetDIBits(c.dc, c.bitmap, 0, 4, rows, bi, DIB_RGB_COLORS), 4);
    // Bottom-up: the first row is the bottom one.
    EXPECT_EQ(rows[9], 0xFF);      // blue byte of (3, 3)
    EXPECT_EQ(rows[36 + 2], 0xFF); // red byte of (0, 0)
    EXPECT_EQ(bi->bmiHeader.biSizeImage, 48u);

    // The header alone.
    Bytes probe = InfoHeader(0, 0, 0);
    auto* pi = reinterpret_cast<BITMAPINFO*>(probe.data());
    EXPECT_NE(GetDIBits(c.dc, c.bitmap, 0, 4, nullptr, pi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(pi->bmiHeader.biWidth, 4);
    EXPECT_EQ(pi->bmiHeader.biBitCount, 32);

    rows[36] = 0;
    rows[37] = 0xFF;
    rows[38] = 0; // (0, 0) green
    EXPECT_EQ(SetDIBits(c.dc, c.bitmap, 0, 4, rows, bi, DIB_RGB_COLORS), 4);
    SelectObject(c.dc, c.bitmap);
    EXPECT_EQ(c.At(0, 0), kGreen);

    // On a device: placed with its top-left corner at the destination, and stretched.
    MemoryCanvas d(8, 8);
    EXPECT_EQ(SetDIBitsToDevice(d.dc, 2, 2, 4, 4, 0, 0, 0, 4, rows, bi, DIB_RGB_COLORS), 4);
    EXPECT_EQ(d.At(2, 2), kGreen);
    EXPECT_EQ(d.At(5, 5), kBlue);
    EXPECT_EQ(StretchDIBits(d.dc, 0, 0, 8, 8, 0, 0, 4, 4, rows, bi, DIB_RGB_COLORS, SRCCOPY), 4);
    EXPECT_EQ(d.At(1, 1), kGreen);
    EXPECT_EQ(d.At(7, 7), kBlue);
    EXPECT_EQ(d.At(2, 2), kBlack);
}

TEST(Bitmaps, MonochromeBitmapsFromWordAlignedRows) {
    ikw::testing::TestRoot root;
    const WORD rows[2] = {0x0080, 0x0040}; // (0, 0) and (1, 1) set
    HBITMAP bm = CreateBitmap(2, 2, 1, 1, rows);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    EXPECT_EQ(GetPixel(dc, 1, 0), kBlack);
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    BITMAP info{};
    GetObjectW(bm, sizeof info, &info);
    EXPECT_EQ(info.bmBitsPixel, 1);
    EXPECT_EQ(info.bmWidthBytes, 2);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

// A bits pointer worked out wrongly from a DIB resource (three bit-field masks skipped that are
// not there) points past the resource's end: nothing is drawn and nothing is read past it.
TEST(Bitmaps, DibsInResourcesAreReadNoFurtherThanTheResource) {
    ikw::testing::TestRoot root;
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(IDB_LOOK), MAKEINTRESOURCEW(2));
    ASSERT_NE(res, nullptr);
    const auto* dib = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, res)));
    ASSERT_NE(dib, nullptr);
    ASSERT_EQ(SizeofResource(self, res), 40u + 16u);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
    MemoryCanvas c(2, 2, kBlack);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 2, 0, 0, 2, 2, dib + 40, info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(c.At(0, 0), kRed);
    MemoryCanvas d(2, 2, kBlack);
    EXPECT_EQ(StretchDIBits(d.dc, 0, 0, 2, 2, 0, 0, 2, 2, dib + 52, info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(d.At(0, 0), kBlack);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, dib + 52, info, DIB_RGB_COLORS), nullptr);
    ReleaseDC(nullptr, screen);
}

// A DIB copied into a heap or global block, whose header claims more rows than the block holds
// (a driver's picture cut short): nothing is read past the block, while the rows it does hold
// are drawn when only they are asked for.
TEST(Bitmaps, DibsInHeapBlocksAreReadNoFurtherThanTheBlock) {
    ikw::testing::TestRoot root;
    // 2 x 4 pixels of 24 bits claimed, two rows of 8 bytes held: the bottom one red, then blue.
    const Bytes dib =
        Cat({InfoHeader(2, 4, 24), {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0}});
    HGLOBAL global = GlobalAlloc(GHND, dib.size());
    auto* locked = static_cast<std::uint8_t*>(GlobalLock(global));
    ASSERT_NE(locked, nullptr);
    auto* heap = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, dib.size()));
    ASSERT_NE(heap, nullptr);
    for (std::uint8_t* block : {locked, heap}) {
        SCOPED_TRACE(block == heap ? "heap block" : "global block");
        std::memcpy(block, dib.data(), dib.size());
        const auto* info = reinterpret_cast<const BITMAPINFO*>(block);
        MemoryCanvas c(2, 4, kWhite);
        EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 4, 0, 0, 0, 4, block + 40, info, DIB_RGB_COLORS), 0);
        EXPECT_EQ(c.At(0, 3), kWhite) << "nothing drawn";
        EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 4, 0, 0, 2, 4, block + 40, info, DIB_RGB_COLORS, SRCCOPY), 0);
        EXPECT_EQ(c.At(0, 0), kWhite);
        HDC screen = GetDC(nullptr);
        EXPECT_EQ(CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, block + 40, info, DIB_RGB_COLORS),
                  nullptr);
        ReleaseDC(nullptr, screen);
        // The two scans held: the bottom rows of the picture at the bottom of the area.
        EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 4, 0, 0, 0, 2, block + 40, info, DIB_RGB_COLORS), 2);
        EXPECT_EQ(c.At(0, 3), kRed);
        EXPECT_EQ(c.At(1, 2), kBlue);
    }
    // A block shorter than the header it starts: not even the header is read past it.
    std::uint8_t* shortBlock = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, 20));
    ASSERT_NE(shortBlock, nullptr);
    std::memcpy(shortBlock, dib.data(), 20);
    MemoryCanvas c(2, 4, kWhite);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 4, 0, 0, 0, 4, locked + 40,
                                reinterpret_cast<const BITMAPINFO*>(shortBlock), DIB_RGB_COLORS),
              0);
    HeapFree(GetProcessHeap(), 0, shortBlock);
    HeapFree(GetProcessHeap(), 0, heap);
    GlobalUnlock(global);
    GlobalFree(global);
}

// The header and the bits each in a heap block of their own, the bits filling theirs to its end:
// the block a pointer starts is the one that bounds it, so the rows past it are not read.
TEST(Bitmaps, BitsAtTheStartOfABlockAreReadNoFurtherThanItsEnd) {
    ikw::testing::TestRoot root;
    const Bytes header = InfoHeader(2, 4, 24);
    const Bytes rows = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0};
    auto* info = static_cast<BITMAPINFO*>(HeapAlloc(GetProcessHeap(), 0, header.size()));
    auto* bits = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, rows.size()));
    ASSERT_NE(info, nullptr);
    ASSERT_NE(bits, nullptr);
    std::memcpy(info, header.data(), header.size());
    std::memcpy(bits, rows.data(), rows.size());
    MemoryCanvas c(2, 4, kWhite);
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 4, 0, 0, 0, 4, bits, info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 2, 4, 0, 0, 2, 4, bits, info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(c.At(0, 0), kWhite) << "nothing drawn";
    EXPECT_EQ(c.At(0, 3), kWhite) << "nothing drawn";
    EXPECT_EQ(SetDIBitsToDevice(c.dc, 0, 0, 2, 4, 0, 0, 0, 2, bits, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c.At(0, 3), kRed);
    EXPECT_EQ(c.At(1, 2), kBlue);
    HeapFree(GetProcessHeap(), 0, bits);
    HeapFree(GetProcessHeap(), 0, info);
}

} // namespace
