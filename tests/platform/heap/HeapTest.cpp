/*
 * Exercises the heap calls and the Global and Local calls through handles and pointers the tests
 * hold, checking contents, sizes and error codes. Memory obtained in one step is resized, locked
 * or freed in the next, so the order of the checks matters. Error codes are read straight after
 * the call that sets them, because the last error is shared by later calls. The compacting test
 * also reads the process's resident memory before and after, to see that pages really leave it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "win/error.h"
#include "win/heap.h"

namespace {

// Stops at the first nonzero byte; a length of 0 gives true. The caller must own all n bytes, as
// nothing here checks the range.
bool AllZero(const void* p, SIZE_T n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (SIZE_T i = 0; i < n; ++i) {
        if (b[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(Heap, ProcessHeapZeroesSizesAndGrows) {
    const HANDLE heap = GetProcessHeap();
    ASSERT_EQ(heap, GetProcessHeap());
    auto* p = static_cast<char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 100));
    EXPECT_EQ(HeapSize(heap, 0, p), 100u);
    // Nonzero bytes up to the old end let the growth be checked on both sides of it: byte 99 must
    // be copied, and the 3900 bytes from 100 to 3999 must be zeroed.
    std::memset(p, 'x', 100);
    p = static_cast<char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 'x');
    EXPECT_TRUE(AllZero(p + 100, 3900));
    // The result is compared, not stored in p, because a refused resize leaves the old block
    // valid: it still has 4000 bytes and still has to be freed.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 8000), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, p), 4000u);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    EXPECT_TRUE(HeapFree(heap, 0, nullptr));
}

TEST(Heap, ForeignAndDoubleFreesAreRefused) {
    const HANDLE heap = GetProcessHeap();
    int local = 0;
    EXPECT_FALSE(HeapFree(heap, 0, &local));
    // Failure is the largest SIZE_T rather than 0, since 0 could be the size of a real block.
    EXPECT_EQ(HeapSize(heap, 0, &local), static_cast<SIZE_T>(-1));
    void* p = HeapAlloc(heap, 0, 8);
    EXPECT_TRUE(HeapFree(heap, 0, p));
    // No HeapAlloc may come between the two frees: it could be given the same address, and the
    // second free would then be valid.
    EXPECT_FALSE(HeapFree(heap, 0, p));
    EXPECT_EQ(HeapAlloc(IkwMakeHandle(0x1234), 0, 8), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// The process's anonymous resident memory in KiB.
long ResidentAnonymousKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    // Stays -1 when the file cannot be read or has no such entry.
    long value = -1;
    while (status >> key) {
        if (key == "RssAnon:") {
            status >> value;
            return value;
        }
        // Drops the rest of the line, so that the next read starts at a key and not at a value or
        // unit.
        status.ignore(4096, '\n');
    }
    return value;
}

TEST(Heap, CompactingGivesFreedMemoryBackAndKeepsLiveBlocks) {
    // Stands before the skip so that sanitizer builds check the bad handle too.
    EXPECT_EQ(HeapCompact(IkwMakeHandle(0x1234), 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    if (kSanitizerAllocator) {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed blocks for itself";
    }
    const HANDLE heap = GetProcessHeap();
    // 8 MiB in blocks small enough to come from the heap itself, then one more that stays, so
    // the freed ones lie below a live block and freeing alone does not give them back.
    std::vector<char*> blocks;
    for (int i = 0; i < 512; ++i) {
        blocks.push_back(static_cast<char*>(HeapAlloc(heap, 0, 16 * 1024)));
        ASSERT_NE(blocks.back(), nullptr);
        // Writing makes the pages resident; untouched ones might never count in the figure
        // measured below.
        std::memset(blocks.back(), 'x', 16 * 1024);
    }
    auto* kept = static_cast<char*>(HeapAlloc(heap, 0, 64));
    ASSERT_NE(kept, nullptr);
    std::memset(kept, 'k', 64);
    for (char* b : blocks) {
        ASSERT_TRUE(HeapFree(heap, 0, b));
    }
    const long before = ResidentAnonymousKb();
    // Asks for half of the 8 MiB freed, in bytes here and in KiB below (4 * 1024). If both
    // readings failed, -1 < -1 - 4096 is false, so the test would fail rather than pass
    // unmeasured.
    EXPECT_GE(HeapCompact(heap, 0), 4u * 1024 * 1024);
    const long after = ResidentAnonymousKb();
    EXPECT_LT(after, before - 4 * 1024) << before << " kB before, " << after << " kB after";
    EXPECT_EQ(kept[63], 'k');
    EXPECT_TRUE(HeapFree(heap, 0, kept));
}

TEST(Heap, GlobalFixedAndMoveableBlocks) {
    HGLOBAL fixed = GlobalAlloc(GPTR, 33);
    ASSERT_NE(fixed, nullptr);
    // For a fixed block the handle is the data pointer itself, which is why it can be passed to
    // AllZero without keeping the result of the lock.
    EXPECT_EQ(GlobalLock(fixed), fixed);
    EXPECT_TRUE(AllZero(fixed, 33));
    EXPECT_EQ(GlobalSize(fixed), 33u);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    // A failed free hands the handle back, so the caller can tell.
    EXPECT_EQ(GlobalFree(fixed), fixed);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HGLOBAL moveable = GlobalAlloc(GHND, 16);
    ASSERT_NE(moveable, nullptr);
    auto* data = static_cast<char*>(GlobalLock(moveable));
    ASSERT_NE(data, nullptr);
    EXPECT_NE(static_cast<void*>(data), moveable);
    EXPECT_TRUE(AllZero(data, 16));
    std::strcpy(data, "reply");
    EXPECT_EQ(GlobalLock(moveable), data);
    EXPECT_EQ(GlobalFlags(moveable) & GMEM_LOCKCOUNT, 2u);
    // The lock count goes from 2 to 1 (TRUE), then to 0 (FALSE with NO_ERROR), and a further
    // unlock finds it at 0 (FALSE with ERROR_NOT_LOCKED). Only the last error tells the two FALSE
    // results apart.
    EXPECT_TRUE(GlobalUnlock(moveable));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    // The handle survives the resize but the data may move, so the earlier data pointer must not
    // be used again; the block is locked anew to get its address.
    ASSERT_EQ(GlobalReAlloc(moveable, 5000, GMEM_ZEROINIT), moveable);
    auto* moved = static_cast<char*>(GlobalLock(moveable));
    EXPECT_STREQ(moved, "reply");
    EXPECT_TRUE(AllZero(moved + 16, 5000 - 16));
    EXPECT_EQ(GlobalSize(moveable), 5000u);
    EXPECT_EQ(GlobalHandle(moved), moveable);
    // The block still holds the lock taken after the resize, and the free must succeed all the
    // same.
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalLock(moveable), nullptr);

    HLOCAL local = LocalAlloc(LPTR, 4);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(LocalSize(local), 4u);
    EXPECT_EQ(LocalFree(local), nullptr);
    EXPECT_EQ(LocalFree(local), local);
}

} // namespace
