/*
 * Registers and removes the two window classes and sends their shared WM_PAINT work to the right
 * painter. Registration also declares that the lParam of WM_INKMETER_CMD is a pointer.
 */
#include "meterctl/MeterClasses.h"

#include <cstring>
#include <string>

#include "ikw/pointermessages.h"
#include "meterctl/InkMeterPaint.h"
#include "meterctl/InkMeterState.h"
#include "meterctl/InkMeterWndProc.h"
#include "meterctl/TrackBarWndProc.h"
#include "win/resource.h"

namespace {

std::u16string WideName(const char* name) {
    return std::u16string(name, name + std::strlen(name)); // the names are ASCII
}

void RegisterOne(HINSTANCE hInstance, const char* name, WNDPROC proc) {
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    // The ink meter keeps its state pointer at offset 0 of these bytes; Windows zeroes them, which
    // is why InkMeterStateOf gives null before creation.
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
    // A meter command's parameter block is an address of its sender; the track bar's commands
    // carry values only.
    ikw::DeclarePointerMessages(WideName(kInkMeterClass),
                                {{WM_INKMETER_CMD, WM_INKMETER_CMD, ikw::PointerParameters::LParam}});
    return 1;
}

BOOL UnregisterMeterClasses(HINSTANCE hInstance) {
    UnregisterClassA(kInkMeterClass, hInstance);
    return UnregisterClassA(kTrackBarClass, hInstance);
}

void PaintMeterControl(HWND hwnd, HDC hdc) {
    // Both class names have 13 characters and fit with their terminator; any name other than the
    // track bar's goes to the ink meter's painter.
    char name[20]{};
    GetClassNameA(hwnd, name, sizeof name);
    if (std::strcmp(name, kTrackBarClass) == 0) {
        TrackBarPaint(hwnd, hdc);
    } else {
        InkMeterPaint(hwnd, hdc);
    }
}
