// A memory DC on a 32-bit bitmap, filled with one colour, for pixel probes.
#pragma once

#include "win/windows.h"

namespace drawing {

// Owns a memory DC and keeps its bitmap selected from constructor to destructor, so a test draws
// through dc and reads single pixels back with At. It cannot be copied, because two copies would
// free the same handles.
class MemoryCanvas {
public:
    MemoryCanvas(int width, int height, COLORREF fill = RGB(0, 0, 0), int bitsPerPixel = 32) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = bitsPerPixel == 1 ? CreateBitmap(width, height, 1, 1, nullptr)
                                   : CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc, &all, b);
        DeleteObject(b);
    }
    ~MemoryCanvas() {
        // A bitmap has to leave its DC before it can be deleted, so the first one goes back in.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }

    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    HGDIOBJ old{nullptr};
};

} // namespace drawing
