// Classic 3-D edges and frame controls (buttons, check and radio marks, caption and scroll
// buttons, menu marks), in the system colours.
#include <algorithm>
#include <cmath>

#include "GdiImpl.h"
#include "win/error.h"
#include "win/window.h"

using namespace ikw::gdi;

namespace {

// Paints classic raised, sunken and flat edges and the glyphs of frame controls, in logical
// coordinates. DrawEdge and DrawFrameControl check the rectangle, and OnCanvas then looks up the
// DC, opens a Canvas for the one call and hands it to their drawing code. Edge takes its colours
// from the two tables here and paints up to two one-pixel bands, each shrinking the rectangle for
// the next. Everything but the cairo discs comes down to Solid, which converts to surface
// coordinates and fills within the clip. No state is kept between calls.
struct EdgeColors {
    UINT bit;
    int topLeft;
    int bottomRight;
};
// Outer band first, then inner.
constexpr EdgeColors kOuter[] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW},
                                 {BDR_SUNKENOUTER, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}};
constexpr EdgeColors kInner[] = {{BDR_RAISEDINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
                                 {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};

void Solid(Canvas& c, RECT logical, COLORREF color) {
    Brush b;
    b.color = color;
    FillWithBrush(c, SurfaceRect(c, logical), b);
}

// One band of an edge: the left and top lines in one colour, the right and bottom in another.
void Band(Canvas& c, RECT& r, UINT flags, COLORREF topLeft, COLORREF bottomRight) {
    if ((flags & BF_TOP) != 0) {
        Solid(c, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    }
    if ((flags & BF_LEFT) != 0) {
        Solid(c, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    }
    if ((flags & BF_BOTTOM) != 0) {
        Solid(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    }
    if ((flags & BF_RIGHT) != 0) {
        Solid(c, RECT{r.right - 1, r.top, r.right, r.bottom - ((flags & BF_BOTTOM) != 0 ? 0 : 0)},
              bottomRight);
    }
    // Only the sides that were drawn move inwards, so the next band or the middle fill starts
    // directly against this one and still reaches the edge where no line was asked for.
    r.left += (flags & BF_LEFT) != 0 ? 1 : 0;
    r.top += (flags & BF_TOP) != 0 ? 1 : 0;
    r.right -= (flags & BF_RIGHT) != 0 ? 1 : 0;
    r.bottom -= (flags & BF_BOTTOM) != 0 ? 1 : 0;
}

// Leaves r as the area inside the bands it drew. EDGE_RAISED with BF_RECT on (0,0,10,10) paints
// two bands and leaves (2,2,8,8).
void Edge(Canvas& c, RECT& r, UINT edge, UINT flags) {
    for (const EdgeColors* table : {kOuter, kInner}) {
        for (int i = 0; i < 2; ++i) {
            if ((edge & table[i].bit) == 0) {
                continue;
            }
            COLORREF tl = GetSysColor(table[i].topLeft);
            COLORREF br = GetSysColor(table[i].bottomRight);
            // BF_MONO wins over BF_FLAT when both are set. For a flat edge the outer band becomes
            // a shadow line, while the inner one takes the button face colour and so blends into a
            // face-coloured middle.
            if ((flags & BF_MONO) != 0) {
                tl = br = GetSysColor(COLOR_WINDOWFRAME);
            } else if ((flags & BF_FLAT) != 0) {
                tl = br = GetSysColor(table == kOuter ? COLOR_BTNSHADOW : COLOR_BTNFACE);
            }
            Band(c, r, flags, tl, br);
            // At most one row per table is used: if both the raised and the sunken bit of a band
            // are set, the raised row wins because it comes first.
            break;
        }
    }
    // This must follow the bands, because r has by now shrunk to the interior and the fill does
    // not cover them.
    if ((flags & BF_MIDDLE) != 0) {
        Solid(c, r, GetSysColor((flags & BF_MONO) != 0 ? COLOR_WINDOW : COLOR_BTNFACE));
    }
}

// Bresenham's algorithm with both end points painted, so equal end points give one pixel. dy is
// kept negative, which lets a single error term serve every slope.
void Line(Canvas& c, int x0, int y0, int x1, int y1, COLORREF color) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        Solid(c, RECT{x0, y0, x0 + 1, y0 + 1}, color);
        if (x0 == x1 && y0 == y1) {
            break;
        }
        // Both tests use this value taken before either update, which is what allows a diagonal
        // step. From (0,0) to (2,2) err starts at 0, both tests pass each time, and the pixels are
        // (0,0), (1,1) and (2,2).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// A tick of 7 x 7 pixels, three pixels thick.
void CheckMark(Canvas& c, int x, int y, COLORREF color) {
    // Each pass repeats the same two strokes one pixel lower. With x = y = 0 the first runs (0,2)
    // to (2,4) to (6,0), and the third ends its dip at (2,6), which gives the seven rows.
    for (int t = 0; t < 3; ++t) {
        Line(c, x, y + 2 + t, x + 2, y + 4 + t, color);
        Line(c, x + 2, y + 4 + t, x + 6, y + t, color);
    }
}

void Disc(Canvas& c, const RECT& r, double inset, COLORREF color) {
    cairo_t* cr = c.Cairo();
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double radius = std::min(r.right - r.left, r.bottom - r.top) / 2.0 - inset;
    // A small rectangle or a large inset leaves no radius, and then nothing is drawn.
    if (radius <= 0) {
        return;
    }
    // Clears any path left in the context, as cairo_arc would otherwise join its start to the old
    // current point with a line.
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 6.283185307179586);
    cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
    cairo_fill(cr);
}

// A triangle pointing `dir` (0 up, 1 down, 2 left, 3 right), centred in the rectangle.
void Arrow(Canvas& c, const RECT& r, int dir, COLORREF color) {
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The triangle has `size` rows, and row i, counted from the tip, is 2i + 1 pixels wide. A 16 x
    // 16 rectangle gives size 4 and, pointing up, rows 6 to 9 with widths 1, 3, 5 and 7.
    const int size = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (int i = 0; i < size; ++i) {
        switch (dir) {
        case 0:
            Solid(c, RECT{cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1}, color);
            break;
        case 1:
            Solid(c, RECT{cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1}, color);
            break;
        case 2:
            Solid(c, RECT{cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1}, color);
            break;
        default:
            Solid(c, RECT{cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1}, color);
            break;
        }
    }
}

// Takes the rectangle by value, so the shrinking done by Edge stays here and the caller places its
// glyph in the full control. DFCS_FLAT hides the pushed look.
void PushFace(Canvas& c, RECT r, UINT state) {
    if ((state & DFCS_FLAT) != 0) {
        Edge(c, r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
    } else {
        Edge(c, r, (state & DFCS_PUSHED) != 0 ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE);
    }
}

template <class F>
BOOL OnCanvas(HDC hdc, F fn) {
    auto dc = FindDc(hdc);
    if (!dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas c(*dc);
    // Without a surface fn is not run. A printer DC still reports success, while other DCs fail.
    if (!c.ok) {
        return dc->dcKind == DcKind::Printer ? TRUE : FALSE;
    }
    fn(c);
    return TRUE;
}

} // namespace

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return OnCanvas(hdc, [&](Canvas& c) {
        // Edge works on a copy, so the caller's rectangle changes only with BF_ADJUST, and only if
        // the drawing ran.
        RECT r = *rect;
        Edge(c, r, edge, flags);
        if ((flags & BF_ADJUST) != 0) {
            *rect = r;
        }
    });
}

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const COLORREF text = GetSysColor((state & DFCS_INACTIVE) != 0 ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    return OnCanvas(hdc, [&](Canvas& c) {
        RECT r = *rect;
        switch (type) {
        case DFC_BUTTON:
            if ((state & DFCS_BUTTONPUSH) != 0) {
                PushFace(c, r, state);
            } else if ((state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE)) != 0) {
                // The discs are painted from largest to smallest, each covering the middle of the
                // last, so two one-pixel rings remain around the filled centre.
                Disc(c, r, 0, GetSysColor(COLOR_BTNSHADOW));
                Disc(c, r, 1, GetSysColor(COLOR_3DDKSHADOW));
                Disc(
                    c, r, 2,
                    GetSysColor((state & (DFCS_PUSHED | DFCS_INACTIVE)) != 0 ? COLOR_BTNFACE : COLOR_WINDOW));
                if ((state & DFCS_CHECKED) != 0) {
                    // In a square control the dot has radius 2 at any size: 13 pixels wide gives
                    // an inset of 4.5, and 6.5 - 4.5 = 2.
                    Disc(c, r, (r.right - r.left) / 2.0 - 2, text);
                }
            } else {
                // Edge shrinks r to the interior, so the fill and the centring of the tick below
                // leave the border alone. A 13 x 13 box leaves 9 x 9, and the tick starts one
                // pixel inside that.
                Edge(c, r, EDGE_SUNKEN, BF_RECT);
                Solid(
                    c, r,
                    GetSysColor((state & (DFCS_PUSHED | DFCS_INACTIVE)) != 0 ? COLOR_BTNFACE : COLOR_WINDOW));
                if ((state & DFCS_CHECKED) != 0) {
                    CheckMark(c, r.left + (r.right - r.left - 7) / 2, r.top + (r.bottom - r.top - 7) / 2,
                              text);
                }
            }
            break;
        case DFC_CAPTION: {
            PushFace(c, r, state);
            const int inset = std::max(3, (r.right - r.left) / 4);
            const RECT g{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
            // The low byte selects the glyph; state bits such as DFCS_PUSHED lie above it and must
            // be masked off.
            switch (state & 0xFF) {
            case DFCS_CAPTIONCLOSE:
                // Each diagonal is drawn twice, one pixel apart, to make it two pixels wide. The
                // end at right - 2 leaves room for the second pass to finish at right - 1.
                for (int t = 0; t < 2; ++t) {
                    Line(c, g.left + t, g.top, g.right - 2 + t, g.bottom - 1, text);
                    Line(c, g.right - 2 + t, g.top, g.left + t, g.bottom - 1, text);
                }
                break;
            case DFCS_CAPTIONMIN:
                Solid(c, RECT{g.left, g.bottom - 2, g.right - 1, g.bottom}, text);
                break;
            default:
                Solid(c, RECT{g.left, g.top, g.right, g.top + 2}, text);
                Solid(c, RECT{g.left, g.top, g.left + 1, g.bottom}, text);
                Solid(c, RECT{g.right - 1, g.top, g.right, g.bottom}, text);
                Solid(c, RECT{g.left, g.bottom - 1, g.right, g.bottom}, text);
                break;
            }
            break;
        }
        case DFC_SCROLL:
            PushFace(c, r, state);
            // The two low bits match Arrow's directions: up 0, down 1, left 2, right 3.
            // DFCS_SCROLLCOMBOBOX, which is 5, also gives 1 and so points down.
            Arrow(c, r, static_cast<int>(state & 0x3), text);
            break;
        case DFC_MENU:
            // Menu marks are drawn in black with no face behind them, so the background already on
            // the canvas stays visible.
            if ((state & 0xFF) == DFCS_MENUCHECK) {
                CheckMark(c, r.left + (r.right - r.left - 7) / 2, r.top + (r.bottom - r.top - 7) / 2, 0);
            } else if ((state & 0xFF) == DFCS_MENUBULLET) {
                Disc(c, r, (r.right - r.left) / 2.0 - 3, 0);
            } else {
                Arrow(c, r, 3, 0);
            }
            break;
        // An unknown type draws nothing, yet the call returns TRUE if the canvas opened.
        default:
            break;
        }
    });
}
