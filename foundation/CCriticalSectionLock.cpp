#include "foundation/CCriticalSectionLock.h"

CCriticalSectionLock::~CCriticalSectionLock() {
    Delete();
}

BOOL CCriticalSectionLock::Initialize() {
    if (m_bInitialized) {
        return TRUE;
    }
    // The spin-count form reports the out-of-memory case as a result instead of raising it.
    m_bInitialized = InitializeCriticalSectionAndSpinCount(&m_cs, 0) ? TRUE : FALSE;
    return m_bInitialized;
}

void CCriticalSectionLock::Enter() {
    if (m_bInitialized) {
        EnterCriticalSection(&m_cs);
    }
}

void CCriticalSectionLock::Leave() {
    if (m_bInitialized) {
        LeaveCriticalSection(&m_cs);
    }
}

void CCriticalSectionLock::Delete() {
    if (m_bInitialized) {
        DeleteCriticalSection(&m_cs);
        m_bInitialized = FALSE;
    }
}
