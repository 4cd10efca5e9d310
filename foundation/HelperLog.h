// The helper log: plain lines in an 8-bit text file, for the code that the tray program shares
// with the monitoring library. Only the program that owns the log switches it on.
#pragma once

#include <atomic>

#include "win/types.h"

constexpr int HELPER_LOG_PATH_CHARS = 260;

extern std::atomic<BOOL> g_bHelperLogEnable;
extern WCHAR g_szHelperLogPath[HELPER_LOG_PATH_CHARS];

// Stores the path and switches the log on when the current user's DWORD value of that name
// under "SOFTWARE\NORVA\IKW3" is non-zero: 1 on, 0 off (also for an empty or too long path).
int InitHelperLog(LPCWSTR path, LPCWSTR switchValueName);
// Closes a stream left open; 1.
int CloseHelperLog();

// One line each: "text\n", "label : text\n", "label : number\n" after the process id and
// up-time. FALSE when the log is off, an argument is NULL or the file cannot be opened.
BOOL WriteHelperLog(LPCWSTR text);
BOOL WriteHelperLogString(LPCWSTR label, LPCWSTR text);
BOOL WriteHelperLogInt(LPCWSTR label, int number);
