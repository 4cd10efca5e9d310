// Registration of the subsystem's two window classes and the paint entry they share.
#pragma once

#include "win/window.h"

constexpr char kInkMeterClass[] = "NVInkMeterLIB";
constexpr char kTrackBarClass[] = "NVTrackBarLIB";

// Registers both classes for the module; 1 whether or not they could be registered (another
// user of the module may have registered them first).
int RegisterMeterClasses(HINSTANCE hInstance);
// Unregisters both; the result of the second.
BOOL UnregisterMeterClasses(HINSTANCE hInstance);
// The WM_PAINT painter of both classes, told apart by the window's class name.
void PaintMeterControl(HWND hwnd, HDC hdc);
