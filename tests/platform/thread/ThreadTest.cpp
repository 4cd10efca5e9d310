/*
 * Checks threads, critical sections and interlocked operations through their Windows interface.
 * The thread tests start workers with _beginthreadex or CreateThread, wait on the handle and then
 * read exit codes and ids. File-level atomics carry signals between the test and its workers. The
 * lock tests use std::thread to try the lock from outside, and injected failures to see how a lock
 * that was not set up behaves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ikw/machine.h"
#include "ikw/threads.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

using ikw::testing::TestRoot;

// Set by the test to let ReturnsAfterRelease finish; until then that thread is certain to be
// running.
std::atomic<bool> g_release{false};
std::atomic<bool> g_unwound{false};
std::atomic<DWORD> g_seenId{0};

// Stores its id before spinning and returns its argument, so the test can compare both with what
// the API reports.
unsigned ReturnsAfterRelease(void* arg) {
    g_seenId = GetCurrentThreadId();
    while (!g_release) {
        std::this_thread::yield();
    }
    return static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(arg));
}

// Its destructor is the evidence that the stack was unwound.
struct SetsUnwound {
    ~SetsUnwound() { g_unwound = true; }
};

// Ends the thread from a nested call. g_unwound becomes true only if _endthreadex runs the
// destructors of the frames it leaves, rather than stopping the thread on the spot.
void EndsDeepInside() {
    SetsUnwound guard;
    _endthreadex(7);
}

unsigned EndsWithEndThreadEx(void*) {
    EndsDeepInside();
    return 1; // never reached
}

DWORD WINAPI WinThread(LPVOID arg) {
    return *static_cast<DWORD*>(arg) * 2;
}

TEST(Thread, JoinsThroughItsHandleAndReportsExitCodes) {
    TestRoot root;
    unsigned id = 0;
    const auto h = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ReturnsAfterRelease, reinterpret_cast<void*>(ULONG_PTR{42}), 0, &id));
    ASSERT_NE(h, nullptr);
    DWORD code = 0;
    // The thread cannot have finished, as g_release is still false, so the timeout does not depend
    // on timing.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    g_release = true;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    // Compared only after the wait, when the worker has surely stored its id.
    EXPECT_EQ(g_seenId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(GetExitCodeThread(h, &code));

    const auto e =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndsWithEndThreadEx, nullptr, 0, nullptr));
    EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(e, &code));
    // The 7 comes from _endthreadex; a normal return would have given 1.
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(g_unwound);
    CloseHandle(e);

    // The thread reads this local through a pointer, so the test must not leave the scope before
    // the thread ends. The infinite wait below ensures that.
    DWORD value = 21;
    DWORD winId = 0;
    const HANDLE w = CreateThread(nullptr, 0, WinThread, &value, CREATE_SUSPENDED, &winId);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WaitForSingleObject(w, 20), WAIT_TIMEOUT);
    // ResumeThread returns the suspend count from before the call, 1 for a thread created
    // suspended.
    EXPECT_EQ(ResumeThread(w), 1u);
    EXPECT_EQ(WaitForSingleObject(w, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(w, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(GetThreadId(w), winId);
    CloseHandle(w);
}

TEST(Thread, ClosingTheHandleLeavesTheThreadRunning) {
    TestRoot root;
    // Static because the thread may outlive the test body: the loop below gives up after about 5
    // seconds, and a late write must still find the variable.
    static std::atomic<bool> ran{false};
    const auto h = reinterpret_cast<HANDLE>(_beginthreadex(
        nullptr, 0,
        [](void*) -> unsigned {
            Sleep(20);
            ran = true;
            return 0;
        },
        nullptr, 0, nullptr));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CloseHandle(h));
    // With the handle closed there is nothing left to wait on, so the flag is polled.
    for (int i = 0; i < 1000 && !ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ran);
}

TEST(Thread, ThreadIdsStartAtTheSettingAndDiffer) {
    TestRoot root;
    ikw::SetSetting("IKW_THREAD_ID", "5000");
    const DWORD main = GetCurrentThreadId();
    EXPECT_EQ(main, 5000u);
    std::vector<DWORD> ids;
    for (int i = 0; i < 3; ++i) {
        unsigned id = 0;
        const auto h = reinterpret_cast<HANDLE>(_beginthreadex(
            nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, 0, &id));
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
        ids.push_back(id);
    }
    // Each thread has ended and its handle is closed before the next starts, yet the ids go on
    // rising instead of being reused.
    EXPECT_EQ(ids, (std::vector<DWORD>{5001, 5002, 5003}));
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    TestRoot root;
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    std::atomic<BOOL> other{TRUE};
    // Needs another thread, since the owner would simply enter again.
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    // Two leaves match the two successful enters; after only one the lock would still be held.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // A critical section must be left by the thread that entered it, so the release happens
        // inside the worker.
        if (other) {
            LeaveCriticalSection(&cs);
        }
    }).join();
    EXPECT_TRUE(other);

    // plain is protected by the lock alone and counted by the interlocked call alone. Four threads
    // adding 5000 each must give 20000 in both, and a lost update would show as a smaller total.
    long plain = 0;
    LONG volatile counted = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&cs);
                ++plain;
                LeaveCriticalSection(&cs);
                InterlockedIncrement(&counted);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_EQ(plain, 20000);
    EXPECT_EQ(counted, 20000);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, InjectedInitialisationFailureLeavesTheLockOff) {
    TestRoot root;
    // Two failures are armed: a uses up the first and b the second, so c initialises normally.
    ikw::FailNextCriticalSectionInits(2);
    CRITICAL_SECTION a;
    CRITICAL_SECTION b;
    CRITICAL_SECTION c;
    SetLastError(0);
    EXPECT_FALSE(InitializeCriticalSectionAndSpinCount(&a, 4000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Cleared again so that the error read next comes from b and not from a.
    // InitializeCriticalSection returns nothing, which leaves the last error and the null IkwLock
    // as its signs of failure.
    SetLastError(0);
    InitializeCriticalSection(&b);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(b.IkwLock, nullptr);
    // An off lock is harmless to use.
    EnterCriticalSection(&b);
    LeaveCriticalSection(&b);
    // Fails although no thread holds the lock.
    EXPECT_FALSE(TryEnterCriticalSection(&b));
    DeleteCriticalSection(&b);
    SetLastError(0);
    EXPECT_TRUE(InitializeCriticalSectionAndSpinCount(&c, 0));
    EXPECT_NE(c.IkwLock, nullptr);
    DeleteCriticalSection(&c);
}

TEST(Interlocked, AnswersAsWindowsDoes) {
    // Increment and decrement return the new value, while the exchange calls return the old one. v
    // goes 5, 6, 5, 9, stays 9 on the failed compare, then becomes 1 and finally -2.
    LONG volatile v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9); // no exchange: comparand differs
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, -3), 1);
    EXPECT_EQ(v, -2);
    int x = 0;
    int y = 0;
    PVOID volatile p = &x;
    // p still holds &x, so the exchange takes place and returns &x; the next call then finds &y.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &y, &x), &x);
    EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &y);
}

} // namespace
