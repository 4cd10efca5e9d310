// Bitmaps: monochrome and compatible bitmaps, DIB sections, and the DIB calls that read and write
// their pixels or draw a DIB on a device.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Blit.h"
#include "Printer.h"
#include "ikw/dib.h"
#include "ikw/heap.h"
#include "ikw/modules.h"
#include "ikw/resources.h"
#include "win/error.h"

using namespace ikw::gdi;

namespace ikw::gdi {
// Sets the format of bitmaps made for a DC that is not a memory DC.
int DisplayBitsPerPixel();
} // namespace ikw::gdi

namespace {

// The surface is made before the bitmap enters the handle table, so a failure leaves no handle and
// the object is freed on return.
HBITMAP InsertBitmap(int width, int height, int bpp) {
    auto b = std::make_shared<Bitmap>();
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bpp;
    if (!BitmapSurface(*b)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HBITMAP>(Insert(b));
}

// Answers a copy of the entries selected into the DC. It is empty without a DC or palette, so
// callers may pass the result of a failed lookup.
std::vector<PALETTEENTRY> PaletteOf(const Dc* dc) {
    if (dc != nullptr) {
        if (auto p = FindAs<Palette>(dc->a.palette, Kind::Palette)) {
            return p->entries;
        }
    }
    return {};
}

// When `p` points into a resource of a loaded module (a DIB the caller found there), the bytes
// that follow it in that resource; SIZE_MAX for memory that is no resource's. A header or bits
// pointer worked out wrongly from a resource then fails instead of reading past it.
std::size_t ResourceBytesFrom(const void* p) {
    HMODULE module = ikw::ModuleFromAddress(p);
    if (module == nullptr) {
        return SIZE_MAX;
    }
    const auto* table =
        static_cast<const IkwResourceDirectory*>(ikw::ModuleSymbol(module, IKW_RESOURCE_SYMBOL));
    // The magic is checked before the count and the entries are used; a module without such a
    // table counts as ordinary memory.
    if (table == nullptr || table->magic != IKW_RESOURCE_MAGIC) {
        return SIZE_MAX;
    }
    const auto* at = static_cast<const unsigned char*>(p);
    // Resources lie back to back: the one a pointer starts in wins over the one it ends.
    bool atAnEnd = false;
    for (std::uint32_t i = 0; i < table->count; ++i) {
        const IkwResourceEntry& e = table->entries[i];
        // With an entry of 100 bytes, a pointer 40 bytes into it has 60 left.
        if (at >= e.data && at < e.data + e.size) {
            return static_cast<std::size_t>(e.data + e.size - at);
        }
        // An end can also be the start of the next resource, so it is just noted here while the
        // search goes on.
        atAnEnd = atAnEnd || at == e.data + e.size;
    }
    // A pointer to the end of a resource, with none starting there, has nothing left to read. That
    // differs from memory outside the table, which is of unknown length.
    return atAnEnd ? 0 : SIZE_MAX;
}

// The bytes that follow `p` in the resource or the heap or global block it lies in (a DIB the
// caller found in a resource or copied into a block); SIZE_MAX for other memory, whose length
// the layer cannot tell.
std::size_t KnownBytesFrom(const void* p) {
    const std::size_t inResource = ResourceBytesFrom(p);
    // SIZE_MAX means "unknown" in both helpers and passes every "too short" test, so memory of
    // unknown length is not rejected.
    return inResource != SIZE_MAX ? inResource : ikw::HeapBytesFrom(p);
}

// The DIB described by a caller's BITMAPINFO; its length is what the header claims, within the
// resource or block it lies in when it lies in one.
bool LayoutOf(const BITMAPINFO* info, UINT usage, DibLayout& l) {
    // A null `info` gives a known size of 0, which fails below before anything is read.
    const std::size_t known = info != nullptr ? KnownBytesFrom(info) : 0;
    const std::size_t size = known != SIZE_MAX ? known : ClaimedInfoSize(info, usage);
    return size != 0 && ReadDibLayout(reinterpret_cast<const std::uint8_t*>(info), size, l, usage);
}

// `scans` rows of a DIB, decoded top down; the layout's height is the number of rows given.
bool DecodeRows(const BITMAPINFO* info, UINT usage, const void* bits, int scans, const Dc* dc, DibLayout& l,
                std::vector<std::uint32_t>& rows) {
    // False means that `rows` must not be used. A negative `scans` asks for the whole picture;
    // otherwise the layout is cut down to the rows supplied.
    if (bits == nullptr || !LayoutOf(info, usage, l)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (scans >= 0) {
        // A count above the picture's height is clipped to it: 50 rows asked of a DIB 10 high
        // become 10.
        if (scans == 0 || scans > l.height) {
            scans = std::min(scans, l.height);
            if (scans == 0) {
                return false;
            }
        }
        // The height and size now describe the supplied band, so the length check and the decoder
        // do not expect the rest of the picture.
        l.height = scans;
        l.imageSize = l.stride * static_cast<std::size_t>(scans);
    }
    // Header and pixels may lie in different blocks, so each is measured from its own pointer.
    if (KnownBytesFrom(info) < l.infoSize || KnownBytesFrom(bits) < l.imageSize) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const std::vector<PALETTEENTRY> palette = PaletteOf(dc);
    rows.assign(static_cast<std::size_t>(l.width) * l.height, 0);
    return DecodeDib(l, reinterpret_cast<const std::uint8_t*>(info), static_cast<const std::uint8_t*>(bits),
                     l.imageSize, rows.data(), l.width, usage, palette.data(),
                     static_cast<int>(palette.size()));
}

// A temporary surface holding decoded pixels, as the source of a raster operation.
struct DecodedSource {
    SurfacePtr surface;
    bool Make(const std::vector<std::uint32_t>& rows, int width, int height) {
        // Filled with opaque black, the same alpha that CreateBitmap gives its pixels.
        surface = MakeSurface(width, height, 0xFF000000u);
        if (!surface) {
            return false;
        }
        Pixels p = Access(surface);
        for (int y = 0; y < height; ++y) {
            // Copied row by row, because the surface may space its rows differently from the
            // tightly packed `rows`.
            std::memcpy(&p.At(0, y), rows.data() + static_cast<std::size_t>(y) * width, 4u * width);
        }
        Touched(surface);
        return true;
    }
};

// Fills 2^bpp entries, so `out` needs room for 2, 16 or 256 colours.
void DefaultColors(int bpp, RGBQUAD* out) {
    static constexpr COLORREF kVga[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(128, 128, 128),
        RGB(192, 192, 192), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
        COLORREF c = 0;
        if (bpp == 1) {
            c = i == 0 ? RGB(0, 0, 0) : RGB(255, 255, 255);
        } else if (bpp == 4) {
            c = kVga[i];
        } else {
            // Eight bits are read as three red, three green and two blue, each stretched to
            // 0..255: index 0xE0 gives 7 * 255 / 7 = 255 red and nothing else.
            c = RGB(((i >> 5) & 7) * 255 / 7, ((i >> 2) & 7) * 255 / 7, (i & 3) * 255 / 3);
        }
        // RGBQUAD starts with blue and COLORREF with red, so the parts are named one by one.
        out[i] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    }
}

} // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
    if (width < 0 || height < 0 || planes > 1 || bitCount > 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size gives a monochrome bitmap of one pixel, as Windows does, so the caller still
    // gets a valid handle.
    if (width == 0 || height == 0) {
        width = height = 1;
        bitCount = 1;
    }
    const int bpp = bitCount <= 1 ? 1 : static_cast<int>(bitCount);
    HBITMAP h = InsertBitmap(width, height, bpp);
    if (h == nullptr || bits == nullptr) {
        return h;
    }
    // Device-dependent rows: top down, each a whole number of 16-bit words; 1 is white.
    auto b = FindAs<Bitmap>(h, Kind::Bitmap);
    Pixels p = Access(b->surface);
    // Rounded up to 16-bit words, unlike the 32-bit rows of a DIB: 17 monochrome pixels take 4
    // bytes, and 3 pixels of 24 bits take 10.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 15) / 16) * 2;
    const auto* src = static_cast<const std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + stride * y;
        for (int x = 0; x < width; ++x) {
            std::uint32_t px = 0xFF000000u;
            if (bpp == 1) {
                // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the second byte.
                px = MonoPixel(((row[x >> 3] >> (7 - (x & 7))) & 1) != 0);
            } else if (bpp == 24) {
                px |= (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
            } else if (bpp == 32) {
                // The bytes come as blue, green, red; the fourth is dropped and the alpha stays
                // opaque.
                px |= (row[4 * x + 2] << 16) | (row[4 * x + 1] << 8) | row[4 * x];
            }
            p.At(x, y) = px;
        }
    }
    Touched(b->surface);
    return h;
}

// A memory DC's bitmap sets the format (a fresh one holds a monochrome bitmap); other DCs give the
// display's.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    auto dc = FindDc(hdc);
    if (!dc || cx < 0 || cy < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Treated like an empty size in CreateBitmap, whatever the DC's format.
    if (cx == 0 || cy == 0) {
        return InsertBitmap(1, 1, 1);
    }
    int bpp = DisplayBitsPerPixel();
    if (dc->dcKind == DcKind::Memory) {
        if (auto b = FindAs<Bitmap>(dc->a.bitmap, Kind::Bitmap)) {
            bpp = b->bitsPerPixel;
        }
    }
    return InsertBitmap(cx, cy, bpp);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
    // The header gives only the size; the picture is made in the device's format.
    int width = 0;
    int height = 0;
    int depth = 0;
    // 12 is the size of the old core header, which has 16-bit fields in other places; 40 and up
    // start with the fields of BITMAPINFOHEADER. Other sizes leave the width at 0 and fail the
    // check below.
    if (header != nullptr && header->biSize == 12) {
        const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
        width = core->bcWidth;
        height = core->bcHeight;
        depth = core->bcBitCount;
    } else if (header != nullptr && header->biSize >= 40) {
        width = header->biWidth;
        // A negative height marks a top-down picture, and here the size alone counts. INT32_MIN
        // has no positive counterpart, so it becomes 0 and is refused.
        height = header->biHeight == INT32_MIN ? 0 : std::abs(header->biHeight);
        depth = header->biBitCount;
    }
    // Besides the limit on each side, the area is limited to 0x4000000 pixels: 8192 by 8192 just
    // passes.
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000 ||
        static_cast<long long>(width) * height > 0x4000000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    (void)depth;
    // Compatible with the DC: a memory DC's bitmap sets the format, no DC means monochrome.
    int bpp = DisplayBitsPerPixel();
    if (hdc == nullptr) {
        bpp = 1;
    } else if (auto dc = FindDc(hdc); dc && dc->dcKind == DcKind::Memory) {
        if (auto b = FindAs<Bitmap>(dc->a.bitmap, Kind::Bitmap)) {
            bpp = b->bitsPerPixel;
        }
    }
    HBITMAP h = InsertBitmap(width, height, bpp);
    if (h == nullptr || (init & CBM_INIT) == 0) {
        return h;
    }
    // `info` describes the bits and may differ from `header`. When they cannot be decoded the new
    // bitmap is deleted, since the caller will never get its handle.
    if (SetDIBits(hdc, h, 0, static_cast<UINT>(height), bits, info, usage) == 0) {
        DeleteObject(h);
        return nullptr;
    }
    return h;
}

// The DC, the mapping handle and its offset are not used: the pixels always live in memory that
// the bitmap owns.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bitsOut, HANDLE, DWORD) {
    (void)hdc;
    DibLayout l;
    if (info == nullptr || !LayoutOf(info, usage, l)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<Bitmap>();
    b->width = l.width;
    b->height = l.height;
    b->bitsPerPixel = l.bitsPerPixel;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(info);
    // The header and colour table are copied, so the caller may free or change its own afterwards.
    b->sectionInfo.assign(bytes, bytes + l.infoSize);
    b->sectionSize = l.imageSize;
    // Starts zeroed and is set up before BitmapSurface, which works from the filled-in bitmap.
    b->sectionBits = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[l.imageSize]());
    if (!BitmapSurface(*b)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller writes straight into the bitmap's memory and must not free it.
    if (bitsOut != nullptr) {
        *bitsOut = b->sectionBits.get();
    }
    return static_cast<HBITMAP>(Insert(b));
}

int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage) {
    auto b = FindAs<Bitmap>(hbm, Kind::Bitmap);
    SurfacePtr surface = b ? BitmapSurface(*b) : nullptr;
    if (!surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The DC is needed just for its palette, so a null or unknown one is accepted.
    auto dc = FindDc(hdc);
    DibLayout l;
    std::vector<std::uint32_t> rows;
    if (lines == 0 || lines > 0x8000 ||
        !DecodeRows(info, usage, bits, static_cast<int>(lines), dc.get(), l, rows)) {
        return 0;
    }
    Pixels p = Access(surface);
    int done = 0;
    for (int r = 0; r < l.height; ++r) {
        // Scan numbers count from the bottom of a bottom-up DIB.
        const long long scan = static_cast<long long>(start) + (l.topDown ? r : l.height - 1 - r);
        // For a bottom-up DIB both directions are turned. With 4 lines from scan 0 and a bitmap 10
        // high, the first decoded row is scan 3 and lands on y = 6, the last is scan 0 on y = 9.
        const long long y = l.topDown ? scan : p.height - 1 - scan;
        // Rows that fall outside the bitmap are skipped and not counted in the result.
        if (y < 0 || y >= p.height) {
            continue;
        }
        const int w = std::min(l.width, p.width);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = rows[static_cast<std::size_t>(r) * l.width + x];
            // A monochrome bitmap holds two pixel values, so each colour is first reduced to a
            // bit.
            p.At(x, static_cast<int>(y)) = b->bitsPerPixel == 1 ? MonoPixel(MonoBit(px)) : px;
        }
        ++done;
    }
    Touched(surface);
    BitmapDrawn(*b);
    return done;
}

// Answers in three stages, depending on what the caller filled in: a bit count of 0 asks for the
// header, null `bits` for the header with colours and image size, and otherwise the rows are
// written too.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    auto b = FindAs<Bitmap>(hbm, Kind::Bitmap);
    SurfacePtr surface = b ? BitmapSurface(*b) : nullptr;
    if (!surface || info == nullptr || FindDc(hdc) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < 40) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biBitCount == 0) {
        // Only the header is asked for.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bitsPerPixel);
        h.biCompression = BI_RGB;
        // DIB rows are rounded up to 32 bits: 5 pixels of 24 bits are 120 bits and take 16 bytes.
        h.biSizeImage = static_cast<DWORD>(((b->width * b->bitsPerPixel + 31) / 32) * 4 * b->height);
        h.biClrUsed = 0;
        return b->height;
    }
    // No scaling is done: the size is set to the bitmap's own, while the sign of the height, which
    // chooses the row order, is kept.
    if (h.biWidth != b->width || (h.biHeight != b->height && h.biHeight != -b->height)) {
        h.biWidth = b->width;
        h.biHeight = h.biHeight < 0 ? -b->height : b->height;
    }
    h.biPlanes = 1;
    // Zero means a full colour table, which matches the number of entries DefaultColors writes.
    // `info` must have room for them behind the header.
    h.biClrUsed = 0;
    if (h.biBitCount <= 8) {
        DefaultColors(h.biBitCount, info->bmiColors);
        if (b->bitsPerPixel == 1 && h.biBitCount == 1) {
            DefaultColors(1, info->bmiColors);
        }
    } else if (h.biCompression == BI_BITFIELDS) {
        auto* masks = reinterpret_cast<DWORD*>(info->bmiColors);
        const bool five = h.biBitCount == 16;
        // 16 bits are split into five per colour, 32 bits into eight. The masks must be in place
        // before LayoutOf and EncodeDib read the header.
        masks[0] = five ? 0x7C00 : 0xFF0000;
        masks[1] = five ? 0x03E0 : 0x00FF00;
        masks[2] = five ? 0x001F : 0x0000FF;
    }
    DibLayout l;
    // The table just written holds colours and not palette indexes, so it is read as such even
    // when the caller asked for indexes.
    if (!LayoutOf(info, usage == DIB_PAL_COLORS ? DIB_RGB_COLORS : usage, l)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    h.biSizeImage = static_cast<DWORD>(l.imageSize);
    // biSizeImage is set by now, so the caller can allocate the buffer and call again.
    if (bits == nullptr) {
        return b->height;
    }
    if (start >= static_cast<UINT>(l.height)) {
        return 0;
    }
    // Subtracting first avoids the overflow that `start + lines` could have; `start` is below the
    // height here.
    lines = std::min<UINT>(lines, static_cast<UINT>(l.height) - start);
    // The whole picture is encoded and the wanted band copied out, so the caller's buffer needs
    // room for just the rows it asked for.
    std::vector<std::uint8_t> all(l.imageSize);
    Pixels p = Access(surface);
    EncodeDib(l, reinterpret_cast<const std::uint8_t*>(info), p.data, p.stride, all.data());
    // The rows are stored in scan order, so scan `start` is row `start` of the buffer.
    std::memcpy(bits, all.data() + l.stride * start, l.stride * lines);
    return static_cast<int>(lines);
}

// Writes the layout that CreateBitmap reads: top down, in rows of whole 16-bit words.
LONG GetBitmapBits(HBITMAP hbm, LONG cb, LPVOID out) {
    auto b = FindAs<Bitmap>(hbm, Kind::Bitmap);
    SurfacePtr surface = b ? BitmapSurface(*b) : nullptr;
    if (!surface || out == nullptr || cb <= 0) {
        return 0;
    }
    Pixels p = Access(surface);
    const std::size_t stride = ((static_cast<std::size_t>(b->width) * b->bitsPerPixel + 15) / 16) * 2;
    std::vector<std::uint8_t> rows(stride * b->height, 0);
    for (int y = 0; y < b->height; ++y) {
        std::uint8_t* row = rows.data() + stride * y;
        for (int x = 0; x < b->width; ++x) {
            const std::uint32_t px = p.At(x, y);
            if (b->bitsPerPixel == 1) {
                // The buffer starts at zero, so setting the white bits is enough.
                row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (MonoBit(px) ? 0x80 >> (x & 7) : 0));
            } else if (b->bitsPerPixel == 32) {
                std::memcpy(row + 4 * x, &px, 4);
            } else if (b->bitsPerPixel == 24) {
                row[3 * x] = static_cast<std::uint8_t>(px);
                row[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(px >> 16);
            }
        }
    }
    // The caller may ask for less than the whole picture, even for part of a row.
    const LONG n = std::min<LONG>(cb, static_cast<LONG>(rows.size()));
    std::memcpy(out, rows.data(), static_cast<std::size_t>(n));
    return n;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto dc = FindDc(hdc);
    if (!dc || w > 0x8000 || h > 0x8000 || lines == 0 || lines > 0x8000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Two layouts are needed: this one keeps the full height of the picture, while DecodeRows cuts
    // its own down to the supplied band.
    DibLayout full;
    if (!LayoutOf(info, usage, full)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A printer DC gets a record of the covered rectangle, shifted from logical to device
    // coordinates by the two origins; the pixels are not decoded.
    if (dc->dcKind == DcKind::Printer) {
        const POINT s{xDest - dc->a.windowOrg.x + dc->a.viewportOrg.x,
                      yDest - dc->a.windowOrg.y + dc->a.viewportOrg.y};
        return RecordPrinted(*dc, "SetDIBitsToDevice",
                             RECT{s.x, s.y, s.x + static_cast<LONG>(w), s.y + static_cast<LONG>(h)})
                   ? static_cast<int>(lines)
                   : 0;
    }
    DibLayout l;
    std::vector<std::uint32_t> rows;
    if (!DecodeRows(info, usage, bits, static_cast<int>(lines), dc.get(), l, rows)) {
        return 0;
    }
    DecodedSource src;
    if (!src.Make(rows, l.width, l.height)) {
        return 0;
    }
    Canvas c(*dc);
    if (!c.ok) {
        return 0;
    }
    // Where the given scans sit in the whole picture (top-down rows), and the source rectangle
    // there (its y counts from the bottom of a bottom-up DIB).
    const int chunkTop =
        full.topDown ? static_cast<int>(startScan) : full.height - static_cast<int>(startScan) - l.height;
    // Both tops are counted from the upper edge. In a bottom-up picture 100 high, a band of 10
    // from scan 20 starts at 100 - 20 - 10 = 70, and a source of height 10 at ySrc 20 does as
    // well.
    const int srcTop = full.topDown ? ySrc : full.height - ySrc - static_cast<int>(h);
    BlitSource s;
    s.px = Access(src.surface);
    s.x = xSrc;
    // Relative to the band, which is all that `src` holds; it can be negative when the source
    // rectangle begins above the band.
    s.y = srcTop - chunkTop;
    s.w = static_cast<int>(w);
    s.h = static_cast<int>(h);
    const RECT area = DestinationOf(c, xDest, yDest, static_cast<int>(w), static_cast<int>(h));
    return Blit(c, area, &s, SRCCOPY, nullptr, nullptr) ? l.height : 0;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto dc = FindDc(hdc);
    DibLayout l;
    if (!dc || !LayoutOf(info, usage, l)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (dc->dcKind == DcKind::Printer) {
        const POINT s{xDest - dc->a.windowOrg.x + dc->a.viewportOrg.x,
                      yDest - dc->a.windowOrg.y + dc->a.viewportOrg.y};
        // Negative extents ask for a mirrored picture, so the rectangle is put in order before it
        // is recorded.
        return RecordPrinted(*dc, "StretchDIBits", Normalized(RECT{s.x, s.y, s.x + wDest, s.y + hDest}))
                   ? std::abs(hSrc)
                   : 0;
    }
    std::vector<std::uint32_t> rows;
    // -1 decodes the full height, since this call always gets the whole picture.
    if (!DecodeRows(info, usage, bits, -1, dc.get(), l, rows)) {
        return 0;
    }
    DecodedSource src;
    Canvas c(*dc);
    if (!src.Make(rows, l.width, l.height) || !c.ok) {
        return 0;
    }
    BlitSource s;
    s.px = Access(src.surface);
    s.x = xSrc;
    // The source y of a bottom-up DIB counts from its lower edge: height 100, ySrc 10 and hSrc 30
    // start at row 60.
    s.y = l.topDown ? ySrc : l.height - ySrc - hSrc;
    s.w = wSrc;
    s.h = hSrc;
    const RECT area = DestinationOf(c, xDest, yDest, wDest, hDest);
    // `hSrc` may be negative for a flip, but the count of scan lines answered must not be, since 0
    // stands for failure.
    return Blit(c, area, &s, rop, nullptr, nullptr) ? std::abs(hSrc) : 0;
}
