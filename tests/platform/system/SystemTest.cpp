/*
 * Sets machine values through ikw::SetSetting, then checks what the Win32 calls for version,
 * names, languages, ids and clocks report. Each test creates its TestRoot before writing a
 * setting, and writes the settings before the call that is to see them. The version test changes
 * one setting repeatedly inside a single root, so the calls must follow the current value. The
 * scaled clock tests compare against bounds, because time goes on running between two reads.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::TestRoot;

TEST(System, VersionFollowsTheMachineSetting) {
    TestRoot root;
    struct Case {
        const char* os;
        DWORD platform;
        DWORD major;
        DWORD minor;
    };
    // An unrecognised name is expected to give the same answer as "xp", version 5.1 on the NT
    // platform.
    const Case cases[] = {
        {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0},  {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10},
        {"me", VER_PLATFORM_WIN32_WINDOWS, 4, 90}, {"nt4", VER_PLATFORM_WIN32_NT, 4, 0},
        {"2000", VER_PLATFORM_WIN32_NT, 5, 0},     {"xp", VER_PLATFORM_WIN32_NT, 5, 1},
        {"vista", VER_PLATFORM_WIN32_NT, 6, 0},    {"7", VER_PLATFORM_WIN32_NT, 6, 1},
        {"unknown", VER_PLATFORM_WIN32_NT, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.os);
        ikw::SetSetting("IKW_OS", c.os);
        OSVERSIONINFOEXW ex{};
        ex.dwOSVersionInfoSize = sizeof ex;
        ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
        EXPECT_EQ(ex.dwPlatformId, c.platform);
        EXPECT_EQ(ex.dwMajorVersion, c.major);
        EXPECT_EQ(ex.dwMinorVersion, c.minor);
        OSVERSIONINFOA narrow{};
        narrow.dwOSVersionInfoSize = sizeof narrow;
        ASSERT_TRUE(GetVersionExA(&narrow));
        EXPECT_EQ(narrow.dwMajorVersion, c.major);
        // GetVersion packs the major version into the lowest byte and the minor into the next, and
        // sets the top bit for the non-NT platform. For "98" that means 4 in the low byte, 10
        // above it and the top bit set.
        const DWORD packed = GetVersion();
        EXPECT_EQ(packed & 0xFF, c.major);
        EXPECT_EQ((packed >> 8) & 0xFF, c.minor);
        EXPECT_EQ((packed & 0x80000000u) != 0, c.platform == VER_PLATFORM_WIN32_WINDOWS);
    }
    OSVERSIONINFOW wrong{};
    // One byte short of the smallest accepted structure, so the size check has to refuse it.
    wrong.dwOSVersionInfoSize = sizeof wrong - 1;
    EXPECT_FALSE(GetVersionExW(&wrong));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(System, NamesLanguagesAndIdsFromSettingsWithWindowsBufferRules) {
    TestRoot root;
    ikw::SetSetting("IKW_COMPUTER", "WORKSTATION-NUMBER-17");
    ikw::SetSetting("IKW_USER", "Иван");
    ikw::SetSetting("IKW_LANG", "0x0409");
    ikw::SetSetting("IKW_PROCESS_ID", "4242");

    WCHAR name[16];
    // Too small on purpose: the failed call writes the needed size, 16 with the terminator, back
    // into size. That is also the length of name, so the second call can use size as it stands.
    DWORD size = 3;
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"WORKSTATION-NUM"); // 15 characters at most
    // On success the terminator is not counted, unlike GetUserNameW below.
    EXPECT_EQ(size, 15u);

    // Room for the four letters but not for the terminator, so the call must still fail and ask
    // for 5.
    size = 4;
    EXPECT_FALSE(GetUserNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"Иван");
    EXPECT_EQ(size, 5u); // with the terminator

    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    EXPECT_EQ(GetCurrentProcessId(), 4242u);
}

TEST(Clock, TimeScaleSpeedsUpSleepAndTheTickCount) {
    TestRoot root;
    ikw::SetSetting("IKW_TIME_SCALE", "100");
    const DWORD before = GetTickCount();
    const auto realStart = std::chrono::steady_clock::now();
    Sleep(2000);
    const auto real = std::chrono::steady_clock::now() - realStart;
    const DWORD ticks = GetTickCount() - before;
    // At scale 100 a sleep of 2000 ms takes about 20 ms of real time, while the tick count still
    // advances by the full 2000. The upper bounds are wide to allow for a slow machine, and the
    // lower real bound of 19 leaves a millisecond for rounding.
    EXPECT_GE(ticks, 2000u);
    EXPECT_LT(ticks, 20000u);
    EXPECT_LT(real, std::chrono::milliseconds(1000));
    EXPECT_GE(real, std::chrono::milliseconds(19));
}

TEST(Clock, TickCountWrapsAtThirtyTwoBitsFromTheStartSetting) {
    TestRoot root;
    ikw::SetSetting("IKW_TIME_SCALE", "100");
    ikw::SetSetting("IKW_TICK_START", "0xFFFFFC18"); // 1000 ms before the wrap
    const DWORD before = GetTickCount();
    EXPECT_GE(before, 0xFFFFFC18u);
    Sleep(1500);
    const DWORD after = GetTickCount();
    EXPECT_LT(after, before);                             // wrapped
    // Unsigned subtraction works modulo 2^32: with after at 500, 500 - 0xFFFFFC18 gives 1500.
    EXPECT_GE(static_cast<DWORD>(after - before), 1500u); // but the difference still holds
    // The 64-bit count carries on past 2^32 where the 32-bit one starts again from zero.
    EXPECT_GE(GetTickCount64(), 0x100000000ULL);
}

TEST(Clock, DateIsSettableAndLocalTimeIsOffset) {
    TestRoot root;
    ikw::SetSetting("IKW_DATE", "2026-03-04T05:06:07");
    // The offset is in minutes: 180 moves 05:06 UTC to 08:06 local time on the same day.
    ikw::SetSetting("IKW_UTC_OFFSET", "180");
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_EQ(utc.wYear, 2026);
    EXPECT_EQ(utc.wMonth, 3);
    EXPECT_EQ(utc.wDay, 4);
    EXPECT_EQ(utc.wDayOfWeek, 3); // a Wednesday
    EXPECT_EQ(utc.wHour, 5);
    EXPECT_EQ(utc.wMinute, 6);
    SYSTEMTIME local{};
    GetLocalTime(&local);
    EXPECT_EQ(local.wHour, 8);
    EXPECT_EQ(local.wDay, 4);

    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    FILETIME localFile{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&now, &localFile));
    FILETIME back{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&localFile, &back));
    EXPECT_EQ(back.dwLowDateTime, now.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, now.dwHighDateTime);
    // FILETIME counts units of 100 ns, 10,000,000 to the second, so 180 minutes are
    // 108,000,000,000 units. The halves are joined before subtracting because the difference does
    // not fit in the low half alone.
    const ULONGLONG difference =
        ((static_cast<ULONGLONG>(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime) -
        ((static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    EXPECT_EQ(difference, 180ULL * 60 * 10000000);
}

} // namespace
