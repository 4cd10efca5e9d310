// Packed DIBs as resources and callers hand them over: the header and colour-table rules, the
// decoder, and drawing the result, on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ikw/dib.h"
#include "ikw/gdiobjects.h"
#include "win/windows.h"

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
    return 0;
}
