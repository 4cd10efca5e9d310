// The drawing objects of the layer: one table of GDI handles (fonts, brushes, pens, bitmaps,
// icons, device contexts). The window system creates fonts for dialogs, bitmaps and icons from
// resources and the device contexts windows paint through; the drawing layer adds what a device
// context draws with (its image surface lives in the `surface` slots).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "win/gdi.h"

namespace ikw::gdi {

enum class Kind { Font, Brush, Pen, Bitmap, Icon, Dc, Region, Palette };

struct IKW_API Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object();
    const Kind kind;
    bool stock{false};
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW logFont{};
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    COLORREF color{0};
    bool hollow{false};
    int sysColor{-1};
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    COLORREF color{0};
    int width{1};
    int style{0};
};

// A bitmap as a packed DIB (header, colour table, bits) with its measures.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width{0};
    int height{0};
    int bitsPerPixel{0};
    std::vector<std::uint8_t> dib;
    std::shared_ptr<void> surface;
};

// An icon or cursor: the chosen image of its group as the resource stores it (a DIB of twice the
// height, colour then mask), and its size.
struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    int width{0};
    int height{0};
    bool cursor{false};
    // The module and id it came from, for tests that tell icons apart.
    HMODULE module{nullptr};
    std::uintptr_t resourceId{0};
    std::vector<std::uint8_t> image;
    std::shared_ptr<void> surface;
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    HWND window{nullptr};
    bool paint{false};
    bool memory{false};
    HGDIOBJ font{nullptr};
    HGDIOBJ brush{nullptr};
    HGDIOBJ pen{nullptr};
    HGDIOBJ bitmap{nullptr};
    COLORREF textColor{0};
    COLORREF backColor{0xFFFFFF};
    int backMode{2};
    // Where the window's client area starts on its top-level surface, and its clip.
    POINT origin{};
    RECT clip{};
    std::shared_ptr<void> state;
};

IKW_API HGDIOBJ Insert(std::shared_ptr<Object> object);
IKW_API std::shared_ptr<Object> Find(HGDIOBJ handle);
IKW_API bool Remove(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> FindAs(HGDIOBJ handle, Kind kind) {
    auto o = Find(handle);
    return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}

// Measures of a packed DIB (core or info header); false when the header does not fit its bytes.
IKW_API bool DibMeasures(const std::uint8_t* dib, std::size_t size, int& width, int& height,
                         int& bitsPerPixel);

} // namespace ikw::gdi
