/*
 * The constructor does all the acquiring and the destructor undoes just the part that succeeded,
 * so a caller only declares the object and may test IsHeld. A null or empty name leaves both
 * members unset.
 */
#include "foundation/CMapFileLock.h"

#include <string>

#include "foundation/HelperLog.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/synch.h"

CMapFileLock::CMapFileLock(LPCWSTR mapName) {
    if (mapName == nullptr || mapName[0] == 0) {
        return;
    }
    const std::u16string name = std::u16string(ikw::WideView(mapName)) + u"_Lock";
    m_hMutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (m_hMutex == nullptr) {
        WriteHelperLogInt(u"CMapFileLock : error : CreateMutex", static_cast<int>(GetLastError()));
        return;
    }
    const DWORD wait = WaitForSingleObject(m_hMutex, kWaitMs);
    // Only the owning thread may release a mutex, so after a timeout or failed wait this stays
    // FALSE and the destructor only closes the handle.
    m_bHeld = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED ? TRUE : FALSE;
    if (!m_bHeld) {
        WriteHelperLogInt(u"CMapFileLock : error : wait", static_cast<int>(wait));
    }
}

CMapFileLock::~CMapFileLock() {
    if (m_bHeld) {
        ReleaseMutex(m_hMutex);
    }
    if (m_hMutex != nullptr) {
        CloseHandle(m_hMutex);
    }
}
