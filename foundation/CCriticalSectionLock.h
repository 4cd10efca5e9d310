// The in-process lock of the engine's binding and progress objects. A lock whose
// initialisation ran out of memory stays off: its owners go on without mutual exclusion
// rather than fail.
#pragma once

#include "win/thread.h"
#include "win/types.h"

class CCriticalSectionLock {
public:
    CCriticalSectionLock() = default;
    virtual ~CCriticalSectionLock();
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

    // FALSE when the section could not be initialised (the lock then stays off).
    BOOL Initialize();
    void Enter();
    void Leave();
    void Delete();
    BOOL IsInitialized() const { return m_bInitialized; }

private:
    CRITICAL_SECTION m_cs{};
    BOOL m_bInitialized{FALSE};
};

// Holds a lock for the scope it lives in.
class CCriticalSectionHold {
public:
    explicit CCriticalSectionHold(CCriticalSectionLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CCriticalSectionHold() { m_lock.Leave(); }
    CCriticalSectionHold(const CCriticalSectionHold&) = delete;
    CCriticalSectionHold& operator=(const CCriticalSectionHold&) = delete;

private:
    CCriticalSectionLock& m_lock;
};
