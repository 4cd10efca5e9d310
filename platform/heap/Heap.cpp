/*
 * Serves the Win32 Heap, Global and Local calls from the C allocator, with a table of live blocks
 * beside it. Allocate, Release, Resize and SizeOf do the work on that table; the public functions
 * add the handle check, the flags and the last error. A moveable global block has a second entry
 * that maps its handle to its data, so Global calls first tell a handle from a pointer and then
 * reach the same helpers. One mutex guards all of this, and since the helpers take it themselves,
 * a caller must let go of it first.
 */
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "ikw/heap.h"
#include "win/error.h"
#include "win/heap.h"

namespace {

// A moveable block: its handle stays while the data may move.
struct Moveable {
    void* data = nullptr;
    unsigned locks = 0;
};

// Every live block is registered, so a free or size query of a pointer the heap did not hand out
// is refused instead of corrupting the allocator. They are kept in address order, so the block
// an address lies in is found too.
struct HeapState {
    std::mutex lock;
    // Start address to the size asked for. std::less gives pointers into unrelated blocks one
    // total order, which HeapBytesFrom relies on.
    std::map<const void*, SIZE_T, std::less<>> blocks;
    std::unordered_map<DWORD, Moveable> moveables;
    // Moveable handles are 4 modulo 8, so they never equal a block address (those are aligned).
    DWORD nextHandle = 0x1000C;
};

HeapState& State() {
    static auto* state = new HeapState; // outlives static destructors of every module
    return *state;
}

const HANDLE kProcessHeap = IkwMakeHandle(0x00050000);

// A request for zero bytes takes one byte from the allocator, so it gets an address of its own,
// but it is registered with size 0, which is what HeapSize then reports.
void* Allocate(SIZE_T bytes, bool zero) {
    void* p = zero ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) {
        return nullptr;
    }
    HeapState& s = State();
    std::lock_guard guard(s.lock);
    s.blocks[p] = bytes;
    return p;
}

bool Release(void* p) {
    HeapState& s = State();
    {
        std::lock_guard guard(s.lock);
        // The entry goes before the memory does. Were the block freed first, another thread could
        // be given the same address and register it, and this erase would then drop the new
        // block's entry.
        if (s.blocks.erase(p) == 0) {
            return false;
        }
    }
    std::free(p);
    return true;
}

bool SizeOf(const void* p, SIZE_T& size) {
    HeapState& s = State();
    std::lock_guard guard(s.lock);
    const auto it = s.blocks.find(p);
    if (it == s.blocks.end()) {
        return false;
    }
    size = it->second;
    return true;
}

// Grows or shrinks a registered block; growth is zeroed on request. nullptr when it is unknown
// or memory runs out (the block then stays as it was).
void* Resize(void* p, SIZE_T bytes, bool zero, bool inPlaceOnly) {
    HeapState& s = State();
    // Held across realloc too: if the block moves, another thread may be given the old address,
    // and it must not register it until the old entry is gone.
    std::lock_guard guard(s.lock);
    const auto it = s.blocks.find(p);
    if (it == s.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const SIZE_T old = it->second;
    if (inPlaceOnly) {
        // The limit is the registered size, not the room behind it: a block of 100 bytes cut to 40
        // in place cannot grow back to 60 in place.
        if (bytes > old) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        it->second = bytes;
        return p;
    }
    void* q = std::realloc(p, bytes == 0 ? 1 : bytes);
    if (q == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (zero && bytes > old) {
        std::memset(static_cast<char*>(q) + old, 0, bytes - old);
    }
    // Erase first, then insert: realloc often returns the same address, and the other order would
    // remove the entry just written.
    s.blocks.erase(it);
    s.blocks[q] = bytes;
    return q;
}

bool IsMoveableHandle(HGLOBAL h) {
    // The first handle, 0x1000C, leaves 4 when divided by 8, and steps of 8 keep it so. A block
    // address ends in 0 or 8 in hexadecimal and fails the first test.
    return (IkwHandleValue(h) & 7u) == 4u && reinterpret_cast<ULONG_PTR>(h) <= 0xFFFFFFFFu;
}

// The moveable block behind a handle, or nullptr; the caller holds the heap's lock.
Moveable* FindMoveable(HeapState& s, HGLOBAL h) {
    const auto it = s.moveables.find(IkwHandleValue(h));
    return it == s.moveables.end() ? nullptr : &it->second;
}

bool IsLiveBlock(const void* p) {
    SIZE_T size = 0;
    return p != nullptr && SizeOf(p, size);
}

} // namespace

namespace ikw {

std::size_t HeapBytesFrom(const void* p) {
    HeapState& s = State();
    std::lock_guard guard(s.lock);
    // upper_bound finds the first block that starts after `p`, so the one before it is the only
    // candidate. With 32 bytes registered at 0x1000, 0x1008 gives 24, the end 0x1020 gives 0, and
    // 0x1021 gives SIZE_MAX, the answer for an address in no block.
    auto it = s.blocks.upper_bound(p);
    if (it == s.blocks.begin()) {
        return SIZE_MAX;
    }
    --it;
    // Addresses, not pointers: `p` need not lie in the block it is compared with.
    const std::uintptr_t offset =
        reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(it->first);
    if (offset > it->second) {
        return SIZE_MAX;
    }
    return it->second - offset;
}

} // namespace ikw

HANDLE GetProcessHeap() {
    return kProcessHeap;
}

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    if (hHeap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* p = Allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    if (hHeap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Resize(lpMem, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0,
                  (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) != 0);
}

BOOL HeapFree(HANDLE hHeap, DWORD /*dwFlags*/, LPVOID lpMem) {
    if (hHeap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpMem == nullptr) {
        return TRUE;
    }
    if (!Release(lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD /*dwFlags*/, LPCVOID lpMem) {
    SIZE_T size = 0;
    if (hHeap != kProcessHeap || !SizeOf(lpMem, size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        // Zero cannot mark failure here, since it is the true size of a block allocated with zero
        // bytes.
        return static_cast<SIZE_T>(-1);
    }
    return size;
}

BOOL HeapValidate(HANDLE hHeap, DWORD /*dwFlags*/, LPCVOID lpMem) {
    SIZE_T size = 0;
    // A null pointer asks about the heap as a whole, and then only the handle is checked.
    return hHeap == kProcessHeap && (lpMem == nullptr || SizeOf(lpMem, size)) ? TRUE : FALSE;
}

SIZE_T HeapCompact(HANDLE hHeap, DWORD /*dwFlags*/) {
    if (hHeap != kProcessHeap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    malloc_trim(0);
    const SIZE_T left = mallinfo2().fordblks;
    // Zero is also the failure result, so the last error is cleared to tell "nothing free" from a
    // bad handle.
    if (left == 0) {
        SetLastError(NO_ERROR);
    }
    return left;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    void* data = Allocate(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((uFlags & GMEM_MOVEABLE) == 0) {
        return data;
    }
    HeapState& s = State();
    std::lock_guard guard(s.lock);
    const DWORD value = s.nextHandle;
    s.nextHandle += 8;
    // The data is now in both tables: in `blocks` by address, like a fixed block, and here by
    // handle.
    s.moveables[value] = Moveable{data, 0};
    return IkwMakeHandle(value);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    const bool zero = (uFlags & GMEM_ZEROINIT) != 0;
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        void* data = nullptr;
        {
            // Only the lookup is done under this guard. Resize locks the same mutex, which is not
            // recursive, so calling it in this scope would deadlock.
            std::lock_guard guard(s.lock);
            const Moveable* m = FindMoveable(s, hMem);
            if (m == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            data = m->data;
        }
        if ((uFlags & GMEM_MODIFY) != 0) {
            return hMem;
        }
        void* moved = Resize(data, dwBytes, zero, false);
        // Resize has set the last error, and the handle still leads to the old, unchanged data.
        if (moved == nullptr) {
            return nullptr;
        }
        std::lock_guard guard(s.lock);
        s.moveables[IkwHandleValue(hMem)].data = moved;
        return hMem;
    }
    if ((uFlags & GMEM_MODIFY) != 0) {
        return IsLiveBlock(hMem) ? hMem : nullptr;
    }
    // A fixed block moves only when the caller allows it.
    return Resize(hMem, dwBytes, zero, (uFlags & GMEM_MOVEABLE) == 0);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (hMem == nullptr) {
        return nullptr;
    }
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        void* data = nullptr;
        {
            std::lock_guard guard(s.lock);
            const Moveable* m = FindMoveable(s, hMem);
            if (m == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return hMem;
            }
            data = m->data;
            // Lookup and erase share one guard, so of two threads freeing the same handle only one
            // gets the data to release.
            s.moveables.erase(IkwHandleValue(hMem));
        }
        Release(data);
        return nullptr;
    }
    if (!Release(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        std::lock_guard guard(s.lock);
        Moveable* m = FindMoveable(s, hMem);
        if (m == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // The count stops at GMEM_LOCKCOUNT, because GlobalFlags returns it as it is and it must
        // stay within those bits.
        if (m->locks < GMEM_LOCKCOUNT) {
            ++m->locks;
        }
        return m->data;
    }
    if (!IsLiveBlock(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return hMem;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        std::lock_guard guard(s.lock);
        Moveable* m = FindMoveable(s, hMem);
        if (m == nullptr) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (m->locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        --m->locks;
        // FALSE with NO_ERROR means the last lock is gone. After two locks, the first unlock
        // returns TRUE, the second FALSE with NO_ERROR, and a third FALSE with ERROR_NOT_LOCKED.
        if (m->locks == 0) {
            SetLastError(NO_ERROR);
            return FALSE;
        }
        return TRUE;
    }
    if (!IsLiveBlock(hMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE; // a fixed block has no lock count
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    const void* data = hMem;
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        std::lock_guard guard(s.lock);
        const Moveable* m = FindMoveable(s, hMem);
        data = m == nullptr ? nullptr : m->data;
    }
    SIZE_T size = 0;
    if (data == nullptr || !SizeOf(data, size)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return size;
}

UINT GlobalFlags(HGLOBAL hMem) {
    if (IsMoveableHandle(hMem)) {
        HeapState& s = State();
        std::lock_guard guard(s.lock);
        const Moveable* m = FindMoveable(s, hMem);
        return m == nullptr ? GMEM_INVALID_HANDLE : m->locks;
    }
    return IsLiveBlock(hMem) ? 0u : static_cast<UINT>(GMEM_INVALID_HANDLE);
}

HGLOBAL GlobalHandle(LPCVOID pMem) {
    HeapState& s = State();
    std::lock_guard guard(s.lock);
    // Moveable blocks are searched first: their data is in `blocks` as well, and asking there
    // first would return the data pointer instead of the handle. Only the start of a block
    // matches, not an address inside it.
    for (const auto& [value, block] : s.moveables) {
        if (block.data == pMem) {
            return IkwMakeHandle(value);
        }
    }
    if (s.blocks.count(pMem) != 0) {
        return const_cast<LPVOID>(pMem);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Local memory is global memory in a 32-bit process.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // Flags pass through unchanged, as the LMEM and GMEM values for zeroed and moveable memory
    // agree.
    return GlobalAlloc(uFlags, uBytes);
}
HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
    return GlobalReAlloc(hMem, uBytes, uFlags);
}
HLOCAL LocalFree(HLOCAL hMem) {
    return GlobalFree(hMem);
}
LPVOID LocalLock(HLOCAL hMem) {
    return GlobalLock(hMem);
}
BOOL LocalUnlock(HLOCAL hMem) {
    return GlobalUnlock(hMem);
}
SIZE_T LocalSize(HLOCAL hMem) {
    return GlobalSize(hMem);
}
