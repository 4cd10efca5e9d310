// Packed DIBs as resources and callers hand them over: the header and colour-table rules, the
// decoder, and drawing the result, on any bytes; and the same bytes copied into a global block
// and drawn with every row their header claims, which the layer reads no further than the block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "ikw/dib.h"
#include "ikw/gdiobjects.h"
#include "win/windows.h"

namespace {

void DrawFromAGlobalBlock(const uint8_t* data, size_t size) {
    ikw::gdi::DibLayout l;
    if (!ikw::gdi::ReadDibLayout(data, size, l)) {
        return;
    }
    // A claim past the block is the case that matters, and costs nothing; a large picture that
    // fits is only slow to decode.
    const bool fits = size - l.infoSize >= l.imageSize;
    if (fits && static_cast<long long>(l.width) * l.height > (1 << 16)) {
        return;
    }
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
    auto* bytes = static_cast<uint8_t*>(GlobalLock(block));
    if (bytes == nullptr) {
        GlobalFree(block);
        return;
    }
    std::memcpy(bytes, data, size);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateBitmap(8, 8, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    const int drawn = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(l.width), static_cast<DWORD>(l.height),
                                        0, 0, 0, static_cast<UINT>(l.height), bytes + l.infoSize,
                                        reinterpret_cast<const BITMAPINFO*>(bytes), DIB_RGB_COLORS);
    FUZZ_CHECK(drawn == 0 || fits);
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    GlobalFree(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) {
        return 0;
    }
    // A copy of exactly `size` bytes, so a read past them is caught.
    std::vector<std::uint8_t> dib(data, data + size);
    int w = 0;
    int h = 0;
    int bpp = 0;
    const bool measured = ikw::gdi::DibMeasures(dib.data(), dib.size(), w, h, bpp);
    std::vector<std::uint32_t> pixels;
    int dw = 0;
    int dh = 0;
    const bool decoded = ikw::gdi::DecodePackedDib(dib.data(), dib.size(), pixels, dw, dh);
    if (measured != decoded ||
        (decoded && (dw != w || dh != h ||
                     pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)))) {
        std::abort();
    }
    ikw::gdi::DibLayout l;
    if (decoded && ikw::gdi::ReadDibLayout(dib.data(), dib.size(), l) &&
        static_cast<long long>(w) * h <= 4096) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateBitmap(8, 8, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bm);
        StretchDIBits(dc, 0, 0, 8, 8, 0, 0, w, h, dib.data() + l.infoSize,
                      reinterpret_cast<const BITMAPINFO*>(dib.data()), DIB_RGB_COLORS, SRCCOPY);
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    DrawFromAGlobalBlock(dib.data(), dib.size());
    return 0;
}
