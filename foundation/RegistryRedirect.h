// Registry redirection: while it is on, the keys of the printer driver that CRedirectRegKey
// opens are reached through the driver's own registry library instead of the system registry.
// It applies on the NT family from version 5 on; elsewhere every key is a system key.
//
// The state is process-wide and unlocked: the entry points switch it on their caller's thread,
// and worker threads only use current-user keys, which never depend on it.
#pragma once

#include "win/registry.h"

extern BOOL g_bRegistryRedirect;

// Name kinds of EnableRegistryRedirect.
inline constexpr int REDIRECT_BY_PRINTER = 1;
inline constexpr int REDIRECT_BY_DRIVER = 2;

// 1 redirection on (also when it already was on, whatever the name: the library bound first
// stays in use), 0 not applicable (not NT 5 or later, or no name), -1 the library cannot be bound.
int EnableRegistryRedirect(int kind, LPCWSTR name);
// Unbinds the library and switches redirection off; nothing when it is off.
void DisableRegistryRedirect();
// TRUE while redirection is on for this kind and name (compared without case), so a caller
// can tell whether it must rebind for another driver.
BOOL IsRegistryRedirectFor(int kind, LPCWSTR name);

// 1 when the library is loaded (a table that could not be bound only makes its calls answer
// ERROR_INVALID_ACCESS), 0 otherwise: no name, not NT 5 or later, no library file, no memory for
// the binder (made by the first of them).
int OpenDriverRegLibByPrinter(LPCWSTR printerName);
int OpenDriverRegLibByDriver(LPCWSTR driverName);
// By the driver data file's full path (the library it names, in its folder) or by the library's
// own full path: a bare name is refused, as it would be looked for in the current folder.
int OpenDriverRegLibByDataFile(LPCWSTR dataFile);
int OpenDriverRegLibByPath(LPCWSTR libraryPath);
void CloseDriverRegLib();
// Unbinds and deletes the binder; the next open operation makes a new one.
void DeleteDriverRegLib();

// The library's entries with the system registry functions' arguments; ERROR_INVALID_ACCESS
// while the entry is not bound or there is no binder.
LSTATUS DrvRegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                          REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                          LPDWORD lpdwDisposition);
LSTATUS DrvRegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS DrvRegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                           LPDWORD lpcbData);
LSTATUS DrvRegCloseKey(HKEY hKey);
