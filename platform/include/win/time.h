// The scaled clock (ikw/clock.h) as Win32 sees it: tick count, sleep, dates.
#pragma once

#include "win/types.h"

// Virtual milliseconds from IKW_TICK_START, 32 bits, wrapping after 49.7 days.
WINBASEAPI DWORD GetTickCount();
WINBASEAPI ULONGLONG GetTickCount64();
WINBASEAPI void Sleep(DWORD dwMilliseconds);

// Local time is UTC plus IKW_UTC_OFFSET minutes (default 0).
WINBASEAPI void GetSystemTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void GetLocalTime(LPSYSTEMTIME lpSystemTime);
WINBASEAPI void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
WINBASEAPI BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
WINBASEAPI BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
