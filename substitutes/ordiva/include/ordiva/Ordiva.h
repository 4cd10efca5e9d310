// The printer driver's smart-ordering library: its ordering of a removed printer is closed.
// The entry records its call (see OrdivaControl.h) and shows nothing.
#pragma once

#include "win/types.h"

extern "C" {

// Ends the smart ordering of a printer that was removed. The caller removes the argument. The
// answer is the control key's "Result" (0 when unset).
IKW_API int FY07OrdivaCloseExW(LPCWSTR printerName);

} // extern "C"
