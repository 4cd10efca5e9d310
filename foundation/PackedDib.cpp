/*
 * Works out where the parts of a packed bitmap lie, using only the fields of its header. The small
 * readers take a pointer and no size, so they rely on the caller having enough bytes behind it.
 * For data of doubtful length, DibFits comes first: it checks the header and table, then compares
 * the claimed rows with the bytes left.
 */
#include "foundation/PackedDib.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "win/gdi.h"

namespace {

constexpr DWORD kCoreHeaderSize = 12;

// Copies the field out rather than casting the pointer, so a header at any alignment can be read.
template <class T>
T Read(const void* dib, std::size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const BYTE*>(dib) + offset, sizeof value);
    return value;
}

DWORD HeaderSize(const void* dib) {
    return Read<DWORD>(dib, 0);
}

bool IsCore(const void* dib) {
    return HeaderSize(dib) == kCoreHeaderSize;
}

int BitCount(const void* dib) {
    return Read<WORD>(dib, IsCore(dib) ? 10 : 14);
}

} // namespace

int DibWidth(const void* dib) {
    if (IsCore(dib)) {
        return Read<WORD>(dib, 4);
    }
    const LONG width = Read<LONG>(dib, 4);
    return width > 0 ? width : 0;
}

int DibHeight(const void* dib) {
    if (IsCore(dib)) {
        return Read<WORD>(dib, 6);
    }
    const LONG height = Read<LONG>(dib, 8);
    // The lowest LONG has no positive counterpart, so negating it would overflow; it reads as no
    // height.
    return height == INT_MIN ? 0 : (height < 0 ? -height : height);
}

int DibColorCount(const void* dib) {
    if (!IsCore(dib) && HeaderSize(dib) >= 36) {
        const DWORD used = Read<DWORD>(dib, 32);
        if (used != 0) {
            // No table holds more than the 16-bit count a palette can have.
            return used > 0xFFFF ? 0xFFFF : static_cast<int>(used);
        }
    }
    const int bits = BitCount(dib);
    // For example, 4 bits give 16 entries, while 24 bits give no table.
    return bits >= 1 && bits <= 8 ? 1 << bits : 0;
}

int DibColorEntrySize(const void* dib) {
    return IsCore(dib) ? 3 : 4;
}

std::size_t DibColorTableOffset(const void* dib) {
    const DWORD size = HeaderSize(dib);
    if (size == 40 && Read<DWORD>(dib, 16) == BI_BITFIELDS) {
        return size + 3 * sizeof(DWORD);
    }
    return size;
}

// For example, a 40-byte header at 8 bits with no used count puts the rows at 40 + 256 * 4 = 1064.
const BYTE* DibBits(const void* dib) {
    return static_cast<const BYTE*>(dib) + DibColorTableOffset(dib) +
           static_cast<std::size_t>(DibColorCount(dib)) * static_cast<std::size_t>(DibColorEntrySize(dib));
}

std::size_t DibBitsOffset(const void* dib, std::size_t size) {
    if (dib == nullptr || size < kCoreHeaderSize) {
        return 0;
    }
    const DWORD header = HeaderSize(dib);
    if (header != kCoreHeaderSize && (header < 40 || header > size)) {
        return 0;
    }
    const std::size_t offset = static_cast<std::size_t>(DibBits(dib) - static_cast<const BYTE*>(dib));
    return offset < size ? offset : 0;
}

std::size_t DibRowsSize(const void* dib) {
    const std::size_t rowBits =
        static_cast<std::size_t>(DibWidth(dib)) * static_cast<std::size_t>(BitCount(dib));
    // For example, 3 pixels at 24 bits are 72 bits, rounded up to three 32-bit units, or 12 bytes.
    const std::size_t stride = (rowBits + 31) / 32 * 4;
    const auto rows = static_cast<std::size_t>(DibHeight(dib));
    // A claim beyond what memory could hold is told as the most there is.
    return stride != 0 && rows > SIZE_MAX / stride ? SIZE_MAX : stride * rows;
}

BOOL DibFits(const void* dib, std::size_t size) {
    const std::size_t bits = DibBitsOffset(dib, size);
    if (bits == 0 || DibWidth(dib) == 0 || DibHeight(dib) == 0) {
        return FALSE;
    }
    // The subtraction cannot wrap, since a non-zero offset is below size.
    return DibRowsSize(dib) <= size - bits ? TRUE : FALSE;
}
