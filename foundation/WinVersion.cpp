/*
 * Answers from GetVersionExW, which needs the structure's size set first; failure gives FALSE.
 */
#include "foundation/WinVersion.h"

#include "win/sysinfo.h"

BOOL IsWinNT() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info)) {
        return FALSE;
    }
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT ? TRUE : FALSE;
}
