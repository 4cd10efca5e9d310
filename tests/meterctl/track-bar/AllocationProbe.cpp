/*
 * Replaces the program's global operator new and delete with versions built on malloc and free, so
 * tests can inject a failure or watch freed memory. The new forms go through Allocate, which
 * writes a size header, and the delete forms through Free, which reads it back to decide whether
 * to release the block or keep it. The probe functions only set or read the state those two
 * consult.
 */
#include "AllocationProbe.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr unsigned char kPattern = 0xA5;
// Each block carries its size in front of it, so that an unsized delete knows it; the header
// keeps the block aligned as malloc's are.
constexpr std::size_t kHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
// Once 64 blocks are held, further matching ones are freed normally and not counted.
constexpr std::size_t kMaxKept = 64;

// Per thread, so another thread's allocation of the same size cannot use up the failure; 0 means
// disarmed.
thread_local std::size_t t_failSize = 0;
std::atomic<std::size_t> g_keepSize{0};
std::mutex g_keptLock;
// A fixed array, because a growing container would call these operators again while Free holds the
// lock.
std::array<unsigned char*, kMaxKept> g_kept{};
std::size_t g_keptCount = 0;

void* Allocate(std::size_t size) noexcept {
    if (t_failSize != 0 && size == t_failSize) {
        t_failSize = 0;
        return nullptr;
    }
    // A request for 0 bytes still gets one byte after the header, which records 0.
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + (size != 0 ? size : 1)));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void Free(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    const std::size_t keep = g_keepSize.load();
    if (keep != 0 && size == keep) {
        std::lock_guard<std::mutex> lock(g_keptLock);
        if (g_keptCount < kMaxKept) {
            // Only the caller's bytes are overwritten; the header must survive for
            // KeptBlocksUntouched to read the size.
            std::memset(p, kPattern, size);
            g_kept[g_keptCount++] = block;
            return;
        }
    }
    std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
    if (void* p = Allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

namespace probe {

void FailNextAllocationOf(std::size_t size) {
    t_failSize = size;
}

bool FailureArmed() {
    return t_failSize != 0;
}

void KeepFreedBlocksOf(std::size_t size) {
    g_keepSize.store(size);
}

std::size_t KeptBlocks() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    return g_keptCount;
}

bool KeptBlocksUntouched() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    for (std::size_t i = 0; i < g_keptCount; ++i) {
        std::size_t size = 0;
        std::memcpy(&size, g_kept[i], sizeof size);
        for (std::size_t b = 0; b < size; ++b) {
            if (g_kept[i][kHeader + b] != kPattern) {
                return false;
            }
        }
    }
    return true;
}

void ReleaseKeptBlocks() {
    // Keeping stops before the list is emptied, so deletes starting after this go to std::free.
    g_keepSize.store(0);
    std::lock_guard<std::mutex> lock(g_keptLock);
    for (std::size_t i = 0; i < g_keptCount; ++i) {
        std::free(g_kept[i]);
    }
    g_keptCount = 0;
}

} // namespace probe

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Free(p);
}
void operator delete[](void* p) noexcept {
    Free(p);
}
// The size passed in is ignored, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
