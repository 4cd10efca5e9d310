// Pictures of what a person would see: a window with its frame and children, or the whole
// virtual screen with the task bar and the notification area, as PNG files; and pixel probes.
#pragma once

#include <string>

#include "win/window.h"

namespace ikw::testing {

class Screenshot {
public:
    // Paints the window (when this thread owns it) and writes it as a PNG of its size.
    static bool SaveWindow(HWND hwnd, const std::string& path);
    // The visible top-level windows of this process over the desktop, and the task bar.
    static bool SaveScreen(const std::string& path);
    // A pixel of a window, in window coordinates (the frame's corner is 0, 0).
    static COLORREF Pixel(HWND hwnd, int x, int y);
    // Repaints a window and all its children now (this thread's windows only).
    static void Repaint(HWND hwnd);
    // Where a picture kept for a person to look at goes: beside the test program, in the build
    // folder, whatever folder the program was started from.
    static std::string KeptPicture(const std::string& name);
};

} // namespace ikw::testing
