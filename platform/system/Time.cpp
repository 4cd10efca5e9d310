/*
 * Answers the Win32 clock and tick calls from the virtual clock of `ikw`, not from the host's own
 * time. Wall-clock time travels as one 64-bit count of 100 ns units since 1601. The calls take
 * that count, shift it by the IKW_UTC_OFFSET minutes when local time is wanted, and then split it
 * into the two halves of a FILETIME or the fields of a SYSTEMTIME.
 */
#include <cstdlib>

#include "ikw/clock.h"
#include "ikw/machine.h"
#include "win/error.h"
#include "win/time.h"

namespace {

constexpr ULONGLONG kUnitsPerMs = 10000;
constexpr ULONGLONG kUnitsPerMinute = 60ULL * 1000 * kUnitsPerMs;
constexpr ULONGLONG kUnitsPerDay = 24ULL * 60 * kUnitsPerMinute;
// Days from 1601-01-01 to 1970-01-01.
constexpr long long kDays1601To1970 = 134774;

ULONGLONG Pack(const FILETIME& ft) {
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME Unpack(ULONGLONG value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// The setting is in minutes and may be negative: "60" gives 36,000,000,000 units. Text that is no
// number counts as 0.
long long UtcOffsetUnits() {
    return std::strtoll(ikw::Setting("IKW_UTC_OFFSET", "0").c_str(), nullptr, 10) *
           static_cast<long long>(kUnitsPerMinute);
}

// Counts in years that begin on 1 March, so that the leap day comes last and month lengths follow
// one formula. Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that
// year, which gives 1970-01-01.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero, so a negative count is moved down first to land in the era
    // before.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so their calendar year is one higher.
    y += m <= 2 ? 1 : 0;
}

// Each step takes the largest unit out of `rest` and leaves the remainder to the next, so the
// order matters. What is below a millisecond is dropped.
SYSTEMTIME ToSystemTime(ULONGLONG units) {
    const auto days = static_cast<long long>(units / kUnitsPerDay);
    ULONGLONG rest = units % kUnitsPerDay;
    long long y = 0;
    unsigned m = 0;
    unsigned d = 0;
    CivilFromDays(days - kDays1601To1970, y, m, d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / (60 * kUnitsPerMinute));
    rest %= 60 * kUnitsPerMinute;
    st.wMinute = static_cast<WORD>(rest / kUnitsPerMinute);
    rest %= kUnitsPerMinute;
    st.wSecond = static_cast<WORD>(rest / (1000 * kUnitsPerMs));
    rest %= 1000 * kUnitsPerMs;
    st.wMilliseconds = static_cast<WORD>(rest / kUnitsPerMs);
    return st;
}

// The sum is made in signed arithmetic because the offset can be negative.
ULONGLONG LocalUnits(ULONGLONG utc) {
    return static_cast<ULONGLONG>(static_cast<long long>(utc) + UtcOffsetUnits());
}

} // namespace

DWORD GetTickCount() {
    return ikw::TickCount();
}

ULONGLONG GetTickCount64() {
    // Base 0 also accepts a start value written in hexadecimal with 0x.
    return std::strtoull(ikw::Setting("IKW_TICK_START", "0").c_str(), nullptr, 0) +
           ikw::VirtualMilliseconds();
}

void Sleep(DWORD dwMilliseconds) {
    ikw::SleepVirtual(dwMilliseconds);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime != nullptr) {
        *lpSystemTime = ToSystemTime(ikw::WallClockFileTime());
    }
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime != nullptr) {
        *lpSystemTime = ToSystemTime(LocalUnits(ikw::WallClockFileTime()));
    }
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    if (lpSystemTimeAsFileTime != nullptr) {
        *lpSystemTimeAsFileTime = Unpack(ikw::WallClockFileTime());
    }
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
    if (lpFileTime == nullptr || lpLocalFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpLocalFileTime = Unpack(LocalUnits(Pack(*lpFileTime)));
    return TRUE;
}

// Subtracts the same offset that FileTimeToLocalFileTime adds, so a round trip under one setting
// gives the time back. The offset doesn't depend on the date.
BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
    if (lpLocalFileTime == nullptr || lpFileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpFileTime =
        Unpack(static_cast<ULONGLONG>(static_cast<long long>(Pack(*lpLocalFileTime)) - UtcOffsetUnits()));
    return TRUE;
}
