// The one clock of the layer. Virtual milliseconds run IKW_TIME_SCALE times faster than real
// ones; every process of a machine root shares the epoch, so tick counts agree across them.
#pragma once

#include <chrono>
#include <string>

#include "win/types.h"

namespace ikw {

IKW_API double TimeScale();
// Virtual milliseconds since the shared epoch (64 bits; GetTickCount adds IKW_TICK_START and
// truncates).
IKW_API ULONGLONG VirtualMilliseconds();
IKW_API DWORD TickCount();
// The real duration that `ms` virtual milliseconds take.
IKW_API std::chrono::steady_clock::duration RealDuration(DWORD ms);
// A real deadline `ms` virtual milliseconds from now (time_point::max() for INFINITE).
IKW_API std::chrono::steady_clock::time_point DeadlineAfter(DWORD ms);
IKW_API void SleepVirtual(DWORD ms);
// Wall-clock time now, in 100 ns units since 1601-01-01 UTC (FILETIME), following the virtual
// clock from the date set by IKW_DATE ("YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS") or the real date.
IKW_API ULONGLONG WallClockFileTime();
// Sets the wall-clock date for this process and the processes it starts.
IKW_API void SetWallClock(const SYSTEMTIME& utc);
// The environment entry ("IKW_CLOCK_EPOCH=...") that hands this process's epoch to a child;
// empty while the clock has not started (the child then starts one of its own).
IKW_API std::string ClockEpochEntry();

} // namespace ikw
