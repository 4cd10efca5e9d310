// A thread that calls an emergency procedure when its owner stops kicking it: once per full
// period without a kick. A kick starts a new period; a reset (or a wake from outside) wakes the
// thread through the named event and ends the period under way.
#pragma once

#include <atomic>

#include "foundation/CCriticalSectionLock.h"
#include "win/types.h"

using WatchDogEmergencyProc = void (*)();

class CWatchDog {
public:
    CWatchDog();
    virtual ~CWatchDog();
    CWatchDog(const CWatchDog&) = delete;
    CWatchDog& operator=(const CWatchDog&) = delete;

    // Only periods above 0 are taken; a running thread takes the new one with its next period.
    void SetPeriodSecond(int seconds);
    // Starts the thread when none runs, with the event "WatchDogPeriodEvent_" + name. Without
    // the event the thread sleeps in steps of a second and kicks do not restart its period.
    void Wakeup(LPCWSTR name, WatchDogEmergencyProc pEmergencyProc);
    void IncrementCounter();
    // Wakes the thread; with a counter already at 0 the period ends as if unkicked, so the
    // procedure is called at once.
    void ResetCounter();
    // Stops and waits for the thread, then makes the object as it was constructed.
    void Shutdown();

    BOOL IsRunning() const { return m_bRunning.load(); }

private:
    static unsigned __stdcall WatchDogThreadProc(void* self);
    void WatchDogMain();

    std::atomic<BOOL> m_bRunning{FALSE};
    HANDLE m_hThread{nullptr};
    HANDLE m_hEvent{nullptr};
    std::atomic<int> m_nPeriod{180};
    DWORD m_dwSleepSecond{0};
    std::atomic<LONG> m_nCounter{0};
    // The last kick not yet taken by the thread: the count it left and when it came.
    LONG m_nKickedCounter{0};
    DWORD m_dwKickTick{0};
    BOOL m_bKicked{FALSE};
    // Makes a kick's count and its record one step against the thread's reset of the event and
    // its taking of the count: a kick in between would otherwise be lost to a period the thread
    // had already begun, which looks like a period without a kick.
    CCriticalSectionLock m_KickLock;
    WatchDogEmergencyProc m_pEmergencyProc{nullptr};
};
