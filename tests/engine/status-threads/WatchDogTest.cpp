// The watchdog on the layer's scaled clock: a 45-second period takes less than half a second.
// Calls never come early, so lower bounds are tight; upper bounds leave room for a loaded machine.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../ThreadSwitches.h"
#include "engine/CWatchDog.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "testing/TestRoot.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/time.h"

namespace {

std::mutex g_lock;
std::vector<ULONGLONG> g_fired; // virtual milliseconds of each emergency call
long g_firedOn = 0;             // the thread of the last call

void Emergency() {
    std::lock_guard guard(g_lock);
    g_fired.push_back(ikw::VirtualMilliseconds());
    g_firedOn = twtest::SystemThreadId();
}

std::vector<ULONGLONG> Fired() {
    std::lock_guard guard(g_lock);
    return g_fired;
}

// Waits (in virtual time) until `count` calls were made; false when they were not by then.
bool WaitForCalls(std::size_t count, DWORD withinMs) {
    const ULONGLONG end = ikw::VirtualMilliseconds() + withinMs;
    while (Fired().size() < count) {
        if (ikw::VirtualMilliseconds() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Wakes the dog until `count` calls were made. A wake that comes before the thread has started
// its period is cleared by that start, and a loaded machine may start it late: only a wake that
// the thread took ends in a call, so the wake is repeated rather than timed.
bool WakeUntilCalled(const std::function<void()>& wake, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        wake();
        if (WaitForCalls(count, 5000)) {
            return true;
        }
    }
    return false;
}

// A period that no test outlives: a call within it was made by a wake.
constexpr int kEndlessPeriod = 1000000;

class WatchDog : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_TIME_SCALE", "100");
        std::lock_guard guard(g_lock);
        g_fired.clear();
    }
    ikw::testing::TestRoot m_root;
};

TEST_F(WatchDog, KicksKeepItQuietAndWithoutThemItFiresEveryPeriod) {
    CWatchDog dog;
    dog.SetPeriodSecond(45);
    dog.Wakeup(u"NORVA Quillon Q7", Emergency);
    ASSERT_TRUE(dog.IsRunning());
    ULONGLONG lastKick = 0;
    for (int i = 0; i < 6; ++i) {
        ikw::SleepVirtual(10000);
        lastKick = ikw::VirtualMilliseconds(); // taken before: the kick may be seen late, never early
        dog.IncrementCounter();
    }
    EXPECT_TRUE(Fired().empty()) << "kicked every 10 s for a minute";

    ASSERT_TRUE(WaitForCalls(2, 200000));
    const std::vector<ULONGLONG> fired = Fired();
    // A kick starts a new period; each call starts the next.
    EXPECT_GE(fired[0] - lastKick, 44900u);
    EXPECT_LT(fired[0] - lastKick, 60000u);
    EXPECT_GE(fired[1] - fired[0], 40000u); // the first record may be late
    EXPECT_LT(fired[1] - fired[0], 60000u);

    // A stop wakes the thread at once rather than at the end of its period.
    const ULONGLONG before = ikw::VirtualMilliseconds();
    dog.Shutdown();
    EXPECT_LT(ikw::VirtualMilliseconds() - before, 20000u);
    EXPECT_FALSE(dog.IsRunning());
}

TEST_F(WatchDog, ResetWithTheCounterAtZeroFiresAtOnceAndAfterAKickDoesNot) {
    CWatchDog dog;
    dog.SetPeriodSecond(kEndlessPeriod);
    dog.Wakeup(u"Q7", Emergency);
    dog.IncrementCounter();
    ikw::SleepVirtual(2000);
    dog.ResetCounter(); // 1 -> 0: a change, so only a new period
    ikw::SleepVirtual(5000);
    EXPECT_TRUE(Fired().empty());

    // 0 -> 0: the period ends unkicked.
    ASSERT_TRUE(WakeUntilCalled([&] { dog.ResetCounter(); }, 1));
}

// A kick that lands while the thread starts its period (between clearing the event and taking
// the count) must never be taken for a period without one.
TEST_F(WatchDog, AKickAsThePeriodStartsIsNeverAMissedPeriod) {
    for (int round = 0; round < 100; ++round) {
        CWatchDog dog;
        dog.SetPeriodSecond(45);
        dog.Wakeup(u"Q7", Emergency);
        dog.IncrementCounter();
        ikw::SleepVirtual(300);
        dog.IncrementCounter();
        ikw::SleepVirtual(300);
        dog.Shutdown();
        ASSERT_TRUE(Fired().empty()) << "round " << round;
    }
}

TEST_F(WatchDog, NamedManualResetEventWithSlashesAndARestartAfterShutdown) {
    CWatchDog dog;
    dog.SetPeriodSecond(kEndlessPeriod);
    dog.Wakeup(u"\\\\server\\Q7", Emergency);
    const HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"WatchDogPeriodEvent_//server/Q7");
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(WakeUntilCalled([&] { ASSERT_TRUE(SetEvent(event)); }, 1))
        << "an outside wake without a kick ends the period";
    CloseHandle(event);

    // A second Wakeup while running changes nothing.
    dog.Wakeup(u"Other", nullptr);
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"WatchDogPeriodEvent_Other"), nullptr);
    dog.Shutdown();
    EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"WatchDogPeriodEvent_//server/Q7"), nullptr)
        << "the event is closed";

    dog.SetPeriodSecond(kEndlessPeriod);
    dog.Wakeup(u"Q7", Emergency);
    EXPECT_TRUE(dog.IsRunning());
    const std::size_t before = Fired().size();
    EXPECT_TRUE(WakeUntilCalled([&] { dog.ResetCounter(); }, before + 1));
}

TEST_F(WatchDog, WithoutItsEventItSleepsInStepsAndKicksOnlyPreventTheCall) {
    // Another kind of object holds the event's name, so the event cannot be made.
    const HANDLE squatter = CreateMutexW(nullptr, FALSE, u"WatchDogPeriodEvent_Q7");
    ASSERT_NE(squatter, nullptr);
    CWatchDog dog;
    dog.SetPeriodSecond(4);
    dog.SetPeriodSecond(0);
    dog.SetPeriodSecond(-3);
    dog.Wakeup(u"Q7", Emergency);
    ASSERT_TRUE(dog.IsRunning());
    ASSERT_TRUE(WaitForCalls(2, 60000));
    const std::vector<ULONGLONG> fired = Fired();
    EXPECT_GE(fired[1] - fired[0], 3000u) << "the period of 4 s was kept";
    EXPECT_LT(fired[1] - fired[0], 60000u) << "not the default period of 180 s";

    // Kicked every second, a whole period passes without a call: at most the period under way
    // when the kicks began ends in one. A loaded machine may hold this thread back for longer
    // than a period between two kicks, and each period that fits in such a gap may end in a
    // call too, as the times of the kicks show.
    struct Mark {
        ULONGLONG before, after; // around a kick: it was made in between
    };
    const std::size_t before = Fired().size();
    const ULONGLONG begun = ikw::VirtualMilliseconds();
    std::vector<Mark> marks{{begun, begun}};
    for (int i = 0; i < 10; ++i) {
        ikw::SleepVirtual(1000);
        const ULONGLONG at = ikw::VirtualMilliseconds();
        dog.IncrementCounter();
        marks.push_back({at, ikw::VirtualMilliseconds()});
    }
    const ULONGLONG ended = ikw::VirtualMilliseconds();
    marks.push_back({ended, ended});
    const std::size_t calls = Fired().size() - before;
    std::size_t allowed = 1;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        allowed += static_cast<std::size_t>((marks[i].after - marks[i - 1].before) / 3990);
    }
    EXPECT_LE(calls, allowed) << "calls while kicked every second";
    // A stop is seen within a step, not at the end of the (now long) period.
    dog.SetPeriodSecond(1000);
    ikw::SleepVirtual(5000);
    const ULONGLONG start = ikw::VirtualMilliseconds();
    dog.Shutdown();
    EXPECT_LT(ikw::VirtualMilliseconds() - start, 100000u);
    CloseHandle(squatter);
}

// A steady owner kicks the dog with every status: the kicks do not wake it, and it still knows
// of them when its period ends.
TEST_F(WatchDog, KicksDoNotWakeTheThread) {
    CWatchDog dog;
    dog.SetPeriodSecond(45);
    dog.Wakeup(u"Q7", Emergency);
    ASSERT_TRUE(WakeUntilCalled([&] { dog.ResetCounter(); }, 1));
    long thread = 0;
    {
        std::lock_guard guard(g_lock);
        thread = g_firedOn;
    }
    ikw::SleepVirtual(1000);
    const long before = twtest::ThreadSwitches(thread);
    ASSERT_GE(before, 0);
    for (int i = 0; i < 20; ++i) {
        ikw::SleepVirtual(1000);
        dog.IncrementCounter();
    }
    const long woken = twtest::ThreadSwitches(thread) - before;
    EXPECT_LE(woken, 3) << "woken by twenty kicks";
    EXPECT_EQ(Fired().size(), 1u) << "kicked within every period";
    dog.Shutdown();
}

} // namespace
