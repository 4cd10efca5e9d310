// Internal helpers of the drawing layer: image surfaces, the canvas a DC draws on (its surface,
// offset and clip), colours, coordinates and brushes.
#pragma once

#include "DrawingLibrary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ikw/gdiobjects.h"

namespace ikw::gdi {

// An image the layer draws on: 32-bit pixels (0xAARRGGBB, premultiplied) in rows top down. The
// layer's own code reads and writes them as they are; cairo draws on them through an image
// surface over the same memory, made the first time something needs cairo (a shape, text, a
// scaled picture), so a process that only fills, blits and shows icons never loads it.
class Surface {
public:
    Surface(int w, int h, std::unique_ptr<std::uint32_t[]> data)
        : width(w), height(h), m_data(std::move(data)) {}
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::uint32_t* data() const { return m_data.get(); }
    // The cairo surface over the pixels, made on the first call.
    cairo_surface_t* Cairo();
    // Before reading the pixels: cairo's drawing, if any, is finished.
    void Flush() const;
    // After writing the pixels: cairo, if it draws here, forgets what it kept of them.
    void Touched() const;

    const int width;
    const int height;

private:
    std::unique_ptr<std::uint32_t[]> m_data;
    std::once_flag m_once;
    // Set once; read by any thread that flushes before it reads the pixels.
    std::atomic<cairo_surface_t*> m_cairo{nullptr};
};

using SurfacePtr = std::shared_ptr<void>;

inline Surface* Sf(const SurfacePtr& p) {
    return static_cast<Surface*>(p.get());
}
inline cairo_surface_t* Cs(const SurfacePtr& p) {
    return Sf(p)->Cairo();
}
inline void Touched(const SurfacePtr& p) {
    Sf(p)->Touched();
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
Pixels Access(const Surface* surface);
inline Pixels Access(const SurfacePtr& surface) {
    return Access(Sf(surface));
}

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
    Surface* surface{nullptr};
    POINT offset{};

    // Logical to surface coordinates.
    POINT ToSurface(int x, int y) const;
    // Runs `fn` for each clip rectangle that meets `area` (surface coordinates), clipped.
    void ForEachRect(const RECT& area, const std::function<void(const RECT&)>& fn) const;
    bool Visible(int x, int y) const;
    // The clip as a cairo region (surface coordinates), owned by the canvas.
    cairo_region_t* Clip();
    // A cairo context clipped to the DC, its user space the DC's logical space.
    cairo_t* Cairo();
    // True when logical coordinates map to surface ones by a shift alone (no world transform).
    bool Shifted() const { return dc.a.graphicsMode != GM_ADVANCED; }
    Pixels pixels() const { return Access(surface); }

private:
    SurfacePtr m_keep;
    std::shared_ptr<Bitmap> m_bitmap;
    cairo_t* m_cairo{nullptr};
    // The clip: the box alone while nothing cuts into it (no excluded children, no clip
    // region), else `m_region` as well.
    RECT m_box{};
    cairo_region_t* m_region{nullptr};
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
