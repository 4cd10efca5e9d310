// System facts: version, languages, names and ids, all machine settings (ikw/machine.h).
#pragma once

#include "win/types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_RUSSIAN 0x19
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SORT_DEFAULT 0x0
#define MAKELCID(lgid, srtid)                                                                                \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) |                               \
                        static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

// From IKW_OS: "95", "95osr2" (build 1111), "98", "me" (VER_PLATFORM_WIN32_WINDOWS 4.0, 4.10,
// 4.90), "nt351" (3.51), "nt4" (4.0), "2000" (5.0), "xp" (5.1, the default), "vista" (6.0), "7"
// (6.1). dwOSVersionInfoSize must be
// the size of OSVERSIONINFOW or OSVERSIONINFOEXW.
WINBASEAPI BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
WINBASEAPI BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Major in the low byte, minor in the next; the build in the high word, bit 31 set on 9x.
WINBASEAPI DWORD GetVersion();

WINBASEAPI LANGID GetUserDefaultLangID();
WINBASEAPI LANGID GetSystemDefaultLangID();
WINBASEAPI LANGID GetUserDefaultUILanguage();
WINBASEAPI LCID GetUserDefaultLCID();
WINBASEAPI LCID GetSystemDefaultLCID();
WINBASEAPI LCID GetThreadLocale();

// *nSize in characters with the terminator; on success it becomes the length without it.
// A short buffer fails with ERROR_BUFFER_OVERFLOW and the size needed.
WINBASEAPI BOOL GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
// On success *pcbBuffer becomes the length with the terminator; a short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed.
WINBASEAPI BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);

// IKW_PROCESS_ID fixes the value a process reports (the host process id otherwise); it is not
// passed on to started processes. Thread ids: see ikw/threads.h (IKW_THREAD_ID).
WINBASEAPI DWORD GetCurrentProcessId();
WINBASEAPI DWORD GetCurrentThreadId();
