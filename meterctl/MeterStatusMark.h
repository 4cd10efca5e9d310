// The status mark ("low" or "end" bitmap with its mask) and the percentage text of the ink
// meter: where they fit around the bar, and their drawing.
#pragma once

#include "meterctl/InkMeterPaint.h"

constexpr int kLowMarkBitmap = 15000;
constexpr int kEndMarkBitmap = 15001;
// Height of the percentage text band.
constexpr int kPercentBand = 15;

// After the bar body `bar`: chooses a place for the mark (and the text where the mode shows
// one) and draws them; nothing when no place fits.
void MeterStatusMark(HDC hdc, InkMeterState& s, const MeterBar& bar);
// Records in iBitmapId and iBitmapSize the largest mark size that fits; `clientBottom` is the
// client bottom less 2.
void ChooseMarkSize(InkMeterState& s, int base, const MeterBar& bar, long long clientBottom, bool heightTest);
// Draws the mark of iBitmapId, iBitmapSize pixels square, at (x, y): its mask, then its image.
bool DrawMarkBitmap(HDC hdc, const InkMeterState& s, int x, int y);
// The bitmap's height, 0 when it does not load.
int MarkBitmapHeight(const InkMeterState& s);
// The shown level as "%d%%" in its 15-pixel band at iTextTop.
void MeterPercentText(HDC hdc, InkMeterState& s, const MeterBar& bar);
