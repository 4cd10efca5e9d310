// The monitoring preferences of one printer for an outside caller (the export
// PrStartPreference) and the body it runs.
#pragma once

#include "win/types.h"

// 0 OK; 1 Cancel, also when another preferences dialog of the printer was open; -3 any other
// dialog result; -1 the dialog could not be initialised.
int InkwatchSetting(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                    LPCWSTR profilePath, LPCWSTR resourceLibrary);
