// The message box of every window: right-to-left texts read right to left.
#pragma once

#include "win/types.h"

// MessageBoxW's answer; MB_RTLREADING | MB_RIGHT are added when the text or the caption holds
// a right-to-left character.
int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
