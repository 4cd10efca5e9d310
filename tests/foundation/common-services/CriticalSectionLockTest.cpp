// The lock guards on many threads, and a lock whose initialisation failed lets its owners go on.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/CCriticalSectionLock.h"
#include "ikw/threads.h"
#include "testing/TestRoot.h"

TEST(CCriticalSectionLock, GuardsACounterOnManyThreads) {
    ikw::testing::TestRoot root;
    CCriticalSectionLock lock;
    ASSERT_TRUE(lock.Initialize());
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                lock.Enter();
                lock.Enter(); // recursive, like the section it wraps
                counter = counter + 1;
                lock.Leave();
                lock.Leave();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, 20000);
}

TEST(CCriticalSectionLock, AFailedInitialisationLeavesALockThatDoesNotLock) {
    ikw::testing::TestRoot root;
    ikw::FailNextCriticalSectionInits(1);
    CCriticalSectionLock lock;
    EXPECT_FALSE(lock.Initialize());
    EXPECT_FALSE(lock.IsInitialized());
    // Enter and Leave are no-ops: another thread is not held up.
    lock.Enter();
    bool entered = false;
    std::thread other([&] {
        lock.Enter();
        entered = true;
        lock.Leave();
    });
    other.join();
    lock.Leave();
    EXPECT_TRUE(entered);
    lock.Delete();
    // The next initialisation succeeds and Delete clears it.
    EXPECT_TRUE(lock.Initialize());
    lock.Delete();
    EXPECT_FALSE(lock.IsInitialized());
}
