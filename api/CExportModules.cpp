/*
 * Lends the monitoring context two libraries for the life of an object: the constructor notes the
 * context's modules, each load puts one in their place, and the destructor puts the noted ones
 * back.
 */
#include "api/CExportModules.h"

#include "foundation/CMonitorContext.h"
#include "win/module.h"

namespace {

// Loads the library into the slot, freeing the one it held; the slot is unchanged on failure.
BOOL Replace(HMODULE& slot, LPCWSTR path) {
    HMODULE module = path == nullptr || path[0] == 0 ? nullptr : LoadLibraryW(path);
    if (module == nullptr) {
        return FALSE;
    }
    // The old library goes only after the new one is loaded, so loading the same path again never
    // drops its reference count to zero in between.
    if (slot != nullptr) {
        FreeLibrary(slot);
    }
    slot = module;
    return TRUE;
}

} // namespace

CExportModules::CExportModules()
    : m_hSavedResource(g_MonitorContext.m_hResInstance), m_hSavedImage(g_MonitorContext.m_hImageResInstance) {
}

CExportModules::~CExportModules() {
    g_MonitorContext.SetResourceInstance(m_hSavedResource);
    g_MonitorContext.SetImageResourceInstance(m_hSavedImage);
    if (m_hImage != nullptr) {
        FreeLibrary(m_hImage);
    }
    if (m_hResource != nullptr) {
        FreeLibrary(m_hResource);
    }
}

BOOL CExportModules::LoadResource(LPCWSTR path) {
    if (!Replace(m_hResource, path)) {
        return FALSE;
    }
    g_MonitorContext.SetResourceInstance(m_hResource);
    return TRUE;
}

BOOL CExportModules::LoadImage(LPCWSTR path) {
    if (!Replace(m_hImage, path)) {
        return FALSE;
    }
    g_MonitorContext.SetImageResourceInstance(m_hImage);
    return TRUE;
}
