// Does what a program waiting in the notification area does (a hidden window with its class, a
// timer that fires, fonts, brushes and stock objects made but nothing drawn), reports which
// drawing and display libraries the process has loaded, then draws what the notification area
// shows (the task bar's face and edges, its icon at its size on a memory bitmap, copied to a
// window) and reports again, then draws other pictures (shapes, a region, a scaled icon) and
// reports again, then measures a text and reports again.
//   "idle: <libraries>"          after the idle work
//   "area P: <libraries>"        after the notification area, with the colour read back from its icon
//   "pictures P: <libraries>"    after the pictures, with the colour read back from the icon
//   "text W H: <libraries>"      after the measure, with its extents
// <libraries> is "none" or the loaded ones of cairo, pango and X11, in that order.
#include <link.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ikw/gditest.h"
#include "win/windows.h"

namespace {

std::string Loaded() {
    struct Found {
        bool cairo{false};
        bool pango{false};
        bool x11{false};
    } found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* f = static_cast<Found*>(data);
            const char* name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            f->cairo = f->cairo || std::strstr(name, "/libcairo.so") != nullptr;
            f->pango = f->pango || std::strstr(name, "/libpango-1.0.so") != nullptr;
            f->x11 = f->x11 || std::strstr(name, "/libX11.so") != nullptr;
            return 0;
        },
        &found);
    std::string out;
    for (const auto& [on, name] :
         {std::pair{found.cairo, "cairo"}, {found.pango, "pango"}, {found.x11, "X11"}}) {
        if (on) {
            out += out.empty() ? name : std::string(" ") + name;
        }
    }
    return out.empty() ? "none" : out;
}

LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        KillTimer(hwnd, wParam);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = u"LateLoadChild";
    if (RegisterClassW(&wc) == 0) {
        return 1;
    }
    HWND hwnd = CreateWindowExW(0, u"LateLoadChild", u"Idle", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    if (hwnd == nullptr || SetTimer(hwnd, 1, 10, nullptr) == 0) {
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
    }
    LOGFONTW lf{};
    lf.lfHeight = -12;
    HFONT font = CreateFontIndirectW(&lf);
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
    if (font == nullptr || brush == nullptr || stock == nullptr) {
        return 1;
    }
    std::cout << "idle: " << Loaded() << std::endl;

    HDC dc = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(dc);
    // An icon of the program's own: red where its mask lets it show.
    HBITMAP colour = CreateCompatibleBitmap(dc, 16, 16);
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(memory, colour);
    RECT square{0, 0, 16, 16};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(memory, &square, red);
    DeleteObject(red);
    SelectObject(memory, old);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON own = CreateIconIndirect(&info);
    DeleteObject(colour);
    DeleteObject(mask);
    constexpr int kBar = ikw::gditest::kTaskBarHeight;
    HBITMAP area = CreateCompatibleBitmap(dc, 200, kBar);
    old = SelectObject(memory, area);
    const std::vector<RECT> places = ikw::gditest::DrawTaskBar(memory, 200, kBar, {own});
    BitBlt(dc, 0, 0, 200, kBar, memory, 0, 0, SRCCOPY);
    const COLORREF iconPixel = own != nullptr && places.size() == 1
                                   ? GetPixel(memory, places[0].left + 8, places[0].top + 8)
                                   : CLR_INVALID;
    SelectObject(memory, old);
    DeleteObject(area);
    std::cout << "area " << (iconPixel == CLR_INVALID ? -1 : static_cast<long>(iconPixel)) << ": " << Loaded()
              << std::endl;

    HBITMAP picture = CreateCompatibleBitmap(dc, 32, 32);
    old = SelectObject(memory, picture);
    RECT all{0, 0, 32, 32};
    FillRect(memory, &all, brush);
    Ellipse(memory, 2, 2, 30, 30);
    HRGN region = CreateRectRgn(4, 4, 12, 12);
    FillRgn(memory, region, brush);
    DeleteObject(region);
    BitBlt(dc, 0, 0, 32, 32, memory, 0, 0, SRCCOPY);
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    const BOOL drawn = icon != nullptr && DrawIconEx(memory, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL) &&
                       DrawIconEx(memory, 16, 16, own, 8, 8, 0, nullptr, DI_NORMAL);
    const COLORREF shown = drawn ? GetPixel(memory, 8, 8) : CLR_INVALID;
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    std::cout << "pictures " << (shown == CLR_INVALID ? -1 : static_cast<long>(shown)) << ": " << Loaded()
              << std::endl;

    SelectObject(dc, font);
    SIZE size{};
    const BOOL measured = GetTextExtentPoint32W(dc, u"Inkwatch", 8, &size);
    ReleaseDC(hwnd, dc);
    std::cout << "text " << (measured ? size.cx : -1) << ' ' << size.cy << ": " << Loaded() << std::endl;
    DestroyIcon(own);
    DeleteObject(brush);
    DeleteObject(font);
    DestroyWindow(hwnd);
    return 0;
}
