// The GDI handle table, fonts, brushes, stock objects and the device-context queries the window
// system needs.
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "ikw/gdiobjects.h"
#include "win/error.h"
#include "win/window.h"

namespace ikw::gdi {
namespace {

struct Table {
    std::mutex mutex;
    std::map<DWORD, std::shared_ptr<Object>> objects;
    DWORD next{0x00800000};
    HGDIOBJ stock[DEFAULT_GUI_FONT + 1]{};
    HBRUSH sysBrushes[COLOR_INFOBK + 1]{};
};

Table& TheTable() {
    static auto* table = new Table;
    return *table;
}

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
    for (int i = 0; face[i] != 0 && i < LF_FACESIZE - 1; ++i) {
        f->logFont.lfFaceName[i] = face[i];
    }
    return f;
}

void MakeStock(Table& t) {
    if (t.stock[0] != nullptr) {
        return;
    }
    static constexpr COLORREF kBrushColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                                RGB(64, 64, 64), RGB(0, 0, 0)};
    for (int i = WHITE_BRUSH; i <= NULL_BRUSH; ++i) {
        auto b = std::make_shared<Brush>();
        b->stock = true;
        b->hollow = i == NULL_BRUSH;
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
    auto palette = std::make_shared<Object>(Kind::Palette);
    palette->stock = true;
    t.stock[DEFAULT_PALETTE] = InsertLocked(t, palette);
    for (int i = 0; i <= COLOR_INFOBK; ++i) {
        auto b = std::make_shared<Brush>();
        b->stock = true;
        b->sysColor = i;
        b->color = GetSysColor(i);
        t.sysBrushes[i] = static_cast<HBRUSH>(InsertLocked(t, b));
    }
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
    if (value == 0 || value > 0xFFFFFFFFu) {
        return nullptr;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const auto it = t.objects.find(static_cast<DWORD>(value));
    return it == t.objects.end() ? nullptr : it->second;
}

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
    if (dib == nullptr || size < 12) {
        return false;
    }
    std::uint32_t header = 0;
    std::memcpy(&header, dib, 4);
    if (header == 12) {
        std::uint16_t w = 0;
        std::uint16_t h = 0;
        std::uint16_t bpp = 0;
        std::memcpy(&w, dib + 4, 2);
        std::memcpy(&h, dib + 6, 2);
        std::memcpy(&bpp, dib + 10, 2);
        width = w;
        height = h;
        bitsPerPixel = bpp;
    } else if (header >= 40 && header <= size) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        std::uint16_t bpp = 0;
        std::memcpy(&w, dib + 4, 4);
        std::memcpy(&h, dib + 8, 4);
        std::memcpy(&bpp, dib + 14, 2);
        if (w < 0 || h == std::numeric_limits<std::int32_t>::min()) {
            return false;
        }
        width = w;
        height = h < 0 ? -h : h;
        bitsPerPixel = bpp;
    } else {
        return false;
    }
    static constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};
    bool known = false;
    for (int d : kDepths) {
        known = known || d == bitsPerPixel;
    }
    return known && width > 0 && height > 0 && width <= 0x8000 && height <= 0x8000;
}

} // namespace ikw::gdi

using namespace ikw::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (lf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto f = std::make_shared<Font>();
    f->logFont = *lf;
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Insert(f));
}

int GetObjectW(HANDLE handle, int size, LPVOID out) {
    auto o = Find(handle);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (o->kind == Kind::Font) {
        if (out == nullptr) {
            return sizeof(LOGFONTW);
        }
        if (size < static_cast<int>(sizeof(LOGFONTW))) {
            return 0;
        }
        std::memcpy(out, &static_cast<Font&>(*o).logFont, sizeof(LOGFONTW));
        return sizeof(LOGFONTW);
    }
    if (o->kind == Kind::Bitmap) {
        if (out == nullptr) {
            return sizeof(BITMAP);
        }
        if (size < static_cast<int>(sizeof(BITMAP))) {
            return 0;
        }
        const auto& b = static_cast<Bitmap&>(*o);
        BITMAP bm{0,        b.width,
                  b.height, ((b.width * b.bitsPerPixel + 15) / 16) * 2,
                  1,        static_cast<WORD>(b.bitsPerPixel),
                  nullptr};
        std::memcpy(out, &bm, sizeof bm);
        return sizeof(BITMAP);
    }
    return 0;
}

HGDIOBJ GetStockObject(int index) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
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

BOOL DeleteObject(HGDIOBJ handle) {
    auto o = Find(handle);
    if (!o || o->kind == Kind::Dc) {
        return FALSE;
    }
    if (o->stock) {
        return TRUE;
    }
    return Remove(handle) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    auto dc = FindAs<Dc>(hdc, Kind::Dc);
    auto o = Find(handle);
    if (!dc || !o) {
        return nullptr;
    }
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
    case Kind::Font:
        slot = &dc->font;
        break;
    case Kind::Brush:
        slot = &dc->brush;
        break;
    case Kind::Pen:
        slot = &dc->pen;
        break;
    case Kind::Bitmap:
        slot = &dc->bitmap;
        break;
    default:
        return nullptr;
    }
    HGDIOBJ old = *slot;
    *slot = handle;
    if (old == nullptr) {
        old = GetStockObject(o->kind == Kind::Font  ? SYSTEM_FONT
                             : o->kind == Kind::Pen ? BLACK_PEN
                                                    : WHITE_BRUSH);
    }
    return old;
}

int GetDeviceCaps(HDC hdc, int index) {
    (void)hdc;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return 96;
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case HORZRES:
        return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
        return GetSystemMetrics(SM_CYSCREEN);
    case RASTERCAPS:
        return 0;
    default:
        return 0;
    }
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color;
    return static_cast<HBRUSH>(Insert(b));
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    auto i = FindAs<Icon>(icon, Kind::Icon);
    if (!i || info == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *info = ICONINFO{i->cursor ? FALSE : TRUE, static_cast<DWORD>(i->width / 2),
                     static_cast<DWORD>(i->height / 2), nullptr, nullptr};
    return TRUE;
}
