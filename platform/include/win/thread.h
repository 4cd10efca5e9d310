// Threads (POSIX threads behind waitable thread handles), critical sections, interlocked access.
#pragma once

#include <cstdint>

#include "win/types.h"

#ifndef STILL_ACTIVE
#define STILL_ACTIVE 259
#endif
#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STATUS_NO_MEMORY 0xC0000017u

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

// The C run-time thread start. The result is a thread handle (0 on failure): waitable (signalled
// when the thread ends), closed with CloseHandle; closing it does not stop the thread.
extern "C" IKW_API std::uintptr_t _beginthreadex(void* security, unsigned stack_size,
                                                 unsigned (*start_address)(void*), void* arglist,
                                                 unsigned initflag, unsigned* thrdaddr);
extern "C" IKW_API void _endthreadex(unsigned retval);

WINBASEAPI HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                               DWORD dwCreationFlags, LPDWORD lpThreadId);
WINBASEAPI void ExitThread(DWORD dwExitCode);
// STILL_ACTIVE while the thread runs.
WINBASEAPI BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
WINBASEAPI DWORD ResumeThread(HANDLE hThread);
WINBASEAPI DWORD GetThreadId(HANDLE Thread);

// Recursive like Windows. IkwLock is the host lock; it stays null when initialisation failed,
// and then Enter/Leave/Delete do nothing (the lock is off) and TryEnter answers FALSE.
struct CRITICAL_SECTION {
    void* IkwLock;
    ULONG_PTR SpinCount;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

// On failure (only when injected by a test) the section is left off and the last error is
// ERROR_NOT_ENOUGH_MEMORY; where Windows would raise STATUS_NO_MEMORY.
WINBASEAPI void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                      DWORD dwSpinCount);
WINBASEAPI void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
WINBASEAPI void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

WINBASEAPI LONG InterlockedIncrement(LONG volatile* Addend);
WINBASEAPI LONG InterlockedDecrement(LONG volatile* Addend);
WINBASEAPI LONG InterlockedExchange(LONG volatile* Target, LONG Value);
WINBASEAPI LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand);
WINBASEAPI LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
WINBASEAPI PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value);
WINBASEAPI PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange,
                                                   PVOID Comparand);
