// Basic Win32 types, handles and macros of the layer.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps the symbol exported even when the library is built with hidden visibility. Used alone it
// leaves C++ linkage, which overloads such as the char16_t wcslen need, because two functions of
// one name cannot both have C linkage.
#define IKW_API __attribute__((visibility("default")))
// Code that every status poll runs, laid out together apart from the rest: a poll comes after the
// process slept, when each page of code it meets costs more than many instructions.
#define IKW_POLL_PATH __attribute__((hot))
// Every Win32 function of the layer has C linkage and is exported from the layer library.
#define WINBASEAPI extern "C" IKW_API
#define WINUSERAPI extern "C" IKW_API
#define WINGDIAPI extern "C" IKW_API
#define WINADVAPI extern "C" IKW_API
#define WINSPOOLAPI extern "C" IKW_API
#define SHSTDAPI extern "C" IKW_API

// Calling conventions mean nothing on x86-64.
#define WINAPI
#define CALLBACK
#define APIENTRY
#define __stdcall
#define __cdecl

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

using BOOL = int;
using BYTE = std::uint8_t;
using BOOLEAN = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using LANGID = WORD;
using LCID = DWORD;
using COLORREF = DWORD;
using HRESULT = LONG;
using FLOAT = float;

using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using TCHAR = WCHAR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPTSTR = LPWSTR;
using LPCTSTR = LPCWSTR;
using PWSTR = LPWSTR;
using PCWSTR = LPCWSTR;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPWORD = WORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using PBOOL = BOOL*;
using LPINT = int*;
using PLONG = LONG*;
using PULONG = ULONG*;

// Handles are small integers that fit in 32 bits, carried in pointer-typed values as on Windows.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
using HGDIOBJ = void*;
// Each name gets its own struct (HWND points to HWND__), so passing an HKEY where an HWND is
// expected does not compile. Any of them still converts to HANDLE, which is void*, but the way
// back needs a cast. The struct is only a tag: the pointer carries a number and must not be
// dereferenced.
#define DECLARE_HANDLE(name)                                                                                 \
    struct name##__ {                                                                                        \
        int unused;                                                                                          \
    };                                                                                                       \
    using name = name##__*
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HKEY);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HRSRC);
DECLARE_HANDLE(HHOOK);
DECLARE_HANDLE(HIMAGELIST);
DECLARE_HANDLE(SC_HANDLE);
DECLARE_HANDLE(HDROP);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;
// void (*)() so that casting it to the real entry type is the generic function-pointer cast.
using FARPROC = void (*)();
using PROC = FARPROC;

// All 64 bits are set. IkwHandleValue turns it into 0xFFFFFFFF, but IkwMakeHandle(0xFFFFFFFF)
// gives 0x00000000FFFFFFFF, which does not compare equal to it, so this value does not survive the
// round trip.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
// Takes bits 16 to 31 and drops everything above them, also for a 64-bit WPARAM or LPARAM.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
#define MAKEWORD(a, b)                                                                                       \
    (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high half becomes a DWORD before the shift, so that 0x8000 and above do not overflow a
// signed int. The result can be negative: MAKELONG(0, 0x8000) has the bits 0x80000000.
#define MAKELONG(a, b)                                                                                       \
    (static_cast<LONG>(static_cast<WORD>(a) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// The step through DWORD stops sign extension: MAKELONG(0, 0x8000) would widen to
// 0xFFFFFFFF80000000, but here it stays 0x80000000.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
// The primary language fills the low 10 bits and the sublanguage the 6 above: MAKELANGID(0x19,
// 0x01) is 0x0400 | 0x19 = 0x0419, which PRIMARYLANGID and SUBLANGID split again into 0x19 and 1.
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
// The result is a number in a pointer's clothes, cut to 16 bits. Test a name with IS_INTRESOURCE
// before reading it as text; a null pointer passes that test too.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// Red is the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Each part is cut to a byte, so 256
// becomes 0 instead of spilling into the next colour.
#define RGB(r, g, b)                                                                                         \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) |           \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define S_OK 0
#define S_FALSE 1
#define E_FAIL static_cast<HRESULT>(0x80004005)
// Only the sign counts, so S_FALSE (1) is a success although it differs from S_OK. E_FAIL needs
// its cast to the 32-bit HRESULT to come out negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// A handle value from a small integer and back.
inline HANDLE IkwMakeHandle(DWORD value) {
    // Widens with zeros, so the upper 32 bits of the handle are clear and 0 gives a null handle.
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}
inline DWORD IkwHandleValue(const void* handle) {
    // Keeps the low 32 bits only; a real pointer passed here would lose its upper half.
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(handle));
}

// By Win32 custom right and bottom lie just outside the area, so the width is right - left with no
// 1 added.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
    LONG cx;
    LONG cy;
};
using LPSIZE = SIZE*;

// Two DWORDs need only 4-byte alignment, so join the halves by shifting rather than by casting the
// address to a 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// LowPart comes first to match the little-endian order of QuadPart: 0x100000002 has HighPart 1 and
// LowPart 2. Only HighPart is signed, as it carries the sign of the whole.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
