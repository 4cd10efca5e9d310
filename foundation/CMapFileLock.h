// Serialises the operations on a shared window table across processes: a named mutex beside
// the mapping ("<mapping name>_Lock"), held for a scope. A holder that died leaves the mutex
// abandoned, which still hands it on. When the mutex cannot be made or is held too long, the
// scope goes on without it rather than keep a window from starting.
#pragma once

#include "win/types.h"

class CMapFileLock {
public:
    explicit CMapFileLock(LPCWSTR mapName);
    virtual ~CMapFileLock();
    CMapFileLock(const CMapFileLock&) = delete;
    CMapFileLock& operator=(const CMapFileLock&) = delete;

    BOOL IsHeld() const { return m_bHeld; }

    // How long a scope waits for another holder, in milliseconds.
    static constexpr DWORD kWaitMs = 10000;

private:
    HANDLE m_hMutex{nullptr};
    BOOL m_bHeld{FALSE};
};
