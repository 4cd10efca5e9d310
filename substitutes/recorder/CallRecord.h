// Appends one line of JSON per call to C:\ikw-recorder.log: the program's Windows path, its
// command line exactly as received and its current directory, and for a command line with
// /FU "file" what that file held when the program started (the caller may remove it later).
#pragma once

#include "win/windows.h"

// Records this program's call; the exit code the program gives (IKW_RECORDER_EXIT, else 0), or 1
// when the log cannot be written.
int RecordCall(LPWSTR lpCmdLine, int nCmdShow);
