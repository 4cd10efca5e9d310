// How the status window's outside programs (the ink monitor and the ordering program) are
// started: their switches in a parameter file, written directly rather than as an option file.
#pragma once

#include <string>

#include "win/types.h"

class CTraceLog;

// Writes the text and its terminating zero, without a byte-order mark, to a new temporary file
// and starts "\"program\" /FU \"<file>\"" (traced as "CmdLine = %s\n"). The file stays for the
// started program; FALSE, with no file left behind, when it is not written or the program does
// not start.
BOOL RunWithParameterFile(const std::u16string& program, const std::u16string& text, CTraceLog& trace);
