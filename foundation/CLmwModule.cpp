/*
 * Finds the module that the driver's data file names, loads it from the install folder and opens
 * one instance of it. Load is a chain in which each step needs the one before: data file, module
 * name, folder, file, entry points, initialization. A failed step leaves its partial state behind;
 * the constructor then calls Unload, as the destructor does, so Unload has to cope with each
 * stage.
 */
#include "foundation/CLmwModule.h"

#include "foundation/CDatReader.h"
#include "foundation/DriverPaths.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/profile.h"

namespace {

constexpr WCHAR kDataSection[] = u"User Mode Printer Driver Information";
constexpr WCHAR kModuleKey[] = u"LMWModuleI";
constexpr DWORD kPathChars = 260;
constexpr int kInterfaceVersion = 1;

template <class Fn>
Fn Bind(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

} // namespace

CLmwModule::CLmwModule(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId)
    : m_strPrinterName(ikw::WideView(printerName)), m_strDriverName(ikw::WideView(driverName)),
      m_strModelID(ikw::WideView(modelId)) {
    m_bLoaded = Load();
    if (!m_bLoaded) {
        Unload();
    }
}

CLmwModule::~CLmwModule() {
    Unload();
}

BOOL CLmwModule::Load() {
    // The driver name is used only when there is no printer name, not when the lookup by printer
    // finds nothing.
    if (!m_strPrinterName.empty()) {
        CDatReader::GetDriverDataFile(m_strPrinterName.c_str(), m_strDataFile);
    } else {
        std::u16string directory;
        CDatReader::GetDriverFilesByName(m_strDriverName.c_str(), m_strDataFile, directory);
    }
    if (m_strDataFile.empty()) {
        return FALSE;
    }
    WCHAR name[kPathChars] = {};
    GetPrivateProfileStringW(kDataSection, kModuleKey, u"", name, kPathChars, m_strDataFile.c_str());
    WCHAR folder[kPathChars] = {};
    if (name[0] == 0 || !GetInstallPath(folder, kPathChars, m_strDriverName.c_str(), m_strModelID.c_str(),
                                        m_strPrinterName.c_str())) {
        return FALSE;
    }
    // No separator is added, so the folder has to end in one.
    m_strLibraryPath = std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(name));
    if (!FileExists(m_strLibraryPath.c_str())) {
        return FALSE;
    }
    m_hModule = LoadLibraryW(m_strLibraryPath.c_str());
    if (m_hModule == nullptr) {
        return FALSE;
    }
    m_pfnInitialize = Bind<PFN_LMWINITIALIZE>(m_hModule, "LMWInitialize");
    m_pfnUnInitialize = Bind<PFN_LMWUNINITIALIZE>(m_hModule, "LMWUnInitialize");
    m_pfnGetLibraryPath = Bind<PFN_LMWGETLIBRARYPATH>(m_hModule, "LMWGetLibraryPath");
    m_pfnGetInformation = Bind<PFN_LMWGETINFORMATION>(m_hModule, "LMWGetInformation");
    if (m_pfnInitialize == nullptr || m_pfnUnInitialize == nullptr || m_pfnGetLibraryPath == nullptr ||
        m_pfnGetInformation == nullptr) {
        return FALSE;
    }
    const LMW_INIT_INFO info{m_strDriverName.c_str(), m_strDataFile.c_str(), 0xFFFF};
    int instance = 0;
    // The guard's fallback 0 differs from the success value 1, so an exception counts as a
    // refusal. The instance is stored only after success, which keeps Unload from closing one that
    // was not opened.
    if (ikw::GuardedCall(0, m_pfnInitialize, kInterfaceVersion, &info, &instance) != 1) {
        return FALSE;
    }
    m_nInstance = instance;
    return TRUE;
}

void CLmwModule::Unload() {
    // This has to run before the pointer is cleared and the module freed. As everything is reset
    // below, a second call, as from the destructor after a failed Load, does nothing.
    if (m_nInstance != 0 && m_pfnUnInitialize != nullptr) {
        ikw::GuardedCall(0, m_pfnUnInitialize, m_nInstance);
    }
    m_nInstance = 0;
    m_bLoaded = FALSE;
    m_pfnInitialize = nullptr;
    m_pfnUnInitialize = nullptr;
    m_pfnGetLibraryPath = nullptr;
    m_pfnGetInformation = nullptr;
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}
