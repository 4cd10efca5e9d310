// Internal helpers of the drawing layer: image surfaces, the canvas a DC draws on (its surface,
// offset and clip), colours, coordinates and brushes.
#pragma once

#include "DrawingLibrary.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ikw/gdiobjects.h"

namespace ikw::gdi {

using SurfacePtr = std::shared_ptr<void>;

inline cairo_surface_t* Cs(const SurfacePtr& p) {
    return static_cast<cairo_surface_t*>(p.get());
}
inline cairo_region_t* Cr(const std::shared_ptr<void>& p) {
    return static_cast<cairo_region_t*>(p.get());
}

// A region: a cairo region of device pixels.
struct Region : Object {
    Region() : Object(Kind::Region) {}
    std::shared_ptr<void> region;
};

// A new ARGB32 surface filled with `fill` (an opaque pixel value); null when too large.
SurfacePtr MakeSurface(int width, int height, std::uint32_t fill);
std::shared_ptr<void> WrapRegion(cairo_region_t* region);

inline std::uint32_t ToPixel(COLORREF c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline COLORREF ToColor(std::uint32_t p) {
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
// A monochrome bitmap stores black and white; a pixel counts as 1 when it is light.
inline bool MonoBit(std::uint32_t p) {
    const unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r * 30 + g * 59 + b * 11 >= 128 * 100;
}
inline std::uint32_t MonoPixel(bool bit) {
    return bit ? 0xFFFFFFFFu : 0xFF000000u;
}

// The pixels of a surface after any pending cairo drawing.
struct Pixels {
    std::uint32_t* data{nullptr};
    int width{0};
    int height{0};
    int stride{0}; // in pixels
    std::uint32_t& At(int x, int y) const { return data[static_cast<std::ptrdiff_t>(y) * stride + x]; }
};
Pixels Access(cairo_surface_t* surface);

// Colour values as a DC resolves them (PALETTERGB and PALETTEINDEX included).
COLORREF Resolve(const Dc& dc, COLORREF color);

// The bitmap's surface, decoded from its DIB or made on first use, with a DIB section's memory
// read in; null when its bits cannot be decoded.
SurfacePtr BitmapSurface(Bitmap& bitmap);
// After drawing on a DIB section's surface: writes the pixels back into the section memory.
void BitmapDrawn(Bitmap& bitmap);
// The bitmap every new memory DC holds (1 x 1 monochrome).
HBITMAP DefaultBitmap();

// Where a DC draws, opened for one operation: the surface, the offset of device coordinates on
// it and the clip (surface coordinates). `ok` is false when the DC has nothing to draw on (a
// printer or information DC, or a deleted bitmap).
class Canvas {
public:
    explicit Canvas(Dc& dc);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok{false};
    bool mono{false};
    Dc& dc;
    cairo_surface_t* surface{nullptr};
    POINT offset{};
    cairo_region_t* clip{nullptr};

    // Logical to surface coordinates.
    POINT ToSurface(int x, int y) const;
    // Runs `fn` for each clip rectangle that meets `area` (surface coordinates), clipped.
    void ForEachRect(const RECT& area, const std::function<void(const RECT&)>& fn) const;
    bool Visible(int x, int y) const;
    // A cairo context clipped to the DC, its user space the DC's logical space.
    cairo_t* Cairo();
    Pixels pixels() const { return Access(surface); }

private:
    SurfacePtr m_keep;
    std::shared_ptr<Bitmap> m_bitmap;
    cairo_t* m_cairo{nullptr};
};

// Fills a rectangle (surface coordinates) with a brush, within the clip.
void FillWithBrush(Canvas& canvas, const RECT& area, const Brush& brush);
// The brush colour at a surface pixel (pattern brushes repeat from the brush origin).
std::uint32_t BrushPixel(const Canvas& canvas, const Brush& brush, int x, int y);
// Sets the cairo source to a brush (solid or pattern).
void SetBrushSource(Canvas& canvas, cairo_t* cr, const Brush& brush);

std::shared_ptr<Dc> FindDc(HDC hdc);
std::shared_ptr<Brush> BrushOf(HBRUSH hbr);
RECT Normalized(RECT r);
RECT SurfaceRect(const Canvas& c, const RECT& logical);
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst);
std::shared_ptr<Brush> CurrentBrush(const Dc& dc);
std::shared_ptr<Pen> CurrentPen(const Dc& dc);
HGDIOBJ StockOf(int index);
// Held while a DC's selected objects change, so a delete on another thread sees them whole.
std::mutex& ObjectLock();

} // namespace ikw::gdi
