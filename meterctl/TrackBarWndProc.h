// The track bar class that registers beside the ink meter. Until its slider is built it is a
// plain window that paints nothing of its own.
#pragma once

#include "win/window.h"

LRESULT CALLBACK TrackBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void TrackBarPaint(HWND hwnd, HDC hdc);
