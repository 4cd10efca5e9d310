/*
 * Takes pictures and single pixels of windows for tests. The two saving calls first have this
 * thread's windows painted, so that the picture shows their current state, and then leave the
 * composing and the PNG writing to `windowtest` and `gditest`. Pixel reads the window's picture
 * without a repaint.
 */
#include "testing/Screenshot.h"

#include <filesystem>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/windowtest.h"
#include "win/windows.h"

namespace ikw::testing {
namespace {

// Goes down through the children, as each window has an update region of its own.
void InvalidateAll(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        InvalidateAll(child);
    }
}

} // namespace

void Screenshot::Repaint(HWND hwnd) {
    // A window of another thread is left as it is, and its picture shows what was last painted.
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
    for (const windowtest::TopLevelView& v : windowtest::VisibleTopLevels()) {
        Repaint(v.hwnd);
    }
    return windowtest::WriteScreenPicture(path);
}

// The surface can be larger than the window, so x and y are checked against the size of `area` and
// then moved by its corner. A point outside, or a window without a picture, gives CLR_INVALID.
COLORREF Screenshot::Pixel(HWND hwnd, int x, int y) {
    std::shared_ptr<void> surface;
    RECT area{};
    if (!windowtest::WindowPicture(hwnd, surface, area) || x < 0 || y < 0 || x >= area.right - area.left ||
        y >= area.bottom - area.top) {
        return CLR_INVALID;
    }
    return gditest::SurfacePixel(surface, area.left + x, area.top + y);
}

std::string Screenshot::KeptPicture(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link can't be read, the bare name is returned, which is relative to the current
    // folder.
    return ec ? name : (program.parent_path() / name).string();
}

} // namespace ikw::testing
