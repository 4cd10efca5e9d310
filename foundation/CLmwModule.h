// The printer driver's language module library, loaded and initialised for one printer: a
// driver may answer the path of its language resource library itself.
#pragma once

#include <string>

#include "win/types.h"

// What LMWInitialize is given.
struct LMW_INIT_INFO {
    LPCWSTR pDriverName;
    LPCWSTR pDataFile;
    WORD wReserved; // always 0xFFFF
};

// The library's entry points (bound by name, C calling convention). Sizes are in characters.
using PFN_LMWINITIALIZE = int (*)(int version, const LMW_INIT_INFO* info, int* instance);
using PFN_LMWUNINITIALIZE = int (*)(int instance);
using PFN_LMWGETLIBRARYPATH = int (*)(int instance, LPCWSTR section, LPCWSTR key, LPWSTR out, LPDWORD size);
using PFN_LMWGETINFORMATION = int (*)(int instance, int what, LPVOID out, LPDWORD size);

class CLmwModule {
public:
    // Finds the library the driver data file names ("LMWModuleI") in the install folder, loads
    // it and initialises it; IsLoaded tells whether all of that worked. Without a printer name
    // the driver is found by name.
    CLmwModule(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId);
    virtual ~CLmwModule();
    CLmwModule(const CLmwModule&) = delete;
    CLmwModule& operator=(const CLmwModule&) = delete;

    BOOL IsLoaded() const { return m_bLoaded; }

protected:
    BOOL Load();
    void Unload();

    BOOL m_bLoaded{FALSE};
    HMODULE m_hModule{nullptr};
    int m_nInstance{0};
    std::u16string m_strPrinterName;
    std::u16string m_strDriverName;
    std::u16string m_strModelID;
    std::u16string m_strDataFile;
    std::u16string m_strLibraryPath;
    PFN_LMWINITIALIZE m_pfnInitialize{nullptr};
    PFN_LMWUNINITIALIZE m_pfnUnInitialize{nullptr};
    PFN_LMWGETLIBRARYPATH m_pfnGetLibraryPath{nullptr};
    PFN_LMWGETINFORMATION m_pfnGetInformation{nullptr}; // bound, never called
};
