// The language and image libraries an export loads for the duration of its call. Each becomes
// the monitoring context's module while the object lives; the context's previous modules are
// given back before the libraries are freed, so nothing keeps a handle of a freed library.
#pragma once

#include "win/types.h"

class CExportModules {
public:
    CExportModules();
    ~CExportModules();
    CExportModules(const CExportModules&) = delete;
    CExportModules& operator=(const CExportModules&) = delete;

    // Loads the library and makes it the context's resource (or image) module; FALSE (and the
    // context unchanged) for an empty path or a library that does not load.
    BOOL LoadResource(LPCWSTR path);
    BOOL LoadImage(LPCWSTR path);

    HMODULE GetResource() const { return m_hResource; }
    HMODULE GetImage() const { return m_hImage; }

private:
    HINSTANCE m_hSavedResource{nullptr};
    HINSTANCE m_hSavedImage{nullptr};
    HMODULE m_hResource{nullptr};
    HMODULE m_hImage{nullptr};
};
