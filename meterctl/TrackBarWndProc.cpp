#include "meterctl/TrackBarWndProc.h"

#include "meterctl/MeterClasses.h"

LRESULT CALLBACK TrackBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps{};
        if (HDC hdc = BeginPaint(hwnd, &ps)) {
            PaintMeterControl(hwnd, hdc);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void TrackBarPaint(HWND, HDC) {}
