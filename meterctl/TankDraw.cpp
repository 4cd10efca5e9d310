#include "meterctl/TankDraw.h"

#include "meterctl/MeterStatusMark.h"

void TankDraw(HWND hwnd, HDC hdc, InkMeterState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    MeterBar whole{client.left, client.top, client.right, client.bottom, 0};
    if (s.bEnabled == 1 && s.bShowPercent == 1 && s.iMode == IMC_SET_TANK_LOW) {
        // The text sits in a band across the top, the mark at the bottom: any placement but
        // the one inside a bar spans the client width.
        s.iTextTop = 0;
        s.iPlacement = 21;
        MeterPercentText(hdc, s, whole);
    }
    const int base = MeterMarkBase(s);
    if (base == 0) {
        return;
    }
    ChooseMarkSize(s, base, whole, client.bottom - 2LL, false);
    if (s.iBitmapId != 0) {
        DrawMarkBitmap(hdc, s, client.right - s.iBitmapSize, client.bottom - MarkBitmapHeight(s));
    }
}
