// Starting a program with a command line, without waiting for it.
#pragma once

#include "win/types.h"

// The program is the command line's first token (no application name is given, so the line
// must start with the program path in double quotes when the path may hold blanks). No handles
// are inherited; both handles of the new process are closed at once. TRUE when it was created.
BOOL RunProgram(LPCWSTR commandLine);
