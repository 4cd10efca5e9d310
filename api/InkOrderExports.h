// The ink-ordering exports' bodies for an outside ordering program: the ink order dialog for one
// printer, the ordering program started again for every printer of a driver, and the shop and
// support addresses of a category.
#pragma once

#include <string>

#include "win/types.h"

// Shows the ink order dialog for a printer of the calling program, unless one is open for it
// already (across processes). Every failure is traced and ends quietly.
void CallInkOrder2(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR mode,
                   LPCWSTR inkRemain, LPCWSTR notifyCode, LPCWSTR inkCode);
// Starts the calling program once for every printer of the driver, without waiting: 1, or 0 for
// another mode than "MENU" (case counts) or no printers. A printer whose name, port or driver
// holds a double quote is skipped: the program reads them inside quotes.
int ExecuteInkOrderWithSameDrivers(LPCWSTR driverName, LPCWSTR modelId, LPCWSTR mode);
// The address of the driver's support service: "TSupportURL" of the subkey "E" of its TS_URL key,
// else of the first subkey that has one; FALSE when the key does not open.
BOOL GetSupportUrl(LPCWSTR driverName, std::u16string* url);
// The command line that starts the calling program for one printer; empty when a value holds a
// double quote.
std::u16string SameDriverCommandLine(LPCWSTR programPath, BOOL smart, LPCWSTR mode, LPCWSTR printerName,
                                     LPCWSTR portName, LPCWSTR driverName, LPCWSTR modelId);
