// Resources of a module (its compiled resource table), strings, icons, bitmaps and cursors.
#pragma once

#include "win/types.h"

// The resource types are small integers carried in a pointer type. They must not be dereferenced
// or given to string functions; code that receives a type or name has to tell an integer from real
// text first.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
// In the Windows format a string resource is a block of 16 strings, and the block's name is id /
// 16 + 1. String 100 is therefore entry 4 of block 7, which is why single strings are read with
// LoadStringW and not by looking up their id here.
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
// A group resource is the directory of the sizes and depths of one cursor or icon, while the
// images are separate RT_CURSOR or RT_ICON resources. The group type is the image type plus 11: 1
// + 11 = 12 and 3 + 11 = 14.
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)

#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_COLOR 0x00000002
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

using ENUMRESNAMEPROCW = BOOL (*)(HMODULE, LPCWSTR, LPWSTR, LONG_PTR);

WINBASEAPI HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
WINBASEAPI HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
// The type comes before the name here, the reverse of FindResourceW. Both are LPCWSTR, so swapped
// arguments still compile.
WINBASEAPI HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
// Second step of reading a resource: FindResourceW gives the HRSRC, this call turns it into an
// HGLOBAL, and LockResource turns that into the data pointer. SizeofResource takes the HRSRC of
// the first step, so keep it.
WINBASEAPI HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
WINBASEAPI LPVOID LockResource(HGLOBAL hResData);
WINBASEAPI DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
WINBASEAPI BOOL FreeResource(HGLOBAL hResData);
WINBASEAPI BOOL EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc,
                                   LONG_PTR lParam);

// With cchBufferMax 0, *lpBuffer receives a read-only pointer to the string in the resource
// (not NUL-terminated) and the result is its length.
WINUSERAPI int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
WINUSERAPI int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
WINUSERAPI HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
WINUSERAPI HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
WINUSERAPI HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
WINUSERAPI HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
WINUSERAPI HBITMAP LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
WINUSERAPI HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// The kind of handle returned follows from the type argument, so the caller casts the result and
// must release it with the call that fits that kind.
WINUSERAPI HANDLE LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
WINUSERAPI HANDLE LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
WINUSERAPI BOOL DestroyIcon(HICON hIcon);
WINUSERAPI BOOL DestroyCursor(HCURSOR hCursor);
WINUSERAPI HICON CopyIcon(HICON hIcon);
