// The per-printer switch that takes a printer out of monitoring.
#pragma once

#include "win/types.h"

// TRUE when the printer's data "IKWSetting" is the DWORD 1, or when the spooler says the
// printer does not exist. Any other failure to open it counts as present: a spooler that is
// not yet up must not switch monitoring off. FALSE for an empty name.
BOOL IsIkwSettingSet(LPCWSTR printerName);
// TRUE when OpenPrinterW failed with this error because the spooler does not know the printer:
// the one failure that counts as "the printer is gone".
BOOL IsPrinterGoneError(DWORD openError);
