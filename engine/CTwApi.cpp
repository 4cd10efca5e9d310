/*
 * Gives one user a counted handle on the shared CTwApiBase. Construction takes a reference,
 * initializes the base if it is not enabled and copies the entry points; destruction gives the
 * reference back and lets the base unload at zero. Channel lists, device IDs and opening go
 * through the base, while closing and status reads call the copied pointers directly.
 */
#include "engine/CTwApi.h"

#include "foundation/CTraceLog.h"

namespace {

template <class F>
bool Copy(F& to, F from) {
    to = from;
    return to != nullptr;
}

} // namespace

IKW_POLL_PATH CTwApi::CTwApi() : m_pBase(&CTwApiBase::GetInstance()) {
    // The reference comes before Initialize, so that a Destroy started by another handle's
    // destructor sees a nonzero count and leaves the library loaded.
    m_pBase->AddRef();
    if (!m_pBase->IsEnable()) {
        m_pBase->Initialize();
    }
    if (m_pBase->IsEnable()) {
        // A null among the copies switches the shared flag off, for other handles too.
        m_pBase->m_bEnable = CopyTwapiFunc();
    }
}

IKW_POLL_PATH CTwApi::~CTwApi() {
    if (m_pBase != nullptr) {
        // Release goes first: Destroy does nothing while the count is nonzero, so this handle's
        // own reference would block the unload.
        m_pBase->Release();
        m_pBase->Destroy();
    }
}

IKW_POLL_PATH BOOL CTwApi::CopyTwapiFunc() {
    const CTwApiBase& b = *m_pBase;
    const bool all =
        Copy(m_pTWInitialize, b.m_pTWInitialize) && Copy(m_pTWRelease, b.m_pTWRelease) &&
        Copy(m_pTWGetDeviceID, b.m_pTWGetDeviceID) && Copy(m_pTWOpenChannel, b.m_pTWOpenChannel) &&
        Copy(m_pTWCloseChannel, b.m_pTWCloseChannel) && Copy(m_pTWSetOption, b.m_pTWSetOption) &&
        Copy(m_pTWGetOption, b.m_pTWGetOption) && Copy(m_pTWReceiveCancel, b.m_pTWReceiveCancel) &&
        Copy(m_pTWGetStatus, b.m_pTWGetStatus) && Copy(m_pTWReceive, b.m_pTWReceive) &&
        Copy(m_pTWSend, b.m_pTWSend);
    return all ? TRUE : FALSE;
}

IKW_POLL_PATH BOOL CTwApi::IsEnable() const {
    return m_pBase != nullptr ? m_pBase->IsEnable() : FALSE;
}

int CTwApi::AddMonitoringRef() {
    return m_pBase != nullptr ? m_pBase->AddRef() : 0;
}

// Lowers the count only; unloading waits for a later Destroy, such as a handle's destructor makes.
int CTwApi::ReleaseMonitoringRef() {
    return m_pBase != nullptr ? m_pBase->Release() : 0;
}

int CTwApi::TWGetAvailableChannel(int nameKind, LPCWSTR name) {
    if (name == nullptr) {
        return TW_NO_BINDING;
    }
    if (m_pBase == nullptr) {
        return 0;
    }
    // The list is borrowed from the base's cache and stays valid until DropCaches clears it.
    m_nChannelCount = m_pBase->TWGetAvailableChannel(nameKind, name, &m_pChannelList);
    return m_nChannelCount;
}

std::u16string CTwApi::TWGetDeviceID(int nameKind, LPCWSTR name) {
    if (name == nullptr || m_pBase == nullptr) {
        return {};
    }
    m_strDeviceID = m_pBase->TWGetDeviceID(nameKind, name, &m_nDeviceIDResult);
    return m_strDeviceID;
}

int CTwApi::TWOpenChannel(int nameKind, LPCWSTR name, DWORD channelId) {
    if (name == nullptr) {
        return -1;
    }
    if (m_pBase == nullptr) {
        return 0;
    }
    return m_pBase->TWOpenChannel(nameKind, name, channelId);
}

int CTwApi::TWCloseChannel(int handle) {
    if (m_pBase == nullptr || m_pTWCloseChannel == nullptr) {
        return TW_NO_BINDING;
    }
    try {
        return m_pTWCloseChannel(handle);
    } catch (...) {
        CTraceLog trace;
        trace.Print(u"Exception Error : TWCloseChannel\n");
        return TW_EXCEPTION;
    }
}

IKW_POLL_PATH int CTwApi::TWGetStatus(int handle, char* buffer, int* size) {
    if (m_pBase == nullptr || m_pTWGetStatus == nullptr) {
        return TW_NO_BINDING;
    }
    try {
        return m_pTWGetStatus(handle, buffer, size);
    } catch (...) {
        CTraceLog trace;
        // A null buffer marks the size query, the first of the two calls.
        trace.Print(u"Exception Error : %s\n", buffer == nullptr ? u"TWGetStatus(1st)" : u"TWGetStatus(2nd)");
        return TW_EXCEPTION;
    }
}
