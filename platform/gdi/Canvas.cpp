// Image surfaces and the canvas a DC draws on for one operation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "GdiImpl.h"
#include "ikw/dib.h"
#include "win/window.h"

namespace ikw::gdi {

// Ties each image surface's pixel array to a Cairo view of the same memory, and turns a DC into a
// Canvas that drawing code uses. The Canvas constructor picks the surface for the DC's kind and
// works out the clip in surface coordinates. Plain fills write straight to the pixels through
// ForEachRect, while other drawing goes through Canvas::Cairo. As both paths share one memory,
// Cairo has to be flushed before pixels are read or written directly, and told afterwards that
// they changed. The Canvas destructor does this a last time and then copies the result back to a
// DIB section's bits.
Surface::~Surface() {
    if (cairo_surface_t* s = m_cairo.load(); s != nullptr) {
        cairo_surface_destroy(s);
    }
}

cairo_surface_t* Surface::Cairo() {
    // Threads racing to the first call still make one Cairo surface. Flush, Touched and the
    // destructor read m_cairo without going through m_once, so they see either null or a finished
    // surface.
    std::call_once(m_once, [this] {
        m_cairo.store(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_data.get()),
                                                          CAIRO_FORMAT_ARGB32, width, height, 4 * width));
    });
    return m_cairo.load();
}

void Surface::Flush() const {
    // A surface drawn only through its pixels has no Cairo view, so there is nothing pending to
    // write out.
    if (cairo_surface_t* s = m_cairo.load(); s != nullptr) {
        cairo_surface_flush(s);
    }
}

// Must follow direct writes to the pixels: Cairo may otherwise go on using what it remembers of
// the old contents.
void Surface::Touched() const {
    if (cairo_surface_t* s = m_cairo.load(); s != nullptr) {
        cairo_surface_mark_dirty(s);
    }
}

SurfacePtr MakeSurface(int width, int height, std::uint32_t fill) {
    // The limits are 32768 pixels a side and 67108864 in all, which is 256 MiB at four bytes each.
    // 32768 x 2048 just passes and 32768 x 2049 is refused. Zero and negative sizes are refused
    // too.
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000 ||
        static_cast<long long>(width) * height > 0x4000000) {
        return nullptr;
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // The non-throwing new turns a lack of memory into the same null result as a bad size, so
    // callers have one failure to test for.
    std::unique_ptr<std::uint32_t[]> data(new (std::nothrow) std::uint32_t[count]);
    if (!data) {
        return nullptr;
    }
    std::fill_n(data.get(), count, fill);
    return std::make_shared<Surface>(width, height, std::move(data));
}

// Takes over the caller's reference: the region is destroyed when the last copy of the pointer
// goes, so the caller must not destroy it.
std::shared_ptr<void> WrapRegion(cairo_region_t* region) {
    return std::shared_ptr<void>(region,
                                 [](void* v) { cairo_region_destroy(static_cast<cairo_region_t*>(v)); });
}

// A null surface gives a default Pixels. Otherwise the flush comes first, so that drawing still
// pending in Cairo is in the memory the caller sees. The stride counts pixels, not bytes. Whoever
// writes through the result has to call Touched afterwards.
Pixels Access(const Surface* surface) {
    Pixels p;
    if (surface == nullptr) {
        return p;
    }
    surface->Flush();
    p.data = surface->data();
    p.width = surface->width;
    p.height = surface->height;
    p.stride = surface->width;
    return p;
}

COLORREF Resolve(const Dc& dc, COLORREF color) {
    // A high byte of 1 marks a palette index: 0x01000003 means entry 3 of the DC's palette. An
    // index past the end, or a DC without a palette, gives black.
    if ((color & 0xFF000000u) == 0x01000000u) {
        const unsigned index = color & 0xFFFFu;
        if (auto pal = FindAs<Palette>(dc.a.palette, Kind::Palette); pal && index < pal->entries.size()) {
            const PALETTEENTRY& e = pal->entries[index];
            return RGB(e.peRed, e.peGreen, e.peBlue);
        }
        return 0;
    }
    // Other forms lose their high byte, so 0x02112233 becomes 0x00112233.
    return color & 0x00FFFFFFu;
}

SurfacePtr BitmapSurface(Bitmap& b) {
    // The surface is made on first use and kept. If decoding fails it stays null, so a later call
    // tries again.
    if (!b.surface) {
        if (!b.dib.empty()) {
            std::vector<std::uint32_t> pixels;
            int w = 0;
            int h = 0;
            if (!DecodePackedDib(b.dib.data(), b.dib.size(), pixels, w, h)) {
                return nullptr;
            }
            b.surface = MakeSurface(w, h, 0xFF000000u);
            if (!b.surface) {
                return nullptr;
            }
            Pixels p = Access(b.surface);
            for (int y = 0; y < h; ++y) {
                std::memcpy(&p.At(0, y), pixels.data() + static_cast<std::size_t>(y) * w, 4u * w);
            }
            Touched(b.surface);
        } else {
            b.surface = MakeSurface(b.width, b.height, 0xFF000000u);
        }
    }
    // A program can write to the section's bits at any time without a GDI call, so they are
    // decoded again on each call. Drawing on the surface that BitmapDrawn has not yet copied back
    // would be overwritten here.
    if (b.surface && b.sectionBits) {
        DibLayout l;
        if (ReadDibLayout(b.sectionInfo.data(), b.sectionInfo.size(), l)) {
            Pixels p = Access(b.surface);
            DecodeDib(l, b.sectionInfo.data(), b.sectionBits.get(), b.sectionSize, p.data, p.stride,
                      DIB_RGB_COLORS, nullptr, 0);
            Touched(b.surface);
        }
    }
    return b.surface;
}

// The reverse of the reload in BitmapSurface: it encodes the surface into the section's own
// format. The size test keeps EncodeDib from writing past the end of the section.
void BitmapDrawn(Bitmap& b) {
    if (!b.surface || !b.sectionBits) {
        return;
    }
    DibLayout l;
    if (ReadDibLayout(b.sectionInfo.data(), b.sectionInfo.size(), l) && l.imageSize <= b.sectionSize) {
        Pixels p = Access(b.surface);
        EncodeDib(l, b.sectionInfo.data(), p.data, p.stride, b.sectionBits.get());
    }
}

namespace {

SurfacePtr ScreenSurface() {
    static std::mutex mutex;
    // The holder is never deleted, so the screen surface outlives static destruction at exit.
    static auto* screen = new SurfacePtr;
    std::lock_guard<std::mutex> lock(mutex);
    // The size and colour are those of the first successful call; later changes of the metrics do
    // not reach the surface. A failed allocation leaves it null and is tried again.
    if (!*screen) {
        *screen =
            MakeSurface(std::max(1, GetSystemMetrics(SM_CXSCREEN)),
                        std::max(1, GetSystemMetrics(SM_CYSCREEN)), ToPixel(GetSysColor(COLOR_BACKGROUND)));
    }
    return *screen;
}

// The part two rectangles share; false (and `out` empty) when they share none.
bool Meet(const RECT& a, const RECT& b, RECT& out) {
    // Edges are half open, so 0..10 and 10..20 share nothing: left and right both come out as 10.
    // The result is built whole before it is assigned, so `out` may be one of the inputs, as in
    // the Canvas constructor.
    out = RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    if (out.left >= out.right || out.top >= out.bottom) {
        out = RECT{};
        return false;
    }
    return true;
}

cairo_rectangle_int_t CairoRect(const RECT& r) {
    return cairo_rectangle_int_t{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

// m_keep holds a reference to the surface for the life of the canvas, so replacing a window's
// surface meanwhile does not free this one. `ok` is set at the very end; a DC with no surface
// returns before that.
Canvas::Canvas(Dc& d) : dc(d) {
    switch (dc.dcKind) {
    case DcKind::Window:
        m_keep = dc.target;
        break;
    case DcKind::Screen:
        m_keep = ScreenSurface();
        break;
    case DcKind::Memory:
        m_bitmap = FindAs<Bitmap>(dc.a.bitmap, Kind::Bitmap);
        if (m_bitmap) {
            m_keep = BitmapSurface(*m_bitmap);
            mono = m_bitmap->bitsPerPixel == 1;
        }
        break;
    default:
        break;
    }
    if (!m_keep) {
        return;
    }
    surface = Sf(m_keep);
    m_box = RECT{0, 0, surface->width, surface->height};
    bool cut = false;
    if (dc.dcKind == DcKind::Window) {
        // The clip and excluded rectangles are already in surface coordinates. The offset moves
        // only what is given relative to the DC's origin.
        offset = dc.origin;
        // When nothing is left m_box becomes empty, yet the canvas is still ok: drawing then
        // simply touches no pixels.
        Meet(m_box, dc.clip, m_box);
        cut = std::any_of(dc.excluded.begin(), dc.excluded.end(),
                          [](const RECT& e) { return e.right > e.left && e.bottom > e.top; });
    }
    // Children cut out and clip regions make a region of many rectangles; a plain box is kept
    // as one.
    if (cut || dc.a.clipRegion) {
        const cairo_rectangle_int_t box = CairoRect(m_box);
        m_region = cairo_region_create_rectangle(&box);
        for (const RECT& e : dc.excluded) {
            const cairo_rectangle_int_t part = CairoRect(e);
            if (part.width > 0 && part.height > 0) {
                cairo_region_subtract_rectangle(m_region, &part);
            }
        }
        if (dc.a.clipRegion) {
            // The clip region is relative to the DC's origin and belongs to the DC. Translating it
            // in place would shift it again with every operation, so a copy is moved.
            cairo_region_t* user = cairo_region_copy(Cr(dc.a.clipRegion));
            cairo_region_translate(user, offset.x, offset.y);
            cairo_region_intersect(m_region, user);
            cairo_region_destroy(user);
        }
    }
    ok = true;
}

Canvas::~Canvas() {
    // The order matters: the Cairo context goes first, then its drawing is flushed to memory, and
    // only then does BitmapDrawn read the pixels. Touched covers direct writes made during the
    // operation.
    if (m_cairo != nullptr) {
        cairo_destroy(m_cairo);
    }
    if (surface != nullptr) {
        surface->Flush();
        surface->Touched();
    }
    if (m_bitmap) {
        BitmapDrawn(*m_bitmap);
    }
    if (m_region != nullptr) {
        cairo_region_destroy(m_region);
    }
}

// The world transform comes first, is rounded to whole pixels, and then the origins are applied.
// With an eDx of 5, a window origin of 10, a viewport origin of 20 and an offset of 100, x = 3
// becomes 8 and then 118. Canvas::Cairo builds the same mapping, so the two must change together.
POINT Canvas::ToSurface(int x, int y) const {
    double lx = x;
    double ly = y;
    const XFORM& t = dc.a.transform;
    if (dc.a.graphicsMode == GM_ADVANCED) {
        lx = x * static_cast<double>(t.eM11) + y * static_cast<double>(t.eM21) + static_cast<double>(t.eDx);
        ly = x * static_cast<double>(t.eM12) + y * static_cast<double>(t.eM22) + static_cast<double>(t.eDy);
    }
    return POINT{static_cast<LONG>(std::lround(lx)) - dc.a.windowOrg.x + dc.a.viewportOrg.x + offset.x,
                 static_cast<LONG>(std::lround(ly)) - dc.a.windowOrg.y + dc.a.viewportOrg.y + offset.y};
}

// The area is in surface coordinates. The pieces passed to fn lie inside the clip and do not
// overlap, so an operation that combines with the old pixel, such as an XOR, meets each pixel
// once.
void Canvas::ForEachRect(const RECT& area, const std::function<void(const RECT&)>& fn) const {
    if (!ok || area.right <= area.left || area.bottom <= area.top) {
        return;
    }
    if (m_region == nullptr) {
        RECT part;
        if (Meet(area, m_box, part)) {
            fn(part);
        }
        return;
    }
    const cairo_rectangle_int_t want = CairoRect(area);
    // Intersecting changes a region in place, and m_region has to stay whole for the next call.
    cairo_region_t* part = cairo_region_copy(m_region);
    cairo_region_intersect_rectangle(part, &want);
    const int n = cairo_region_num_rectangles(part);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(part, i, &r);
        fn(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    cairo_region_destroy(part);
}

bool Canvas::Visible(int x, int y) const {
    if (!ok) {
        return false;
    }
    if (m_region == nullptr) {
        return x >= m_box.left && x < m_box.right && y >= m_box.top && y < m_box.bottom;
    }
    return cairo_region_contains_point(m_region, x, y) != 0;
}

// Turns a plain box into a region and keeps it, after which ForEachRect and Visible take their
// region path with the same result. The canvas still owns what is returned.
cairo_region_t* Canvas::Clip() {
    if (m_region == nullptr) {
        const cairo_rectangle_int_t box = CairoRect(m_box);
        m_region = cairo_region_create_rectangle(&box);
    }
    return m_region;
}

cairo_t* Canvas::Cairo() {
    if (m_cairo != nullptr) {
        return m_cairo;
    }
    // Needs a canvas that is ok, since the surface is used without a test. The context is made
    // once and destroyed with the canvas.
    m_cairo = cairo_create(surface->Cairo());
    cairo_region_t* clip = Clip();
    const int n = cairo_region_num_rectangles(clip);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        cairo_rectangle(m_cairo, r.x, r.y, r.width, r.height);
    }
    // The clip is set before the translation, because its rectangles are in surface coordinates.
    // An empty region leaves an empty path, which clips everything away.
    cairo_clip(m_cairo);
    cairo_set_antialias(m_cairo, CAIRO_ANTIALIAS_NONE);
    // Cairo applies the matrix added last to a point first, so translating here and transforming
    // below gives the order of ToSurface: transform, then origins.
    cairo_translate(m_cairo, offset.x + dc.a.viewportOrg.x - dc.a.windowOrg.x,
                    offset.y + dc.a.viewportOrg.y - dc.a.windowOrg.y);
    if (dc.a.graphicsMode == GM_ADVANCED) {
        const XFORM& t = dc.a.transform;
        cairo_matrix_t m;
        cairo_matrix_init(&m, static_cast<double>(t.eM11), static_cast<double>(t.eM12),
                          static_cast<double>(t.eM21), static_cast<double>(t.eM22),
                          static_cast<double>(t.eDx), static_cast<double>(t.eDy));
        cairo_transform(m_cairo, &m);
    }
    return m_cairo;
}

std::uint32_t BrushPixel(const Canvas& canvas, const Brush& brush, int x, int y) {
    std::uint32_t px = 0;
    if (brush.pattern.empty() || brush.patternWidth <= 0 || brush.patternHeight <= 0) {
        px = ToPixel(Resolve(canvas.dc, brush.color));
    } else {
        const int dx = x - canvas.offset.x - canvas.dc.a.brushOrg.x;
        const int dy = y - canvas.offset.y - canvas.dc.a.brushOrg.y;
        // The remainder of a negative number is negative in C++. With a width of 8 and dx = -3,
        // the steps give -3, 5 and 5, so the pattern also repeats to the left of and above the
        // brush origin.
        const int px0 = ((dx % brush.patternWidth) + brush.patternWidth) % brush.patternWidth;
        const int py0 = ((dy % brush.patternHeight) + brush.patternHeight) % brush.patternHeight;
        const std::uint32_t v = brush.pattern[static_cast<std::size_t>(py0) * brush.patternWidth + px0];
        // A monochrome pattern has no colours of its own: it takes the DC's text and background
        // colours as they are at the moment of drawing.
        if (brush.monoPattern) {
            px = ToPixel(Resolve(canvas.dc, MonoBit(v) ? canvas.dc.a.backColor : canvas.dc.a.textColor));
        } else {
            px = 0xFF000000u | v;
        }
    }
    return canvas.mono ? MonoPixel(MonoBit(px)) : px;
}

void FillWithBrush(Canvas& canvas, const RECT& area, const Brush& brush) {
    if (brush.hollow || !canvas.ok) {
        return;
    }
    const bool solid = brush.pattern.empty();
    // A brush without a pattern ignores the position, so one sample at 0, 0 serves for the whole
    // area.
    const std::uint32_t solidPixel = solid ? BrushPixel(canvas, brush, 0, 0) : 0;
    Pixels p = canvas.pixels();
    canvas.ForEachRect(area, [&](const RECT& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* row = &p.At(0, y);
            if (solid) {
                std::fill(row + r.left, row + r.right, solidPixel);
            } else {
                for (int x = r.left; x < r.right; ++x) {
                    row[x] = BrushPixel(canvas, brush, x, y);
                }
            }
        }
    });
    canvas.surface->Touched();
}

void SetBrushSource(Canvas& canvas, cairo_t* cr, const Brush& brush) {
    if (brush.pattern.empty()) {
        const std::uint32_t px = BrushPixel(canvas, brush, 0, 0);
        cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0,
                             (px & 0xFF) / 255.0);
        return;
    }
    SurfacePtr tile = MakeSurface(brush.patternWidth, brush.patternHeight, 0xFF000000u);
    if (!tile) {
        return;
    }
    Pixels t = Access(tile);
    for (int y = 0; y < brush.patternHeight; ++y) {
        for (int x = 0; x < brush.patternWidth; ++x) {
            // Sample as if the tile sat at the brush origin.
            t.At(x, y) = BrushPixel(canvas, brush, canvas.offset.x + canvas.dc.a.brushOrg.x + x,
                                    canvas.offset.y + canvas.dc.a.brushOrg.y + y);
        }
    }
    Touched(tile);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, Cs(tile), canvas.offset.x + canvas.dc.a.brushOrg.x,
                             canvas.offset.y + canvas.dc.a.brushOrg.y);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_restore(cr);
}

std::shared_ptr<Dc> FindDc(HDC hdc) {
    return FindAs<Dc>(hdc, Kind::Dc);
}

std::shared_ptr<Brush> CurrentBrush(const Dc& dc) {
    return FindAs<Brush>(dc.a.brush, Kind::Brush);
}

std::shared_ptr<Pen> CurrentPen(const Dc& dc) {
    return FindAs<Pen>(dc.a.pen, Kind::Pen);
}

// Sizes are raised to 1 because MakeSurface refuses zero. If the new surface can't be made the old
// one is returned, so the result may not have the size asked for.
SurfacePtr WindowSurface(SurfacePtr& slot, int width, int height) {
    width = std::max(1, width);
    height = std::max(1, height);
    if (slot && Sf(slot)->width == width && Sf(slot)->height == height) {
        return slot;
    }
    SurfacePtr fresh = MakeSurface(width, height, ToPixel(GetSysColor(COLOR_BTNFACE)));
    if (!fresh) {
        return slot;
    }
    // The overlap is carried over. Going from 100 x 50 to 120 x 40 copies 100 columns of 40 rows,
    // and the 20 new columns keep the button face colour.
    if (slot) {
        const Pixels from = Access(slot);
        const Pixels to = Access(fresh);
        const int w = std::min(width, from.width);
        for (int y = 0; y < std::min(height, from.height); ++y) {
            std::copy_n(&from.At(0, y), w, &to.At(0, y));
        }
    }
    slot = fresh;
    return slot;
}

} // namespace ikw::gdi
