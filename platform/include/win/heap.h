// The process heap and the global and local memory calls. One heap serves every module of the
// process, so a block allocated in one library can be freed in another.
#pragma once

#include "win/types.h"

#ifndef ERROR_NOT_LOCKED
#define ERROR_NOT_LOCKED 158L
#endif

#define HEAP_NO_SERIALIZE 0x00000001
#define HEAP_GENERATE_EXCEPTIONS 0x00000004
#define HEAP_ZERO_MEMORY 0x00000008
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LMEM_MODIFY 0x0080
#define LMEM_INVALID_HANDLE 0x8000
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

WINBASEAPI HANDLE GetProcessHeap();
// NULL with ERROR_NOT_ENOUGH_MEMORY, or ERROR_INVALID_HANDLE for a heap that is not the process's.
WINBASEAPI LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
WINBASEAPI LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes);
// FALSE (ERROR_INVALID_PARAMETER) for a block the heap did not hand out; NULL is accepted.
WINBASEAPI BOOL HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
// (SIZE_T)-1 for a block the heap did not hand out.
WINBASEAPI SIZE_T HeapSize(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
WINBASEAPI BOOL HeapValidate(HANDLE hHeap, DWORD dwFlags, LPCVOID lpMem);
// Gives the memory of freed blocks back to the system (the process's blocks stay where they
// are) and answers the free bytes the heap still holds; 0 with NO_ERROR when it holds none, 0
// with ERROR_INVALID_HANDLE for a heap that is not the process's.
WINBASEAPI SIZE_T HeapCompact(HANDLE hHeap, DWORD dwFlags);

// A fixed block's handle is its address; a moveable block has a handle that GlobalLock turns
// into the address. GlobalFree answers NULL on success and the handle itself on failure.
WINBASEAPI HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
WINBASEAPI HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
WINBASEAPI HGLOBAL GlobalFree(HGLOBAL hMem);
WINBASEAPI LPVOID GlobalLock(HGLOBAL hMem);
// TRUE while the block stays locked; FALSE with NO_ERROR when the last lock went, or
// ERROR_NOT_LOCKED / ERROR_INVALID_HANDLE.
WINBASEAPI BOOL GlobalUnlock(HGLOBAL hMem);
WINBASEAPI SIZE_T GlobalSize(HGLOBAL hMem);
WINBASEAPI UINT GlobalFlags(HGLOBAL hMem);
WINBASEAPI HGLOBAL GlobalHandle(LPCVOID pMem);

WINBASEAPI HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
WINBASEAPI HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
WINBASEAPI HLOCAL LocalFree(HLOCAL hMem);
WINBASEAPI LPVOID LocalLock(HLOCAL hMem);
WINBASEAPI BOOL LocalUnlock(HLOCAL hMem);
WINBASEAPI SIZE_T LocalSize(HLOCAL hMem);
