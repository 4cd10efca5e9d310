// What lies behind the exports that act on a printer's settings for an outside caller: the
// printer's document properties (the user's own on the Windows 9x family, the printer's defaults
// on the NT family from version 5 on) and its spooler queue window.
#pragma once

#include "win/spooler.h"
#include "win/window.h"

// 1 when the user confirmed a dialog; 0 for an empty name, a printer whose driver does not name
// this program, NT 4, or a dialog that was cancelled or failed.
int CallDocumentProperties(LPCWSTR printerName);
// The user's document settings of the printer: TRUE when the user confirmed.
BOOL ShowDocumentProperties(HWND hOwner, LPCWSTR printerName);
// The printer's default settings, for every user when this user may administer the printer,
// else for this user only: TRUE when confirmed and stored.
BOOL ShowPrinterDefaults(HWND hOwner, LPCWSTR printerName);
// Lets the user change the information's device mode (mode: the DocumentPropertiesW mode) and
// stores the result with the first SetPrinterW level that takes it: 2 (skipped when userOnly),
// 8, 9. The information is given back as it came.
BOOL SavePrinterDevMode(HWND hOwner, HANDLE hPrinter, LPCWSTR printerName, PRINTER_INFO_2W* pInfo, DWORD mode,
                        BOOL userOnly);
// 0 with the printer's queue window opened; -1 for a NULL or empty name.
int DisplaySpoolJob(LPCWSTR printerName, HWND hOwner);
