// Raster operations: every ternary code through the general rule (each result bit is the code's
// bit at (P << 2) | (S << 1) | D), with the monochrome and colour conversions, stretching by
// nearest pixel, masks, colour keys and gradients.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Blit.h"
#include "Printer.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "win/error.h"

using namespace ikw;
using namespace ikw::gdi;

namespace ikw::gdi {
namespace {

// Test switch shared by every thread: MaskBlt reads it on each call and gitest code flips it
// through FailMaskBlt at the end, which is why it is atomic.
std::atomic<bool> g_failMaskBlt{false};

// Builds the result as a sum of minterms: each set bit i of the code adds the pixels where P, S
// and D spell i in binary. For 0xCC, bits 2, 3, 6 and 7 are set, exactly the indexes with the S
// bit on, so the terms add up to S. The top byte is then forced to 0xFF whatever the operation
// gave.
inline std::uint32_t Rop3(unsigned rop8, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    std::uint32_t out = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((rop8 >> i) & 1u) {
            out |= ((i & 4u) != 0 ? p : ~p) & ((i & 2u) != 0 ? s : ~s) & ((i & 1u) != 0 ? d : ~d);
        }
    }
    return 0xFF000000u | (out & 0x00FFFFFFu);
}

// Indexes that differ only in S are two apart, so the code is compared with itself shifted by two,
// and 0x33 keeps the positions where S is 0. For 0xCC, 0x33 ^ 0xCC leaves 0x33, so the source
// matters; for 0xF0, 0x3C ^ 0xF0 is 0xCC, which the mask clears, so it does not.
bool UsesSource(unsigned rop8) {
    return (((rop8 >> 2) ^ rop8) & 0x33u) != 0;
}
// The same test for P, whose indexes are four apart: 0xF0 has different halves and needs a brush,
// while 0x55 has equal halves and does not.
bool UsesPattern(unsigned rop8) {
    return (((rop8 >> 4) ^ rop8) & 0x0Fu) != 0;
}

// A private copy of the source pixels the operation reads, for a source that is also the
// destination.
struct SourceCopy {
    // Owns the memory that px.data points to, so the copy has to live until the pixel loop is
    // done.
    std::vector<std::uint32_t> data;
    Pixels px;
};

} // namespace

// Turns both rectangles into positive sizes plus mirror flags, gathers the inputs the codes depend
// on, then works pixel by pixel. An empty rectangle, or a missing or hollow brush, counts as
// success with nothing drawn; false is returned only when a source is needed and none was given.
bool Blit(Canvas& dst, RECT area, const BlitSource* src, DWORD rop, const BlitMask* mask,
          const COLORREF* key) {
    const unsigned fore = (rop >> 16) & 0xFFu;
    // Without a mask the high byte is ignored and both codes are equal, so the checks below need
    // no separate case.
    const unsigned back = mask != nullptr ? (rop >> 24) & 0xFFu : fore;
    // A colour key needs the source even when the code itself ignores it, since the key is
    // compared with source pixels.
    const bool needSource = UsesSource(fore) || UsesSource(back) || key != nullptr;
    const bool needPattern = UsesPattern(fore) || UsesPattern(back);
    if (needSource && src == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
    bool mirrorX = false, mirrorY = false;
    // A negative width includes the starting pixel and runs leftwards. With left 10 and right 6, w
    // is -4, x becomes 7 and the area covers 7 to 10, with the first source pixel landing on 10.
    if (w < 0) {
        x += w + 1;
        w = -w;
        mirrorX = true;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
        mirrorY = true;
    }
    if (w == 0 || h == 0) {
        return true;
    }
    BlitSource s{};
    SourceCopy copy;
    if (needSource) {
        s = *src;
        // Mirroring the source toggles the flag instead of setting it, so a flip on both sides
        // cancels out.
        if (s.w < 0) {
            s.x += s.w + 1;
            s.w = -s.w;
            mirrorX = !mirrorX;
        }
        if (s.h < 0) {
            s.y += s.h + 1;
            s.h = -s.h;
            mirrorY = !mirrorY;
        }
        if (s.w == 0 || s.h == 0) {
            return true;
        }
        // Reading and writing the same pixels would let early writes feed later reads when the
        // rectangles overlap. The whole surface is copied, so the source coordinates stay valid
        // unchanged. The stride counts pixels, hence the factor of 4 only in the byte count.
        if (s.px.data == dst.pixels().data) {
            const Pixels all = s.px;
            copy.data.resize(static_cast<std::size_t>(all.stride) * all.height);
            for (int row = 0; row < all.height; ++row) {
                std::memcpy(copy.data.data() + static_cast<std::size_t>(row) * all.stride, &all.At(0, row),
                            4u * all.width);
            }
            copy.px = all;
            copy.px.data = copy.data.data();
            s.px = copy.px;
        }
    }
    std::shared_ptr<Brush> brush = needPattern ? CurrentBrush(dst.dc) : nullptr;
    // Applies to any code that depends on P, including those that also combine the source.
    if (needPattern && (!brush || brush->hollow)) {
        return true;
    }
    const std::uint32_t dstBack = ToPixel(Resolve(dst.dc, dst.dc.a.backColor));
    const std::uint32_t dstText = ToPixel(Resolve(dst.dc, dst.dc.a.textColor));
    // The key and the source are compared on their low 24 bits, so the top byte cannot spoil a
    // match.
    const std::uint32_t keyPixel = key != nullptr ? (ToPixel(*key) & 0x00FFFFFFu) : 0;
    Pixels d = dst.pixels();
    // A straight copy with no scaling, mirroring, key or format change can move whole rows. Source
    // and destination must agree on being monochrome, because a mismatch needs the per-pixel
    // conversion below.
    const bool plainCopy = fore == 0xCC && back == 0xCC && key == nullptr && !mirrorX && !mirrorY &&
                           s.w == w && s.h == h && s.mono == dst.mono;
    // Offsets inside the callback are taken from x and y, not from r, so the picture stays aligned
    // however the area is divided into rectangles.
    dst.ForEachRect(RECT{x, y, x + w, y + h}, [&](const RECT& r) {
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const int dy = yy - y;
            int sy = 0;
            if (needSource) {
                const int oy = mirrorY ? h - 1 - dy : dy;
                // Nearest row, rounded down: a height of 2 stretched to 4 reads rows 0, 0, 1, 1,
                // and 4 shrunk to 2 reads rows 0 and 2. The product is formed in 64 bits so that
                // large sizes do not overflow.
                sy = s.y + static_cast<int>((static_cast<long long>(oy) * s.h) / h);
                // Rows outside the source leave the destination as it was; columns are treated the
                // same way below.
                if (sy < 0 || sy >= s.px.height) {
                    continue;
                }
            }
            if (plainCopy) {
                // Limits the run to columns that exist in the source. With x 10 and s.x -3,
                // copying starts at 13, where the source column is 0.
                const int from = std::max<int>(r.left, x - s.x);
                const int to = std::min<int>(r.right, x - s.x + s.px.width);
                if (to > from) {
                    std::memcpy(&d.At(from, yy), &s.px.At(s.x + (from - x), sy), 4u * (to - from));
                }
                continue;
            }
            for (int xx = r.left; xx < r.right; ++xx) {
                const int dx = xx - x;
                std::uint32_t sp = 0;
                if (needSource) {
                    const int ox = mirrorX ? w - 1 - dx : dx;
                    const int sx = s.x + static_cast<int>((static_cast<long long>(ox) * s.w) / w);
                    if (sx < 0 || sx >= s.px.width) {
                        continue;
                    }
                    sp = s.px.At(sx, sy);
                    // The key is tested on the raw source pixel, before any monochrome conversion
                    // changes it.
                    if (key != nullptr && (sp & 0x00FFFFFFu) == keyPixel) {
                        continue;
                    }
                    // A set bit takes the destination's background colour and a clear bit its text
                    // colour.
                    if (s.mono && !dst.mono) {
                        sp = MonoBit(sp) ? dstBack : dstText;
                    } else if (!s.mono && dst.mono) {
                        sp = MonoPixel((sp & 0x00FFFFFFu) == (ToPixel(s.back) & 0x00FFFFFFu));
                    }
                }
                unsigned code = fore;
                if (mask != nullptr) {
                    // The mask is neither stretched nor mirrored: it is indexed by the distance
                    // from the left and top edges of the normalised area. Positions outside the
                    // mask count as 0 and so use the background code.
                    const int mx = mask->x + dx, my = mask->y + dy;
                    const bool bit = mx >= 0 && my >= 0 && mx < mask->px.width && my < mask->px.height &&
                                     MonoBit(mask->px.At(mx, my));
                    code = bit ? fore : back;
                }
                // The brush is looked up by surface position. When no code depends on P, the 0
                // passed instead cannot change the result.
                const std::uint32_t pp = needPattern ? BrushPixel(dst, *brush, xx, yy) : 0;
                std::uint32_t& dp = d.At(xx, yy);
                dp = Rop3(code, pp, sp, dp);
            }
        }
    });
    // Called once after all rectangles are done; the early returns above wrote no pixels and skip
    // it.
    dst.surface->Touched();
    return true;
}

// Only the origin goes through ToSurface. The width and height are passed on unscaled and keep
// their sign, which Blit reads as mirroring.
BlitSource SourceOf(Canvas& c, int x, int y, int w, int h) {
    BlitSource s;
    s.px = c.pixels();
    s.mono = c.mono;
    s.back = Resolve(c.dc, c.dc.a.backColor);
    const POINT p = c.ToSurface(x, y);
    s.x = p.x;
    s.y = p.y;
    s.w = w;
    s.h = h;
    return s;
}

// A negative size gives a rectangle whose right or bottom lies before its left or top; it must not
// be normalised here, or Blit would lose the mirroring.
RECT DestinationOf(Canvas& c, int x, int y, int w, int h) {
    const POINT p = c.ToSurface(x, y);
    return RECT{p.x, p.y, p.x + w, p.y + h};
}

} // namespace ikw::gdi

namespace {

// A printer DC records where the picture went; true when `dc` is one.
bool Printed(Dc& dc, const char* call, int x, int y, int w, int h, BOOL& result) {
    if (dc.dcKind != DcKind::Printer || !dc.printer) {
        return false;
    }
    // Shifts by the two origins: x 50 with window origin 20 and viewport origin 5 becomes 35.
    // Normalising afterwards lets a mirrored blit be recorded as an ordinary rectangle.
    const POINT s{x - dc.a.windowOrg.x + dc.a.viewportOrg.x, y - dc.a.windowOrg.y + dc.a.viewportOrg.y};
    result = RecordPrinted(dc, call, Normalized(RECT{s.x, s.y, s.x + w, s.y + h})) ? TRUE : FALSE;
    return true;
}

// Common path of BitBlt, StretchBlt and PatBlt. The printer case is settled first, before a canvas
// is built or the source handle is looked at.
BOOL Stretch(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
             DWORD rop, const char* call) {
    auto dst = FindDc(hdcDest);
    if (!dst) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BOOL printed = FALSE;
    if (Printed(*dst, call, xd, yd, wd, hd, printed)) {
        return printed;
    }
    Canvas dc(*dst);
    if (!dc.ok) {
        return FALSE;
    }
    const unsigned rop8 = (rop >> 16) & 0xFFu;
    // A code that ignores the source never looks up hdcSrc, so a null or stale handle is accepted;
    // PatBlt depends on this.
    if (!UsesSource(rop8)) {
        return Blit(dc, DestinationOf(dc, xd, yd, wd, hd), nullptr, rop, nullptr, nullptr) ? TRUE : FALSE;
    }
    auto src = FindDc(hdcSrc);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas sc(*src);
    if (!sc.ok) {
        return FALSE;
    }
    const BlitSource s = SourceOf(sc, xs, ys, ws, hs);
    return Blit(dc, DestinationOf(dc, xd, yd, wd, hd), &s, rop, nullptr, nullptr) ? TRUE : FALSE;
}

} // namespace

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return Stretch(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop, "BitBlt");
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
    return Stretch(hdcDest, xDest, yDest, wDest, hDest, hdcSrc, xSrc, ySrc, wSrc, hSrc, rop, "StretchBlt");
}

// Codes that read a source are refused here, which guarantees that the null source DC handed to
// Stretch is never looked up.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
    if (UsesSource((rop >> 16) & 0xFFu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Stretch(hdc, x, y, w, h, nullptr, 0, 0, w, h, rop, "PatBlt");
}

// The high byte of the code applies where the mask is 0, the third byte where it is 1.
BOOL MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
             HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
    if (g_failMaskBlt.load() || Setting("IKW_MASKBLT_FAIL") == "1") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // With no mask the foreground code covers the whole area, so the background byte is dropped.
    if (hbmMask == nullptr) {
        return BitBlt(hdcDest, xDest, yDest, width, height, hdcSrc, xSrc, ySrc, rop & 0x00FFFFFFu);
    }
    auto maskBitmap = FindAs<Bitmap>(hbmMask, Kind::Bitmap);
    auto dst = FindDc(hdcDest);
    // Only a one-bit bitmap is accepted as a mask.
    if (!maskBitmap || maskBitmap->bitsPerPixel != 1 || !dst) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SurfacePtr maskSurface = BitmapSurface(*maskBitmap);
    if (!maskSurface) {
        return FALSE;
    }
    BOOL printed = FALSE;
    if (Printed(*dst, "MaskBlt", xDest, yDest, width, height, printed)) {
        return printed;
    }
    Canvas dc(*dst);
    if (!dc.ok) {
        return FALSE;
    }
    // The mask's pixels come from maskSurface, which stays in scope until Blit has returned.
    const BlitMask mask{Access(maskSurface), xMask, yMask};
    const RECT area = DestinationOf(dc, xDest, yDest, width, height);
    const unsigned fore = (rop >> 16) & 0xFFu, back = (rop >> 24) & 0xFFu;
    // The source can be skipped only if neither code reads it. With foreground 0xCC and background
    // 0xAA it is still needed, although pixels with a mask bit of 0 just keep the destination.
    if (!UsesSource(fore) && !UsesSource(back)) {
        return Blit(dc, area, nullptr, rop, &mask, nullptr) ? TRUE : FALSE;
    }
    auto src = FindDc(hdcSrc);
    if (!src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Canvas sc(*src);
    if (!sc.ok) {
        return FALSE;
    }
    const BlitSource s = SourceOf(sc, xSrc, ySrc, width, height);
    return Blit(dc, area, &s, rop, &mask, nullptr) ? TRUE : FALSE;
}

BOOL TransparentBlt(HDC hdcDest, int xd, int yd, int wd, int hd, HDC hdcSrc, int xs, int ys, int ws, int hs,
                    UINT transparent) {
    auto dst = FindDc(hdcDest);
    auto src = FindDc(hdcSrc);
    // Negative sizes are refused, so unlike StretchBlt this call never mirrors.
    if (!dst || !src || wd < 0 || hd < 0 || ws < 0 || hs < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BOOL printed = FALSE;
    if (Printed(*dst, "TransparentBlt", xd, yd, wd, hd, printed)) {
        return printed;
    }
    Canvas dc(*dst);
    Canvas sc(*src);
    if (!dc.ok || !sc.ok) {
        return FALSE;
    }
    // The key is resolved against the source DC, because it is compared with that DC's pixels.
    const COLORREF key = Resolve(*src, transparent);
    const BlitSource s = SourceOf(sc, xs, ys, ws, hs);
    return Blit(dc, DestinationOf(dc, xd, yd, wd, hd), &s, SRCCOPY, nullptr, &key) ? TRUE : FALSE;
}

namespace {

// Interpolates in 16 bits per channel and keeps the high byte: halfway from 0 to 0xFF00 is 32640,
// which gives 127. The clamp keeps rounding from leaving the 16-bit range.
std::uint32_t Mix(const TRIVERTEX& a, const TRIVERTEX& b, double t) {
    auto ch = [t](COLOR16 x, COLOR16 y) {
        const double v = x + (y - x) * t;
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, 65535.0)) >> 8;
    };
    return 0xFF000000u | (ch(a.Red, b.Red) << 16) | (ch(a.Green, b.Green) << 8) | ch(a.Blue, b.Blue);
}

} // namespace

BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG meshCount, ULONG mode) {
    auto dc = FindDc(hdc);
    if (!dc || vertices == nullptr || mesh == nullptr || mode > GRADIENT_FILL_TRIANGLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Canvas c(*dc);
    if (!c.ok) {
        return dc->dcKind == DcKind::Printer ? TRUE : FALSE;
    }
    Pixels p = c.pixels();
    for (ULONG m = 0; m < meshCount; ++m) {
        if (mode == GRADIENT_FILL_TRIANGLE) {
            const auto& t = static_cast<const GRADIENT_TRIANGLE*>(mesh)[m];
            if (t.Vertex1 >= count || t.Vertex2 >= count || t.Vertex3 >= count) {
                return FALSE;
            }
            const TRIVERTEX& a = vertices[t.Vertex1];
            const TRIVERTEX& b = vertices[t.Vertex2];
            const TRIVERTEX& v = vertices[t.Vertex3];
            const POINT pa = c.ToSurface(a.x, a.y), pb = c.ToSurface(b.x, b.y), pv = c.ToSurface(v.x, v.y);
            // Twice the signed area; its sign follows the winding order. Dividing the weights by
            // it cancels the sign, so both orders fill alike. Zero means the corners lie on one
            // line, and skipping them avoids a division by zero.
            const double area = double(pb.x - pa.x) * (pv.y - pa.y) - double(pv.x - pa.x) * (pb.y - pa.y);
            if (area == 0) {
                continue;
            }
            // The added 1 makes the far corner's row and column part of the box, since right and
            // bottom are exclusive in the loops.
            const RECT box{std::min({pa.x, pb.x, pv.x}), std::min({pa.y, pb.y, pv.y}),
                           std::max({pa.x, pb.x, pv.x}) + 1, std::max({pa.y, pb.y, pv.y}) + 1};
            c.ForEachRect(box, [&](const RECT& r) {
                for (int y = r.top; y < r.bottom; ++y) {
                    for (int x = r.left; x < r.right; ++x) {
                        // Barycentric weights, each 1 at its own corner and 0 on the opposite
                        // edge. For corners (0,0), (4,0), (0,4), area is 16 and the point (1,1)
                        // gets 0.5, 0.25 and 0.25. A negative weight means the point is outside;
                        // zero is kept, so edges are painted.
                        const double w1 =
                            (double(pb.x - x) * (pv.y - y) - double(pv.x - x) * (pb.y - y)) / area;
                        const double w2 =
                            (double(pv.x - x) * (pa.y - y) - double(pa.x - x) * (pv.y - y)) / area;
                        const double w3 = 1 - w1 - w2;
                        if (w1 < 0 || w2 < 0 || w3 < 0) {
                            continue;
                        }
                        auto ch = [&](COLOR16 ca, COLOR16 cb, COLOR16 cv) {
                            return static_cast<std::uint32_t>(
                                       std::clamp(w1 * ca + w2 * cb + w3 * cv, 0.0, 65535.0)) >>
                                   8;
                        };
                        p.At(x, y) = 0xFF000000u | (ch(a.Red, b.Red, v.Red) << 16) |
                                     (ch(a.Green, b.Green, v.Green) << 8) | ch(a.Blue, b.Blue, v.Blue);
                    }
                }
            });
            continue;
        }
        const auto& g = static_cast<const GRADIENT_RECT*>(mesh)[m];
        if (g.UpperLeft >= count || g.LowerRight >= count) {
            return FALSE;
        }
        // Copies, so the swap below leaves the caller's vertices untouched.
        TRIVERTEX a = vertices[g.UpperLeft];
        TRIVERTEX b = vertices[g.LowerRight];
        // Puts the start colour on the left or top edge, where the offset is 0. Only the axis of
        // the gradient matters here; Normalized sorts out the other one.
        if ((mode == GRADIENT_FILL_RECT_H && a.x > b.x) || (mode == GRADIENT_FILL_RECT_V && a.y > b.y)) {
            std::swap(a, b);
        }
        const POINT pa = c.ToSurface(a.x, a.y), pb = c.ToSurface(b.x, b.y);
        const RECT r0 = Normalized(RECT{pa.x, pa.y, pb.x, pb.y});
        const bool horizontal = mode == GRADIENT_FILL_RECT_H;
        const int span = horizontal ? r0.right - r0.left : r0.bottom - r0.top;
        c.ForEachRect(r0, [&](const RECT& r) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x) {
                    // Measured from the full rectangle r0, so a partly covered area shows the same
                    // colours as the whole.
                    const int at = horizontal ? x - r0.left : y - r0.top;
                    // The end colour is approached but not reached: a span of 4 uses 0, 0.25, 0.5
                    // and 0.75.
                    p.At(x, y) = Mix(a, b, span > 1 ? static_cast<double>(at) / span : 0.0);
                }
            }
        });
    }
    c.surface->Touched();
    return TRUE;
}

namespace ikw::gditest {

// The setting stays in force for later MaskBlt calls until it is stored again with false.
void FailMaskBlt(bool fail) {
    g_failMaskBlt.store(fail);
}

} // namespace ikw::gditest
