// The simulator speaks the printer wire's SNMP codec under its own namespace.
#pragma once

#include "printerwire/Snmp.h"

namespace printersim {
namespace snmp = printerwire::snmp;
} // namespace printersim
