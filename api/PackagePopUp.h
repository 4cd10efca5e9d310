// The ink package popup for an outside caller (the export PrPackagePopUp): one popup per
// printer and ink, its resources from the driver's popup libraries, on the caller's thread
// until the user closes it.
#pragma once

#include "win/types.h"

// Shows the popup for the printer's ink number and status ("L" low, "LH" low in the second
// version, any other out) and returns when it has ended or could not be shown.
void CallPackagePopUp(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                      LPCWSTR inkNumber, LPCWSTR inkStatus);
