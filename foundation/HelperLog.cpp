/*
 * Writes prefixed text lines to a log file when a registry switch turns it on. InitHelperLog must
 * come first, as it sets both the path and the switch; the public write functions then format
 * their line and pass it to WriteLine, which opens, writes and closes the file under the lock.
 * Opening and closing the log take the same lock, so neither can disturb a half-written line.
 */
#include "foundation/HelperLog.h"

#include <mutex>
#include <string>

#include "win/file.h"
#include "win/format.h"
#include "win/registry.h"
#include "win/sysinfo.h"
#include "win/time.h"

std::atomic<BOOL> g_bHelperLogEnable{FALSE};
WCHAR g_szHelperLogPath[HELPER_LOG_PATH_CHARS]{};

namespace {

constexpr WCHAR kSwitchKey[] = u"SOFTWARE\\NORVA\\IKW3";

// The stream is open only while a line is written; the tray program's worker thread logs too.
std::mutex g_helperLogLock;
FILE* g_pHelperLogStream = nullptr;

BOOL WriteLine(const std::u16string& text) {
    if (!g_bHelperLogEnable) {
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(g_helperLogLock);
    // Text mode: the run-time narrows to the ANSI code page and writes each "\n" as CR LF.
    g_pHelperLogStream = _wfopen(g_szHelperLogPath, u"a");
    if (g_pHelperLogStream == nullptr) {
        return FALSE;
    }
    // An up-time of 125007 ms is printed as "    2:05.007".
    const DWORD ticks = GetTickCount();
    WCHAR prefix[64]{};
    swprintf(prefix, 64, u"%04X;%5u:%02u.%03u; ", GetCurrentProcessId(), ticks / 60000, ticks / 1000 % 60,
             ticks % 1000);
    fputws(prefix, g_pHelperLogStream);
    fputws(text.c_str(), g_pHelperLogStream);
    fclose(g_pHelperLogStream);
    g_pHelperLogStream = nullptr;
    return TRUE;
}

} // namespace

int InitHelperLog(LPCWSTR path, LPCWSTR switchValueName) {
    std::lock_guard<std::mutex> hold(g_helperLogLock);
    g_bHelperLogEnable = FALSE;
    // No open stream is lost here: WriteLine closes it and clears this pointer before it gives up
    // the lock.
    g_pHelperLogStream = nullptr;
    g_szHelperLogPath[0] = 0;
    int length = 0;
    while (path != nullptr && path[length] != 0 && length < HELPER_LOG_PATH_CHARS) {
        ++length;
    }
    // A path that fills all HELPER_LOG_PATH_CHARS places is refused, because its NUL would not
    // fit.
    if (length == 0 || length >= HELPER_LOG_PATH_CHARS) {
        return 0;
    }
    for (int i = 0; i <= length; ++i) {
        g_szHelperLogPath[i] = path[i];
    }
    HKEY key = nullptr;
    // From here on the path stays stored even when the result is 0; only the switch remains off.
    if (switchValueName == nullptr ||
        RegOpenKeyExW(HKEY_CURRENT_USER, kSwitchKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return 0;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    const LSTATUS result =
        RegQueryValueExW(key, switchValueName, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    g_bHelperLogEnable =
        (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0);
    return g_bHelperLogEnable ? 1 : 0;
}

int CloseHelperLog() {
    std::lock_guard<std::mutex> hold(g_helperLogLock);
    // The path and the switch are left alone, so later lines still open the file and are written.
    if (g_pHelperLogStream != nullptr) {
        fclose(g_pHelperLogStream);
        g_pHelperLogStream = nullptr;
    }
    return 1;
}

BOOL WriteHelperLog(LPCWSTR text) {
    if (text == nullptr || !g_bHelperLogEnable) {
        return FALSE; // a line of a log that is off is not even formatted
    }
    // The text is an argument and not the format, so percent signs in it are kept.
    return WriteLine(ikw::Format(u"%s\n", text));
}

BOOL WriteHelperLogString(LPCWSTR label, LPCWSTR text) {
    if (label == nullptr || text == nullptr || !g_bHelperLogEnable) {
        return FALSE;
    }
    return WriteLine(ikw::Format(u"%s : %s\n", label, text));
}

BOOL WriteHelperLogInt(LPCWSTR label, int number) {
    if (label == nullptr || !g_bHelperLogEnable) {
        return FALSE;
    }
    return WriteLine(ikw::Format(u"%s : %d\n", label, number));
}
