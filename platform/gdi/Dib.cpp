// Device-independent bitmaps: header and colour-table rules, decoding into and encoding from the
// 32-bit surfaces. Every size comes from outside input (resources, callers' buffers) and is
// checked before a byte is read.
#include "ikw/dib.h"

#include <bit>
#include <climits>
#include <cstring>

namespace ikw::gdi {
namespace {

// Turns a bitmap header into a DibLayout, then uses that layout to convert rows between packed
// file pixels and 32-bit pixels. ReadDibLayout must succeed first, because the decoder and encoder
// take strides, masks and table offsets from the layout without working them out again. Up to 8
// bits per pixel go through the colour table, 16 and 32 bits through channel masks, and 24 bits
// are copied byte by byte. DecodePackedDib runs the whole path for a header, table and pixels
// lying in one buffer.
std::uint32_t U32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
// Copying the bytes keeps the read valid at an unaligned address; they are taken in the host's
// byte order.
std::int32_t I32(const std::uint8_t* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::size_t kInfoHeaderSizes[] = {40, 52, 56, 108, 124};
constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
constexpr int kMaxSide = 0x8000;
// Tighter than the side limit alone: 8192 by 8192 just fits, while 32768 by 32768 passes the side
// check and is refused here.
constexpr long long kMaxPixels = 0x4000000;
constexpr int kMaxColors = 256;

bool KnownInfoHeader(std::size_t size) {
    for (std::size_t s : kInfoHeaderSizes) {
        if (s == size) {
            return true;
        }
    }
    return false;
}

// One colour field of a 16- or 32-bit pixel, converted to and from 8 bits. Zero bits means the
// field is absent, so it reads as 0 and writes nothing.
struct Channel {
    std::uint32_t mask{0};
    int shift{0};
    int bits{0};
    std::uint32_t Read(std::uint32_t v) const {
        if (bits == 0) {
            return 0;
        }
        const std::uint32_t x = (v & mask) >> shift;
        // Narrow fields are scaled so that their maximum becomes 255: in 5 bits, 31 gives 255 and
        // 16 gives 4080 / 31 = 131. Wider fields keep their top 8 bits.
        return bits >= 8 ? x >> (bits - 8) : x * 255u / ((1u << bits) - 1u);
    }
    std::uint32_t Write(std::uint32_t c) const {
        if (bits == 0) {
            return 0;
        }
        // Adding 127 rounds to the nearest step, so a value survives a round trip: 131 in 5 bits
        // gives (4061 + 127) / 255 = 16, the value Read expanded.
        const std::uint32_t x = bits >= 8 ? c << (bits - 8) : (c * ((1u << bits) - 1u) + 127u) / 255u;
        return (x << shift) & mask;
    }
};

Channel MakeChannel(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    // A zero mask must skip this, since its trailing zero count is 32 and shifting by that is
    // undefined. The mask 0x7C00 gives shift 10 and 5 bits.
    if (mask != 0) {
        c.shift = std::countr_zero(mask);
        c.bits = std::popcount(mask);
    }
    return c;
}

// Gives an opaque colour for a table index. An index past the table, or a palette reference that
// cannot be resolved, becomes opaque black, so bad pixel data never reads outside either array.
std::uint32_t TableColor(const DibLayout& l, const std::uint8_t* info, unsigned index, UINT usage,
                         const PALETTEENTRY* palette, int paletteSize) {
    if (static_cast<int>(index) >= l.colorCount) {
        return 0xFF000000u;
    }
    const std::uint8_t* e = info + l.colorsOffset + static_cast<std::size_t>(index) * l.colorEntrySize;
    // Here the table holds 16-bit indices into the caller's palette instead of colours, which adds
    // a second lookup with its own range check.
    if (usage == DIB_PAL_COLORS) {
        const unsigned p = U16(e);
        if (palette == nullptr || static_cast<int>(p) >= paletteSize) {
            return 0xFF000000u;
        }
        return 0xFF000000u | (palette[p].peRed << 16) | (palette[p].peGreen << 8) | palette[p].peBlue;
    }
    return 0xFF000000u | (e[2] << 16) | (e[1] << 8) | e[0];
}

} // namespace

bool ReadDibLayout(const std::uint8_t* info, std::size_t available, DibLayout& l, UINT usage) {
    // Clears whatever the caller's layout held; the 12-byte header branch sets neither direction
    // nor compression and relies on these defaults.
    l = DibLayout{};
    if (info == nullptr || available < 4) {
        return false;
    }
    const std::uint32_t headerSize = U32(info);
    std::uint32_t colorsUsed = 0;
    std::size_t masksBytes = 0;
    if (headerSize == 12) {
        if (available < 12) {
            return false;
        }
        l.core = true;
        l.width = U16(info + 4);
        l.height = U16(info + 6);
        l.bitsPerPixel = U16(info + 10);
        l.colorEntrySize = 3;
    } else if (KnownInfoHeader(headerSize)) {
        if (available < headerSize) {
            return false;
        }
        const std::int32_t w = I32(info + 4);
        const std::int32_t h = I32(info + 8);
        // INT_MIN is refused because negating it for a top-down image would overflow.
        if (w <= 0 || h == 0 || h == INT_MIN) {
            return false;
        }
        l.width = w;
        l.topDown = h < 0;
        l.height = h < 0 ? -h : h;
        l.bitsPerPixel = U16(info + 14);
        l.compression = U32(info + 16);
        colorsUsed = U32(info + 32);
    } else {
        return false;
    }
    l.headerSize = headerSize;
    bool knownDepth = false;
    for (int d : kDepths) {
        knownDepth = knownDepth || d == l.bitsPerPixel;
    }
    // The sides are bounded before the product, which is widened to 64 bits, so later size
    // arithmetic works on small numbers.
    if (!knownDepth || l.width <= 0 || l.height <= 0 || l.width > kMaxSide || l.height > kMaxSide ||
        static_cast<long long>(l.width) * l.height > kMaxPixels) {
        return false;
    }
    if (l.compression == BI_BITFIELDS) {
        if (l.bitsPerPixel != 16 && l.bitsPerPixel != 32) {
            return false;
        }
        // An info header of 40 bytes is followed by the three masks; the larger headers hold them.
        if (headerSize == 40) {
            // Only the 40-byte header adds mask bytes; counting them for larger headers would move
            // the colour table 12 bytes too far.
            masksBytes = 12;
            if (available < 52) {
                return false;
            }
        }
        for (int i = 0; i < 3; ++i) {
            // Offset 40 serves both cases: just past a 40-byte header, or inside a larger one.
            l.masks[i] = U32(info + 40 + 4 * i);
        }
    } else if (l.compression == BI_RGB) {
        if (l.bitsPerPixel == 16) {
            l.masks[0] = 0x7C00;
            l.masks[1] = 0x03E0;
            l.masks[2] = 0x001F;
        } else {
            l.masks[0] = 0xFF0000;
            l.masks[1] = 0x00FF00;
            l.masks[2] = 0x0000FF;
        }
    } else {
        return false;
    }
    // Checked while still unsigned, so a huge count cannot turn negative in the casts to int
    // below.
    if (colorsUsed > static_cast<std::uint32_t>(kMaxColors)) {
        return false;
    }
    if (l.bitsPerPixel <= 8) {
        // A count of zero stands for the full table, such as 16 entries at 4 bits.
        l.colorCount = colorsUsed != 0 ? static_cast<int>(colorsUsed) : 1 << l.bitsPerPixel;
    } else {
        // Above 8 bits a colour table is optional, but when the header counts one it sits
        // between the header (and masks) and the bits.
        l.colorCount = static_cast<int>(colorsUsed);
    }
    // Must follow the header branches, because palette indices take 2 bytes whichever header was
    // read.
    if (usage == DIB_PAL_COLORS) {
        l.colorEntrySize = 2;
    }
    l.colorsOffset = headerSize + masksBytes;
    // With a 40-byte header, 8 bits, no stated count and palette indices, this is 40 + 256 * 2 =
    // 552 bytes.
    l.infoSize = l.colorsOffset + static_cast<std::size_t>(l.colorCount) * l.colorEntrySize;
    if (available < l.infoSize) {
        return false;
    }
    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits need 15 bytes and occupy (120 +
    // 31) / 32 * 4 = 16.
    l.stride = ((static_cast<std::size_t>(l.width) * l.bitsPerPixel + 31) / 32) * 4;
    l.imageSize = l.stride * static_cast<std::size_t>(l.height);
    return true;
}

bool ReadDibLayout(const std::uint8_t* info, std::size_t available, DibLayout& layout) {
    return ReadDibLayout(info, available, layout, DIB_RGB_COLORS);
}

// Works out how many bytes the header, masks and colour table occupy when the caller has no length
// to give. The pointer must lead to a readable header, plus masks where it calls for them. Null,
// an unknown header size or a refused layout gives 0.
std::size_t ClaimedInfoSize(const void* info, UINT usage) {
    if (info == nullptr) {
        return 0;
    }
    const auto* p = static_cast<const std::uint8_t*>(info);
    const std::uint32_t headerSize = U32(p);
    if (headerSize != 12 && !KnownInfoHeader(headerSize)) {
        return 0;
    }
    // Read the header alone first, then as much as it claims for masks and colours.
    std::size_t guess = headerSize == 40 ? 52 : headerSize;
    for (int pass = 0; pass < 2; ++pass) {
        DibLayout l;
        // An upper bound, not a measured length: room for 256 four-byte entries after the header
        // and masks. ReadDibLayout only compares against it and does not read the colour entries.
        std::size_t upTo = guess + kMaxColors * 4;
        if (ReadDibLayout(p, upTo, l, usage)) {
            return l.infoSize;
        }
        guess = headerSize;
    }
    return 0;
}

std::size_t ClaimedInfoSize(const void* info) {
    return ClaimedInfoSize(info, DIB_RGB_COLORS);
}

// Writes rows top-down and opaque whichever way the source is stored. outStride counts pixels, not
// bytes, and out must have room for every row. A short bits buffer returns false before anything
// is written.
bool DecodeDib(const DibLayout& l, const std::uint8_t* info, const std::uint8_t* bits, std::size_t bitsSize,
               std::uint32_t* out, int outStride, UINT usage, const PALETTEENTRY* palette, int paletteSize) {
    if (bits == nullptr || out == nullptr || bitsSize < l.imageSize || l.width <= 0 || l.height <= 0) {
        return false;
    }
    const Channel r = MakeChannel(l.masks[0]);
    const Channel g = MakeChannel(l.masks[1]);
    const Channel b = MakeChannel(l.masks[2]);
    for (int row = 0; row < l.height; ++row) {
        const std::uint8_t* src = bits + static_cast<std::size_t>(row) * l.stride;
        // Bottom-up images store the last row first: with height 3, source row 0 lands in output
        // row 2.
        const int y = l.topDown ? row : l.height - 1 - row;
        std::uint32_t* dst = out + static_cast<std::ptrdiff_t>(y) * outStride;
        for (int x = 0; x < l.width; ++x) {
            std::uint32_t px = 0;
            switch (l.bitsPerPixel) {
            case 1:
                // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5.
                px = TableColor(l, info, (src[x >> 3] >> (7 - (x & 7))) & 1, usage, palette, paletteSize);
                break;
            case 4:
                // Even pixels sit in the high half of the byte, odd ones in the low half.
                px = TableColor(l, info, (src[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 15, usage, palette,
                                paletteSize);
                break;
            case 8:
                px = TableColor(l, info, src[x], usage, palette, paletteSize);
                break;
            case 16: {
                const std::uint32_t v = U16(src + 2 * x);
                px = 0xFF000000u | (r.Read(v) << 16) | (g.Read(v) << 8) | b.Read(v);
                break;
            }
            case 24:
                px = 0xFF000000u | (src[3 * x + 2] << 16) | (src[3 * x + 1] << 8) | src[3 * x];
                break;
            // Reached for 32 bits, the one remaining depth ReadDibLayout accepts. Bits outside the
            // three masks are dropped.
            default: {
                const std::uint32_t v = U32(src + 4 * x);
                px = 0xFF000000u | (r.Read(v) << 16) | (g.Read(v) << 8) | b.Read(v);
                break;
            }
            }
            dst[x] = px;
        }
    }
    return true;
}

void EncodeDib(const DibLayout& l, const std::uint8_t* info, const std::uint32_t* in, int inStride,
               std::uint8_t* bits) {
    const Channel r = MakeChannel(l.masks[0]);
    const Channel g = MakeChannel(l.masks[1]);
    const Channel b = MakeChannel(l.masks[2]);
    // Finds the table entry with the smallest squared distance in red, green and blue. Ties keep
    // the lower index, an exact match ends the search, and an empty table gives 0. Entries are
    // read as blue, green, red bytes, so the layout must describe colours, not palette indices.
    auto nearest = [&](std::uint32_t px) {
        const int pr = (px >> 16) & 0xFF, pg = (px >> 8) & 0xFF, pb = px & 0xFF;
        int best = 0;
        long bestDistance = LONG_MAX;
        for (int i = 0; i < l.colorCount; ++i) {
            const std::uint8_t* e = info + l.colorsOffset + static_cast<std::size_t>(i) * l.colorEntrySize;
            const long d = (e[2] - pr) * (e[2] - pr) + (e[1] - pg) * (e[1] - pg) + (e[0] - pb) * (e[0] - pb);
            if (d < bestDistance) {
                best = i;
                bestDistance = d;
                if (d == 0) {
                    break;
                }
            }
        }
        return static_cast<unsigned>(best);
    };
    for (int row = 0; row < l.height; ++row) {
        std::uint8_t* dst = bits + static_cast<std::size_t>(row) * l.stride;
        // The 1- and 4-bit cases OR their pixels into shared bytes, so the row must start at zero;
        // this also clears the padding.
        std::memset(dst, 0, l.stride);
        const int y = l.topDown ? row : l.height - 1 - row;
        const std::uint32_t* src = in + static_cast<std::ptrdiff_t>(y) * inStride;
        for (int x = 0; x < l.width; ++x) {
            const std::uint32_t px = src[x];
            switch (l.bitsPerPixel) {
            case 1:
                dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] | ((nearest(px) & 1) << (7 - (x & 7))));
                break;
            case 4:
                dst[x >> 1] =
                    static_cast<std::uint8_t>(dst[x >> 1] | ((nearest(px) & 15) << ((x & 1) != 0 ? 0 : 4)));
                break;
            case 8:
                dst[x] = static_cast<std::uint8_t>(nearest(px));
                break;
            case 16: {
                const std::uint32_t v =
                    r.Write((px >> 16) & 0xFF) | g.Write((px >> 8) & 0xFF) | b.Write(px & 0xFF);
                // Low byte first, matching how U16 reads it back.
                dst[2 * x] = static_cast<std::uint8_t>(v);
                dst[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24:
                dst[3 * x] = static_cast<std::uint8_t>(px);
                dst[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
                dst[3 * x + 2] = static_cast<std::uint8_t>(px >> 16);
                break;
            default: {
                const std::uint32_t v =
                    r.Write((px >> 16) & 0xFF) | g.Write((px >> 8) & 0xFF) | b.Write(px & 0xFF);
                std::memcpy(dst + 4 * x, &v, 4);
                break;
            }
            }
        }
    }
}

// Width, height and pixels are set only once the layout and size checks pass; the result has no
// padding between rows.
bool DecodePackedDib(const std::uint8_t* dib, std::size_t size, std::vector<std::uint32_t>& pixels,
                     int& width, int& height) {
    DibLayout l;
    if (!ReadDibLayout(dib, size, l)) {
        return false;
    }
    // ReadDibLayout has ensured that infoSize is at most size, so the subtraction cannot wrap.
    // Testing here also avoids allocating pixels for a truncated image.
    if (size - l.infoSize < l.imageSize) {
        return false;
    }
    pixels.assign(static_cast<std::size_t>(l.width) * l.height, 0);
    width = l.width;
    height = l.height;
    return DecodeDib(l, dib, dib + l.infoSize, size - l.infoSize, pixels.data(), l.width, DIB_RGB_COLORS,
                     nullptr, 0);
}

} // namespace ikw::gdi
