// The monitoring library's one process-wide context: the printer of the current entry point,
// the model's view settings, the last real status number, the monitor buffer of a monitoring
// caller and the modules that code, dialogs and strings, and pictures come from. Nothing locks
// it: the entry points assume one caller thread.
#pragma once

#include <string>

#include "foundation/CBaseInfo.h"
#include "win/types.h"

class MonitorBuffer;

class CMonitorContext {
public:
    CMonitorContext();
    ~CMonitorContext() = default;
    CMonitorContext(const CMonitorContext&) = delete;
    CMonitorContext& operator=(const CMonitorContext&) = delete;

    HINSTANCE GetInstance() const { return m_hInstance; }
    // The monitoring library itself until an entry point sets its language resource library.
    HINSTANCE GetResourceInstance() const { return m_hResInstance; }
    void SetResourceInstance(HINSTANCE module) { m_hResInstance = module; }
    // The image library when one is set, else the resource module.
    HINSTANCE GetImageResourceInstance() const {
        return m_hImageResInstance != nullptr ? m_hImageResInstance : m_hResInstance;
    }
    void SetImageResourceInstance(HINSTANCE module) { m_hImageResInstance = module; }
    // The four view settings from the model's section, each with its default. A NULL or empty
    // profile (or section) means the current printer's own profile (or model ID).
    void ReadViewSettings(LPCWSTR section, LPCWSTR profilePath);

    int m_nLastRealStatusNo{-1};
    // Stored as the profile gives it; every user clamps it to its own bound (condition bits,
    // status arrays, the four meters).
    int m_nInkColorNum{4};
    int m_nSetupUtility{0};
    int m_nLanguage{0};
    int m_nCommErrDisableTime{0};
    BOOL m_bWinNT{FALSE};
    CBaseInfo m_BaseInfo;
    MonitorBuffer* m_pMonitorBuffer{nullptr}; // from PrMonitoringStart to PrMonitoringEnd
    HINSTANCE m_hInstance{nullptr};
    HINSTANCE m_hResInstance{nullptr};
    HINSTANCE m_hImageResInstance{nullptr};
};

extern CMonitorContext g_MonitorContext;
// The driver key that the cartridge warnings and ink ordering look their values up under;
// copied from m_BaseInfo by the status window and the genuine-cartridge check.
extern std::u16string g_strIkwDriverKey;

CMonitorContext* GetMonitorContext();
