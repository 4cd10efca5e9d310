// Reading and writing device-independent bitmaps: the header (core or info, with bit fields),
// the colour table and the pixel rows, every length checked against the bytes given. Shared by
// the drawing layer and its fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/gdi.h"

namespace ikw::gdi {

struct DibLayout {
    int width{0};
    int height{0}; // always positive; topDown tells the row order
    bool topDown{false};
    int bitsPerPixel{0};
    std::uint32_t compression{BI_RGB};
    bool core{false};
    std::size_t headerSize{0};
    int colorCount{0};     // entries of the colour table
    int colorEntrySize{4}; // 3 for a core header
    std::size_t colorsOffset{0};
    std::size_t infoSize{0}; // header, masks and colour table
    std::uint32_t masks[3]{};
    std::size_t stride{0};
    std::size_t imageSize{0};
};

// Reads and checks a header with its masks and colour table, of which `available` bytes exist.
IKW_API bool ReadDibLayout(const std::uint8_t* info, std::size_t available, DibLayout& layout);
// The same for a colour table of palette indexes (DIB_PAL_COLORS).
IKW_API bool ReadDibLayout(const std::uint8_t* info, std::size_t available, DibLayout& layout, UINT usage);
// The size a BITMAPINFO passed without its length claims (header, masks, colours); 0 when its
// header size is not one of the known ones.
IKW_API std::size_t ClaimedInfoSize(const void* info);
IKW_API std::size_t ClaimedInfoSize(const void* info, UINT usage);
// Decodes `layout.height` rows of `bits` (`bitsSize` bytes) into top-down ARGB pixels (`out`,
// `outStride` pixels per row). DIB_PAL_COLORS tables index `palette`.
IKW_API bool DecodeDib(const DibLayout& layout, const std::uint8_t* info, const std::uint8_t* bits,
                       std::size_t bitsSize, std::uint32_t* out, int outStride, UINT usage,
                       const PALETTEENTRY* palette, int paletteSize);
// Encodes top-down ARGB pixels into DIB rows of the layout (colour table from `info`).
IKW_API void EncodeDib(const DibLayout& layout, const std::uint8_t* info, const std::uint32_t* in,
                       int inStride, std::uint8_t* bits);
// A packed DIB (header, colours, bits) as top-down ARGB pixels.
IKW_API bool DecodePackedDib(const std::uint8_t* dib, std::size_t size, std::vector<std::uint32_t>& pixels,
                             int& width, int& height);

} // namespace ikw::gdi
