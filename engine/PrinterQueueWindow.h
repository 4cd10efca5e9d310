// The spooler queue window of a printer, which the shell shows.
#pragma once

#include "win/window.h"

// 0 for a null name; else what the shell answers (nonzero when it opened the queue), asked for
// a local printer or a network one.
BOOL InvokePrinterQueue(HWND hOwner, BOOL bLocal, LPCWSTR pszPrinterName);
// As a local printer and, on the NT family, as a network printer when that fails.
void OpenPrinterQueueWindow(HWND hOwner, LPCWSTR pszPrinterName);
