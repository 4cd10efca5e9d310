// The raster operation engine shared by the blits, the DIB calls and the icons.
#pragma once

#include "GdiImpl.h"

namespace ikw::gdi {

// The source of a raster operation: pixels, the rectangle read (surface coordinates; a negative
// size mirrors), whether they are monochrome, and the source DC's background colour (a colour
// source becomes 1 in a monochrome destination where it has that colour).
struct BlitSource {
    Pixels px;
    int x{0};
    int y{0};
    int w{0};
    int h{0};
    bool mono{false};
    COLORREF back{0xFFFFFF};
};

struct BlitMask {
    Pixels px;
    int x{0};
    int y{0};
};

// Applies `rop` to `area` (surface coordinates of the destination; a negative size mirrors).
// With a mask, the code's third byte applies where the mask is 1 and its high byte where it is
// 0; with a key, source pixels of that colour are skipped.
bool Blit(Canvas& dst, RECT area, const BlitSource* src, DWORD rop, const BlitMask* mask,
          const COLORREF* key);
BlitSource SourceOf(Canvas& c, int x, int y, int w, int h);
RECT DestinationOf(Canvas& c, int x, int y, int w, int h);

} // namespace ikw::gdi
