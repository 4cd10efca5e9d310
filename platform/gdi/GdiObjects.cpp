// The GDI handle table, stock objects, selecting and deleting objects, pens and brushes.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "GdiImpl.h"
#include "ikw/codepage.h"
#include "ikw/dib.h"
#include "win/error.h"
#include "win/window.h"

namespace ikw::gdi {
namespace {

// Creates, finds, selects and deletes the drawing objects that callers know only by handle. Public
// calls build an object and Insert it, or turn a handle back into a shared pointer with Find; the
// table holds one reference, so an object taken out of it lives on while someone still uses it.
// Stock objects are made together on the first request and are never erased. One mutex guards the
// table and the selection of objects into DCs. It is not recursive: InsertLocked, MakeStock and
// SelectedSomewhere expect it held, while Insert, Find and GetStockObject take it themselves.
struct Table {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<Object>> objects;
    DWORD next{0x00800000};
    // Indexed by the stock constants, with the size taken from the highest one. An index for which
    // MakeStock creates nothing stays null.
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1]{};
    HBRUSH sysBrushes[COLOR_INFOBK + 1]{};
    HBITMAP defaultBitmap{nullptr};
};

Table& TheTable() {
    // The table is deliberately never destroyed, so handles still work while other static objects
    // are being torn down at exit. The language makes this first initialisation thread-safe.
    static auto* table = new Table;
    return *table;
}

// The caller holds t.mutex. Values rise in steps of 4 (0x00800000, then 0x00800004), so the value
// of a deleted object is not given to the next one created.
HGDIOBJ InsertLocked(Table& t, std::shared_ptr<Object> object) {
    const DWORD value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return IkwMakeHandle(value);
}

std::shared_ptr<Font> MakeFont(const char16_t* face, LONG height, LONG weight) {
    auto f = std::make_shared<Font>();
    f->logFont.lfHeight = height;
    f->logFont.lfWeight = weight;
    f->logFont.lfCharSet = DEFAULT_CHARSET;
    // Stops at LF_FACESIZE - 1 characters and leaves the last slot for the terminator.
    for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) {
        f->logFont.lfFaceName[i] = face[i];
    }
    return f;
}

void MakeStock(Table& t) {
    // Slot 0 is WHITE_BRUSH, the first one filled, and serves as the mark that everything has been
    // made. This is sound because the caller holds the lock throughout, so no other thread meets a
    // half-filled table.
    if (t.stock[0] != nullptr) {
        return;
    }
    static constexpr COLORREF kBrushColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                                RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = WHITE_BRUSH; i <= NULL_BRUSH; ++i) {
        auto b = std::make_shared<Brush>();
        b->stock = true;
        b->hollow = i == NULL_BRUSH;
        // kBrushColors has five entries, for WHITE_BRUSH to BLACK_BRUSH; NULL_BRUSH comes right
        // after them and must not index it.
        b->color = i == NULL_BRUSH ? 0 : kBrushColors[i];
        t.stock[i] = InsertLocked(t, b);
    }
    for (int i = WHITE_PEN; i <= NULL_PEN; ++i) {
        auto p = std::make_shared<Pen>();
        p->stock = true;
        p->color = i == WHITE_PEN ? RGB(255, 255, 255) : 0;
        p->style = i == NULL_PEN ? 5 : 0;
        t.stock[i] = InsertLocked(t, p);
    }
    struct StockFont {
        int index;
        const char16_t* face;
        LONG height;
        LONG weight;
    };
    // By the GDI convention a positive height is that of the character cell and a negative one
    // that of the characters without internal leading.
    static constexpr StockFont kFonts[] = {
        {OEM_FIXED_FONT, u"Terminal", 12, FW_NORMAL},       {ANSI_FIXED_FONT, u"Courier", 13, FW_NORMAL},
        {ANSI_VAR_FONT, u"MS Sans Serif", 13, FW_NORMAL},   {SYSTEM_FONT, u"System", 16, FW_BOLD},
        {DEVICE_DEFAULT_FONT, u"System", 16, FW_BOLD},      {SYSTEM_FIXED_FONT, u"Fixedsys", 15, FW_NORMAL},
        {DEFAULT_GUI_FONT, u"MS Shell Dlg", -11, FW_NORMAL}};
    for (const StockFont& sf : kFonts) {
        auto f = MakeFont(sf.face, sf.height, sf.weight);
        f->stock = true;
        t.stock[sf.index] = InsertLocked(t, f);
    }
    auto palette = std::make_shared<Palette>();
    palette->stock = true;
    // The 20 reserved colours of the system palette.
    static constexpr COLORREF kSystem[] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
        RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
        RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
        RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
    for (COLORREF c : kSystem) {
        palette->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
    }
    t.stock[DEFAULT_PALETTE] = InsertLocked(t, palette);
    for (int i = 0; i <= COLOR_INFOBK; ++i) {
        auto b = std::make_shared<Brush>();
        b->stock = true;
        b->sysColor = i;
        // The colour is read once, when the brush is made, and the index is kept beside it.
        // GetSysColor runs here with the table locked, so it must not call back into anything that
        // takes this mutex.
        b->color = GetSysColor(i);
        t.sysBrushes[i] = static_cast<HBRUSH>(InsertLocked(t, b));
    }
    // Not reachable through GetStockObject, but marked as stock so that DeleteObject and Remove
    // leave it in place for all the memory DCs that share it.
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->stock = true;
    bitmap->width = bitmap->height = 1;
    bitmap->bitsPerPixel = 1;
    t.defaultBitmap = static_cast<HBITMAP>(InsertLocked(t, bitmap));
}

// Walks the whole table and compares the handle with the five slots of each DC. The caller holds
// the lock, which SelectObject also takes before it changes a slot.
bool SelectedSomewhere(Table& t, HGDIOBJ handle) {
    for (const auto& [value, object] : t.objects) {
        if (object->kind == Kind::Dc) {
            const auto& a = static_cast<const Dc&>(*object).a;
            if (a.font == handle || a.brush == handle || a.pen == handle || a.bitmap == handle ||
                a.palette == handle) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

Object::~Object() = default;

HGDIOBJ Insert(std::shared_ptr<Object> object) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    return InsertLocked(t, std::move(object));
}

std::shared_ptr<Object> Find(HGDIOBJ handle) {
    const auto value = reinterpret_cast<ULONG_PTR>(handle);
    // The range check must come before the cast to DWORD. On a 64-bit build 0x100800000 would
    // otherwise be cut to 0x00800000 and find an unrelated object.
    if (value == 0 || value > 0xFFFFFFFFu) {
        return nullptr;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(static_cast<DWORD>(value));
    // The pointer is copied under the lock, so the object stays alive for the caller even if
    // another thread deletes the handle straight afterwards.
    return it == t.objects.end() ? nullptr : it->second;
}

// Takes out any object that is not stock, DCs included, and does not ask whether it is selected
// somewhere; DeleteObject makes that check.
bool Remove(HGDIOBJ handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(IkwHandleValue(handle));
    if (it == t.objects.end() || it->second->stock) {
        return false;
    }
    t.objects.erase(it);
    return true;
}

bool DibMeasures(const std::uint8_t* dib, std::size_t size, int& width, int& height, int& bitsPerPixel) {
    DibLayout l;
    // The pixel data must fit behind the header and colour information: with 40 bytes of info and
    // 1024 of image, a size of 1064 passes and 1063 fails. The outputs are written only on
    // success.
    if (!ReadDibLayout(dib, size, l) || size - l.infoSize < l.imageSize) {
        return false;
    }
    width = l.width;
    height = l.height;
    bitsPerPixel = l.bitsPerPixel;
    return true;
}

// This is the table's own mutex. Code that holds it must not call Find, Insert, GetStockObject or
// DeleteObject, which would lock it a second time.
std::mutex& ObjectLock() {
    return TheTable().mutex;
}

HGDIOBJ StockOf(int index) {
    return GetStockObject(index);
}

HBITMAP DefaultBitmap() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    MakeStock(t);
    return t.defaultBitmap;
}

// Must be called without the table lock, since StockOf and DefaultBitmap take it. Only a memory DC
// gets a bitmap.
void DefaultAttributes(Dc& dc) {
    dc.a.font = StockOf(SYSTEM_FONT);
    dc.a.brush = StockOf(WHITE_BRUSH);
    dc.a.pen = StockOf(BLACK_PEN);
    dc.a.palette = StockOf(DEFAULT_PALETTE);
    if (dc.dcKind == DcKind::Memory) {
        dc.a.bitmap = DefaultBitmap();
    }
}

HDC InsertWindowDc(std::shared_ptr<Dc> dc) {
    // The defaults go in before the DC enters the table, so nobody can find it by handle with
    // empty slots.
    DefaultAttributes(*dc);
    return static_cast<HDC>(Insert(std::move(dc)));
}

} // namespace ikw::gdi

using namespace ikw::gdi;

namespace {

// Follows the GetObject convention: a null buffer asks for the size needed, and a short buffer
// gets the leading bytes. For a WORD, size 4 copies and returns 2, size 1 copies and returns 1,
// and size 0 returns 0.
template <class T>
int CopyOut(const T& value, int size, LPVOID out) {
    if (out == nullptr) {
        return sizeof(T);
    }
    if (size <= 0) {
        return 0;
    }
    const int n = std::min<int>(size, sizeof(T));
    std::memcpy(out, &value, static_cast<std::size_t>(n));
    return n;
}

BITMAP BitmapRecord(const Bitmap& b) {
    // Rows of a plain bitmap are rounded up to 16 bits: 17 pixels at 1 bit give (17 + 15) / 16 * 2
    // = 4 bytes, and 3 pixels at 24 bits give 10.
    BITMAP bm{0,        b.width,
              b.height, ((b.width * b.bitsPerPixel + 15) / 16) * 2,
              1,        static_cast<WORD>(b.bitsPerPixel),
              nullptr};
    // A DIB section reports the stride of its own layout instead, and bmBits points straight into
    // its memory. The bitmap still owns that memory, so the pointer is good only as long as the
    // bitmap is.
    if (b.sectionBits) {
        DibLayout l;
        if (ReadDibLayout(b.sectionInfo.data(), b.sectionInfo.size(), l)) {
            bm.bmWidthBytes = static_cast<LONG>(l.stride);
        }
        bm.bmBits = b.sectionBits.get();
    }
    return bm;
}

int ObjectRecord(const std::shared_ptr<Object>& o, int size, LPVOID out, bool wide) {
    switch (o->kind) {
    case Kind::Font: {
        const LOGFONTW& lf = static_cast<Font&>(*o).logFont;
        if (wide) {
            return CopyOut(lf, size, out);
        }
        LOGFONTA a{};
        // LOGFONTA and LOGFONTW are laid out alike up to the face name, so that part is copied as
        // it is and only the name is converted. As `a` starts zeroed and at most LF_FACESIZE - 1
        // bytes are copied, the name stays terminated.
        std::memcpy(&a, &lf, offsetof(LOGFONTA, lfFaceName));
        const std::string face = ikw::WideToAnsi(lf.lfFaceName);
        std::memcpy(a.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
        return CopyOut(a, size, out);
    }
    case Kind::Bitmap: {
        const auto& b = static_cast<Bitmap&>(*o);
        // The longer record is given only when the buffer can hold all of it. A smaller buffer, or
        // a null one asking for the size, gets the BITMAP answer even for a DIB section.
        if (b.sectionBits && size >= static_cast<int>(sizeof(DIBSECTION)) && out != nullptr) {
            DIBSECTION ds{};
            ds.dsBm = BitmapRecord(b);
            std::memcpy(&ds.dsBmih, b.sectionInfo.data(),
                        std::min(sizeof(BITMAPINFOHEADER), b.sectionInfo.size()));
            // The stored header may differ in length from BITMAPINFOHEADER, so the size is set to
            // that of the structure actually returned.
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            return CopyOut(ds, size, out);
        }
        return CopyOut(BitmapRecord(b), size, out);
    }
    case Kind::Pen: {
        const auto& p = static_cast<Pen&>(*o);
        return CopyOut(LOGPEN{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color}, size, out);
    }
    case Kind::Brush: {
        const auto& b = static_cast<Brush&>(*o);
        // The order matters: a hollow brush reports BS_NULL whatever else it holds, and any brush
        // with stored pixels counts as a pattern.
        const UINT style = b.hollow ? BS_NULL : b.pattern.empty() ? BS_SOLID : BS_PATTERN;
        return CopyOut(LOGBRUSH{style, b.color, 0}, size, out);
    }
    case Kind::Palette:
        // For a palette the record is just the number of entries, as a WORD.
        return CopyOut(static_cast<WORD>(static_cast<Palette&>(*o).entries.size()), size, out);
    default:
        return 0;
    }
}

} // namespace

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (lf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<Font>();
    f->logFont = *lf;
    // The caller's name may fill the whole array without a terminator, so the last character is
    // forced to zero.
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Insert(f));
}

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (lf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW w{};
    std::memcpy(&w, lf, offsetof(LOGFONTA, lfFaceName));
    // strnlen keeps the read inside the array when the name has no terminator. The converted name
    // is then cut to LF_FACESIZE - 1 characters, and the zeroed `w` supplies the end.
    const std::u16string face =
        ikw::AnsiToWide(std::string_view(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE)));
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), w.lfFaceName);
    return CreateFontIndirectW(&w);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf{height,
                width,
                escapement,
                orientation,
                weight,
                static_cast<BYTE>(italic),
                static_cast<BYTE>(underline),
                static_cast<BYTE>(strikeOut),
                static_cast<BYTE>(charSet),
                static_cast<BYTE>(outPrecision),
                static_cast<BYTE>(clipPrecision),
                static_cast<BYTE>(quality),
                static_cast<BYTE>(pitchAndFamily),
                {}};
    // A null face leaves the name empty. The array starts zeroed, so stopping one short of its end
    // keeps it terminated.
    for (int i = 0; face != nullptr && face[i] != 0 && i < LF_FACESIZE - 1; ++i) {
        lf.lfFaceName[i] = face[i];
    }
    return CreateFontIndirectW(&lf);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
    // Held in a local so that the pointer from c_str() stays valid during the call. A null face
    // becomes an empty name.
    const std::u16string wide = face != nullptr ? ikw::AnsiToWide(face) : std::u16string();
    return CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, wide.c_str());
}

int GetObjectW(HANDLE handle, int size, LPVOID out) {
    auto o = Find(handle);
    // A DC has no record to return and is refused like an unknown handle. A region passes this
    // test, but ObjectRecord returns 0 for it without setting an error.
    if (!o || o->kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return ObjectRecord(o, size, out, true);
}

int GetObjectA(HANDLE handle, int size, LPVOID out) {
    auto o = Find(handle);
    if (!o || o->kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return ObjectRecord(o, size, out, false);
}

DWORD GetObjectType(HGDIOBJ handle) {
    auto o = Find(handle);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Indexed by the numeric value of Kind, so the order must follow that enum, and a new kind
    // needs an entry here. Memory DCs are told apart beforehand, because the table has only one DC
    // type.
    static constexpr DWORD kTypes[] = {OBJ_FONT, OBJ_BRUSH, OBJ_PEN,    OBJ_BITMAP,
                                       0,        OBJ_DC,    OBJ_REGION, OBJ_PAL};
    if (o->kind == Kind::Dc && static_cast<Dc&>(*o).dcKind == DcKind::Memory) {
        return OBJ_MEMDC;
    }
    return kTypes[static_cast<int>(o->kind)];
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    auto dc = FindDc(hdc);
    if (!dc) {
        return nullptr;
    }
    switch (type) {
    case OBJ_FONT:
        return dc->a.font;
    case OBJ_BRUSH:
        return dc->a.brush;
    case OBJ_PEN:
        return dc->a.pen;
    case OBJ_BITMAP:
        return dc->a.bitmap;
    case OBJ_PAL:
        return dc->a.palette;
    default:
        return nullptr;
    }
}

HGDIOBJ GetStockObject(int index) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Runs on every call but does its work only on the first. An index out of range gives null,
    // with no error set.
    MakeStock(t);
    if (index < 0 || index > DEFAULT_GUI_FONT) {
        return nullptr;
    }
    return t.stock[index];
}

HBRUSH GetSysColorBrush(int index) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    MakeStock(t);
    if (index < 0 || index > COLOR_INFOBK) {
        return nullptr;
    }
    return t.sysBrushes[index];
}

// An object still selected into a DC is not deleted (the call fails), so no DC is left drawing
// with a handle that is gone.
BOOL DeleteObject(HGDIOBJ handle) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The lock is held from this lookup to the erase, so the selection scan and the removal see
    // the same state of the table.
    const auto it = t.objects.find(IkwHandleValue(handle));
    if (handle == nullptr || it == t.objects.end() || it->second->kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object reports success but leaves it in place, so callers need not know
    // whether a brush or font is shared.
    if (it->second->stock) {
        return TRUE;
    }
    if (SelectedSomewhere(t, handle)) {
        return FALSE;
    }
    // Drops the table's reference only; a thread that got the object from Find can finish with it.
    t.objects.erase(it);
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    // Both lookups come before the lock below because Find takes the same mutex.
    auto dc = FindDc(hdc);
    auto o = Find(handle);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A region has no slot in the DC: it becomes the clip, and the returned "handle" is really the
    // integer result of SelectClipRgn, not an object to select back later.
    if (o->kind == Kind::Region) {
        return reinterpret_cast<HGDIOBJ>(
            static_cast<LONG_PTR>(SelectClipRgn(hdc, static_cast<HRGN>(handle))));
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Font:
        slot = &dc->a.font;
        break;
    case Kind::Brush:
        slot = &dc->a.brush;
        break;
    case Kind::Pen:
        slot = &dc->a.pen;
        break;
    case Kind::Bitmap:
        // Only a memory DC holds a bitmap.
        if (dc->dcKind != DcKind::Memory) {
            return nullptr;
        }
        slot = &dc->a.bitmap;
        break;
    default:
        return nullptr;
    }
    // The previous handle goes back to the caller, who selects it again when done; until then
    // DeleteObject refuses the new object.
    HGDIOBJ old = *slot;
    *slot = handle;
    return old;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto p = std::make_shared<Pen>();
    p->style = style & PS_STYLE_MASK;
    // A width of 0 or less becomes 1, and GetObject later reports that 1.
    p->width = std::max(1, width);
    p->color = color;
    return static_cast<HPEN>(Insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
    if (lp == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the x part of the width point is used.
    return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color;
    return static_cast<HBRUSH>(Insert(b));
}

// The brush keeps a copy of the bitmap's pixels, so the bitmap may be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP hbm) {
    auto bitmap = FindAs<Bitmap>(hbm, Kind::Bitmap);
    // A handle that is unknown or no bitmap, and a bitmap whose pixels cannot be decoded, both end
    // in the same error below.
    SurfacePtr surface = bitmap ? BitmapSurface(*bitmap) : nullptr;
    if (!surface) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    Pixels p = Access(surface);
    b->patternWidth = p.width;
    b->patternHeight = p.height;
    b->monoPattern = bitmap->bitsPerPixel == 1;
    b->pattern.reserve(static_cast<std::size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Pixels are stored row by row, so (x, y) is at y * patternWidth + x. The top byte is
            // cleared, the same form CreateHatchBrush stores.
            b->pattern.push_back(p.At(x, y) & 0x00FFFFFFu);
        }
    }
    return static_cast<HBRUSH>(Insert(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->color = color;
    b->patternWidth = b->patternHeight = 8;
    // ToPixel swaps red and blue, since a COLORREF has red in its low byte: RGB(255, 0, 0) is
    // 0x000000FF and becomes 0x00FF0000 here.
    const std::uint32_t ink = ToPixel(color) & 0x00FFFFFFu;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The straight lines lie on the last row and column, so repeating the 8 x 8 tile gives
            // one line every 8 pixels. HS_CROSS sets 15 pixels, as its lines share a corner;
            // HS_DIAGCROSS sets 16, because the diagonals of an even-sized tile never meet in a
            // pixel.
            const bool h = y == 7, v = x == 7, f = x == y, bd = x + y == 7;
            static constexpr bool kNone = false;
            const bool on = hatch == HS_HORIZONTAL  ? h
                            : hatch == HS_VERTICAL  ? v
                            : hatch == HS_FDIAGONAL ? f
                            : hatch == HS_BDIAGONAL ? bd
                            : hatch == HS_CROSS     ? (h || v)
                            : hatch == HS_DIAGCROSS ? (f || bd)
                                                    : kNone;
            // Pixels off the lines are stored as white, so the tile has a value at every position.
            b->pattern.push_back(on ? ink : 0x00FFFFFFu);
        }
    }
    return static_cast<HBRUSH>(Insert(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (lb == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (lb->lbStyle) {
    case BS_SOLID:
        return CreateSolidBrush(lb->lbColor);
    case BS_NULL:
        // Hands out the shared stock brush and not a new one; DeleteObject accepts it and keeps
        // it.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED:
        return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
        // For BS_PATTERN the lbHatch field carries a bitmap handle, whereas for BS_HATCHED it is
        // one of the HS_ constants.
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}
