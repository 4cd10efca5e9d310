/*
 * Loads the settings library from the driver's install folder, resolves its entry points by name,
 * and separately works out the path of the driver's help file. The constructor stores the four
 * names and does all the binding. The help file lookup uses those names but not the loaded module,
 * so it does not depend on IsLoaded. The spooler's driver information serves it twice: for the
 * data file that the profile's key is looked up in, and for the fallback help file.
 */
#include "foundation/CDriverSettingsLib.h"

#include <string_view>
#include <vector>

#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/spooler.h"

namespace {

std::u16string OrEmpty(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

constexpr char16_t kSettingsLibrary[] = u"nvset32.dll";

// The driver information of the given level for the printer, in its own buffer; empty on
// failure.
std::vector<BYTE> PrinterDriverInfo(const std::u16string& printerName, DWORD level) {
    std::vector<BYTE> info;
    HANDLE printer = nullptr;
    if (printerName.empty() || !OpenPrinterForUse(printerName.c_str(), &printer, nullptr)) {
        return info;
    }
    DWORD needed = 0;
    // This call passes no buffer and is expected to fail; it is made for the byte count it puts in
    // needed. If that stays 0, the empty vector is returned.
    GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
    if (needed > 0) {
        info.resize(needed);
        if (!GetPrinterDriverW(printer, nullptr, level, info.data(), needed, &needed)) {
            info.clear();
        }
    }
    ClosePrinter(printer);
    return info;
}

// The file the profile's "VifHelpFile" names through the driver data file, or empty.
std::u16string VifHelpFileName(LPCWSTR profilePath, const std::u16string& printerName) {
    WCHAR keyName[MAX_PATH] = {};
    // The size goes in as bytes: 260 characters of two bytes each make 520.
    DWORD size = sizeof(keyName);
    if (profilePath == nullptr ||
        GetLanguageStringChecked(u"VifHelpFile", keyName, &size, profilePath) != 0) {
        return {};
    }
    const std::vector<BYTE> info = PrinterDriverInfo(printerName, 2);
    if (info.empty()) {
        return {};
    }
    // The strings of this structure lie in the same buffer, so driver and its pointers are valid
    // only while info lives.
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    if (driver->pDataFile == nullptr || *driver->pDataFile == u'\0') {
        return {};
    }
    WCHAR name[MAX_PATH] = {};
    // A missing key gives the empty default, which GetHelpFilePath takes as no name and answers
    // with the spooler's help file.
    GetPrivateProfileStringW(u"User Mode Printer Driver Information", keyName, u"", name, MAX_PATH,
                             driver->pDataFile);
    return name;
}

} // namespace

CDriverSettingsLib::CDriverSettingsLib(LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName,
                                       LPCWSTR portName)
    : m_strDriverName(OrEmpty(driverName)), m_strModelId(OrEmpty(modelId)),
      m_strPrinterName(OrEmpty(printerName)), m_strPortName(OrEmpty(portName)) {
    CTraceLog trace(u"CDriverSettingsLib");
    WCHAR install[MAX_PATH] = {};
    if (!GetInstallPath(install, MAX_PATH, m_strDriverName.c_str(), m_strModelId.c_str(),
                        m_strPrinterName.c_str())) {
        trace.Print(u"no install folder: settings library not loaded\n");
        return;
    }
    // The file name is appended without a separator, so the folder has to end in one already.
    const std::u16string path = std::u16string(install) + kSettingsLibrary;
    m_hModule = LoadLibraryW(path.c_str());
    if (m_hModule == nullptr) {
        trace.Print(u"LoadLibrary(%s) failed\n", path.c_str());
        return;
    }
    struct Entry {
        const char* name;
        FARPROC* slot;
    };
    const Entry entries[] = {
        {"NVDM_OpenW", &m_pNVDM_OpenW},
        {"NVDM_GetDriverInfo", &m_pNVDM_GetDriverInfo},
        {"NVDM_GetCommandLevel", &m_pNVDM_GetCommandLevel},
        {"NVDM_GetRange", &m_pNVDM_GetRange},
        {"NVDM_GetData", &m_pNVDM_GetData},
        {"NVDM_SetData", &m_pNVDM_SetData},
        {"NVDM_CreateDC", &m_pNVDM_CreateDC},
        {"NVDM_ResetDC", &m_pNVDM_ResetDC},
        {"NVDM_DeleteDC", &m_pNVDM_DeleteDC},
        {"NVDM_GetDevMode", &m_pNVDM_GetDevMode},
        {"NVDM_UpdateDevMode", &m_pNVDM_UpdateDevMode},
        {"NVDM_Close", &m_pNVDM_Close},
    };
    BOOL all = TRUE;
    // The loop goes on after a missing entry, so the trace names each one that is absent and the
    // others are still bound. One gap is enough to keep m_bLoaded FALSE, though the module then
    // stays loaded until the destructor.
    for (const Entry& entry : entries) {
        *entry.slot = GetProcAddress(m_hModule, entry.name);
        if (*entry.slot == nullptr) {
            const std::string_view ascii(entry.name);
            trace.Print(u"entry point %s missing\n", std::u16string(ascii.begin(), ascii.end()).c_str());
            all = FALSE;
        }
    }
    m_bLoaded = all;
}

CDriverSettingsLib::~CDriverSettingsLib() {
    // The order matters: deleting the device context takes the settings handle, so it comes before
    // the close, and both calls run code inside the module, so they come before FreeLibrary.
    if (m_hSettings != nullptr) {
        if (m_hDC != nullptr && m_pNVDM_DeleteDC != nullptr) {
            reinterpret_cast<PFN_NVDM_DeleteDC>(m_pNVDM_DeleteDC)(m_hSettings, m_hDC);
        }
        if (m_pNVDM_Close != nullptr) {
            reinterpret_cast<PFN_NVDM_Close>(m_pNVDM_Close)(m_hSettings);
        }
    }
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
    }
}

std::u16string CDriverSettingsLib::GetHelpFilePath(LPCWSTR profilePath) const {
    CTraceLog trace(u"GetHelpFilePath");
    const std::u16string name = VifHelpFileName(profilePath, m_strPrinterName);
    if (!name.empty()) {
        WCHAR install[MAX_PATH] = {};
        if (GetInstallPath(install, MAX_PATH, m_strDriverName.c_str(), m_strModelId.c_str(),
                           m_strPrinterName.c_str())) {
            return std::u16string(install) + name;
        }
        // A bare name would be opened from the current folder.
        trace.Print(u"no install folder for help file %s\n", name.c_str());
    }
    // Reached when the profile leads to no name or the install folder is unknown. Level 3 is asked
    // for because its structure has pHelpFile, which level 2 lacks.
    const std::vector<BYTE> info = PrinterDriverInfo(m_strPrinterName, 3);
    if (info.empty()) {
        return {};
    }
    const auto* driver = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
    return driver->pHelpFile != nullptr ? std::u16string(driver->pHelpFile) : std::u16string();
}
