#include "ikw/clock.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ikw/machine.h"

namespace ikw {
namespace {

constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ULL; // 1970-01-01 in FILETIME units

long long MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The epoch is shared with the processes this one starts (the environment copy they are given
// carries it), so that their tick counts and dates agree with ours. It is kept in memory only:
// written into the environment on whatever thread first asked for the time, it would move the
// array under another thread's read of it.
struct Epoch {
    long long monotonicNs = 0;
    ULONGLONG wallFileTime = 0;
    double scale = 1.0;
};

ULONGLONG RealWallFileTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return kFileTimeUnixEpoch + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL +
           static_cast<ULONGLONG>(ts.tv_nsec / 100);
}

ULONGLONG ParseDate(const std::string& text, ULONGLONG fallback) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    if (n < 3 || y < 1601 || mo < 1 || mo > 12 || d < 1 || d > 31) {
        return fallback;
    }
    // Days from civil (proleptic Gregorian), relative to 1970-01-01.
    const int yy = y - (mo <= 2 ? 1 : 0);
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    const long long secs = days * 86400 + h * 3600 + mi * 60 + s;
    return static_cast<ULONGLONG>(static_cast<long long>(kFileTimeUnixEpoch) + secs * 10000000LL);
}

std::mutex& EpochLock() {
    static std::mutex lock;
    return lock;
}

Epoch MakeEpoch() {
    Epoch e;
    const std::string shared = Setting("IKW_CLOCK_EPOCH");
    long long mono = 0;
    unsigned long long wall = 0;
    if (!shared.empty() && std::sscanf(shared.c_str(), "%lld:%llu", &mono, &wall) == 2) {
        e.monotonicNs = mono;
        e.wallFileTime = wall;
    } else {
        e.monotonicNs = MonotonicNs();
        e.wallFileTime = ParseDate(Setting("IKW_DATE"), RealWallFileTime());
    }
    const double scale = std::strtod(Setting("IKW_TIME_SCALE", "1").c_str(), nullptr);
    e.scale = scale > 0 ? scale : 1.0;
    return e;
}

// Taken on first use; a fresh machine starts its clock again at its own first use.
std::optional<Epoch>& EpochStorage() {
    static std::optional<Epoch> epoch;
    return epoch;
}

Epoch CurrentEpoch() {
    std::lock_guard guard(EpochLock());
    if (!EpochStorage()) {
        EpochStorage() = MakeEpoch();
    }
    return *EpochStorage();
}

void RestartClock() {
    std::lock_guard guard(EpochLock());
    EpochStorage().reset();
}

[[maybe_unused]] const bool g_resetClock = (AddMachineReset(&RestartClock), true);

} // namespace

double TimeScale() {
    return CurrentEpoch().scale;
}

ULONGLONG VirtualMilliseconds() {
    const Epoch e = CurrentEpoch();
    const long long elapsed = MonotonicNs() - e.monotonicNs;
    return static_cast<ULONGLONG>(static_cast<double>(elapsed) * e.scale / 1e6);
}

DWORD TickCount() {
    const unsigned long long start = std::strtoull(Setting("IKW_TICK_START", "0").c_str(), nullptr, 0);
    return static_cast<DWORD>(start + VirtualMilliseconds());
}

std::chrono::steady_clock::duration RealDuration(DWORD ms) {
    const double real = static_cast<double>(ms) / TimeScale();
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(real));
}

std::chrono::steady_clock::time_point DeadlineAfter(DWORD ms) {
    if (ms == 0xFFFFFFFFu) {
        return std::chrono::steady_clock::time_point::max();
    }
    return std::chrono::steady_clock::now() + RealDuration(ms);
}

void SleepVirtual(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    if (ms == 0xFFFFFFFFu) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
        }
    }
    std::this_thread::sleep_for(RealDuration(ms));
}

ULONGLONG WallClockFileTime() {
    const Epoch e = CurrentEpoch();
    return e.wallFileTime + VirtualMilliseconds() * 10000ULL;
}

void SetWallClock(const SYSTEMTIME& utc) {
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond);
    std::lock_guard guard(EpochLock());
    if (!EpochStorage()) {
        EpochStorage() = MakeEpoch();
    }
    Epoch& e = *EpochStorage();
    const ULONGLONG wanted = ParseDate(text, e.wallFileTime);
    // Keep the epoch's tick origin; move its wall time so that "now" is the date asked for.
    const long long elapsed = MonotonicNs() - e.monotonicNs;
    const auto virtualMs = static_cast<ULONGLONG>(static_cast<double>(elapsed) * e.scale / 1e6);
    e.wallFileTime = wanted - virtualMs * 10000ULL;
}

std::string ClockEpochEntry() {
    std::lock_guard guard(EpochLock());
    const std::optional<Epoch>& e = EpochStorage();
    return e ? "IKW_CLOCK_EPOCH=" + std::to_string(e->monotonicNs) + ":" + std::to_string(e->wallFileTime)
             : std::string();
}

} // namespace ikw
