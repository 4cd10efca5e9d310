// The printer driver's utility library: maintenance and troubleshooting functions. Every entry
// records its call (see UtilityControl.h) and shows nothing.
#pragma once

#include "win/types.h"

extern "C" {

// The kind's answer from the control key (default 1 for kinds 0 and 4, 0 otherwise).
IKW_API WORD WINAPI UtIsSupportTypeW(LPCWSTR printerName, LPCWSTR driverName, int kind);

// Troubleshooting actions of the status window: printer, driver, port, model ID.
IKW_API BOOL WINAPI UtInkReplacementW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                      LPCWSTR modelId);
IKW_API BOOL WINAPI WndInkReplacementW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                       LPCWSTR modelId, DWORD param);
IKW_API BOOL WINAPI UtSetupfromIkwW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                    LPCWSTR modelId);
IKW_API BOOL WINAPI WndMethodPaperJamW(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                       LPCWSTR modelId);

// The tray menu's maintenance functions: the printer name and three strings (empty there).
IKW_API BOOL WINAPI UtPrintNozzleTestPatternW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtCleanHeadW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtAlignGapW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtAutoCleanHeadW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);

// The rest of the tray's function table: looked up, never called by the system; they take the
// same four strings here.
IKW_API BOOL WINAPI UtSetupW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtAbsInkRepW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtAlignCutterW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtCleanCutterW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI UtSetupAutoCleanHeadW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3, LPCWSTR arg4);
IKW_API BOOL WINAPI WndMaintenanceTankReplacementW(LPCWSTR printerName, LPCWSTR arg2, LPCWSTR arg3,
                                                   LPCWSTR arg4);

} // extern "C"
