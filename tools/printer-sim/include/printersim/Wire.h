// The simulator speaks the printer wire's framed local protocol under its own namespace.
#pragma once

#include "printerwire/Wire.h"

namespace printersim {
namespace wire = printerwire::wire;
} // namespace printersim
