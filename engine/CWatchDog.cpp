#include "engine/CWatchDog.h"

#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/thread.h"
#include "win/time.h"

CWatchDog::CWatchDog() {
    m_KickLock.Initialize();
}

CWatchDog::~CWatchDog() {
    Shutdown();
}

void CWatchDog::SetPeriodSecond(int seconds) {
    if (seconds > 0) {
        m_nPeriod = seconds;
    }
}

void CWatchDog::Wakeup(LPCWSTR name, WatchDogEmergencyProc pEmergencyProc) {
    CTraceLog trace(u"CWatchDog::Wakeup");
    if (m_hThread != nullptr) {
        return;
    }
    const std::u16string eventName = MakeMutexName(u"WatchDogPeriodEvent_", name);
    trace.Print(u"EventName = %s\n", eventName.c_str());
    if (m_hEvent == nullptr) {
        m_hEvent = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
    }
    m_pEmergencyProc = pEmergencyProc;
    m_bRunning = TRUE;
    unsigned id = 0;
    m_hThread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CWatchDog::WatchDogThreadProc, this, 0, &id));
    if (m_hThread == nullptr) {
        m_bRunning = FALSE;
    }
}

void CWatchDog::IncrementCounter() {
    CCriticalSectionHold hold(m_KickLock);
    ++m_nCounter;
    // The thread is not woken for a kick: it learns of it at the end of the period under way and
    // goes on waiting for the rest of the period the kick began, so the call comes when it would
    // after a wake, and a steady owner costs no wake-up a kick.
    m_nKickedCounter = m_nCounter.load();
    m_dwKickTick = GetTickCount();
    m_bKicked = TRUE;
}

void CWatchDog::ResetCounter() {
    CCriticalSectionHold hold(m_KickLock);
    m_nCounter = 0;
    if (m_hEvent != nullptr) {
        SetEvent(m_hEvent);
    }
}

void CWatchDog::Shutdown() {
    if (m_hThread != nullptr) {
        m_bRunning = FALSE;
        if (m_hEvent != nullptr) {
            SetEvent(m_hEvent);
        }
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    if (m_hEvent != nullptr) {
        CloseHandle(m_hEvent);
    }
    m_bRunning = FALSE;
    m_hThread = nullptr;
    m_hEvent = nullptr;
    m_nPeriod = 180;
    m_dwSleepSecond = 0;
    m_nCounter = 0;
    m_nKickedCounter = 0;
    m_dwKickTick = 0;
    m_bKicked = FALSE;
    m_pEmergencyProc = nullptr;
}

void CWatchDog::WatchDogMain() {
    CTraceLog trace(u"CWatchDog::WatchDogMain");
    for (;;) {
        DWORD periodMs = static_cast<DWORD>(m_nPeriod.load()) * 1000;
        LONG counter = 0;
        DWORD start = 0;
        {
            // A kick or a stop that comes after this sets the event again and ends the wait.
            CCriticalSectionHold hold(m_KickLock);
            if (m_hEvent != nullptr) {
                ResetEvent(m_hEvent);
            }
            counter = m_nCounter.load();
            m_bKicked = FALSE;
            start = GetTickCount();
        }
        if (m_hEvent != nullptr) {
            for (;;) {
                const DWORD elapsed = GetTickCount() - start;
                const DWORD wait = elapsed < periodMs ? periodMs - elapsed : 0;
                const DWORD woken = m_bRunning.load() ? WaitForSingleObject(m_hEvent, wait) : WAIT_OBJECT_0;
                if (!m_bRunning.load()) {
                    break;
                }
                CCriticalSectionHold hold(m_KickLock);
                // The last kick since the period began started a new one, with the count it left.
                if (m_bKicked) {
                    m_bKicked = FALSE;
                    counter = m_nKickedCounter;
                    start = m_dwKickTick;
                    periodMs = static_cast<DWORD>(m_nPeriod.load()) * 1000;
                }
                // A reset or a wake from outside ends the period at once.
                if (woken == WAIT_OBJECT_0 || GetTickCount() - start >= periodMs) {
                    break;
                }
            }
        } else {
            const DWORD begun = GetTickCount();
            for (m_dwSleepSecond = 0; m_bRunning.load() && GetTickCount() - begun < periodMs;
                 ++m_dwSleepSecond) {
                Sleep(1000);
            }
        }
        if (!m_bRunning.load()) {
            trace.Print(u"CWatchDog::WatchDogMain : end of watch\n");
            break;
        }
        if (m_nCounter.load() == counter && m_pEmergencyProc != nullptr) {
            trace.Print(u"CWatchDog::WatchDogMain : call emergency proc\n");
            m_pEmergencyProc();
        }
    }
    trace.Print(u"CWatchDog::WatchDogMain : exit\n");
}

unsigned __stdcall CWatchDog::WatchDogThreadProc(void* self) {
    static_cast<CWatchDog*>(self)->WatchDogMain();
    return 0;
}
