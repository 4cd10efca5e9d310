// Rectangles, lines, shapes and pixels. One-pixel solid lines are drawn pixel by pixel with the
// end point left out, as the system's drawing expects; wider pens and curves go through cairo
// without anti-aliasing, so pixels stay exact colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "GdiImpl.h"
#include "win/error.h"
#include "win/window.h"

using namespace ikw::gdi;

namespace ikw::gdi {

// A brush handle, or a system colour index plus one (the class brush convention).
std::shared_ptr<Brush> BrushOf(HBRUSH hbr) {
    // Small values are colour indexes, not handles: COLOR_WINDOW is 5, so a brush value of 6
    // becomes GetSysColorBrush(5). The range runs from 1 to COLOR_INFOBK + 1, so zero is not taken
    // for an index and goes on to the handle lookup below. Real brush handles must therefore have
    // values above this range.
    const auto value = reinterpret_cast<ULONG_PTR>(hbr);
    if (value >= 1 && value <= COLOR_INFOBK + 1) {
        return FindAs<Brush>(GetSysColorBrush(static_cast<int>(value - 1)), Kind::Brush);
    }
    return FindAs<Brush>(hbr, Kind::Brush);
}

// Swaps the edges where needed so that left <= right and top <= bottom. An empty rectangle stays
// empty.
RECT Normalized(RECT r) {
    if (r.left > r.right) {
        std::swap(r.left, r.right);
    }
    if (r.top > r.bottom) {
        std::swap(r.top, r.bottom);
    }
    return r;
}

// Maps two opposite corners from logical to surface coordinates and puts them in order again,
// because a mapping that flips an axis would hand back left and right, or top and bottom,
// exchanged. Callers can then loop from left to right without a check.
RECT SurfaceRect(const Canvas& c, const RECT& logical) {
    const POINT a = c.ToSurface(logical.left, logical.top);
    const POINT b = c.ToSurface(logical.right, logical.bottom);
    return Normalized(RECT{a.x, a.y, b.x, b.y});
}

// The pen's colour as a pixel of this surface. On a monochrome surface the colour is first reduced
// to one bit and widened again, so what is drawn is one of the two mono pixels.
std::uint32_t PenPixel(const Canvas& c, const Pen& pen) {
    const std::uint32_t px = ToPixel(Resolve(c.dc, pen.color));
    return c.mono ? MonoPixel(MonoBit(px)) : px;
}

// The binary raster operation: result bit = (rop2 - 1) >> ((P << 1) | D) & 1, bit by bit.
std::uint32_t ApplyRop2(int rop2, std::uint32_t pen, std::uint32_t dst) {
    // The mask keeps the code within the sixteen operations. R2_XORPEN is 7, so the code is 6,
    // binary 0110: bit 1 gives ~P & D and bit 2 gives P & ~D, which together are P ^ D.
    const unsigned code = static_cast<unsigned>(rop2 - 1) & 15u;
    std::uint32_t out = 0;
    for (unsigned i = 0; i < 4; ++i) {
        if ((code >> i) & 1u) {
            // Bit 1 of i stands for the pen and bit 0 for the destination, so each pass adds one
            // of the four pen and destination combinations to the result.
            out |= ((i & 2u) != 0 ? pen : ~pen) & ((i & 1u) != 0 ? dst : ~dst);
        }
    }
    // The operation may have inverted the top byte, so it is set to opaque again whatever the
    // inputs held.
    return 0xFF000000u | (out & 0x00FFFFFFu);
}

// Sets the colour, width and round ends for a cairo stroke and leaves them set on the context.
// Cairo measures the width under the matrix in force when it strokes: PenLine goes through the
// identity matrix and gets surface pixels, while FillAndStroke strokes under whatever matrix the
// context carries.
void SetPenSource(const Canvas& c, cairo_t* cr, const Pen& pen) {
    const std::uint32_t px = PenPixel(c, pen);
    cairo_set_source_rgb(cr, ((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

namespace {

// Says whether the pixel at this step along a line carries ink. PS_DASH is 18 on and 6 off, PS_DOT
// 3 on and 3 off, PS_DASHDOT 9 on, 3 off, 3 on, 3 off. Styles not listed are solid. The step must
// not be negative, or the remainder would be negative too.
bool DashOn(int style, int step) {
    switch (style) {
    case PS_DASH:
        return step % 24 < 18;
    case PS_DOT:
        return step % 6 < 3;
    case PS_DASHDOT:
        return step % 18 < 9 || (step % 18 >= 12 && step % 18 < 15);
    case PS_DASHDOTDOT:
        return step % 24 < 12 || (step % 24 >= 15 && step % 24 < 18) || (step % 24 >= 21);
    default:
        return true;
    }
}

// A line between two surface points, the end point left out.
void PenLine(Canvas& c, const Pen& pen, POINT a, POINT b) {
    // A null pen draws nothing. Wide pens are stroked solid by cairo, and the dash pattern applies
    // to the one-pixel path below.
    if (pen.style == PS_NULL) {
        return;
    }
    if (pen.width > 1) {
        cairo_t* cr = c.Cairo();
        cairo_save(cr);
        // The points are already in surface coordinates, so the context's own matrix is taken off,
        // or they would be mapped twice. The half added to each coordinate puts the line through
        // pixel centres.
        cairo_identity_matrix(cr);
        SetPenSource(c, cr, pen);
        cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
        cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
        cairo_stroke(cr);
        cairo_restore(cr);
        return;
    }
    Pixels p = c.pixels();
    const std::uint32_t ink = PenPixel(c, pen);
    // 64-bit steps: the end points may lie anywhere in the 32-bit plane.
    long long x = a.x, y = a.y;
    // Bresenham's line with dx positive and dy negative, so that one error term serves all
    // directions. From (0,0) to (4,2): dx = 4, dy = -2, err = 2, and the points drawn are (0,0),
    // (1,1), (2,1) and (3,2); (4,2) ends the loop undrawn.
    const long long dx = std::llabs(static_cast<long long>(b.x) - a.x);
    const long long dy = -std::llabs(static_cast<long long>(b.y) - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    long long err = dx + dy;
    long long step = 0;
    // A straight line that starts off the surface jumps to where it comes onto it; the step
    // count keeps the dash pattern where it would have been.
    const auto skip = [](long long from, int dir, int size) -> long long {
        // Going right from x = -5 the jump is 5 steps, to x = 0. Going left from x = 105 on a
        // surface 100 wide it is 105 - 99 = 6 steps, to x = 99.
        if (dir > 0 && from < 0) {
            return -from;
        }
        if (dir < 0 && from >= size) {
            return from - (size - 1);
        }
        return 0;
    };
    // Only horizontal and vertical lines may jump. Their error term does not change from step to
    // step, so x or y can be moved without touching err; on a slanted line err would have to be
    // advanced as well.
    if (dy == 0 || dx == 0) {
        const long long k = dy == 0 ? skip(x, sx, p.width) : skip(y, sy, p.height);
        // The jump is as long as the line or longer, so no point reaches the surface. A line of
        // zero length also ends here, as 0 >= 0.
        if (k >= (dy == 0 ? dx : -dy)) {
            return;
        }
        (dy == 0 ? x : y) += (dy == 0 ? sx : sy) * k;
        step = k;
    }
    // A line meets the surface rectangle in one run of its points: once it has left, it is done.
    bool wasOn = false;
    for (; x != b.x || y != b.y; ++step) {
        if (x >= 0 && y >= 0 && x < p.width && y < p.height) {
            wasOn = true;
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            // 72 is a whole number of every dash pattern.
            if (DashOn(pen.style, static_cast<int>(step % 72)) && c.Visible(px, py)) {
                std::uint32_t& d = p.At(px, py);
                // R2_COPYPEN simply stores the pen and is kept out of the general path. The other
                // operations combine the pen with the pixel already there, so a point must be
                // visited once; leaving out the end point gives that where lines are chained.
                d = c.dc.a.rop2 == R2_COPYPEN ? ink : ApplyRop2(c.dc.a.rop2, ink, d);
                if (c.mono) {
                    // The raster operation may leave a value that is not one of the two mono
                    // pixels, so the result is reduced again.
                    d = MonoPixel(MonoBit(d));
                }
            }
        } else if (wasOn) {
            break;
        }
        // Both tests use the error from before this step. When both hold, x and y move together
        // and the step is diagonal.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
    // Reached after the loop runs out and after the early break. The one-pixel returns above it
    // have changed no pixel.
    c.surface->Touched();
}

// The common frame of the drawing calls: it finds the DC, builds a canvas on it and runs fn once,
// before returning. fn's result becomes the return value. An unknown handle fails with
// ERROR_INVALID_HANDLE; a DC without a usable canvas never reaches fn.
template <class F>
BOOL Draw(HDC hdc, F fn) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas c(*dc);
    if (!c.ok) {
        // Printer and information DCs take drawing without pixels.
        return dc->dcKind == DcKind::Printer || dc->dcKind == DcKind::Info ? TRUE : FALSE;
    }
    return fn(c) ? TRUE : FALSE;
}

// Fills the current path with the DC's brush, then strokes it with its pen.
void FillAndStroke(Canvas& c, cairo_t* cr, bool fill) {
    auto brush = CurrentBrush(c.dc);
    auto pen = CurrentPen(c.dc);
    // The fill comes first so that the outline lies on top of it, and cairo_fill_preserve keeps
    // the path for the stroke. A missing or hollow brush leaves the inside untouched.
    if (fill && brush && !brush->hollow) {
        SetBrushSource(c, cr, *brush);
        cairo_fill_preserve(cr);
    }
    if (pen && pen->style != PS_NULL) {
        SetPenSource(c, cr, *pen);
        cairo_stroke(cr);
    }
    // When neither the fill nor the stroke ran, or the pen was null, the path is still there. It
    // is dropped so that it cannot join the next shape.
    cairo_new_path(cr);
}

// An elliptic arc path inside a bounding box, counter-clockwise on the screen from the radial
// through (x1, y1) to the radial through (x2, y2).
void ArcPath(cairo_t* cr, RECT box, int x1, int y1, int x2, int y2, bool pie) {
    box = Normalized(box);
    const double cx = (box.left + box.right) / 2.0;
    const double cy = (box.top + box.bottom) / 2.0;
    // The radius reaches the centres of the outermost pixels: a box from 0 to 10 has its centre at
    // 5 and a radius of 4.5, so the curve runs from 0.5 to 9.5. The minimum of 0.5 keeps the scale
    // below from being zero, which cairo treats as an error on the whole context.
    const double rx = std::max(0.5, (box.right - box.left - 1) / 2.0);
    const double ry = std::max(0.5, (box.bottom - box.top - 1) / 2.0);
    // Dividing by the radii turns the ellipse into a unit circle first, so the angle matches the
    // one cairo_arc_negative uses under the scale below.
    const double a1 = std::atan2((y1 - cy) / ry, (x1 - cx) / rx);
    double a2 = std::atan2((y2 - cy) / ry, (x2 - cx) / rx);
    // Both radials point the same way, which means the whole ellipse. Equal angles would give an
    // empty arc, so the end is moved a full turn back.
    if (std::abs(a2 - a1) < 1e-9) {
        a2 = a1 - 2 * std::numbers::pi;
    }
    if (pie) {
        // With a current point set, cairo joins the centre to the start of the arc, and closing
        // the path adds the second side of the slice.
        cairo_move_to(cr, cx, cy);
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // The y axis points down, so falling angles run counter-clockwise on the screen. From 0
    // (right) to -pi/2 (top) this draws the upper right quarter. An end angle above the start is
    // lowered by full turns by cairo itself.
    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    // Restoring takes off the scale but keeps the path, so the outline is later stroked with an
    // even width instead of one stretched by the radii.
    cairo_restore(cr);
    if (pie) {
        cairo_close_path(cr);
    }
}

} // namespace
} // namespace ikw::gdi

// The brush may be a handle or a system colour index plus one. The arguments are checked before
// the DC, so a bad brush with a bad DC reports ERROR_INVALID_PARAMETER.
int FillRect(HDC hdc, const RECT* rect, HBRUSH hbr) {
    auto brush = BrushOf(hbr);
    if (rect == nullptr || !brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Draw(hdc, [&](Canvas& c) {
        FillWithBrush(c, SurfaceRect(c, *rect), *brush);
        return true;
    });
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH hbr) {
    auto brush = BrushOf(hbr);
    if (rect == nullptr || !brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Draw(hdc, [&](Canvas& c) {
        const RECT r = SurfaceRect(c, *rect);
        // SurfaceRect has put the edges in order, so this catches rectangles without width or
        // height. They count as drawn.
        if (r.right <= r.left || r.bottom <= r.top) {
            return true;
        }
        // Four strips, each one surface pixel thick whatever the mapping. The top and bottom take
        // the full width and the sides stop short of them, so the corners belong to the horizontal
        // strips.
        FillWithBrush(c, RECT{r.left, r.top, r.right, r.top + 1}, *brush);
        FillWithBrush(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *brush);
        FillWithBrush(c, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, *brush);
        FillWithBrush(c, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, *brush);
        return true;
    });
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return Draw(hdc, [&](Canvas& c) {
        Pixels p = c.pixels();
        c.ForEachRect(SurfaceRect(c, *rect), [&](const RECT& r) {
            // There is no bounds or clip test here, unlike in DrawFocusRect, so the rectangles
            // handed over by ForEachRect must already lie within the drawable area. The mask flips
            // the three colour bytes and leaves the top byte alone.
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    p.At(x, y) ^= 0x00FFFFFFu;
                }
            }
        });
        c.surface->Touched();
        return true;
    });
}

// A dotted frame drawn by inverting every other pixel, so drawing it twice removes it.
BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    if (rect == nullptr) {
        return FALSE;
    }
    return Draw(hdc, [&](Canvas& c) {
        const RECT r = SurfaceRect(c, *rect);
        Pixels p = c.pixels();
        auto flip = [&](int x, int y) {
            // The pattern hangs on the surface coordinates, not on the rectangle's corner, so a
            // second call with the same rectangle flips exactly the same pixels back.
            if (((x + y) & 1) == 0 && c.Visible(x, y)) {
                p.At(x, y) ^= 0x00FFFFFFu;
            }
        };
        for (int x = r.left; x < r.right; ++x) {
            flip(x, r.top);
            // In a frame one pixel high the top and bottom rows are the same row, and flipping it
            // twice would erase it. The test on the columns below guards a frame one pixel wide in
            // the same way.
            if (r.bottom - 1 > r.top) {
                flip(x, r.bottom - 1);
            }
        }
        // The rows at the top and bottom are done, corners included, so the columns start one
        // below and end one above.
        for (int y = r.top + 1; y < r.bottom - 1; ++y) {
            flip(r.left, y);
            if (r.right - 1 > r.left) {
                flip(r.right - 1, y);
            }
        }
        c.surface->Touched();
        return true;
    });
}

// The pen outlines the box (the right and bottom edges left out), the brush fills the inside.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    return Draw(hdc, [&](Canvas& c) {
        const RECT box = SurfaceRect(c, RECT{left, top, right, bottom});
        auto brush = CurrentBrush(c.dc);
        auto pen = CurrentPen(c.dc);
        if (!pen || pen->style == PS_NULL) {
            if (brush) {
                // Without an outline the fill still leaves out the last column and row.
                FillWithBrush(c, RECT{box.left, box.top, box.right - 1, box.bottom - 1}, *brush);
            }
            return true;
        }
        const int w = pen->width;
        const bool inside = pen->style == PS_INSIDEFRAME;
        // The pen is centred on the edge pixels, or lies wholly within the box for PS_INSIDEFRAME.
        // With a width of 3 and a box from 10 to 20, the outer rectangle runs from 9 to 21 and the
        // inner from 12 to 18, so the bands cover 9 to 11 and 18 to 20.
        const RECT outer = inside ? box
                                  : RECT{box.left - (w - 1) / 2, box.top - (w - 1) / 2, box.right + w / 2,
                                         box.bottom + w / 2};
        const RECT inner = inside ? RECT{box.left + w, box.top + w, box.right - w, box.bottom - w}
                                  : RECT{box.left + w / 2 + 1, box.top + w / 2 + 1,
                                         box.right - 1 - (w - 1) / 2, box.bottom - 1 - (w - 1) / 2};
        if (brush) {
            FillWithBrush(c, inner, *brush);
        }
        if (w == 1 && pen->style != PS_SOLID && pen->style != PS_INSIDEFRAME) {
            // A patterned one-pixel outline goes round as four lines. Each leaves out its end
            // point, which is the start of the next, so a corner is not drawn twice. The dash
            // pattern starts afresh on each side.
            PenLine(c, *pen, POINT{box.left, box.top}, POINT{box.right - 1, box.top});
            PenLine(c, *pen, POINT{box.right - 1, box.top}, POINT{box.right - 1, box.bottom - 1});
            PenLine(c, *pen, POINT{box.right - 1, box.bottom - 1}, POINT{box.left, box.bottom - 1});
            PenLine(c, *pen, POINT{box.left, box.bottom - 1}, POINT{box.left, box.top});
            return true;
        }
        // A solid outline is filled as four bands between the outer and inner rectangles, using a
        // temporary brush in the pen's colour. The top and bottom bands carry the corners.
        Brush ink;
        ink.color = pen->color;
        FillWithBrush(c, RECT{outer.left, outer.top, outer.right, inner.top}, ink);
        FillWithBrush(c, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, ink);
        FillWithBrush(c, RECT{outer.left, inner.top, inner.left, inner.bottom}, ink);
        FillWithBrush(c, RECT{inner.right, inner.top, outer.right, inner.bottom}, ink);
        return true;
    });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
    return Draw(hdc, [&](Canvas& c) {
        const RECT r = Normalized(RECT{left, top, right, bottom});
        cairo_t* cr = c.Cairo();
        const double x0 = r.left + 0.5, y0 = r.top + 0.5, x1 = r.right - 0.5, y1 = r.bottom - 0.5;
        // The corner radii are half the given width and height, held to half the box so that
        // opposite corners cannot overlap: a box 20 wide spans 0.5 to 19.5, so a width of 40 gives
        // a radius of 9.5, not 20.
        const double rx = std::min(width / 2.0, (x1 - x0) / 2), ry = std::min(height / 2.0, (y1 - y0) / 2);
        cairo_new_path(cr);
        if (rx <= 0 || ry <= 0) {
            // A zero radius cannot be used as a scale, so a shape without corner curves is built
            // as a plain rectangle.
            cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        } else {
            // Each row holds a corner's centre and its starting angle, clockwise on the screen
            // from the top right. Every arc turns a quarter, and cairo joins it to the one before
            // with a straight line, which forms the sides.
            const double corners[4][3] = {{x1 - rx, y0 + ry, -std::numbers::pi / 2},
                                          {x1 - rx, y1 - ry, 0},
                                          {x0 + rx, y1 - ry, std::numbers::pi / 2},
                                          {x0 + rx, y0 + ry, std::numbers::pi}};
            for (const auto& k : corners) {
                cairo_save(cr);
                cairo_translate(cr, k[0], k[1]);
                cairo_scale(cr, rx, ry);
                cairo_arc(cr, 0, 0, 1, k[2], k[2] + std::numbers::pi / 2);
                cairo_restore(cr);
            }
            cairo_close_path(cr);
        }
        FillAndStroke(c, cr, true);
        return true;
    });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    return Draw(hdc, [&](Canvas& c) {
        const RECT r = Normalized(RECT{left, top, right, bottom});
        cairo_t* cr = c.Cairo();
        cairo_new_path(cr);
        cairo_save(cr);
        cairo_translate(cr, (r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0);
        // As in ArcPath, the radii end at the centres of the outermost pixels and are kept above
        // zero.
        cairo_scale(cr, std::max(0.5, (r.right - r.left - 1) / 2.0),
                    std::max(0.5, (r.bottom - r.top - 1) / 2.0));
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
        cairo_close_path(cr);
        FillAndStroke(c, cr, true);
        return true;
    });
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    return Draw(hdc, [&](Canvas& c) {
        cairo_t* cr = c.Cairo();
        cairo_new_path(cr);
        // The box and both radial points are passed on in logical coordinates, as for Arc; ArcPath
        // puts the box in order.
        ArcPath(cr, RECT{left, top, right, bottom}, x1, y1, x2, y2, true);
        FillAndStroke(c, cr, true);
        return true;
    });
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    return Draw(hdc, [&](Canvas& c) {
        cairo_t* cr = c.Cairo();
        cairo_new_path(cr);
        ArcPath(cr, RECT{left, top, right, bottom}, x1, y1, x2, y2, false);
        // An arc has no inside, so the current brush is not used and the path stays open.
        FillAndStroke(c, cr, false);
        return true;
    });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    if (points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Draw(hdc, [&](Canvas& c) {
        cairo_t* cr = c.Cairo();
        cairo_new_path(cr);
        cairo_set_fill_rule(cr, c.dc.a.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING
                                                               : CAIRO_FILL_RULE_EVEN_ODD);
        for (int i = 0; i < count; ++i) {
            // After cairo_new_path there is no current point, so the first cairo_line_to only sets
            // the start. Two points are enough; the outline then runs there and back.
            cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        }
        cairo_close_path(cr);
        FillAndStroke(c, cr, true);
        return true;
    });
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    if (points == nullptr || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Draw(hdc, [&](Canvas& c) {
        auto pen = CurrentPen(c.dc);
        if (!pen) {
            return false;
        }
        for (int i = 1; i < count; ++i) {
            // Each segment leaves out its end point and the next one draws it as its start, so
            // only the last point of the whole line stays undrawn. The current position is neither
            // used nor moved.
            PenLine(c, *pen, c.ToSurface(points[i - 1].x, points[i - 1].y),
                    c.ToSurface(points[i].x, points[i].y));
        }
        return true;
    });
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The old position is optional and is handed out before it is replaced. No canvas is needed,
    // so the position can be set on a DC that has no pixels.
    if (old != nullptr) {
        *old = dc->a.position;
    }
    dc->a.position = POINT{x, y};
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT out) {
    auto dc = FindDc(hdc);
    if (!dc || out == nullptr) {
        return FALSE;
    }
    *out = dc->a.position;
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    return Draw(hdc, [&](Canvas& c) {
        auto pen = CurrentPen(c.dc);
        // The start must be read before the new position is stored. The position moves even when
        // there is no pen to draw with.
        const POINT from = c.dc.a.position;
        c.dc.a.position = POINT{x, y};
        if (!pen) {
            return false;
        }
        PenLine(c, *pen, c.ToSurface(from.x, from.y), c.ToSurface(x, y));
        return true;
    });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    Canvas c(*dc);
    const POINT s = c.ToSurface(x, y);
    // A point outside the visible area is not an error of the caller's handle, but it gives the
    // same CLR_INVALID.
    if (!c.Visible(s.x, s.y)) {
        return CLR_INVALID;
    }
    std::uint32_t px = ToPixel(Resolve(*dc, color));
    if (c.mono) {
        px = MonoPixel(MonoBit(px));
    }
    c.pixels().At(s.x, s.y) = px;
    // Returns the colour that was stored, which on a monochrome surface can differ from the one
    // asked for.
    return ToColor(px);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color) {
    return SetPixel(hdc, x, y, color) != CLR_INVALID ? TRUE : FALSE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return CLR_INVALID;
    }
    Canvas c(*dc);
    const POINT s = c.ToSurface(x, y);
    // A pixel that is not visible cannot be read either, even if the surface holds a value for it.
    if (!c.Visible(s.x, s.y)) {
        return CLR_INVALID;
    }
    return ToColor(c.pixels().At(s.x, s.y));
}
