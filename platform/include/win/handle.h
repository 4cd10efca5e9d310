// Handles and waits common to every kernel object.
#pragma once

#include "win/types.h"

// Declares the wait, close and current-handle calls with the wait results; a wait on several
// handles adds an index to a base, so index 2 gives 2 when signalled and 0x82 when abandoned.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

WINBASEAPI BOOL CloseHandle(HANDLE hObject);
WINBASEAPI DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
WINBASEAPI DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                        DWORD dwMilliseconds);
WINBASEAPI HANDLE GetCurrentProcess();
WINBASEAPI HANDLE GetCurrentThread();
