// The window procedure of the ink meter class and the handlers it runs: the state block's life,
// the command protocol and the repaint that lets the parent show through.
#pragma once

#include "meterctl/InkMeterState.h"
#include "win/window.h"

LRESULT CALLBACK InkMeterWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The window's state block, or null before WM_CREATE and after WM_DESTROY.
InkMeterState* InkMeterStateOf(HWND hwnd);

LRESULT InkMeterCreate(HWND hwnd);
void InkMeterDestroy(HWND hwnd);
void InkMeterEnable(HWND hwnd, BOOL bEnable);
void InkMeterClick(HWND hwnd);
// Runs one command of WM_INKMETER_CMD on the state; `lParam` points to the block the command
// reads (an InkMeterParams, the two-word init record, or one COLORREF).
void InkMeterCommand(InkMeterState& s, WPARAM command, LPARAM lParam);
void InkMeterRepaint(HWND hwnd);
void ClampMeterLevels(InkMeterState& s);
