// A user's handle on the process-wide two-way library binding: one reference while it lives,
// and copies of the entry points for calls on channel handles.
#pragma once

#include <string>

#include "engine/CTwApiBase.h"

class CTwApi {
public:
    CTwApi();
    virtual ~CTwApi();
    CTwApi(const CTwApi&) = delete;
    CTwApi& operator=(const CTwApi&) = delete;

    BOOL IsEnable() const;
    // The extra reference that keeps the library from the start to the end of monitoring.
    int AddMonitoringRef();
    int ReleaseMonitoringRef();

    int TWGetAvailableChannel(int nameKind, LPCWSTR name);
    std::u16string TWGetDeviceID(int nameKind, LPCWSTR name);
    int GetDeviceIDResult() const { return m_nDeviceIDResult; }
    int TWOpenChannel(int nameKind, LPCWSTR name, DWORD channelId);
    int TWCloseChannel(int handle);
    int TWGetStatus(int handle, char* buffer, int* size);

    int GetChannelCount() const { return m_nChannelCount; }
    const ChannelEntry* GetChannelList() const { return m_pChannelList; }

protected:
    BOOL CopyTwapiFunc();

    CTwApiBase* m_pBase{nullptr};
    int m_nDeviceIDResult{0};
    int m_nChannelCount{-1};
    const ChannelEntry* m_pChannelList{nullptr};
    std::u16string m_strDeviceID;

    PFN_TWInitialize m_pTWInitialize{nullptr};
    PFN_TWRelease m_pTWRelease{nullptr};
    PFN_TWGetDeviceID m_pTWGetDeviceID{nullptr};
    PFN_TWOpenChannel m_pTWOpenChannel{nullptr};
    PFN_TWCloseChannel m_pTWCloseChannel{nullptr};
    PFN_TWSetOption m_pTWSetOption{nullptr};
    PFN_TWGetOption m_pTWGetOption{nullptr};
    PFN_TWReceiveCancel m_pTWReceiveCancel{nullptr};
    PFN_TWGetStatus m_pTWGetStatus{nullptr};
    PFN_TWReceive m_pTWReceive{nullptr};
    PFN_TWSend m_pTWSend{nullptr};
};
