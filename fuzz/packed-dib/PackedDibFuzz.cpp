// Any bytes as a bitmap resource of the image library, given with its true length: a bitmap
// whose pixels are said to start inside it has its header, masks and colour table inside too,
// as the animated picture reads them for its palette; and a bitmap the ink package popup draws
// has every row it claims inside, as the popup draws it, from a copy, with its palette.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/PackedDib.h"
#include "win/gdi.h"
#include "windows/PackagePopup.h"

namespace {

// The popup's picture control: a small memory surface, whatever the picture's size.
void DrawAsThePopupDoes(const std::uint8_t* data, std::size_t size) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    int x = -1;
    int y = -1;
    const BOOL drawn = DrawPackagePicture(dc, data, size, RECT{0, 0, 8, 8}, &x, &y);
    FUZZ_CHECK(drawn == DibFits(data, size));
    FUZZ_CHECK(!drawn || (x >= 0 && y >= 0));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly `size` bytes, so a read past them is caught.
    const std::vector<std::uint8_t> dib(data, data + size);
    const std::size_t bits = DibBitsOffset(dib.data(), size);
    if (bits == 0) {
        FUZZ_CHECK(!DibFits(dib.data(), size));
        return 0;
    }
    const std::size_t table = DibColorTableOffset(dib.data());
    const std::size_t entries = static_cast<std::size_t>(DibColorCount(dib.data()));
    const std::size_t entrySize = static_cast<std::size_t>(DibColorEntrySize(dib.data()));
    if (bits >= size || table + entries * entrySize != bits || DibBits(dib.data()) != dib.data() + bits) {
        std::abort();
    }
    // Every byte of the table is read, as a palette is built from it.
    volatile unsigned sink =
        static_cast<unsigned>(DibWidth(dib.data())) + static_cast<unsigned>(DibHeight(dib.data()));
    for (std::size_t i = 0; i < entries * entrySize; ++i) {
        sink = sink + dib[table + i];
    }
    FUZZ_CHECK(!DibFits(dib.data(), size) || DibRowsSize(dib.data()) <= size - bits);
    DrawAsThePopupDoes(dib.data(), size);
    return 0;
}
