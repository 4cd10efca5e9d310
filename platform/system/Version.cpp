/*
 * Tells a program which Windows it runs on, and its language, computer, user, process and thread.
 * The version calls share one table row, picked by the configured system name, and each packs that
 * row in the layout its own callers expect. The language calls pass on the configured user or
 * system language, bare or made into a locale id. The name calls cut the configured name to the
 * Windows limit and then follow the usual protocol of buffer and size.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "ikw/threads.h"
#include "win/error.h"
#include "win/sysinfo.h"

namespace {

// One Windows release as the version calls report it. `name` is the key compared with
// ikw::OsName(), and `build` is the plain number, before any 9x packing.
struct OsVersion {
    std::string_view name;
    DWORD platform;
    DWORD major;
    DWORD minor;
    DWORD build;
    const char* servicePack;
    WORD servicePackMajor;
};

// The rows are found by name, but the fallback is found by position, so new rows belong at the
// end.
constexpr std::array<OsVersion, 10> kVersions = {{
    {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, "", 0},
    {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, " A ", 0},
    {"me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, " ", 0},
    {"nt4", VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6", 6},
    {"2000", VER_PLATFORM_WIN32_NT, 5, 0, 2195, "Service Pack 4", 4},
    {"xp", VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 3", 3},
    {"vista", VER_PLATFORM_WIN32_NT, 6, 0, 6002, "Service Pack 2", 2},
    {"7", VER_PLATFORM_WIN32_NT, 6, 1, 7601, "Service Pack 1", 1},
    {"95osr2", VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1111, " B", 0},
    {"nt351", VER_PLATFORM_WIN32_NT, 3, 51, 1057, "Service Pack 5", 5},
}};
// An index into kVersions; it has to move with the "xp" row if the order changes.
constexpr std::size_t kDefaultVersion = 5; // xp

// The comparison is exact, including case, and a name without a row gives the default. The
// reference points into the constant table, so it stays valid.
const OsVersion& CurrentVersion() {
    const std::string name = ikw::OsName();
    const auto it =
        std::find_if(kVersions.begin(), kVersions.end(), [&](const OsVersion& v) { return v.name == name; });
    return it != kVersions.end() ? *it : kVersions[kDefaultVersion];
}

// On 9x the build number's high word repeats the version.
DWORD BuildNumber(const OsVersion& v) {
    // For "98" this is 4 << 24 | 10 << 16 | 2222, or 0x040A08AE; for "xp" it is just 2600.
    return v.platform == VER_PLATFORM_WIN32_WINDOWS ? (v.major << 24) | (v.minor << 16) | v.build : v.build;
}

// Serves both the wide and the ANSI structure, whose fields have the same names and differ in the
// character type of szCSDVersion. The caller's size field is left alone.
template <class Info>
void FillCommon(Info* info, const OsVersion& v) {
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = BuildNumber(v);
    info->dwPlatformId = v.platform;
    // Clearing the whole array first also supplies the terminator, as the copy below stops one
    // element short of the end.
    std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), 0);
    for (std::size_t i = 0; v.servicePack[i] != 0 && i + 1 < std::size(info->szCSDVersion); ++i) {
        info->szCSDVersion[i] =
            static_cast<std::remove_reference_t<decltype(info->szCSDVersion[0])>>(v.servicePack[i]);
    }
}

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller states by the size which structure it passed, so nothing may be written before
    // the size is known to be one of the two.
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const OsVersion& v = CurrentVersion();
    FillCommon(lpVersionInformation, v);
    if (size == sizeof(OSVERSIONINFOEXW)) {
        // The extended structure begins with the same fields as the plain one, so FillCommon has
        // already filled that part, and only the tail is left.
        auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation);
        ex->wServicePackMajor = v.servicePackMajor;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = v.platform == VER_PLATFORM_WIN32_NT ? VER_NT_WORKSTATION : 0;
        ex->wReserved = 0;
    }
    return TRUE;
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
    if (lpVersionInformation == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    FillCommon(lpVersionInformation, CurrentVersion());
    return TRUE;
}

// The low byte is the major version, the next byte the minor, and the high word the build. The top
// bit marks the 9x family: "xp" gives 0x0A280105, while "98" gives 0x88AE0A04.
DWORD GetVersion() {
    const OsVersion& v = CurrentVersion();
    DWORD high = v.build & 0x7FFF;
    if (v.platform == VER_PLATFORM_WIN32_WINDOWS) {
        high = 0x8000 | (v.build & 0x7FFF);
    }
    return (high << 16) | (v.minor << 8) | v.major;
}

IKW_POLL_PATH LANGID GetUserDefaultLangID() {
    return ikw::UserLanguage();
}
LANGID GetSystemDefaultLangID() {
    return ikw::SystemLanguage();
}
LANGID GetUserDefaultUILanguage() {
    return ikw::UserLanguage();
}
LCID GetUserDefaultLCID() {
    return MAKELCID(ikw::UserLanguage(), SORT_DEFAULT);
}
LCID GetSystemDefaultLCID() {
    return MAKELCID(ikw::SystemLanguage(), SORT_DEFAULT);
}
// No locale is kept per thread here; each thread gets the user's default.
LCID GetThreadLocale() {
    return GetUserDefaultLCID();
}

// On success the size comes back without the terminator, on a short buffer with it. The name "PC1"
// needs room for 4 characters, and then 3 is reported.
BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    if (nSize == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = ikw::FromUtf8(ikw::ComputerName());
    if (name.size() > MAX_COMPUTERNAME_LENGTH) {
        name.resize(MAX_COMPUTERNAME_LENGTH);
    }
    // `<=` keeps a place for the terminator. A null buffer takes the same path, so a caller can
    // ask for the size needed.
    if (lpBuffer == nullptr || *nSize <= name.size()) {
        *nSize = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

// Unlike GetComputerNameW, the count includes the terminator on success too, and a short buffer
// gives ERROR_INSUFFICIENT_BUFFER.
BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    if (pcbBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string name = ikw::FromUtf8(ikw::UserName());
    if (name.size() > UNLEN) {
        name.resize(UNLEN);
    }
    if (lpBuffer == nullptr || *pcbBuffer <= name.size()) {
        *pcbBuffer = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

// A test can fix the id through the setting, in decimal or with 0x; otherwise it is the host's
// process id.
DWORD GetCurrentProcessId() {
    const std::string fixed = ikw::Setting("IKW_PROCESS_ID");
    if (!fixed.empty()) {
        return static_cast<DWORD>(std::strtoul(fixed.c_str(), nullptr, 0));
    }
    return static_cast<DWORD>(::getpid());
}

DWORD GetCurrentThreadId() {
    return ikw::WinThreadId();
}
