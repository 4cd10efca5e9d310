// The tank family's drawing entry: the status mark at the bottom right and the percentage text
// in a band at the top. The 3-D tank picture itself is not drawn yet.
#pragma once

#include "meterctl/InkMeterState.h"
#include "win/window.h"

void TankDraw(HWND hwnd, HDC hdc, InkMeterState& s);
