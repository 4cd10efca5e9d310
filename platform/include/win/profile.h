// Profile (INI) files with the Windows behaviour: names compare without case, missing files,
// sections and keys answer the default, and the list forms answer size-2 when cut.
// A file name without a folder lies in the Windows folder. Files may be 8-bit (ANSI code page),
// UTF-16LE with a byte-order mark or UTF-8 with a byte-order mark; writes keep the encoding.
#pragma once

#include "win/types.h"

// Value form: the characters copied (size-1 when the value was cut). NULL section: the section
// names, NULL key: the keys of the section, as "a\0b\0\0" (size-2 when cut). A NULL file answers
// the default.
WINBASEAPI DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                          LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
WINBASEAPI UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// "key=value\0...\0\0"; size-2 when the section does not fit.
WINBASEAPI DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                           LPCWSTR lpFileName);
WINBASEAPI DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
// Creates the file, section and key as needed; a NULL key deletes the section, a NULL value the key.
WINBASEAPI BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                           LPCWSTR lpFileName);
// Replaces the section by the "key=value\0...\0\0" lines; NULL deletes it.
WINBASEAPI BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
