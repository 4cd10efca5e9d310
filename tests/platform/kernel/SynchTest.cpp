/*
 * Exercises mutexes, semaphores and events through waits made by this thread, by helper threads
 * and by child processes. Most checks wait with a timeout of zero, which samples an object's state
 * without blocking, though a successful wait still takes the mutex or the count. Where a child
 * takes part, it reports over its output, and the test reads that line before it relies on the
 * child's step. Timed waits are also checked against the scaled clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ikw/clock.h"
#include "ikw/machine.h"
#include "testing/ChildProcess.h"
#include "testing/TestRoot.h"
#include "win/error.h"
#include "win/synch.h"

namespace {

using ikw::testing::ChildProcess;

// Waits on a fresh thread that owns nothing yet, so a mutex held by the caller is seen as an
// outsider sees it. The join comes before the return, which keeps the captured locals alive and
// the result complete. A mutex taken here would be abandoned at once, as the thread ends without
// releasing it.
DWORD WaitInThread(HANDLE h, DWORD ms) {
    DWORD result = WAIT_FAILED;
    std::thread([&] { result = WaitForSingleObject(h, ms); }).join();
    return result;
}

TEST(Mutex, OwnedRecursivelyByOneThread) {
    ikw::testing::TestRoot root;
    // Created with initial ownership, so this thread holds it once; the wait below makes it twice,
    // and only the second release frees it.
    HANDLE h = CreateMutexW(nullptr, TRUE, u"ENTRY_ICON_DLG_MUOBJNAME_Printer");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitInThread(h, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_EQ(WaitInThread(h, 0), WAIT_TIMEOUT) << "still owned once";
    EXPECT_TRUE(ReleaseMutex(h));
    // The two holds are used up, so a third release finds no owner to act for.
    EXPECT_FALSE(ReleaseMutex(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // Another thread takes it; a release from here is refused, and its end abandons it.
    std::thread([h] { EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); }).join();
    EXPECT_FALSE(ReleaseMutex(h));
    // An abandoned wait still grants ownership, which is why the release after it succeeds.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(h));

    // Creating an existing mutex with initial ownership does not take it.
    HANDLE again = CreateMutexW(nullptr, TRUE, u"ENTRY_ICON_DLG_MUOBJNAME_Printer");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The mutex was free before the second create, so a refused release shows that the
    // initial-owner flag had no effect.
    EXPECT_FALSE(ReleaseMutex(again));
    CloseHandle(again);
    CloseHandle(h);
}

TEST(Mutex, AbandonedAsSoonAsItsThreadHasEnded) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateMutexW(nullptr, FALSE, u"IKW3 Abandoned");
    ASSERT_NE(h, nullptr);
    // The ended thread's id may linger in the system for a moment after the join; the mutex must
    // not wait for that.
    for (int i = 0; i < 200; ++i) {
        std::thread([h] { EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0); }).join();
        ASSERT_EQ(WaitForSingleObject(h, 0), WAIT_ABANDONED) << "round " << i;
        // Without this release the next round's thread could not take the mutex with a zero
        // timeout.
        ASSERT_TRUE(ReleaseMutex(h));
    }
    CloseHandle(h);
}

TEST(Mutex, AbandonedWhenTheOwningProcessIsKilled) {
    ikw::testing::TestRoot root;
    ChildProcess child("kernel_child", {"own-mutex", "IKW3 StartCallingIcon /I"});
    // This line arrives once the child holds the mutex; opening it earlier could find no such
    // name.
    ASSERT_EQ(child.ReadLine(), "owned");
    HANDLE h = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"IKW3 StartCallingIcon /I");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    // WAIT_FAILED serves as the "no answer yet" value: it is still there after the sleep if the
    // waiter is blocked.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] {
        result = WaitForSingleObject(h, INFINITE);
        // Only the thread that got the mutex can release it. If it ended still holding it, the
        // wait after the join would report WAIT_ABANDONED instead of WAIT_OBJECT_0.
        EXPECT_TRUE(ReleaseMutex(h));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), WAIT_FAILED) << "the waiter must block while the owner lives";
    child.Kill();
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_ABANDONED);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "released after the abandoned wait";
    ReleaseMutex(h);
    CloseHandle(h);
}

TEST(Semaphore, CountIsSharedAcrossProcesses) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, u"IKW_UtyCall_OBJ_//server/Printer");
    ASSERT_NE(h, nullptr);
    ChildProcess child("kernel_child", {"take-semaphore", "IKW_UtyCall_OBJ_//server/Printer"});
    // The child prints the result of its wait; 0 is WAIT_OBJECT_0, so the single count is now
    // taken.
    EXPECT_EQ(child.ReadLine(), "wait 0");
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    child.WriteLine("release");
    EXPECT_EQ(child.ReadLine(), "released 0");
    EXPECT_EQ(child.Wait(), 0);
    // Takes the count that the child gave back, leaving it at 0 for the checks on the second
    // handle.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    // A second handle of this process does not get a second count.
    HANDLE other = CreateSemaphoreW(nullptr, 1, 1, u"IKW_UtyCall_OBJ_//server/Printer");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT);
    // Released from a thread that did not take it.
    std::thread([other] { EXPECT_TRUE(ReleaseSemaphore(other, 1, nullptr)); }).join();
    // The count is back at its maximum of 1, so adding 1 would make 2 and is refused. The
    // untouched -1 shows that a failed release does not write the previous count.
    LONG previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(h, 1, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, -1);
    // An initial count of 2 above a maximum of 1 is invalid, named or not.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(other);
    CloseHandle(h);
}

TEST(Semaphore, CountTakenByAKilledProcessGoesWithTheObject) {
    ikw::testing::TestRoot root;
    HANDLE h = CreateSemaphoreW(nullptr, 1, 1, u"IKW_UtyCall_OBJ_P");
    ChildProcess child("kernel_child", {"take-semaphore", "IKW_UtyCall_OBJ_P"});
    ASSERT_EQ(child.ReadLine(), "wait 0");
    // The child keeps its own handle open while it lives, so closing h alone would not remove the
    // object.
    child.Kill();
    CloseHandle(h);
    // With every handle gone the next create starts from its initial count again.
    h = CreateSemaphoreW(nullptr, 1, 1, u"IKW_UtyCall_OBJ_P");
    // No error means a new object was made; the old one would answer ERROR_ALREADY_EXISTS, and its
    // count would be 0.
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
}

TEST(Event, ManualAndAutoReset) {
    ikw::testing::TestRoot root;
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, u"WatchDogPeriodEvent_Printer");
    // Auto-reset and signalled from the start: the first successful wait below uses the signal up,
    // and the second times out.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(automatic, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);

    // A pulse with nobody waiting leaves the event unsignalled; with waiters it frees them.
    PulseEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    std::atomic<int> woken{0};
    std::thread a([&] { woken += WaitForSingleObject(manual, 5000) == WAIT_OBJECT_0; });
    std::thread b([&] { woken += WaitForSingleObject(manual, 5000) == WAIT_OBJECT_0; });
    // Gives both threads time to enter their waits. A pulse leaves nothing behind, so a thread
    // that arrived late would run into its 5000 ms timeout and woken would stay below 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PulseEvent(manual);
    a.join();
    b.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(Event, WaitTimesOutOnTheScaledClock) {
    ikw::SetSetting("IKW_TIME_SCALE", "100");
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_TIME_SCALE", "100");
    // At a scale of 100, the 45000 ms wait below takes about 450 ms of real time, which is what
    // the five-second bound relies on.
    ASSERT_EQ(ikw::TimeScale(), 100.0);
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, u"WatchDogPeriodEvent_Printer");
    const auto start = std::chrono::steady_clock::now();
    const DWORD ticks = ikw::TickCount();
    EXPECT_EQ(WaitForSingleObject(h, 45000), WAIT_TIMEOUT);
    const auto real = std::chrono::steady_clock::now() - start;
    // The unsigned subtraction gives the right span even if the tick count wraps round in between.
    EXPECT_GE(ikw::TickCount() - ticks, 45000u);
    EXPECT_LT(real, std::chrono::seconds(5));

    // Set by another process while this one waits.
    ChildProcess child("kernel_child", {"set-event", "WatchDogPeriodEvent_Printer", "10000"});
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    // ticks was read before the first wait, so both spans add up: at least 45000 for the timeout
    // and 10000 for the child's delay.
    EXPECT_GE(ikw::TickCount() - ticks, 45000u + 10000u);
    EXPECT_EQ(child.ReadLine(), "set");
    CloseHandle(h);
}

TEST(Wait, MultipleObjectsOfEveryKind) {
    ikw::testing::TestRoot root;
    HANDLE objects[] = {CreateMutexW(nullptr, FALSE, nullptr), CreateSemaphoreW(nullptr, 0, 1, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // The mutex is free but the other two are not signalled, so waiting for all of them times out.
    EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(objects[2]);
    // The index counts from the start of the array passed in: the event is objects[2], but second
    // in this slice, hence + 1. The semaphore still has no count.
    EXPECT_EQ(WaitForMultipleObjects(2, objects + 1, FALSE, 0), WAIT_OBJECT_0 + 1);
    std::thread([&] { ReleaseSemaphore(objects[1], 1, nullptr); }).join();
    EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 1000), WAIT_OBJECT_0);
    // Succeeds only because the wait for all three also took the mutex for this thread.
    EXPECT_TRUE(ReleaseMutex(objects[0]));
    // A file mapping is a valid handle but not an object that can be waited on.
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, nullptr);
    EXPECT_EQ(WaitForSingleObject(mapping, 0), WAIT_FAILED);
    for (HANDLE h : objects) {
        CloseHandle(h);
    }
    CloseHandle(mapping);
}

} // namespace
