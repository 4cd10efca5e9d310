// The printer driver's language module library: answers the paths of the driver's libraries
// for the keys of its driver data file. C calling convention, all results int.
#pragma once

#include "win/types.h"

extern "C" {

struct LmwInitInfo {
    LPCWSTR pDriverName;
    LPCWSTR pDataFile;
    WORD wReserved;
};

// Version 1 only; 1 with a new instance (never 0) stored, 0 on bad arguments.
IKW_API int LMWInitialize(int version, const LmwInitInfo* info, int* instance);
// 1 when `out` (of *size characters) receives the library's folder joined with the value of
// `key` in `section` of the instance's data file; 2 with the characters needed (terminator
// included) in *size when it does not fit; 0 unknown instance, bad arguments or no such key.
IKW_API int LMWGetLibraryPath(int instance, LPCWSTR section, LPCWSTR key, LPWSTR out, LPDWORD size);
// 1 when the instance was known (it is released), else 0.
IKW_API int LMWUnInitialize(int instance);
// Offers nothing: 0.
IKW_API int LMWGetInformation(int instance, int what, LPVOID out, LPDWORD size);

// Control lines: "initialize-result N", "path-result N" (forced results), "path <text>" (the
// answer of every LMWGetLibraryPath), "reset" (0 done, -1 not understood). Questions: "calls",
// "initialize-count", "uninitialize-count", "live-instances" (the answer's length, -1 not
// understood, -2 the output is too small).
IKW_API int LMWSimControl(const char* line);
IKW_API int LMWSimQuery(const char* question, char* out, int size);

} // extern "C"
