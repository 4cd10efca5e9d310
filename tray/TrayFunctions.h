// The tray program's own versions of a few shared routines: the registration of its window in
// the shared window table, the language resource library's path, and the shield drawn over the
// driver update item.
#pragma once

#include "win/types.h"

// The window of `kind` for the printer (the port when the printer name is empty) in the table
// the driver names: SethWindowSub's result, or -1 when the table has no name.
int SethWindow(LPCWSTR printerName, LPCWSTR portName, HWND hwnd, int kind);
// 0 stored, 1 name not found, -2 end mark reached, -1 the mapping or a view cannot be had.
int SethWindowSub(LPCWSTR printerName, LPCWSTR portName, HWND hwnd, int kind, LPCWSTR tableName);
// The install folder joined with the chosen language's "ResDll"; FALSE without a profile, a
// "ResDll" or an install folder (a library is never taken from the current folder).
BOOL GetResDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
// Draws the small shield stock icon inside the given box; the query's result, -1 when the
// shell does not offer it.
int Nv_SHGetStockSmallIconInfo(HDC hdc, int x, int y, int width, int height);
