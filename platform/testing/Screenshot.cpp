#include "testing/Screenshot.h"

#include <vector>

#include "ikw/gditest.h"
#include "ikw/windowtest.h"
#include "win/windows.h"

namespace ikw::testing {
namespace {

void InvalidateAll(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        InvalidateAll(child);
    }
}

} // namespace

void Screenshot::Repaint(HWND hwnd) {
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        return;
    }
    InvalidateAll(hwnd);
    UpdateWindow(hwnd);
}

bool Screenshot::SaveWindow(HWND hwnd, const std::string& path) {
    Repaint(hwnd);
    std::shared_ptr<void> surface;
    RECT area{};
    return windowtest::WindowPicture(hwnd, surface, area) && gditest::WriteSurfacePng(surface, area, path);
}

bool Screenshot::SaveScreen(const std::string& path) {
    std::vector<gditest::ScreenLayer> layers;
    for (const windowtest::TopLevelView& v : windowtest::VisibleTopLevels()) {
        Repaint(v.hwnd);
        gditest::ScreenLayer layer;
        if (windowtest::WindowPicture(v.hwnd, layer.surface, layer.area)) {
            layer.at = POINT{v.screen.left, v.screen.top};
            layers.push_back(layer);
        }
    }
    std::vector<HICON> icons;
    for (const windowtest::TrayIcon& t : windowtest::TrayIcons()) {
        if (t.processId == GetCurrentProcessId()) {
            icons.push_back(reinterpret_cast<HICON>(static_cast<ULONG_PTR>(t.icon)));
        }
    }
    // Open pop-up menus show over everything, the task bar included.
    std::vector<gditest::ScreenLayer> menus;
    for (const windowtest::OpenMenuView& m : windowtest::OpenMenus()) {
        menus.push_back(gditest::ScreenLayer{
            m.surface, RECT{0, 0, m.screen.right - m.screen.left, m.screen.bottom - m.screen.top},
            POINT{m.screen.left, m.screen.top}});
    }
    return gditest::WriteScreenPng(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), layers,
                                   icons, menus, path);
}

COLORREF Screenshot::Pixel(HWND hwnd, int x, int y) {
    std::shared_ptr<void> surface;
    RECT area{};
    if (!windowtest::WindowPicture(hwnd, surface, area) || x < 0 || y < 0 || x >= area.right - area.left ||
        y >= area.bottom - area.top) {
        return CLR_INVALID;
    }
    return gditest::SurfacePixel(surface, area.left + x, area.top + y);
}

} // namespace ikw::testing
