// A memory DC with a bitmap of its own selected, for drawing off the screen; both are freed
// when it goes.
#pragma once

#include "win/gdi.h"

class MeterOffscreen {
public:
    // A bitmap compatible with `like`, or a monochrome one.
    MeterOffscreen(HDC like, int cx, int cy, bool mono = false);
    ~MeterOffscreen();
    MeterOffscreen(const MeterOffscreen&) = delete;
    MeterOffscreen& operator=(const MeterOffscreen&) = delete;

    bool Ok() const { return m_hdc != nullptr && m_hBitmap != nullptr; }
    HDC Dc() const { return m_hdc; }

private:
    HDC m_hdc{nullptr};
    HBITMAP m_hBitmap{nullptr};
    HGDIOBJ m_hOld{nullptr};
};
