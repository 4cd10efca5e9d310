// Starting a program of the machine root as a user's command line would: its quoted path, then
// its arguments.
#pragma once

#include <string>

#include "win/types.h"

namespace ikw::testing {

// The process handle (the caller closes it), or nullptr when the program does not start.
HANDLE StartProgram(const std::u16string& program, const std::u16string& arguments);

} // namespace ikw::testing
