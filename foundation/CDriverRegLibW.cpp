/*
 * Fills a table with the driver registry library's entries by ordinal, and clears that table
 * before the module is unloaded.
 */
#include "foundation/CDriverRegLibW.h"

BOOL CDriverRegLibW::Open(const CDriverLibPath& path) {
    LoadOnce(path);
    if (GetModule() == nullptr) {
        m_Funcs.entries.fill(nullptr);
        return FALSE;
    }
    BindOrdinals(kDriverRegOrdinalsW.data(), kDriverRegOrdinalsW.size(), m_Funcs.entries.data());
    return TRUE;
}

void CDriverRegLibW::Close() {
    m_Funcs.entries.fill(nullptr);
    Unload();
}
