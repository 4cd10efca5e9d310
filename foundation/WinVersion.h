// The platform test, apart from the monitoring context and the common services so that both
// can use it.
#pragma once

#include "win/types.h"

// TRUE when GetVersionExW reports the NT family.
BOOL IsWinNT();
