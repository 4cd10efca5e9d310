// The texts of the language library that the status window's source files show.
#pragma once

#include <string>

#include "foundation/CMonitorContext.h"
#include "foundation/SharedStatusValues.h"
#include "win/types.h"

namespace statuswindow {

inline std::u16string Text(UINT id) {
    return LoadResourceText(g_MonitorContext.GetResourceInstance(), id, 260);
}

} // namespace statuswindow
