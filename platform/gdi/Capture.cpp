// PNG pictures of surfaces: a window, the virtual screen, and (with IKW_CAPTURE_DIR) every
// top-level window each time its drawing settles.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "GdiImpl.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "win/window.h"

using namespace ikw;
using namespace ikw::gdi;

namespace {

// Writes surfaces out as PNG files and reads such files back. WindowDrawn only notes which
// top-level window was drawn and where its pixels are; FlushDrawnWindows later takes the whole set
// and writes a file for each surface still alive. The gditest functions crop a surface, or compose
// a screen from layers, a task bar and a tooltip, and hand the result to the same WritePng. Text
// chunks put in by WritePng can be found again with PngText. The set of drawn windows is shared
// between threads and guarded by its own mutex.
struct Pending {
    std::mutex mutex;
    // Keyed by window handle, so many drawings of a window lead to one picture. The weak pointers
    // do not keep the surface of a closed window alive.
    std::map<DWORD, std::weak_ptr<void>> dirty;
};

Pending& ThePending() {
    static auto* pending = new Pending;
    return *pending;
}

// The CRC that PNG uses: it starts from all ones, takes the low bit first and is inverted at the
// end. `from` lets the caller leave out leading bytes.
std::uint32_t Crc32(const std::string& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<unsigned char>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is mixed in only for a set bit.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// PNG numbers are stored with the highest byte first: 0x01020304 is appended as 01 02 03 04.
void PutBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFFu);
    }
}

// The caller must make sure that four bytes are there. The cast to unsigned char keeps a byte such
// as 0x80 from being sign-extended over the higher bits.
std::uint32_t GetBig32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// An uncompressed international text chunk: the keyword, its UTF-8 text.
std::string TextChunk(const std::string& keyword, const std::string& text) {
    std::string chunk;
    // The length counts the data alone, not the type or the CRC. "State" with the text "settled"
    // gives 5 + 5 + 7 = 17.
    PutBig32(chunk, static_cast<std::uint32_t>(keyword.size() + 5 + text.size()));
    chunk += "iTXt";
    chunk += keyword;
    chunk.append("\0\0\0\0\0", 5); // end of keyword, not compressed, method, no language, no translation
    chunk += text;
    // The CRC covers type and data but not the length, hence the start at byte 4.
    PutBig32(chunk, Crc32(chunk, 4));
    return chunk;
}

constexpr std::size_t kSignature = 8;
// Length, type, 13 bytes of data and CRC after the signature: 33 bytes in all, the place where the
// text chunks go in.
constexpr std::size_t kHeaderEnd = kSignature + 4 + 4 + 13 + 4; // the IHDR chunk comes first

// Cairo hands over the file in pieces; the closure is the string that WritePng collects them in.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Written beside its path and renamed over it: a reader in another process (a test, the demo)
// finds the whole earlier picture or the whole new one, never a part of one. The texts go in
// after the header, in the same file, so they always describe the pixels beside them.
bool WritePng(cairo_surface_t* surface, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& texts = {}) {
    // The process id keeps the temporary names of different processes apart, and this counter
    // those of threads and calls within one process.
    static std::atomic<unsigned> written{0};
    std::string bytes;
    // The size test also makes kHeaderEnd a valid position for the insert below.
    if (cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes) != CAIRO_STATUS_SUCCESS ||
        bytes.size() < kHeaderEnd) {
        return false;
    }
    std::string chunks;
    for (const auto& [keyword, text] : texts) {
        chunks += TextChunk(keyword, text);
    }
    bytes.insert(kHeaderEnd, chunks);
    const std::string part =
        path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(written.fetch_add(1));
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed on either outcome, and because buffered data
    // may fail to reach the disk only then. The rename happens only after a complete write; on
    // failure the partial file is removed.
    if (std::fclose(file) != 0 || !whole || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return false;
    }
    return true;
}

// The result has the size of the area even where that reaches outside the source, unlike
// SurfacePixels, which refuses such an area. An empty area gives null, because MakeSurface refuses
// it.
SurfacePtr Crop(const SurfacePtr& surface, const RECT& area) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    SurfacePtr out = MakeSurface(w, h, 0xFF000000u);
    if (!out || !surface) {
        return nullptr;
    }
    const Pixels from = Access(surface);
    const Pixels to = Access(out);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = area.left + x, sy = area.top + y;
            // Outside the source the picture is transparent.
            to.At(x, y) = sx >= 0 && sy >= 0 && sx < from.width && sy < from.height ? from.At(sx, sy) : 0u;
        }
    }
    return out;
}

} // namespace

namespace ikw::gdi {

void WindowDrawn(const Dc& dc) {
    if (dc.topLevel == nullptr || !dc.target || Setting("IKW_CAPTURE_DIR").empty()) {
        return;
    }
    Pending& p = ThePending();
    std::lock_guard<std::mutex> lock(p.mutex);
    // A later drawing replaces the entry, so after a resize the picture comes from the window's
    // new surface.
    p.dirty[IkwHandleValue(dc.topLevel)] = dc.target;
}

// Writes the pictures of the windows drawn since the last time (called when a thread goes idle).
IKW_API void FlushDrawnWindows(DrawnText describe) {
    const std::string dir = Setting("IKW_CAPTURE_DIR");
    if (dir.empty()) {
        return;
    }
    std::map<DWORD, std::weak_ptr<void>> dirty;
    {
        Pending& p = ThePending();
        std::lock_guard<std::mutex> lock(p.mutex);
        // Swapping takes the whole set in one step and releases the lock before any file is
        // written. Windows drawn in the meantime go into the fresh map and are written next time.
        dirty.swap(p.dirty);
    }
    for (const auto& [handle, weak] : dirty) {
        SurfacePtr s = weak.lock();
        // The surface has gone since the window was drawn, so there is nothing left to picture.
        if (!s) {
            continue;
        }
        char name[32];
        // Handle 0x1a gives /window-0000001a.png. A later picture of the same window replaces the
        // earlier one.
        std::snprintf(name, sizeof name, "/window-%08x.png", static_cast<unsigned>(handle));
        std::vector<std::pair<std::string, std::string>> texts;
        if (describe != nullptr) {
            bool settled = false;
            // describe sets `settled` as it builds the text, so this line has to run before the
            // State entry reads it.
            texts.emplace_back("Description", describe(static_cast<HWND>(IkwMakeHandle(handle)), settled));
            texts.emplace_back("State", settled ? "settled" : "drawing");
        }
        Sf(s)->Flush();
        WritePng(Cs(s), dir + name, texts);
    }
}

} // namespace ikw::gdi

namespace ikw::gditest {

// False as well when the area is empty or there is no surface, since Crop then returns null.
bool WriteSurfacePng(const std::shared_ptr<void>& surface, const RECT& area, const std::string& path) {
    SurfacePtr part = Crop(surface, area);
    return part && WritePng(Cs(part), path);
}

namespace {

// Layers are painted in list order, so later ones cover earlier ones. A layer without a surface is
// skipped.
void PaintLayers(const SurfacePtr& screen, const std::vector<ScreenLayer>& layers) {
    cairo_t* cr = cairo_create(Cs(screen));
    for (const ScreenLayer& l : layers) {
        if (!l.surface) {
            continue;
        }
        // Clips only ever shrink, so without the save and restore each layer would be confined to
        // the ones before it.
        cairo_save(cr);
        cairo_rectangle(cr, l.at.x, l.at.y, l.area.right - l.area.left, l.area.bottom - l.area.top);
        cairo_clip(cr);
        // Shifts the source so that the corner of `area` lands on `at`. With at.x = 100 and
        // area.left = 20 the surface starts at 80, which puts its column 20 at 100.
        cairo_set_source_surface(cr, Cs(l.surface), l.at.x - l.area.left, l.at.y - l.area.top);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
}

// Draws on a screen surface through a device context.
template <class Draw>
void OnSurface(const SurfacePtr& screen, int width, int height, Draw draw) {
    // The bitmap shares the screen's surface instead of copying it, so what `draw` does through
    // the DC lands directly in the caller's pixels.
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = 32;
    bitmap->surface = screen;
    HBITMAP hbm = static_cast<HBITMAP>(Insert(bitmap));
    HDC hdc = CreateCompatibleDC(nullptr);
    SelectObject(hdc, hbm);
    draw(hdc);
    // The DC goes first, because a bitmap should not be deleted while it is selected. The surface
    // itself lives on through the caller's pointer.
    DeleteDC(hdc);
    DeleteObject(hbm);
}

} // namespace

std::vector<RECT> DrawTaskBar(HDC hdc, int width, int height, const std::vector<HICON>& trayIcons) {
    const int bar = kTaskBarHeight;
    RECT taskbar{0, height - bar, width, height};
    FillRect(hdc, &taskbar, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(hdc, &taskbar, BDR_RAISEDINNER, BF_TOP);
    // Each icon takes 20 pixels, 16 for the picture and 4 for the gap, plus 8 for the margins.
    // Three icons on an 800 pixel screen give a tray from 728 to 796, with icons at 732, 752 and
    // 772.
    const int trayWidth = 8 + 20 * static_cast<int>(trayIcons.size());
    RECT tray{width - trayWidth - 4, height - bar + 4, width - 4, height - 3};
    DrawEdge(hdc, &tray, BDR_SUNKENOUTER, BF_RECT);
    std::vector<RECT> places;
    int x = tray.left + 4;
    for (HICON icon : trayIcons) {
        DrawIconEx(hdc, x, tray.top + 2, icon, 16, 16, 0, nullptr, DI_NORMAL);
        // One rectangle per icon, in the order of trayIcons; WriteNotificationAreaPng looks up the
        // hovered icon by that index.
        places.push_back(RECT{x, tray.top + 2, x + 16, tray.top + 18});
        x += 20;
    }
    return places;
}

bool WriteScreenPng(int width, int height, const std::vector<ScreenLayer>& layers,
                    const std::vector<HICON>& trayIcons, const std::string& path) {
    return WriteScreenPng(width, height, layers, trayIcons, {}, path);
}

bool WriteScreenPng(int width, int height, const std::vector<ScreenLayer>& layers,
                    const std::vector<HICON>& trayIcons, const std::vector<ScreenLayer>& topLayers,
                    const std::string& path) {
    SurfacePtr screen = MakeSurface(width, height, ToPixel(GetSysColor(COLOR_BACKGROUND)));
    if (!screen) {
        return false;
    }
    // The order sets what covers what: the ordinary layers, the task bar over them, and topLayers
    // over both.
    PaintLayers(screen, layers);
    OnSurface(screen, width, height, [&](HDC hdc) { DrawTaskBar(hdc, width, height, trayIcons); });
    PaintLayers(screen, topLayers);
    return WritePng(Cs(screen), path);
}

namespace {

HFONT TipFont() {
    // Made once and shared by measuring and drawing. Users select the old font back and leave this
    // one undeleted.
    static HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, u"MS Sans Serif");
    return font;
}

} // namespace

// A little above the pointer resting on the icon (below it at the top of the screen), kept on
// the screen.
RECT TrayTipBox(const RECT& icon, const std::u16string& tip, int width, int height) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(hdc, TipFont());
    RECT text{0, 0, 0, 0};
    // DT_CALCRECT only measures: it sets `text` to the size of the line and draws nothing.
    DrawTextW(hdc, tip.c_str(), static_cast<int>(tip.size()), &text,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, oldFont);
    DeleteDC(hdc);
    // The added 8 and 4 are the margins that DrawTrayTip takes off again. Capping the width at
    // width - 4 keeps the clamp's upper bound at 2 or more, as std::clamp needs its bounds in
    // order.
    const int w = std::min<int>(text.right - text.left + 8, width - 4);
    const int h = text.bottom - text.top + 4;
    const int left = std::clamp<int>(icon.left + 8, 2, width - 2 - w);
    // With an icon top of 574 and a height of 17 the box starts at 551. With an icon top of 10 it
    // would start at -13, so it goes below the icon instead.
    const int top = icon.top - 6 - h >= 0 ? icon.top - 6 - h : std::min<int>(icon.bottom + 6, height - h);
    return RECT{left, top, left + w, top + h};
}

// The tooltip of the classic look: black text on the info colour in a black frame.
void DrawTrayTip(HDC hdc, const RECT& box, const std::u16string& tip) {
    HGDIOBJ oldFont = SelectObject(hdc, TipFont());
    FillRect(hdc, &box, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(hdc, &box, GetSysColorBrush(COLOR_INFOTEXT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_INFOTEXT));
    // The text area is the box less its margins. A tip cut to the screen width by TrayTipBox ends
    // in an ellipsis.
    RECT inside{box.left + 4, box.top + 2, box.right - 4, box.bottom - 2};
    DrawTextW(hdc, tip.c_str(), static_cast<int>(tip.size()), &inside,
              DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER | DT_END_ELLIPSIS);
    SelectObject(hdc, oldFont);
}

bool WriteNotificationAreaPng(int width, int height, const std::vector<HICON>& trayIcons, std::size_t hovered,
                              const std::u16string& tip, const std::string& path) {
    SurfacePtr screen = MakeSurface(width, height, ToPixel(GetSysColor(COLOR_BACKGROUND)));
    // `hovered` is checked before it is used as an index into the places. With no tray icons the
    // call therefore fails.
    if (!screen || hovered >= trayIcons.size()) {
        return false;
    }
    RECT shown{};
    OnSurface(screen, width, height, [&](HDC hdc) {
        const std::vector<RECT> places = DrawTaskBar(hdc, width, height, trayIcons);
        shown = places[hovered];
        const RECT box = TrayTipBox(shown, tip, width, height);
        DrawTrayTip(hdc, box, tip);
        // Widens the rectangle to take in the tooltip as well as the icon, as the corner to cut
        // out is worked out from it.
        shown.left = std::min(shown.left, box.left);
        shown.top = box.top;
    });
    // The screen's lower right corner: the tooltip, the icon under it and the end of the task bar.
    const RECT area{std::max<int>(0, std::min<int>(shown.left - 8, width - 200)),
                    std::max<int>(0, std::min<int>(shown.top - 8, height - 64)), width, height};
    SurfacePtr part = Crop(screen, area);
    return part && WritePng(Cs(part), path);
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On failure Cairo returns an error surface, not null, and it has to be destroyed like any
    // other. The output arguments are left alone.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    width = cairo_image_surface_get_width(s);
    height = cairo_image_surface_get_height(s);
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // Cairo's stride is in bytes, so the row is found with byte arithmetic before the cast to
        // pixels.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // The alpha byte is dropped, as in SurfacePixels, so the results of the two can be
            // compared directly.
            pixels[static_cast<std::size_t>(y) * width + x] = row[x] & 0x00FFFFFFu;
        }
    }
    cairo_surface_destroy(s);
    return true;
}

bool ReadPngText(const std::string& path, const std::string& keyword, std::string& text) {
    // A picture of a window is a few hundred KiB; anything far larger is not one of them.
    constexpr std::uintmax_t kMaxFile = 64u << 20;
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    // The size is read by seeking to the end, before anything is loaded. A failed tellg gives -1,
    // which turns into a huge unsigned number and is refused too.
    if (!in || !in.seekg(0, std::ios::end) || static_cast<std::uintmax_t>(in.tellg()) > kMaxFile ||
        !in.seekg(0, std::ios::beg)) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return PngText(bytes, keyword, text);
}

bool PngText(const std::string& bytes, const std::string& keyword, std::string& text) {
    if (bytes.size() < kSignature || bytes.compare(0, kSignature, "\x89PNG\r\n\x1a\n") != 0) {
        return false;
    }
    // 12 bytes are the length, type and CRC that every chunk has. The loop condition keeps the
    // subtraction below from wrapping, and the length test then keeps a false length from reaching
    // past the end. The CRC is not checked.
    for (std::size_t at = kSignature; at + 12 <= bytes.size();) {
        const std::size_t length = GetBig32(bytes, at);
        if (length > bytes.size() - at - 12) {
            return false;
        }
        const std::string type = bytes.substr(at + 4, 4);
        const std::string data = bytes.substr(at + 8, length);
        // Moves on before the keyword is looked at, so that `continue` lands on the next chunk.
        at += 12 + length;
        const std::size_t end = data.find('\0');
        if ((type != "iTXt" && type != "tEXt") || end == std::string::npos ||
            data.compare(0, end, keyword) != 0 || end != keyword.size()) {
            if (type == "IEND") {
                break;
            }
            continue;
        }
        if (type == "tEXt") {
            text = data.substr(end + 1);
            return true;
        }
        // Compression flag and method, then the language tag and the translated keyword.
        const std::size_t language = data.find('\0', end + 3);
        // For "State" with the text "settled" the keyword ends at 5, the flag is at 6, the method
        // at 7, the empty language ends at 8 and the empty translation at 9, so the text starts at
        // 10.
        const std::size_t translated =
            language == std::string::npos ? std::string::npos : data.find('\0', language + 1);
        // The size is tested first, so a chunk that ends right after its keyword is turned away
        // before data[end + 1] is read.
        if (end + 3 > data.size() || data[end + 1] != 0 || translated == std::string::npos) {
            return false; // a compressed text is not one the layer writes
        }
        text = data.substr(translated + 1);
        return true;
    }
    return false;
}

bool SurfacePixels(const std::shared_ptr<void>& surface, const RECT& area, std::vector<std::uint32_t>& out) {
    if (!surface) {
        return false;
    }
    Pixels p = Access(surface);
    // The whole area has to lie inside the surface and must not be empty. `out` is untouched when
    // the call fails.
    if (area.left < 0 || area.top < 0 || area.right > p.width || area.bottom > p.height ||
        area.right <= area.left || area.bottom <= area.top) {
        return false;
    }
    const int w = area.right - area.left;
    out.resize(static_cast<std::size_t>(w) * (area.bottom - area.top));
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = 0; x < w; ++x) {
            out[static_cast<std::size_t>(y - area.top) * w + x] = p.At(area.left + x, y) & 0x00FFFFFFu;
        }
    }
    return true;
}

// Lends the surface's own memory without copying it: the pointer is good only while the surface
// lives, and the stride is in pixels. Cairo is flushed once, here, so drawing done later calls for
// another call.
bool SurfaceMemory(const std::shared_ptr<void>& surface, const std::uint32_t*& data, int& width, int& height,
                   int& stride) {
    if (!surface) {
        return false;
    }
    const Pixels p = Access(surface);
    data = p.data;
    width = p.width;
    height = p.height;
    stride = p.stride;
    return data != nullptr && width > 0 && height > 0;
}

// CLR_INVALID stands for both a missing surface and a point outside it.
COLORREF SurfacePixel(const std::shared_ptr<void>& surface, int x, int y) {
    if (!surface) {
        return CLR_INVALID;
    }
    Pixels p = Access(surface);
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) {
        return CLR_INVALID;
    }
    return ToColor(p.At(x, y));
}

} // namespace ikw::gditest
