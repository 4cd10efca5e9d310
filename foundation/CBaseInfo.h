// The description of the printer the current entry point is about: the four names its caller
// gave and every path derived from them. One lives in the monitoring context and is refilled
// by every entry point; its members are read directly by the windows and the engine.
#pragma once

#include <string>

#include "win/types.h"

class CBaseInfo {
public:
    CBaseInfo() = default;
    virtual ~CBaseInfo();
    CBaseInfo(const CBaseInfo&) = delete;
    CBaseInfo& operator=(const CBaseInfo&) = delete;

    // Stores the names and derives the rest: -1 unusable (names missing, or the driver's
    // registry library cannot be bound), 0 partial (no profile, or no language resource
    // library), 1 complete. A printer known only by its port has an empty printer name; driver,
    // port and model ID are always required. A given profile or resource path is taken as it
    // is. `pNewTarget` (when given) gets 1 when this call added the printer's per-user key with
    // its defaults, 0 when adding it failed; it is untouched when the key existed. Registry
    // redirection is left on for the driver; a call for another driver rebinds it.
    int SetPrinterInformation(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                              LPCWSTR profilePath = nullptr, LPCWSTR resourcePath = nullptr,
                              int* pNewTarget = nullptr);
    int IsEnablePrnInfo() const { return m_nEnablePrnInfo; }

    std::u16string m_strPrinterName;
    std::u16string m_strDriverName;
    std::u16string m_strPortName;
    std::u16string m_strModelID; // also the model's section in the profile
    std::u16string m_strProfileName;
    std::u16string m_strResourceName;
    std::u16string m_strBmpResName;     // empty when the profile names no image library
    std::u16string m_strCurrentUserKey; // under HKEY_CURRENT_USER
    std::u16string m_strInstallPath;    // ends in a backslash
    std::u16string m_strIkwDriverKey;
    // Empty without an install folder: a library is never taken from an unknown folder.
    std::u16string m_strUtilityDllName;
    HANDLE m_hMapFile{nullptr}; // the shared window table, closed by the destructor
    int m_nEnablePrnInfo{-1};
};
