// Regions (cairo regions of whole pixels) and the clip region of a DC, which is kept in device
// coordinates as on the real system.
#include <algorithm>
#include <cmath>

#include "GdiImpl.h"
#include "win/error.h"

using namespace ikw::gdi;

namespace {

// Half the side of the square that stands for no clipping. It is far beyond real coordinates, yet
// the full side, 33554432, and modest offsets still fit in an int.
constexpr int kFar = 1 << 24;

std::shared_ptr<Region> RegionOf(HRGN h) {
    return FindAs<Region>(h, Kind::Region);
}

cairo_region_t* Raw(const std::shared_ptr<Region>& r) {
    return Cr(r->region);
}

// The result code that the region calls return follows from the number of rectangles: none, one or
// more.
int TypeOf(const cairo_region_t* r) {
    if (r == nullptr) {
        return ERROR;
    }
    const int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Ownership of `raw` passes to the new region object, so callers must not destroy it.
HRGN InsertRegion(cairo_region_t* raw) {
    auto r = std::make_shared<Region>();
    r->region = WrapRegion(raw);
    return static_cast<HRGN>(Insert(r));
}

// The right and bottom edges are excluded: 0, 0, 10, 10 covers 100 pixels. A rectangle with no
// width or height becomes an empty region, not an error. The caller owns the result.
cairo_region_t* RectRegion(RECT r) {
    r = Normalized(r);
    const cairo_rectangle_int_t c{r.left, r.top, r.right - r.left, r.bottom - r.top};
    return c.width > 0 && c.height > 0 ? cairo_region_create_rectangle(&c) : cairo_region_create();
}

void AddSpan(cairo_region_t* region, int x0, int x1, int y) {
    // x1 is excluded, so a span too narrow to hold a pixel centre arrives with both ends equal and
    // is dropped.
    if (x1 > x0) {
        const cairo_rectangle_int_t span{x0, y, x1 - x0, 1};
        cairo_region_union_rectangle(region, &span);
    }
}

// Pixels whose centres lie inside the polygon, scan line by scan line.
cairo_region_t* PolygonRegion(const POINT* pts, int count, int mode) {
    cairo_region_t* region = cairo_region_create();
    // Reads the first point unchecked; CreatePolygonRgn has made sure there are at least three.
    LONG top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min(top, pts[i].y);
        bottom = std::max(bottom, pts[i].y);
    }
    struct Crossing {
        double x;
        int dir;
    };
    std::vector<Crossing> xs;
    for (LONG y = top; y < bottom; ++y) {
        // Rows are tested through their centres. The points are whole numbers, so a corner can't
        // lie on a scan line and a horizontal edge matches none, which also keeps the division
        // below from meeting zero.
        const double yc = y + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            // The index wraps round to join the last point to the first.
            const POINT a = pts[i], b = pts[(i + 1) % count];
            if ((a.y <= yc && b.y > yc) || (b.y <= yc && a.y > yc)) {
                const double t = (yc - a.y) / static_cast<double>(b.y - a.y);
                // Edges going down count +1 and edges going up -1, for the winding rule.
                xs.push_back(Crossing{a.x + t * (b.x - a.x), b.y > a.y ? 1 : -1});
            }
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            // The count now holds for the stretch from this crossing to the next. Winding fills it
            // when the count is not zero; the alternate rule fills stretches 0, 2, 4 and so on.
            winding += xs[i].dir;
            const bool inside = mode == WINDING ? winding != 0 : (i % 2) == 0;
            if (inside) {
                // Rounds to the first pixel whose centre is not left of the crossing: 2.3 gives 2,
                // 2.7 gives 3. Both ends use the same rule, so neighbouring shapes neither overlap
                // nor leave a gap. For the triangle (0,0), (4,0), (0,4), row 0 crosses at 0 and
                // 3.5 and covers pixels 0 to 2.
                AddSpan(region, static_cast<int>(std::ceil(xs[i].x - 0.5)),
                        static_cast<int>(std::ceil(xs[i + 1].x - 0.5)), static_cast<int>(y));
            }
        }
    }
    return region;
}

cairo_region_t* EllipseRegion(RECT r) {
    r = Normalized(r);
    cairo_region_t* region = cairo_region_create();
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    // A flat ellipse is an empty region, and ry is a divisor below.
    if (rx <= 0 || ry <= 0) {
        return region;
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
        const double dy = (y + 0.5 - cy) / ry;
        // Keeps the square root from getting a negative number.
        if (std::abs(dy) > 1) {
            continue;
        }
        // Half the ellipse's width at this row. In a 4 x 4 circle, row 0 has dy -0.75 and half
        // about 1.32, which covers pixels 1 and 2; row 1 covers the full four.
        const double half = rx * std::sqrt(1 - dy * dy);
        AddSpan(region, static_cast<int>(std::ceil(cx - half - 0.5)),
                static_cast<int>(std::ceil(cx + half - 0.5)), static_cast<int>(y));
    }
    return region;
}

// Combines `b` into `a` by a RGN_* mode; false for an unknown mode.
bool Combine(cairo_region_t* a, const cairo_region_t* b, int mode) {
    // Changes `a` in place and reads `b`. RGN_COPY is handled by the callers and would count as
    // unknown here.
    switch (mode) {
    case RGN_AND:
        cairo_region_intersect(a, b);
        return true;
    case RGN_OR:
        cairo_region_union(a, b);
        return true;
    case RGN_XOR:
        cairo_region_xor(a, b);
        return true;
    case RGN_DIFF:
        cairo_region_subtract(a, b);
        return true;
    default:
        return false;
    }
}

// The DC's clip region to change: a copy of the current one, or everything when it has none.
cairo_region_t* ClipToChange(const Dc& dc) {
    // Working on a copy leaves the DC's clip as it was if the change fails. The caller owns the
    // result and passes it to SetClip or destroys it.
    if (dc.a.clipRegion) {
        return cairo_region_copy(Cr(dc.a.clipRegion));
    }
    return RectRegion(RECT{-kFar, -kFar, kFar, kFar});
}

// The DC takes the region over. Reading it afterwards is fine because the DC keeps it alive.
int SetClip(Dc& dc, cairo_region_t* region) {
    dc.a.clipRegion = WrapRegion(region);
    return TypeOf(region);
}

// The shift from logical to device coordinates, made of the two origins alone: with a window
// origin of 10 and a viewport origin of 0, logical 10 is device 0.
POINT LogicalToDevice(const Dc& dc) {
    return POINT{dc.a.viewportOrg.x - dc.a.windowOrg.x, dc.a.viewportOrg.y - dc.a.windowOrg.y};
}

} // namespace

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
    return InsertRegion(RectRegion(RECT{x1, y1, x2, y2}));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2) {
    return InsertRegion(EllipseRegion(RECT{x1, y1, x2, y2}));
}

HRGN CreatePolygonRgn(const POINT* pts, int count, int mode) {
    if (pts == nullptr || count < 3 || (mode != ALTERNATE && mode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return InsertRegion(PolygonRegion(pts, count, mode));
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto d = RegionOf(dst);
    auto a = RegionOf(src1);
    // A copy ignores the second source, which may then be null.
    auto b = mode == RGN_COPY ? a : RegionOf(src2);
    if (!d || !a || !b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    // The result is built apart and stored last, so `dst` may be the same handle as a source, and
    // an unknown mode leaves it unchanged.
    cairo_region_t* result = cairo_region_copy(Raw(a));
    if (mode != RGN_COPY && !Combine(result, Raw(b), mode)) {
        cairo_region_destroy(result);
        return ERROR;
    }
    d->region = WrapRegion(result);
    return TypeOf(result);
}

BOOL SetRectRgn(HRGN h, int left, int top, int right, int bottom) {
    auto r = RegionOf(h);
    if (!r) {
        return FALSE;
    }
    // The handle stays the same and only the region behind it is replaced.
    r->region = WrapRegion(RectRegion(RECT{left, top, right, bottom}));
    return TRUE;
}

int OffsetRgn(HRGN h, int x, int y) {
    auto r = RegionOf(h);
    if (!r) {
        return ERROR;
    }
    cairo_region_translate(Raw(r), x, y);
    return TypeOf(Raw(r));
}

int GetRgnBox(HRGN h, LPRECT out) {
    auto r = RegionOf(h);
    if (!r || out == nullptr) {
        return ERROR;
    }
    cairo_rectangle_int_t box;
    cairo_region_get_extents(Raw(r), &box);
    *out = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
    return TypeOf(Raw(r));
}

BOOL PtInRegion(HRGN h, int x, int y) {
    auto r = RegionOf(h);
    return r && cairo_region_contains_point(Raw(r), x, y) != 0 ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN h1, HRGN h2) {
    auto a = RegionOf(h1);
    auto b = RegionOf(h2);
    // Compares the covered pixels, not the handles; a bad handle equals nothing, not even itself.
    return a && b && cairo_region_equal(Raw(a), Raw(b)) != 0 ? TRUE : FALSE;
}

namespace {

// Fills the region one rectangle at a time. The region is in logical coordinates and still belongs
// to the caller.
BOOL PaintRegion(HDC hdc, cairo_region_t* region, HBRUSH hbr) {
    auto dc = FindDc(hdc);
    auto brush = BrushOf(hbr);
    if (!dc || !brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas c(*dc);
    if (!c.ok) {
        return dc->dcKind == DcKind::Printer ? TRUE : FALSE;
    }
    const POINT shift = LogicalToDevice(*dc);
    const int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        // Two steps: logical to device by the origins, then device to surface by the canvas
        // offset. Left edge 5 with shift 10 and offset 100 lands at 115.
        const int x = r.x + shift.x + c.offset.x;
        const int y = r.y + shift.y + c.offset.y;
        FillWithBrush(c, RECT{x, y, x + r.width, y + r.height}, *brush);
    }
    return TRUE;
}

} // namespace

BOOL FillRgn(HDC hdc, HRGN h, HBRUSH hbr) {
    auto r = RegionOf(h);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return PaintRegion(hdc, Raw(r), hbr);
}

// The frame is what erosion by the frame's width and height takes away from the region.
BOOL FrameRgn(HDC hdc, HRGN h, HBRUSH hbr, int w, int hgt) {
    auto r = RegionOf(h);
    if (!r || w < 1 || hgt < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    cairo_region_t* inner = cairo_region_copy(Raw(r));
    // A pixel stays in `inner` only if the pixels `w` to its left and right and `hgt` above and
    // below are in the region too. A 10 x 10 square with 1 and 1 keeps 8 x 8, leaving a frame of
    // 36 pixels.
    const int shifts[4][2] = {{w, 0}, {-w, 0}, {0, hgt}, {0, -hgt}};
    for (const auto& s : shifts) {
        cairo_region_t* moved = cairo_region_copy(Raw(r));
        cairo_region_translate(moved, s[0], s[1]);
        cairo_region_intersect(inner, moved);
        cairo_region_destroy(moved);
    }
    cairo_region_t* frame = cairo_region_copy(Raw(r));
    cairo_region_subtract(frame, inner);
    // PaintRegion merely reads the frame, so both regions are freed here whether or not it
    // succeeded.
    const BOOL ok = PaintRegion(hdc, frame, hbr);
    cairo_region_destroy(inner);
    cairo_region_destroy(frame);
    return ok;
}

int SelectClipRgn(HDC hdc, HRGN h) {
    return ExtSelectClipRgn(hdc, h, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN h, int mode) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (h == nullptr) {
        // A null handle means no clipping, which makes sense just for a copy; the other modes need
        // a region to combine with.
        if (mode != RGN_COPY) {
            return ERROR;
        }
        dc->a.clipRegion.reset();
        return SIMPLEREGION;
    }
    auto r = RegionOf(h);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return ERROR;
    }
    if (mode == RGN_COPY) {
        // The DC gets its own copy, so changing or deleting the caller's region later leaves the
        // clip alone. The region is taken as device coordinates, without the shift that
        // IntersectClipRect applies.
        return SetClip(*dc, cairo_region_copy(Raw(r)));
    }
    cairo_region_t* clip = ClipToChange(*dc);
    if (!Combine(clip, Raw(r), mode)) {
        cairo_region_destroy(clip);
        return ERROR;
    }
    return SetClip(*dc, clip);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return ERROR;
    }
    const POINT s = LogicalToDevice(*dc);
    cairo_region_t* clip = ClipToChange(*dc);
    // The rectangle comes in logical coordinates and is shifted first, because the clip is held in
    // device coordinates.
    cairo_region_t* rect = RectRegion(RECT{left + s.x, top + s.y, right + s.x, bottom + s.y});
    cairo_region_intersect(clip, rect);
    cairo_region_destroy(rect);
    return SetClip(*dc, clip);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return ERROR;
    }
    const POINT s = LogicalToDevice(*dc);
    cairo_region_t* clip = ClipToChange(*dc);
    // On a DC without a clip this cuts a hole in the vast square from ClipToChange, so the result
    // is a complex region.
    cairo_region_t* rect = RectRegion(RECT{left + s.x, top + s.y, right + s.x, bottom + s.y});
    cairo_region_subtract(clip, rect);
    cairo_region_destroy(rect);
    return SetClip(*dc, clip);
}

int GetClipBox(HDC hdc, LPRECT out) {
    auto dc = FindDc(hdc);
    if (!dc || out == nullptr) {
        return ERROR;
    }
    Canvas c(*dc);
    if (!c.ok) {
        *out = RECT{};
        return NULLREGION;
    }
    cairo_rectangle_int_t box;
    cairo_region_get_extents(c.Clip(), &box);
    const POINT s = LogicalToDevice(*dc);
    // The way back from the surface to logical coordinates, undoing the two shifts that
    // PaintRegion adds. Surface 115 with offset 100 and shift 10 is logical 5.
    const int dx = -c.offset.x - s.x, dy = -c.offset.y - s.y;
    *out = RECT{box.x + dx, box.y + dy, box.x + box.width + dx, box.y + box.height + dy};
    return TypeOf(c.Clip());
}

int GetClipRgn(HDC hdc, HRGN h) {
    auto dc = FindDc(hdc);
    auto r = RegionOf(h);
    if (!dc || !r) {
        return -1;
    }
    // Returns 0 when the DC has no clip and leaves the caller's region as it was, so its content
    // means something only after a 1.
    if (!dc->a.clipRegion) {
        return 0;
    }
    // A copy again, so that moving the caller's region with OffsetRgn can't move the DC's clip.
    r->region = WrapRegion(cairo_region_copy(Cr(dc->a.clipRegion)));
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return FALSE;
    }
    Canvas c(*dc);
    // The canvas tests in surface coordinates, so the logical point is converted first.
    const POINT s = c.ToSurface(x, y);
    return c.Visible(s.x, s.y) ? TRUE : FALSE;
}
