// Icons: the resource image (colour rows, then the AND mask) as a picture with transparency,
// icons made from bitmaps, and drawing them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#include "GdiImpl.h"
#include "ikw/dib.h"
#include "ikw/gditest.h"
#include "win/error.h"
#include "win/window.h"

using namespace ikw::gdi;

namespace {

// DrawIconEx loads this on a draw that could take the direct path, and DrawIconsThroughCairo
// stores it. It is atomic because the two may run on different threads.
std::atomic<bool> g_iconsThroughCairo{false};

// Scales each colour channel by alpha / 255 in whole numbers, rounding down, and puts alpha in the
// top byte, whose former content is dropped. 0xFF8000 at alpha 128 gives 0x80804000. The channels
// don't spill into each other because alpha stays within 0 to 255.
std::uint32_t Premultiplied(std::uint32_t rgb, unsigned alpha) {
    const unsigned r = ((rgb >> 16) & 0xFF) * alpha / 255, g = ((rgb >> 8) & 0xFF) * alpha / 255,
                   b = (rgb & 0xFF) * alpha / 255;
    return (alpha << 24) | (r << 16) | (g << 8) | b;
}

// The system's stock icons have no image; each gets a plain sign of its kind.
SurfacePtr StockPicture(const Icon& icon) {
    // The sign is a square on the shorter side, and at least 1 so that an icon with no size still
    // gets a surface. The picture can therefore be narrower or lower than the icon's own width and
    // height.
    const int size = std::max(1, std::min(icon.width, icon.height));
    SurfacePtr s = MakeSurface(size, size, 0);
    if (!s) {
        return nullptr;
    }
    cairo_t* cr = cairo_create(Cs(s));
    const double c = size / 2.0;
    switch (icon.resourceId) {
    case 32513: // hand
        cairo_set_source_rgb(cr, 0.8, 0, 0);
        break;
    case 32515: // exclamation
        cairo_set_source_rgb(cr, 0.95, 0.8, 0);
        break;
    case 32514: // question
    case 32516: // asterisk
        cairo_set_source_rgb(cr, 0, 0, 0.8);
        break;
    default:
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        break;
    }
    cairo_arc(cr, c, c, c - 1, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // The white bar is centred on the disc: at size 32 it runs from x 14 to 18 and from y 8 to 24.
    cairo_rectangle(cr, c - size / 16.0, size / 4.0, size / 8.0, size / 2.0);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}

// Decodes a resource image: a DIB of twice the icon's height, the colour rows then the 1-bit mask
// (1 = transparent). A 32-bit image with alpha uses its alpha instead.
SurfacePtr DecodeIconImage(const std::vector<std::uint8_t>& image) {
    DibLayout l;
    // Two rows is the least that leaves one colour row after the height is halved.
    if (!ReadDibLayout(image.data(), image.size(), l) || l.height < 2) {
        return nullptr;
    }
    DibLayout colour = l;
    colour.height = l.height / 2;
    // This size must follow the halved height, because it is also the offset at which the mask
    // rows start.
    colour.imageSize = colour.stride * static_cast<std::size_t>(colour.height);
    // Mask rows are padded to 4 bytes whatever the colour depth: 32 pixels take 4 bytes, 48 pixels
    // take 8.
    const std::size_t maskStride = ((static_cast<std::size_t>(l.width) + 31) / 32) * 4;
    const std::size_t bitsSize = image.size() - l.infoSize;
    // Cut-off colour rows fail the whole decode, while a cut-off mask is merely ignored further
    // down.
    if (bitsSize < colour.imageSize) {
        return nullptr;
    }
    const std::uint8_t* bits = image.data() + l.infoSize;
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(colour.width) * colour.height);
    if (!DecodeDib(colour, image.data(), bits, bitsSize, rgb.data(), colour.width, DIB_RGB_COLORS, nullptr,
                   0)) {
        return nullptr;
    }
    // The mask counts only when its rows are complete. Without it, and without alpha, the picture
    // comes out fully opaque.
    const bool haveMask = bitsSize >= colour.imageSize + maskStride * colour.height;
    bool alpha = false;
    if (l.bitsPerPixel == 32) {
        // One nonzero alpha byte is enough to use alpha for the whole picture. If every one is
        // zero the image carries no alpha, and taking it literally would make the icon invisible,
        // so the mask decides instead.
        for (std::size_t i = 0; i < colour.imageSize && !alpha; i += 4) {
            alpha = bits[i + 3] != 0;
        }
    }
    SurfacePtr s = MakeSurface(colour.width, colour.height, 0);
    if (!s) {
        return nullptr;
    }
    Pixels p = Access(s);
    for (int row = 0; row < colour.height; ++row) {
        // `row` counts in stored order and `y` from the top of the picture. In a bottom-up image
        // of height 32, row 0 is y 31. The alpha and mask bytes are read by `row`, the decoded
        // colours by `y`.
        const int y = colour.topDown ? row : colour.height - 1 - row;
        for (int x = 0; x < colour.width; ++x) {
            unsigned a = 255;
            if (alpha) {
                a = bits[static_cast<std::size_t>(row) * colour.stride + 4 * x + 3];
            } else if (haveMask) {
                const std::uint8_t m =
                    bits[colour.imageSize + static_cast<std::size_t>(row) * maskStride + (x >> 3)];
                // The highest bit is the leftmost pixel: x = 10 is found in byte 1 under a shift
                // of 5.
                a = ((m >> (7 - (x & 7))) & 1) != 0 ? 0 : 255;
            }
            p.At(x, y) = Premultiplied(rgb[static_cast<std::size_t>(y) * colour.width + x], a);
        }
    }
    Touched(s);
    return s;
}

// `src` laid over `dst` (premultiplied pixels), rounded as the drawing library rounds it.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
    // The share of the destination that shows through, from 0 under an opaque source to 255 under
    // a clear one.
    const unsigned keep = 255 - (src >> 24);
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // Together with the shifts on the next line this divides by 255 to the nearest whole
        // number without a division. With keep = 127 and a destination channel of 255, t is 32513
        // and the result 127.
        const unsigned t = ((dst >> shift) & 0xFFu) * keep + 0x80u;
        const unsigned v = ((src >> shift) & 0xFFu) + (((t >> 8) + t) >> 8);
        // The cap keeps a source channel larger than its alpha from carrying into the neighbouring
        // channel.
        out |= std::min(v, 255u) << shift;
    }
    return out;
}

// The picture at its own size over the DC's pixels at (x, y), one for one.
void DrawAtSize(Canvas& c, int x, int y, const SurfacePtr& picture) {
    const Pixels from = Access(picture);
    const Pixels to = c.pixels();
    const POINT at = c.ToSurface(x, y);
    c.ForEachRect(RECT{at.x, at.y, at.x + from.width, at.y + from.height}, [&](const RECT& r) {
        for (int yy = r.top; yy < r.bottom; ++yy) {
            // The picture is indexed by the distance from `at`, so this relies on the rectangles
            // handed in lying inside the one passed to ForEachRect.
            const std::uint32_t* s = &from.At(r.left - at.x, yy - at.y);
            std::uint32_t* d = &to.At(r.left, yy);
            for (int xx = r.left; xx < r.right; ++xx, ++s, ++d) {
                // Opaque and clear pixels, the bulk of a masked icon, skip the blend. Over would
                // give the same values for them, so this is purely a short cut.
                const unsigned alpha = *s >> 24;
                *d = alpha == 255 ? *s : alpha == 0 ? *d : Over(*s, *d);
            }
        }
    });
    c.surface->Touched();
}

// Builds the picture on first use and keeps it in the icon, so later draws reuse it. A failed
// decode leaves the surface null and is tried again on the next call. Icons from
// CreateIconIndirect arrive with their surface set and are returned as they are.
SurfacePtr IconPicture(Icon& icon) {
    if (!icon.surface) {
        icon.surface = icon.image.empty() ? StockPicture(icon) : DecodeIconImage(icon.image);
    }
    return icon.surface;
}

} // namespace

// Finds the picture, settles the target size, lays the optional background, then either blends the
// pixels directly or scales through cairo. The unnamed frame step has no effect.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON hicon, int w, int h, UINT, HBRUSH flickerFree, UINT flags) {
    auto icon = FindAs<Icon>(hicon, Kind::Icon);
    auto dc = FindDc(hdc);
    if (!icon || !dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SurfacePtr picture = IconPicture(*icon);
    if (!picture) {
        return FALSE;
    }
    // Scaling goes by the picture's real size, which may differ from the size recorded in the
    // icon.
    const int iw = Sf(picture)->width;
    const int ih = Sf(picture)->height;
    // Zero asks for a default: the system icon size with DI_DEFAULTSIZE, else the icon's own. A
    // nonzero size wins over the flag. Width and height are settled separately.
    if (w == 0) {
        w = (flags & DI_DEFAULTSIZE) != 0 ? GetSystemMetrics(SM_CXICON) : icon->width;
    }
    if (h == 0) {
        h = (flags & DI_DEFAULTSIZE) != 0 ? GetSystemMetrics(SM_CYICON) : icon->height;
    }
    Canvas c(*dc);
    if (!c.ok) {
        // A printer DC without a canvas counts as drawn, so callers that print an icon go on.
        return dc->dcKind == DcKind::Printer ? TRUE : FALSE;
    }
    // The background has to be down before the picture, whose clear parts let it show. A handle
    // that yields no brush just leaves the background out.
    if (flickerFree != nullptr) {
        if (auto brush = BrushOf(flickerFree)) {
            FillWithBrush(c, SurfaceRect(c, RECT{x, y, x + w, y + h}), *brush);
        }
    }
    // At its own size, as the notification area and most windows show icons, the layer lays the
    // picture itself; other sizes, a world transform and the image or mask alone go through cairo.
    if ((flags & DI_NORMAL) == DI_NORMAL && w == iw && h == ih && c.Shifted() &&
        !g_iconsThroughCairo.load()) {
        DrawAtSize(c, x, y, picture);
        return TRUE;
    }
    cairo_t* cr = c.Cairo();
    cairo_save(cr);
    // cairo_paint covers everything inside the clip, so the clip confines both paints to the
    // target rectangle.
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    if ((flags & DI_MASK) == 0) {
        // The image alone covers the whole square: its transparent part shows black.
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_translate(cr, x, y);
    // The scale comes after the move, so x and y themselves are not scaled. A 32-pixel picture
    // drawn 48 wide is scaled by 1.5.
    cairo_scale(cr, static_cast<double>(w) / iw, static_cast<double>(h) / ih);
    if ((flags & DI_IMAGE) == 0) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The mask alone paints black through the picture's alpha: its opaque shape turns black
        // and the clear part keeps the background.
        cairo_mask_surface(cr, Cs(picture), 0, 0);
    } else {
        cairo_set_source_surface(cr, Cs(picture), 0, 0);
        // The filter belongs to the current source, so it is set after the source. Nearest keeps
        // hard pixel edges instead of mixing neighbours.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

// The mask's 1 bits are transparent. Without a colour bitmap the mask is twice as high: the AND
// half on top, the XOR half below.
HICON CreateIconIndirect(const ICONINFO* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mask = FindAs<Bitmap>(info->hbmMask, Kind::Bitmap);
    auto colour = info->hbmColor != nullptr ? FindAs<Bitmap>(info->hbmColor, Kind::Bitmap) : nullptr;
    SurfacePtr ms = mask ? BitmapSurface(*mask) : nullptr;
    SurfacePtr cs = colour ? BitmapSurface(*colour) : nullptr;
    // The mask is required and the colour bitmap optional, but a colour handle that was given and
    // can't be resolved fails the call instead of being taken for a mask-only icon.
    if (!ms || (info->hbmColor != nullptr && !cs)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const Pixels m = Access(ms);
    const int w = cs ? Access(cs).width : m.width;
    const int h = cs ? Access(cs).height : m.height / 2;
    auto icon = std::make_shared<Icon>();
    icon->width = w;
    icon->height = h;
    icon->cursor = info->fIcon == FALSE;
    // An icon's hotspot is its centre, (16, 16) for 32 x 32, whatever the caller passed; a cursor
    // keeps the given one.
    icon->hotspot = info->fIcon != FALSE
                        ? POINT{w / 2, h / 2}
                        : POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    icon->surface = MakeSurface(std::max(1, w), std::max(1, h), 0);
    if (!icon->surface) {
        return nullptr;
    }
    Pixels out = Access(icon->surface);
    const Pixels c = cs ? Access(cs) : Pixels{};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixels beyond the edge of a mask smaller than the colour bitmap count as opaque.
            const bool transparent = x < m.width && y < m.height && MonoBit(m.At(x, y));
            std::uint32_t rgb = 0;
            if (cs) {
                rgb = c.At(x, y);
            } else if (y + h < m.height) {
                // In a mask of 32 x 64, row 5 takes its colour from row 37.
                rgb = MonoBit(m.At(x, y + h)) ? 0xFFFFFFu : 0;
            }
            // The result is either fully clear or fully opaque; the top byte of the colour pixel
            // is replaced.
            out.At(x, y) = transparent ? 0u : 0xFF000000u | (rgb & 0x00FFFFFFu);
        }
    }
    Touched(icon->surface);
    return static_cast<HICON>(Insert(icon));
}

// Gives new bitmaps of the icon's picture and mask, which the caller deletes.
BOOL GetIconInfo(HICON hicon, ICONINFO* info) {
    auto icon = FindAs<Icon>(hicon, Kind::Icon);
    if (!icon || info == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SurfacePtr picture = IconPicture(*icon);
    *info = ICONINFO{icon->cursor ? FALSE : TRUE, static_cast<DWORD>(icon->width / 2),
                     static_cast<DWORD>(icon->height / 2), nullptr, nullptr};
    if (icon->cursor) {
        info->xHotspot = static_cast<DWORD>(icon->hotspot.x);
        info->yHotspot = static_cast<DWORD>(icon->hotspot.y);
    }
    // Without a picture the call still succeeds, giving the kind and hotspot with both bitmap
    // handles null.
    if (!picture) {
        return TRUE;
    }
    const Pixels p = Access(picture);
    HBITMAP colour = CreateBitmap(p.width, p.height, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(p.width, p.height, 1, 1, nullptr);
    auto cb = FindAs<Bitmap>(colour, Kind::Bitmap);
    auto mb = FindAs<Bitmap>(mask, Kind::Bitmap);
    if (!cb || !mb) {
        return FALSE;
    }
    Pixels co = Access(cb->surface);
    Pixels mo = Access(mb->surface);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.At(x, y);
            const unsigned a = v >> 24;
            std::uint32_t rgb = 0;
            // Undoes the premultiplication, rounding down; a clear pixel is left black, which also
            // avoids dividing by zero. 0x80402000 has alpha 128 and gives red 127 and green 63.
            if (a != 0) {
                rgb = ((((v >> 16) & 0xFF) * 255 / a) << 16) | ((((v >> 8) & 0xFF) * 255 / a) << 8) |
                      ((v & 0xFF) * 255 / a);
            }
            co.At(x, y) = 0xFF000000u | rgb;
            // Only fully clear pixels are marked transparent, so a half-transparent one comes back
            // opaque. The sense of the bits matches what CreateIconIndirect reads.
            mo.At(x, y) = MonoPixel(a == 0);
        }
    }
    Touched(cb->surface);
    Touched(mb->surface);
    info->hbmColor = colour;
    info->hbmMask = mask;
    return TRUE;
}

namespace ikw::gditest {

// Stays in force for the whole process until switched back. It matters just for icons drawn at
// their own size; the other cases go through cairo anyway.
void DrawIconsThroughCairo(bool on) {
    g_iconsThroughCairo.store(on);
}

} // namespace ikw::gditest
