// The simulator speaks the printer wire's object identifiers under its own namespace.
#pragma once

#include "printersim/Snmp.h"
#include "printerwire/Oids.h"

namespace printersim {
namespace oids = printerwire::oids;
} // namespace printersim
