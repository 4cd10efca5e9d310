/*
 * Wraps the process heap so that null blocks, empty requests and failed size queries need no
 * special care from callers.
 */
#include "foundation/ProcessHeap.h"

#include <cstring>

#include "ikw/text.h"
#include "win/heap.h"

LPVOID HeapAllocZeroed(SIZE_T bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

void HeapFreeBlock(LPVOID block) {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

SIZE_T HeapBlockSize(LPCVOID block) {
    if (block == nullptr) {
        return 0;
    }
    const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
    // HeapSize reports failure as the largest SIZE_T, which would otherwise pass for a huge block.
    return size == static_cast<SIZE_T>(-1) ? 0 : size;
}

LPWSTR HeapStrDupW(LPCWSTR text) {
    const std::size_t length = ikw::WideLength(text);
    if (length == 0) {
        return nullptr;
    }
    auto* copy = static_cast<LPWSTR>(HeapAllocZeroed((length + 1) * sizeof(WCHAR)));
    if (copy != nullptr) {
        // The zeroed block already supplies the terminator: three characters take 8 bytes, of
        // which 6 are copied.
        std::memcpy(copy, text, length * sizeof(WCHAR));
    }
    return copy;
}
