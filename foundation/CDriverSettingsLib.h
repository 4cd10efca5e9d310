// Binding of the printer driver's settings library "nvset32.dll". The system binds its entry
// points and calls none of them; the handle and device context stay 0.
#pragma once

#include <string>

#include "win/types.h"

class CDriverSettingsLib {
public:
    // NULL names count as empty. The library is taken only from the driver's install folder,
    // never by its bare name (that would run the start-up code of whatever file of that name
    // the search finds).
    CDriverSettingsLib(LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName, LPCWSTR portName);
    virtual ~CDriverSettingsLib();
    CDriverSettingsLib(const CDriverSettingsLib&) = delete;
    CDriverSettingsLib& operator=(const CDriverSettingsLib&) = delete;

    // TRUE when the library loaded and all twelve entry points resolved.
    BOOL IsLoaded() const { return m_bLoaded; }
    // The driver's help file: the profile's language section names ("VifHelpFile") a key of the
    // driver data file whose value is a file in the install folder; otherwise the help file the
    // spooler lists for the driver; empty when neither gives one. A name is never returned
    // without a folder.
    std::u16string GetHelpFilePath(LPCWSTR profilePath) const;

    using PFN_NVDM_DeleteDC = BOOL (*)(HANDLE, HDC);
    using PFN_NVDM_Close = BOOL (*)(HANDLE);

private:
    BOOL m_bLoaded{FALSE};
    HMODULE m_hModule{nullptr};
    FARPROC m_pNVDM_OpenW{nullptr};
    FARPROC m_pNVDM_GetDriverInfo{nullptr};
    FARPROC m_pNVDM_GetCommandLevel{nullptr};
    FARPROC m_pNVDM_GetRange{nullptr};
    FARPROC m_pNVDM_GetData{nullptr};
    FARPROC m_pNVDM_SetData{nullptr};
    FARPROC m_pNVDM_CreateDC{nullptr};
    FARPROC m_pNVDM_ResetDC{nullptr};
    FARPROC m_pNVDM_DeleteDC{nullptr};
    FARPROC m_pNVDM_GetDevMode{nullptr};
    FARPROC m_pNVDM_UpdateDevMode{nullptr};
    FARPROC m_pNVDM_Close{nullptr};
    HANDLE m_hSettings{nullptr};
    HDC m_hDC{nullptr};
    std::u16string m_strDriverName;
    std::u16string m_strModelId;
    std::u16string m_strPrinterName;
    std::u16string m_strPortName;
};
