/*
 * Draws an ink cartridge as a box in parallel projection, filled up to the shown level. TankDraw
 * takes level, colour and mode from the meter state and hands them to TankPaint, which has
 * TankMeasure work out the corners in floating point and then paints in layers: empty part, ink,
 * port, edges, silhouette. Corners become pixels through Px, so regions, lines and gradient boxes
 * truncate alike and meet. Gradient prepares the ink's faces off the screen, to be copied through
 * a clip region. The percentage and the status mark come last and so lie over the box.
 */
#include "meterctl/TankDraw.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "meterctl/InkMeterPaint.h"
#include "meterctl/MeterOffscreen.h"
#include "meterctl/MeterStatusMark.h"

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

// A coordinate of the floating-point picture as a pixel: truncated toward zero, and held within
// what the drawing calls take.
int Px(double v) {
    constexpr double kLimit = 1 << 28;
    // Written as a negation so that NaN, which fails every comparison, takes this branch and comes
    // out as 0. The limits are tested before the cast because converting a double outside int's
    // range is undefined. So 12.9 gives 12, -0.7 gives 0 and 1e12 gives 268435456.
    if (!(v > -kLimit)) {
        return v < 0 ? -(1 << 28) : 0; // also NaN
    }
    return v > kLimit ? (1 << 28) : static_cast<int>(v);
}

POINT Pt(const TankPoint& p) {
    return POINT{Px(p.x), Px(p.y)};
}

TankPoint Raised(TankPoint p, double by) {
    return TankPoint{p.x, p.y - by};
}

int Channel(COLORREF c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

COLORREF FromChannels(int r, int g, int b) {
    return RGB(r, g, b);
}

HRGN PolygonRegion(std::initializer_list<TankPoint> corners) {
    std::vector<POINT> pts;
    pts.reserve(corners.size());
    for (const TankPoint& p : corners) {
        pts.push_back(Pt(p));
    }
    return CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), ALTERNATE);
}

void Segment(HDC hdc, const TankPoint& a, const TankPoint& b) {
    MoveToEx(hdc, Px(a.x), Px(a.y), nullptr);
    LineTo(hdc, Px(b.x), Px(b.y));
}

void Path(HDC hdc, std::initializer_list<TankPoint> corners) {
    std::vector<POINT> pts;
    for (const TankPoint& p : corners) {
        pts.push_back(Pt(p));
    }
    Polyline(hdc, pts.data(), static_cast<int>(pts.size()));
}

// A bounding box of the picture in pixels.
struct Box {
    int x{0};
    int y{0};
    int cx{0};
    int cy{0};
    bool Empty() const { return cx <= 0 || cy <= 0; }
};

// Both ends are truncated before the subtraction, as Pt does with a region's corners, so the box
// keeps to the pixels of its face. From 10.6 to 20.5 it is 20 - 10 = 10 wide; truncating the width
// 9.9 would lose a column.
Box BoxOf(double left, double top, double right, double bottom) {
    const int x = Px(left);
    const int y = Px(top);
    return Box{x, y, Px(right) - x, Px(bottom) - y};
}

// One face's gradient, drawn off the screen over its bounding box.
class Gradient {
public:
    enum class Sweep {
        Rising,  // lines across the bottom-left to top-right diagonal, light at the bottom left
        Falling, // lines across the top-left to bottom-right diagonal, light at the top left
        Rows,    // one line per row, light at the top
    };

    Gradient(HDC like, Box box, Sweep sweep, COLORREF light, COLORREF ink, bool hatched) : m_box(box) {
        // A face that has shrunk to nothing has nothing to sweep.
        if (box.Empty()) {
            return;
        }
        m_picture = std::make_unique<MeterOffscreen>(like, box.cx, box.cy);
        if (!m_picture->Ok()) {
            m_picture.reset();
            return;
        }
        HDC dc = m_picture->Dc();
        const long long w = box.cx;
        const long long h = box.cy;
        // The diagonal colours are spread over w + h lines while w + h - 1 are drawn, so the last
        // line stops just short of `ink`, as the last row does. Together the lines cover the box,
        // which is why the bitmap is not cleared first.
        const long long lines = sweep == Sweep::Rows ? h : w + h;
        const long long drawn = sweep == Sweep::Rows ? h : w + h - 1;
        for (long long n = 0; n < drawn; ++n) {
            const COLORREF color =
                hatched && n % 2 == 1 ? kTankOutline : TankGradientColor(light, ink, n, lines);
            HPEN pen = CreatePen(PS_SOLID, 1, color);
            HGDIOBJ old = SelectObject(dc, pen);
            long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            switch (sweep) {
            case Sweep::Rising: // the pixels with x - y = n - (h - 1)
                // LineTo leaves out its end pixel, so the end is set one step past the last. In a
                // box 3 wide and 2 high, n = 0 gives the single pixel (0, 1) at the bottom left
                // and n = 3 the pixel (2, 0) at the top right.
                y0 = std::max(0LL, h - 1 - n);
                y1 = std::min(h - 1, w + h - 2 - n);
                x0 = y0 + n - (h - 1);
                x1 = y1 + n - (h - 1);
                MoveToEx(dc, static_cast<int>(x0), static_cast<int>(y0), nullptr);
                LineTo(dc, static_cast<int>(x1 + 1), static_cast<int>(y1 + 1));
                break;
            case Sweep::Falling: // the pixels with x + y = n
                y0 = std::max(0LL, n - (w - 1));
                y1 = std::min(h - 1, n);
                x0 = n - y0;
                x1 = n - y1;
                MoveToEx(dc, static_cast<int>(x0), static_cast<int>(y0), nullptr);
                LineTo(dc, static_cast<int>(x1 - 1), static_cast<int>(y1 + 1));
                break;
            case Sweep::Rows:
                MoveToEx(dc, 0, static_cast<int>(n), nullptr);
                LineTo(dc, static_cast<int>(w), static_cast<int>(n));
                break;
            }
            SelectObject(dc, old);
            DeleteObject(pen);
        }
    }

    // Copies the face into `hdc` where `face` lets it; a face whose picture could not be made is
    // filled with `solid` instead.
    void CopyInto(HDC hdc, HRGN face, HBRUSH solid) const {
        // No picture means either an empty box, with nothing to draw, or a bitmap that could not
        // be made; m_box tells the two apart.
        if (!m_picture) {
            if (!m_box.Empty()) {
                FillRgn(hdc, face, solid);
            }
            return;
        }
        // GDI clips by a copy of the region, so the caller still owns `face` and deletes it. The
        // clip is afterwards removed, not put back: TankPaint has saved its own caller's clip and
        // restores it at the end.
        SelectClipRgn(hdc, face);
        BitBlt(hdc, m_box.x, m_box.y, m_box.cx, m_box.cy, m_picture->Dc(), 0, 0, SRCCOPY);
        SelectClipRgn(hdc, nullptr);
    }

private:
    Box m_box;
    std::unique_ptr<MeterOffscreen> m_picture;
};

// The pens, brushes and regions of one drawing, freed when it ends.
struct TankObjects {
    HPEN outline{CreatePen(PS_SOLID, 1, kTankOutline)};
    HPEN black{CreatePen(PS_SOLID, 1, kBlack)};
    HPEN white{CreatePen(PS_SOLID, 1, kWhite)};
    HBRUSH back{nullptr};
    HBRUSH ink{nullptr};
    HRGN empty{nullptr};
    HRGN inked{nullptr};
    TankObjects() = default;
    TankObjects(const TankObjects&) = delete;
    TankObjects& operator=(const TankObjects&) = delete;
    ~TankObjects() {
        for (HGDIOBJ h : {static_cast<HGDIOBJ>(outline), static_cast<HGDIOBJ>(black),
                          static_cast<HGDIOBJ>(white), static_cast<HGDIOBJ>(back), static_cast<HGDIOBJ>(ink),
                          static_cast<HGDIOBJ>(empty), static_cast<HGDIOBJ>(inked)}) {
            if (h != nullptr) {
                DeleteObject(h);
            }
        }
    }
};

} // namespace

TankPoint TankGeometry::OnTop(double a, double b) const {
    return TankPoint{leftBottom.x + a * frontX + b * depthX,
                     frontBottom.y - height - a * frontY - b * depthY};
}

// The sides follow from the width: depth is k * front, and their horizontal extents must fill w
// together, so front = w / (k cos phi + sin theta). With theta pi / 3, phi pi / 8, k 4 and w 100
// the divisor is about 4.56, front 21.9 and depth 87.7; the extents, 19.0 and 81.0, add up to 100.
// The rises, 11.0 and 33.6, leave a height of 55.5 when h is 100. A zero divisor or a zero k gives
// zero sides instead of a division.
TankGeometry TankMeasure(double theta, double phi, double k, double y0, double x0, double w, double h,
                         double level) {
    TankGeometry g;
    const double spread = k * std::cos(phi) + std::sin(theta);
    g.depth = spread != 0 ? k * w / spread : 0;
    g.front = k != 0 ? g.depth / k : 0;
    g.frontX = g.front * std::sin(theta);
    g.frontY = g.front * std::cos(theta);
    g.depthX = g.depth * std::cos(phi);
    g.depthY = g.depth * std::sin(phi);
    const double fx = g.frontX, fy = g.frontY, dx = g.depthX, dy = g.depthY;
    // A picture too low for its own top and side keeps a flat box rather than one turned inside
    // out.
    g.height = std::max(0.0, h - fy - dy);
    g.surfaceY = y0 - g.height * level;
    g.frontBottom = {x0 + fx, y0};
    g.leftBottom = {x0, y0 - fy};
    g.rightBottom = {x0 + fx + dx, y0 - dy};
    g.backBottom = {x0 + dx, y0 - fy - dy};
    g.frontTop = Raised(g.frontBottom, g.height);
    g.leftTop = Raised(g.leftBottom, g.height);
    g.rightTop = Raised(g.rightBottom, g.height);
    g.backTop = Raised(g.backBottom, g.height);
    // `level` is a fraction and is not clamped here. At 0 the surface corners coincide with the
    // bottom ones, at 1 with the top ones.
    const double inkHeight = g.height * level;
    g.frontSurface = Raised(g.frontBottom, inkHeight);
    g.leftSurface = Raised(g.leftBottom, inkHeight);
    g.rightSurface = Raised(g.rightBottom, inkHeight);
    g.backSurface = Raised(g.backBottom, inkHeight);
    return g;
}

COLORREF TankLightColor(COLORREF ink) {
    auto light = [ink](int shift) { return std::min(Channel(ink, shift) + 150, 255); };
    return FromChannels(light(0), light(8), light(16));
}

// Squeezes 0 to 255 into 50 to 205. The multiplication has to come first, as 155 / 255 alone is 0
// in integers.
COLORREF TankTonedColor(COLORREF ink) {
    auto toned = [ink](int shift) { return Channel(ink, shift) * 155 / 255 + 50; };
    return FromChannels(toned(0), toned(8), toned(16));
}

COLORREF TankGradientColor(COLORREF light, COLORREF ink, long long n, long long lines) {
    if (lines <= 0) {
        return light;
    }
    auto mix = [&](int shift) {
        const long long from = Channel(light, shift);
        return static_cast<int>(from + (Channel(ink, shift) - from) * n / lines);
    };
    return FromChannels(mix(0), mix(8), mix(16));
}

void TankPaint(HDC hdc, double theta, double phi, double k, double y0, double x0, double w, double h,
               double tick, double level, COLORREF ink, bool gradient, bool greyed) {
    if (!(w > 0) || !(h > 0)) {
        return; // no box to draw
    }
    const TankGeometry g = TankMeasure(theta, phi, k, y0, x0, w, h, level);
    TankObjects o;
    HGDIOBJ oldPen = SelectObject(hdc, o.outline);
    HGDIOBJ oldBrush = GetCurrentObject(hdc, OBJ_BRUSH);
    // GetClipRgn copies into a region that must already exist, and returns 1 when the DC has a
    // clip.
    HRGN callerClip = CreateRectRgn(0, 0, 0, 0);
    const bool hadClip = GetClipRgn(hdc, callerClip) == 1;
    o.back = CreateSolidBrush(greyed ? kTankGreyBack : kWhite);
    o.ink = CreateSolidBrush(greyed ? TankTonedColor(ink) : ink);
    const int bpp = GetDeviceCaps(hdc, BITSPIXEL);
    const bool solid = bpp == 4 || bpp == 8;
    // The exact comparisons work because TankDraw passes the percentage times 0.01: 0 gives 0.0
    // and 100 gives exactly 1.0.
    const bool empty = level == 0;
    const bool full = level == 1;

    // The gradients always run to the ink's own colour, greyed or not; greying hatches them.
    const COLORREF light = TankLightColor(ink);
    std::unique_ptr<Gradient> surface, front, side;
    // The drawing below follows these pointers under the same condition, written the other way
    // round. The two tests must change together, or a null pointer is used.
    if (gradient && !solid && !empty) {
        const double fx = g.frontX, fy = g.frontY, dx = g.depthX, dy = g.depthY;
        surface = std::make_unique<Gradient>(hdc, BoxOf(x0, g.surfaceY - fy - dy, x0 + dx + fx, g.surfaceY),
                                             Gradient::Sweep::Rising, light, ink, greyed);
        front = std::make_unique<Gradient>(hdc, BoxOf(x0, g.surfaceY - fy, x0 + fx, y0),
                                           Gradient::Sweep::Rows, light, ink, greyed);
        side = std::make_unique<Gradient>(hdc, BoxOf(x0 + fx, g.surfaceY - dy, x0 + dx + fx, y0),
                                          Gradient::Sweep::Falling, light, ink, greyed);
    }

    // What lies above the ink, then the ink body.
    o.empty =
        empty
            ? PolygonRegion({g.rightBottom, g.rightTop, g.backTop, g.leftTop, g.leftBottom, g.frontBottom})
            : PolygonRegion({g.rightSurface, g.rightTop, g.backTop, g.leftTop, g.leftSurface, g.backSurface});
    // With ink present, the lower border of this region runs through leftSurface, backSurface and
    // rightSurface, so the surface face belongs to the ink body. At level 0 the region is the
    // whole silhouette.
    FillRgn(hdc, o.empty, o.back);
    if (!empty) {
        o.inked = PolygonRegion(
            {g.rightSurface, g.rightBottom, g.frontBottom, g.leftBottom, g.leftSurface, g.backSurface});
        if (solid || !gradient) {
            FillRgn(hdc, o.inked, o.ink);
        } else {
            HRGN face = PolygonRegion({g.leftSurface, g.frontSurface, g.rightSurface, g.backSurface});
            surface->CopyInto(hdc, face, o.ink);
            DeleteObject(face);
            face = PolygonRegion({g.frontBottom, g.leftBottom, g.leftSurface, g.frontSurface});
            front->CopyInto(hdc, face, o.ink);
            DeleteObject(face);
            face = PolygonRegion({g.rightSurface, g.rightBottom, g.frontBottom, g.frontSurface});
            side->CopyInto(hdc, face, o.ink);
            DeleteObject(face);
        }
    }
    if (!full) {
        Path(hdc, {g.leftSurface, g.frontSurface, g.rightSurface, g.backSurface, g.leftSurface});
        Segment(hdc, g.backSurface, g.backTop);
    }
    surface.reset();
    front.reset();
    side.reset();

    // The ink port on the top face.
    const TankPoint outerA = g.OnTop(1.0 / 4, 1.0 / 15), outerB = g.OnTop(3.0 / 4, 2.0 / 15);
    const TankPoint innerA = g.OnTop(1.0 / 2, 1.0 / 10), innerB = g.OnTop(5.0 / 8, 2.0 / 15);
    auto oval = [hdc](const TankPoint& a, const TankPoint& b) {
        Ellipse(hdc, Px(std::min(a.x, b.x)), Px(std::min(a.y, b.y)), Px(std::max(a.x, b.x)),
                Px(std::max(a.y, b.y)));
    };
    SelectObject(hdc, o.ink);
    oval(outerA, outerB);
    SelectObject(hdc, o.back);
    oval(innerA, innerB);

    if (!greyed) {
        SelectObject(hdc, o.black);
    }
    // Draws with whatever pen and clip the DC has, which lets the black-ink case run it once for
    // each part. The ticks start at the quarters of the front edge: with y0 300 and a height of
    // 200, at y 250, 200 and 150.
    auto edges = [&] {
        Path(hdc, {g.leftTop, g.frontTop, g.rightTop});
        Segment(hdc, g.frontTop, g.frontBottom);
        const double tx = tick * g.depthX;
        const double ty = tick * g.depthY;
        for (int quarter = 1; quarter <= 3; ++quarter) {
            const TankPoint from{g.frontBottom.x, y0 - g.height * quarter / 4};
            Segment(hdc, from, TankPoint{from.x + tx, from.y - ty});
        }
    };
    auto portOutlines = [&] {
        HGDIOBJ filled = SelectObject(hdc, GetStockObject(NULL_BRUSH));
        oval(outerA, outerB);
        oval(innerA, innerB);
        SelectObject(hdc, filled);
    };
    if (ink != kBlack) {
        edges();
        // At level 0 o.inked is null, and selecting a null region would lift the clip instead of
        // drawing nothing.
        if (!empty) {
            SelectClipRgn(hdc, o.inked);
            portOutlines();
        }
    } else {
        // Lines over black ink are drawn again in white.
        SelectClipRgn(hdc, o.empty);
        // An edge that crosses the ink surface changes colour there: this pass is clipped to the
        // empty part, the next to the ink. A greyed picture keeps the outline grey in both.
        edges();
        if (!greyed) {
            SelectObject(hdc, o.white);
        }
        if (!empty) {
            SelectClipRgn(hdc, o.inked);
            edges();
            portOutlines();
        }
    }

    SelectClipRgn(hdc, nullptr);
    if (!greyed) {
        SelectObject(hdc, o.black);
    }
    Path(hdc, {g.leftBottom, g.leftTop, g.backTop, g.rightTop, g.rightBottom, g.frontBottom, g.leftBottom});

    // The caller's pen and brush go back before TankObjects is destroyed, since GDI does not free
    // a pen or brush that is still selected.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    SelectClipRgn(hdc, hadClip ? callerClip : nullptr);
    DeleteObject(callerClip);
}

void TankDraw(HWND hwnd, HDC hdc, InkMeterState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    MeterBar whole{client.left, client.top, client.right, client.bottom, 0};
    // A low cartridge tells its level in a band laid over the top of its tank: the tank keeps
    // the height of its neighbours in the row, whatever their levels.
    const bool text = s.bEnabled == 1 && s.bShowPercent == 1 && s.iMode == IMC_SET_TANK_LOW;
    const double level = MeterShownLevel(s) * 0.01;
    // The rightmost corner lies at x0 + w, so a width one less than the client's keeps it inside
    // the last pixel column. Greying belongs to IMC_SET_TANK_STATE and the percentage to
    // IMC_SET_TANK_LOW, so the two do not meet in one picture.
    TankPaint(hdc, kTankFrontAngle, kTankSideAngle, kTankSideRatio, static_cast<double>(client.bottom), 0.0,
              static_cast<double>(client.right) - 1, static_cast<double>(client.bottom) - 1, kTankTickLength,
              level, InkCodeColor(s), true, s.iMode == IMC_SET_TANK_STATE);
    if (text) {
        s.iTextTop = 0;
        s.iPlacement = 21;
        MeterPercentText(hdc, s, whole);
    }
    const int base = MeterMarkBase(s);
    if (base == 0) {
        return;
    }
    // ChooseMarkSize leaves its choice in iBitmapId and iBitmapSize, which the next lines read, so
    // it has to run first. A 16-pixel mark in a client 100 wide starts at x = 84.
    ChooseMarkSize(s, base, whole, client.bottom - 2LL, false);
    if (s.iBitmapId != 0) {
        DrawMarkBitmap(hdc, s, client.right - s.iBitmapSize, client.bottom - MarkBitmapHeight(s));
    }
}
