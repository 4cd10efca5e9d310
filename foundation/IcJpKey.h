// The printer's IC_JP key of the current user ("<per-user key>\IC_JP"), which switches the ink
// popups off and keeps their per-ink state, made from the driver's machine-wide defaults.
#pragma once

#include <string>

#include "win/types.h"

class CTraceLog;

// Makes the user's key at `userPath` (relative to HKEY_CURRENT_USER) from the defaults under
// HKEY_LOCAL_MACHINE "software\NORVA\<driver> IC_JP": "Initialize" and "Disable" copied, and
// "EnvCheck" = 1 when `envCheck` is set. When "Initialize" asks for it, the key's sub-keys are
// deleted (the first one enumerated each time, with its whole tree; the first that cannot be
// deleted ends it) and "Initialize" becomes 0. FALSE, with the trace "Open error : HKLM IC_JP"
// or "Open error : HKCU IC_JP", when the defaults or the user's key do not open.
BOOL MakeUserIcJpKey(LPCWSTR driverName, const std::u16string& userPath, BOOL envCheck, CTraceLog& trace);
