// Blocks on the process heap for what crosses into the printer driver's libraries: the heap is
// shared by every module of the process, so a library may keep or free what it is given.
#pragma once

#include "win/types.h"

// A zeroed block; NULL when the heap refuses (or for 0 bytes).
LPVOID HeapAllocZeroed(SIZE_T bytes);
// NULL is accepted.
void HeapFreeBlock(LPVOID block);
// The block's size in bytes; 0 for NULL or a block the heap did not hand out.
SIZE_T HeapBlockSize(LPCVOID block);
// A copy of the text with its terminator; NULL for a NULL or empty text, or when the heap refuses.
LPWSTR HeapStrDupW(LPCWSTR text);
