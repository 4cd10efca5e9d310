// String helpers of the layer on UTF-16 (WCHAR is char16_t): the lstr* and Char* calls, the C
// run-time's wide string functions for char16_t, bounded copies that fail when the text does
// not fit, number conversions that saturate, MulDiv and the character type query.
#pragma once

#include <cstddef>
// The C library's own declarations come first, so that std:: names only those and our
// char16_t overloads stay in the global namespace.
#include <cwchar>

#include "win/types.h"

using errno_t = int;
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<std::size_t>(-1))
#endif
#define _MAX_PATH 260
#define _MAX_DRIVE 3
#define _MAX_DIR 256
#define _MAX_FNAME 256
#define _MAX_EXT 256

// lstr*: a null pointer counts as an empty text, as on Windows.
WINBASEAPI int lstrlenW(LPCWSTR lpString);
WINBASEAPI int lstrlenA(LPCSTR lpString);
WINBASEAPI LPWSTR lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength-1 characters and always terminates (iMaxLength > 0).
WINBASEAPI LPWSTR lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
WINBASEAPI LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
WINBASEAPI LPWSTR lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
// -1, 0 or 1; the case-insensitive form folds beyond ASCII (Cyrillic, Greek, Latin).
WINBASEAPI int lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI int lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
WINBASEAPI int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

WINUSERAPI LPWSTR CharPrevW(LPCWSTR lpszStart, LPCWSTR lpszCurrent);
WINUSERAPI LPWSTR CharNextW(LPCWSTR lpsz);
// A pointer whose high word is zero is one character, converted and returned in the low word.
WINUSERAPI LPWSTR CharUpperW(LPWSTR lpsz);
WINUSERAPI LPWSTR CharLowerW(LPWSTR lpsz);
WINUSERAPI DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
WINUSERAPI DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);
WINUSERAPI BOOL IsCharAlphaW(WCHAR ch);
WINUSERAPI BOOL IsCharAlphaNumericW(WCHAR ch);
WINUSERAPI BOOL IsCharUpperW(WCHAR ch);
WINUSERAPI BOOL IsCharLowerW(WCHAR ch);

// a * b / c rounded to nearest (halves away from zero); -1 for c == 0 or a result beyond int.
WINBASEAPI int MulDiv(int nNumber, int nNumerator, int nDenominator);

#ifndef LOCALE_SYSTEM_DEFAULT
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif
#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif
#define CT_CTYPE1 0x00000001
#define CT_CTYPE2 0x00000002
#define CT_CTYPE3 0x00000004
#define C1_UPPER 0x0001
#define C1_LOWER 0x0002
#define C1_DIGIT 0x0004
#define C1_SPACE 0x0008
#define C1_PUNCT 0x0010
#define C1_CNTRL 0x0020
#define C1_BLANK 0x0040
#define C1_XDIGIT 0x0080
#define C1_ALPHA 0x0100
#define C1_DEFINED 0x0200
#define C2_NOTAPPLICABLE 0x0000
#define C2_LEFTTORIGHT 0x0001
#define C2_RIGHTTOLEFT 0x0002
#define C2_EUROPENUMBER 0x0003
#define C2_EUROPESEPARATOR 0x0004
#define C2_EUROPETERMINATOR 0x0005
#define C2_ARABICNUMBER 0x0006
#define C2_COMMONSEPARATOR 0x0007
#define C2_BLOCKSEPARATOR 0x0008
#define C2_SEGMENTSEPARATOR 0x0009
#define C2_WHITESPACE 0x000A
#define C2_OTHERNEUTRAL 0x000B

// One type word per character (cchSrc -1: up to the terminator). CT_CTYPE1 and CT_CTYPE2.
WINBASEAPI BOOL GetStringTypeExW(LCID Locale, DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc,
                                 LPWORD lpCharType);
WINBASEAPI BOOL GetStringTypeW(DWORD dwInfoType, LPCWSTR lpSrcStr, int cchSrc, LPWORD lpCharType);

// The C run-time's bounded and case-insensitive wide functions. The bounded copies answer 0,
// EINVAL (bad arguments) or ERANGE (the text does not fit); on failure the target is emptied.
WINBASEAPI errno_t wcscpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src);
// count _TRUNCATE copies what fits and answers STRUNCATE (80) when it cut the text.
WINBASEAPI errno_t wcsncpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src, std::size_t count);
WINBASEAPI errno_t wcscat_s(WCHAR* dest, std::size_t destSize, const WCHAR* src);
WINBASEAPI int _wcsicmp(const WCHAR* string1, const WCHAR* string2);
WINBASEAPI int _wcsnicmp(const WCHAR* string1, const WCHAR* string2, std::size_t count);
WINBASEAPI WCHAR* _wcsupr(WCHAR* str);
WINBASEAPI WCHAR* _wcslwr(WCHAR* str);
WINBASEAPI int _wtoi(const WCHAR* str);
WINBASEAPI LONG _wtol(const WCHAR* str);
// Splits "C:\dir\name.ext"; each part may be NULL. _wsplitpath cuts parts at the _MAX_* sizes;
// the _s form answers ERANGE when a part does not fit its buffer (all parts emptied).
WINBASEAPI void _wsplitpath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);
WINBASEAPI errno_t _wsplitpath_s(const WCHAR* path, WCHAR* drive, std::size_t driveSize, WCHAR* dir,
                                 std::size_t dirSize, WCHAR* fname, std::size_t fnameSize, WCHAR* ext,
                                 std::size_t extSize);
#define STRUNCATE 80

// The C library's wide functions on char16_t text (overloads beside the wchar_t ones).
IKW_API std::size_t wcslen(const WCHAR* str);
IKW_API std::size_t wcsnlen(const WCHAR* str, std::size_t maxCount);
IKW_API WCHAR* wcscpy(WCHAR* dest, const WCHAR* src);
IKW_API WCHAR* wcsncpy(WCHAR* dest, const WCHAR* src, std::size_t count);
IKW_API WCHAR* wcscat(WCHAR* dest, const WCHAR* src);
IKW_API WCHAR* wcsncat(WCHAR* dest, const WCHAR* src, std::size_t count);
IKW_API int wcscmp(const WCHAR* string1, const WCHAR* string2);
IKW_API int wcsncmp(const WCHAR* string1, const WCHAR* string2, std::size_t count);
IKW_API const WCHAR* wcschr(const WCHAR* str, WCHAR c);
IKW_API const WCHAR* wcsrchr(const WCHAR* str, WCHAR c);
IKW_API const WCHAR* wcsstr(const WCHAR* str, const WCHAR* search);
inline WCHAR* wcschr(WCHAR* str, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(const_cast<const WCHAR*>(str), c));
}
inline WCHAR* wcsrchr(WCHAR* str, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(const_cast<const WCHAR*>(str), c));
}
inline WCHAR* wcsstr(WCHAR* str, const WCHAR* search) {
    return const_cast<WCHAR*>(wcsstr(const_cast<const WCHAR*>(str), search));
}
// Base 2-36 or 0 (prefix decides: "0x" hex, "0" octal); optional blanks and sign; stops at the
// first character that is no digit; saturates at the 32-bit limits (LONG_MAX/LONG_MIN, ULONG_MAX)
// as on Windows, where long has 32 bits.
IKW_API LONG wcstol(const WCHAR* str, WCHAR** endPtr, int base);
IKW_API ULONG wcstoul(const WCHAR* str, WCHAR** endPtr, int base);

template <std::size_t N>
errno_t wcscpy_s(WCHAR (&dest)[N], const WCHAR* src) {
    return wcscpy_s(dest, N, src);
}
template <std::size_t N>
errno_t wcscat_s(WCHAR (&dest)[N], const WCHAR* src) {
    return wcscat_s(dest, N, src);
}
template <std::size_t N>
errno_t wcsncpy_s(WCHAR (&dest)[N], const WCHAR* src, std::size_t count) {
    return wcsncpy_s(dest, N, src, count);
}
