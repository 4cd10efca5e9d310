// The drawing objects of the layer: one table of GDI handles (fonts, brushes, pens, bitmaps,
// icons, regions, palettes, device contexts). The window system creates fonts for dialogs,
// bitmaps and icons from resources and the device contexts windows paint through; the drawing
// layer (platform/gdi) draws on the image surfaces those objects carry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace ikw::gdi {

enum class Kind { Font, Brush, Pen, Bitmap, Icon, Dc, Region, Palette };

struct IKW_API Object {
    explicit Object(Kind k) : kind(k) {}
    Object(const Object&) = default;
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
    // A pattern brush: its pixels (0x00RRGGBB, rows top down); a monochrome pattern takes the
    // DC's text colour for 0 and background colour for 1 when it is drawn.
    int patternWidth{0};
    int patternHeight{0};
    bool monoPattern{false};
    std::vector<std::uint32_t> pattern;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    COLORREF color{0};
    int width{1};
    int style{0};
};

// A bitmap: its measures, the packed DIB it came from (resources), its pixels on an image
// surface (made from the DIB on first use), and for a DIB section the caller's memory in DIB
// form, kept in step with the surface around every use.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width{0};
    int height{0};
    int bitsPerPixel{0};
    std::vector<std::uint8_t> dib;
    std::shared_ptr<void> surface;
    std::vector<std::uint8_t> sectionInfo; // BITMAPINFO of a DIB section (header and colours)
    std::shared_ptr<std::uint8_t[]> sectionBits;
    std::size_t sectionSize{0};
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
    // The decoded picture with its mask as transparency (made on first use).
    std::shared_ptr<void> surface;
    POINT hotspot{};
};

struct Palette : Object {
    Palette() : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

enum class DcKind { Window, Memory, Screen, Info, Printer };

// What SaveDC keeps and RestoreDC brings back.
struct DcAttributes {
    HGDIOBJ font{nullptr};
    HGDIOBJ brush{nullptr};
    HGDIOBJ pen{nullptr};
    HGDIOBJ bitmap{nullptr};
    HGDIOBJ palette{nullptr};
    COLORREF textColor{0};
    COLORREF backColor{0xFFFFFF};
    int backMode{OPAQUE};
    UINT textAlign{0};
    int rop2{R2_COPYPEN};
    int stretchMode{BLACKONWHITE};
    int polyFillMode{ALTERNATE};
    int graphicsMode{GM_COMPATIBLE};
    XFORM transform{1, 0, 0, 1, 0, 0};
    POINT windowOrg{};
    POINT viewportOrg{};
    POINT brushOrg{};
    POINT position{};
    // The clip region in device coordinates (a cairo region; none when the whole DC is visible).
    std::shared_ptr<void> clipRegion;
};

struct PrinterJob;

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    DcKind dcKind{DcKind::Window};
    HWND window{nullptr};
    bool paint{false};
    bool memory{false};
    DcAttributes a;
    std::vector<DcAttributes> saved;
    // For window DCs: where the DC's origin lies on its top-level window's surface, the part of
    // the surface it may draw on, and the children cut out of that part (WS_CLIPCHILDREN).
    POINT origin{};
    RECT clip{};
    std::vector<RECT> excluded;
    HWND topLevel{nullptr};
    std::shared_ptr<void> target;
    // Printer DCs: the printer's resolution and what was printed.
    int dpi{96};
    std::shared_ptr<PrinterJob> printer;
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

// The surface of a top-level window of `width` x `height`, kept in `slot` (the window's surface
// field). A new size makes a new surface that keeps what was drawn where it still fits.
IKW_API std::shared_ptr<void> WindowSurface(std::shared_ptr<void>& slot, int width, int height);
// A window DC after the window system filled in its place on the surface.
IKW_API HDC InsertWindowDc(std::shared_ptr<Dc> dc);
// Called by the window system when a window DC is released or its painting ends.
IKW_API void WindowDrawn(const Dc& dc);
// What a top-level window's picture shows as text, and false in `settled` while the window still
// waits to be drawn again.
using DrawnText = std::string (*)(HWND topLevel, bool& settled);
// Writes the pictures IKW_CAPTURE_DIR asks for of the windows drawn since the last call; the
// window system calls it when a thread's queue goes idle. Each picture carries the window's
// texts (PNG text "Description", one a line) and whether its drawing had settled ("State":
// "settled" or "drawing"), so a reader knows which state of the window it shows.
IKW_API void FlushDrawnWindows(DrawnText describe);

} // namespace ikw::gdi
