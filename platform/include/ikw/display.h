// Whether this process's windows are shown on an X display, as the layer's presenter decides it
// from the machine's settings: a program that hands something on to the desktop asks it.
#pragma once

#include "win/types.h"

namespace ikw {

IKW_API bool ShowsWindowsOnDisplay();

} // namespace ikw
