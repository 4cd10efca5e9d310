// Any bytes as a bitmap resource of the image library, given with its true length: a bitmap
// whose pixels are said to start inside it has its header, masks and colour table inside too,
// as the animated picture reads them for its palette.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/PackedDib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t bits = DibBitsOffset(data, size);
    if (bits == 0) {
        return 0;
    }
    const std::size_t table = DibColorTableOffset(data);
    const std::size_t entries = static_cast<std::size_t>(DibColorCount(data));
    const std::size_t entrySize = static_cast<std::size_t>(DibColorEntrySize(data));
    if (bits >= size || table + entries * entrySize != bits || DibBits(data) != data + bits) {
        std::abort();
    }
    // Every byte of the table is read, as a palette is built from it.
    volatile unsigned sink = static_cast<unsigned>(DibWidth(data) + DibHeight(data));
    for (std::size_t i = 0; i < entries * entrySize; ++i) {
        sink = sink + data[table + i];
    }
    return 0;
}
