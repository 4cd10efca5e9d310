/*
 * Makers allocate and tag global blocks while also churning the process heap, and a second set of
 * threads then checks and frees them. All makers are joined before the first freer starts, so the
 * handle lists need no lock; the failure count is atomic because threads share it within each
 * phase.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "win/heap.h"

namespace {

// Blocks cross threads as replies cross modules: one thread allocates, another frees.
TEST(HeapThreads, BlocksAllocatedAndFreedOnDifferentThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<HGLOBAL> handed[kThreads];
    std::atomic<int> failures{0};
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs.
        makers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Even rounds make fixed blocks, odd ones moveable. Sizes run from 16 to 79 (i =
                // 70 gives 22), so the 16-byte tag fits.
                HGLOBAL h = GlobalAlloc((i & 1) != 0 ? GHND : GPTR, static_cast<SIZE_T>(16 + i % 64));
                auto* p = static_cast<char*>(GlobalLock(h));
                if (p == nullptr) {
                    ++failures;
                    continue;
                }
                std::memset(p, t, 16);
                GlobalUnlock(h);
                handed[t].push_back(h);
                void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 32);
                if (block == nullptr || !HeapFree(GetProcessHeap(), 0, block)) {
                    ++failures;
                }
            }
        });
    }
    for (auto& m : makers) {
        m.join();
    }
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t) {
        freers.emplace_back([&, t] {
            // Each thread frees its neighbour's blocks: thread 3 takes (3 + 1) % 4 = 0.
            const int owner = (t + 1) % kThreads;
            for (HGLOBAL h : handed[owner]) {
                const auto* p = static_cast<const char*>(GlobalLock(h));
                // The free comes last, so the tag is read while the block is alive.
                if (p == nullptr || p[0] != owner || GlobalFree(h) != nullptr) {
                    ++failures;
                }
            }
        });
    }
    for (auto& f : freers) {
        f.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
