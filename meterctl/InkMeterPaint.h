// Drawing of the ink meter: the display families and the level each shows, the ink and segment
// colours, the grey palette, the bar geometry with the single and segment bars, and the
// colour-keyed copy to the screen.
#pragma once

#include "meterctl/InkMeterState.h"
#include "win/gdi.h"
#include "win/window.h"

enum class MeterFamily { Single, TwoColour, FourColour, Segments, Indexed, Slot, Tank, Blank };

MeterFamily MeterDisplayFamily(const InkMeterState& s);
// The level the picture shows; 0 where the slot or index names no shown level.
int MeterShownLevel(const InkMeterState& s);
// The colour of the meter's ink by its code; the button face while the control is disabled.
COLORREF InkCodeColor(const InkMeterState& s);
COLORREF SegmentColor(int code, int index);
bool IsTwoColourCode(int code);
// How many segment level words the segment commands copy (n).
int MeterSegmentWords(int code);
// 0 when the display mode shows no status mark, else the base id of its bitmap.
int MeterMarkBase(const InkMeterState& s);
bool IsLowMarkMode(int mode);
HPALETTE MeterGreyPalette();

// Copies the source to the destination leaving every pixel of the key colour transparent.
BOOL ColorKeyBlt(HDC hdcDest, int x, int y, int cx, int cy, HDC hdcSrc, int xSrc, int ySrc, COLORREF crKey);

// The bar rectangle as the geometry leaves it (the body below the lid), in 64-bit arithmetic,
// with the unit of the picture.
struct MeterBar {
    long long left{0};
    long long top{0};
    long long right{0};
    long long bottom{0};
    long long u{0};
};

// Runs the bar geometry on the state (iBarOffset and iLevelTop are set), draws the scale and
// the lid in `tickPen`'s colour, and leaves the body rectangle in `bar`.
void MeterBarGeometry(HDC hdc, InkMeterState& s, COLORREF tickPen, MeterBar& bar);
void MeterSingleBar(HDC hdc, InkMeterState& s);
void MeterSegmentBar(HDC hdc, InkMeterState& s);

// The painter of the ink meter class.
void InkMeterPaint(HWND hwnd, HDC hdc);

// A product of the geometry, held within 2^60 either way so that callers' extreme values (a body
// height of INT_MAX per cent) cannot overflow the sums that follow.
inline long long MeterMul(long long a, long long b) {
    constexpr long long kLimit = 1LL << 60;
    long long product = 0;
    if (__builtin_mul_overflow(a, b, &product) || product > kLimit || product < -kLimit) {
        return (a < 0) != (b < 0) ? -kLimit : kLimit;
    }
    return product;
}

// Pixel coordinates from the 64-bit geometry, kept within what the drawing calls take.
inline int MeterPx(long long v) {
    constexpr long long kLimit = 1LL << 28;
    return static_cast<int>(v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v));
}
