#include "meterctl/MeterClasses.h"

#include <cstring>

#include "meterctl/InkMeterPaint.h"
#include "meterctl/InkMeterWndProc.h"
#include "meterctl/TrackBarWndProc.h"
#include "win/resource.h"

namespace {

void RegisterOne(HINSTANCE hInstance, const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 40;
    wc.hInstance = hInstance;
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

} // namespace

int RegisterMeterClasses(HINSTANCE hInstance) {
    RegisterOne(hInstance, kInkMeterClass, InkMeterWndProc);
    RegisterOne(hInstance, kTrackBarClass, TrackBarWndProc);
    return 1;
}

BOOL UnregisterMeterClasses(HINSTANCE hInstance) {
    UnregisterClassA(kInkMeterClass, hInstance);
    return UnregisterClassA(kTrackBarClass, hInstance);
}

void PaintMeterControl(HWND hwnd, HDC hdc) {
    char name[20]{};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::strcmp(name, kTrackBarClass) == 0) {
        TrackBarPaint(hwnd, hdc);
    } else {
        InkMeterPaint(hwnd, hdc);
    }
}
