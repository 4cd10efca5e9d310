// Which simulated printer a name of the two-way interface reaches (the machine hive's mapping is
// the printer wire's, printerwire/Target.h).
#pragma once

#include "printerwire/Target.h"

namespace twapi {

using Target = printerwire::Target;
using printerwire::ParseTarget;

// 0 when found; TW_ERR_PARAMETER (bad kind, null or unconvertible name) or TW_ERR_NO_PRINTER.
int ResolveTarget(int nameKind, const char* ansiName, Target& out);

} // namespace twapi
