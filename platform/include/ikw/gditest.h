// What tests reach inside the drawing layer: the display depth, a MaskBlt that fails on request, icons
// drawn through cairo, the printer resolution and what printer DCs printed, and PNG files of surfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win/gdi.h"

namespace ikw::gditest {

// The display's BITSPIXEL (32, 24, 16, 8 or 4) and whether RASTERCAPS reports RC_PALETTE (by
// default: at 8 bits and below). Machine settings, so child processes see them too.
IKW_API void SetDisplayDepth(int bitsPerPixel);
IKW_API void SetDisplayPalette(bool palette);

// Makes every MaskBlt of this process fail (FALSE) while set, as on a device without it.
IKW_API void FailMaskBlt(bool fail);
// Makes every icon of this process draw through cairo while set, also at its own size (which
// the layer otherwise lays itself), so a test can compare the two.
IKW_API void DrawIconsThroughCairo(bool on);

// The resolution printer DCs report (LOGPIXELSX/Y); without it a printer takes its device mode's
// print quality, else 600.
IKW_API void SetPrinterDpi(int dpi);

struct PrintedRectangle {
    int page{0}; // 1-based
    std::string call;
    RECT destination{};
};
struct PrintedDocument {
    std::u16string printer;
    std::u16string name;
    std::vector<std::string> calls; // "CreateDC", "StartDoc", "StartPage", ... in order
    std::vector<PrintedRectangle> rectangles;
    int pages{0};
    bool ended{false};
    bool aborted{false};
};
// The documents printer DCs of this process printed (and the DCs that printed none), oldest
// first.
IKW_API std::vector<PrintedDocument> PrintedDocuments();
IKW_API void ClearPrintedDocuments();

// Writes `area` of an image surface as a PNG file.
IKW_API bool WriteSurfacePng(const std::shared_ptr<void>& surface, const RECT& area, const std::string& path);
// A screen picture: the desktop colour, then each layer (a window's surface part at its screen
// place, bottom first), then a task bar with the notification area's icons.
struct ScreenLayer {
    std::shared_ptr<void> surface;
    RECT area{};
    POINT at{};
};
IKW_API bool WriteScreenPng(int width, int height, const std::vector<ScreenLayer>& layers,
                            const std::vector<HICON>& trayIcons, const std::string& path);
// The same with layers over the task bar as well (open pop-up menus).
IKW_API bool WriteScreenPng(int width, int height, const std::vector<ScreenLayer>& layers,
                            const std::vector<HICON>& trayIcons, const std::vector<ScreenLayer>& topLayers,
                            const std::string& path);
// The notification area as a person sees it with the pointer resting on icon `hovered`: the
// lower right corner of the screen with the task bar's end, the icons and that icon's tooltip.
IKW_API bool WriteNotificationAreaPng(int width, int height, const std::vector<HICON>& trayIcons,
                                      std::size_t hovered, const std::u16string& tip,
                                      const std::string& path);
// The task bar a screen picture shows along the bottom of a screen of `width` x `height`, its
// notification area with the icons at the right end, drawn through a DC: where each icon shows.
inline constexpr int kTaskBarHeight = 28;
IKW_API std::vector<RECT> DrawTaskBar(HDC hdc, int width, int height, const std::vector<HICON>& trayIcons);
// An icon's tooltip as the notification area shows it: where it lies on a screen of `width` x
// `height` for the icon at `icon`, and the tooltip drawn into that box through a DC.
IKW_API RECT TrayTipBox(const RECT& icon, const std::u16string& tip, int width, int height);
IKW_API void DrawTrayTip(HDC hdc, const RECT& box, const std::u16string& tip);
// Reads a PNG file back: its size and pixels (0x00RRGGBB, rows top down).
IKW_API bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels);
// A text a PNG file carries (its iTXt or tEXt chunk of that keyword); false when it has none.
IKW_API bool ReadPngText(const std::string& path, const std::string& keyword, std::string& text);
// The same of a PNG file's bytes.
IKW_API bool PngText(const std::string& bytes, const std::string& keyword, std::string& text);
// The pixels of `area` of a surface (0x00RRGGBB, rows top down); false when it is not inside.
IKW_API bool SurfacePixels(const std::shared_ptr<void>& surface, const RECT& area,
                           std::vector<std::uint32_t>& out);
// A surface's own memory, rows top down of `stride` pixels each (0x00RRGGBB in the low three
// bytes, the top byte undefined), to be read while its owner does not draw; false for none.
IKW_API bool SurfaceMemory(const std::shared_ptr<void>& surface, const std::uint32_t*& data, int& width,
                           int& height, int& stride);
// A pixel of a surface (0x00BBGGRR as a COLORREF), CLR_INVALID outside it.
IKW_API COLORREF SurfacePixel(const std::shared_ptr<void>& surface, int x, int y);

} // namespace ikw::gditest
