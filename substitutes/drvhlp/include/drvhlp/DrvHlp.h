// The printer driver's registry library DRVHLP01.DLL: registry functions on the driver's own
// view of the machine hive, bound by ordinal, plus the control interface tests use.
#pragma once

#include "win/registry.h"

extern "C" {

// Wide entries (ordinals 2, 4, 6, 9, 11, 13, 15, 17, 19).
IKW_API LSTATUS DrvHlpRegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                      DWORD dwOptions, REGSAM samDesired,
                                      const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                      LPDWORD lpdwDisposition);
// Both ordinal lists follow the order of declaration. Open is second in each, so this entry is
// ordinal 4 and its ANSI twin is 3. Callers bind by number, so a changed ordinal would send them
// to a function with other parameters.
IKW_API LSTATUS DrvHlpRegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                    PHKEY phkResult);
// Ordinal 6. cbData counts bytes, not characters: the text "ab" with its closing zero is 6 bytes
// here.
IKW_API LSTATUS DrvHlpRegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                     const BYTE* lpData, DWORD cbData);
// Ordinal 9, not 8: the close entry takes 7, so from here on the ANSI entries have the even
// numbers and the wide ones the odd.
IKW_API LSTATUS DrvHlpRegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
IKW_API LSTATUS DrvHlpRegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                       LPBYTE lpData, LPDWORD lpcbData);
// Ordinal 13. The two lpcch sizes count characters, unlike the byte counts of the value entries.
IKW_API LSTATUS DrvHlpRegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                    LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                    FILETIME* lpftLastWriteTime);
// Ordinal 15. It takes sizes in two units: lpcchValueName in characters, lpcbData in bytes.
IKW_API LSTATUS DrvHlpRegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                    LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
IKW_API LSTATUS DrvHlpRegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// Ordinal 19, the last of the wide entries; 20 is the flush entry.
IKW_API LSTATUS DrvHlpRegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                       LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                       LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                       LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                       FILETIME* lpftLastWriteTime);

// ANSI entries (ordinals 1, 3, 5, 8, 10, 12, 14, 16, 18, 7, 20). The close and flush entries
// serve keys of both tables; the others answer ERROR_CALL_NOT_IMPLEMENTED.
IKW_API LSTATUS DrvHlpRegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                                      DWORD dwOptions, REGSAM samDesired,
                                      const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                      LPDWORD lpdwDisposition);
// Ordinal 3. It answers ERROR_CALL_NOT_IMPLEMENTED, so a caller with ANSI text has to convert it
// and use the wide entry, ordinal 4.
IKW_API LSTATUS DrvHlpRegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                    PHKEY phkResult);
IKW_API LSTATUS DrvHlpRegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                                     const BYTE* lpData, DWORD cbData);
IKW_API LSTATUS DrvHlpRegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
IKW_API LSTATUS DrvHlpRegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                       LPBYTE lpData, LPDWORD lpcbData);
IKW_API LSTATUS DrvHlpRegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                    LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                    FILETIME* lpftLastWriteTime);
IKW_API LSTATUS DrvHlpRegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                                    LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
IKW_API LSTATUS DrvHlpRegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
IKW_API LSTATUS DrvHlpRegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                       LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                       LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                                       LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                       FILETIME* lpftLastWriteTime);
// Ordinal 7. A key handle carries no text, so there is one close entry and no A or W pair; a key
// opened through ordinal 4 is closed here.
IKW_API LSTATUS DrvHlpRegCloseKey(HKEY hKey);
// Ordinal 20, shared by both tables for the same reason.
IKW_API LSTATUS DrvHlpRegFlushKey(HKEY hKey);

// Control lines: "fail <entry> <code> [times N]", "clear <entry>", "reset" (0 done, -1 not
// understood). Questions: "calls", "count <entry>", "open-keys", "view" (the answer's length,
// -1 not understood, -2 the output is too small). <entry> is the name without "DrvHlp".
IKW_API int DrvHlpControl(const char* line);
// The length and the error codes share the return value, so test for a negative answer before
// using out. An entry is named without its prefix: "count RegOpenKeyExW" asks about
// DrvHlpRegOpenKeyExW.
IKW_API int DrvHlpQuery(const char* question, char* out, int size);

} // extern "C"
