/*
 * Fills the ANSI table from the module already loaded, and clears it again.
 */
#include "foundation/CDriverRegLibA.h"

BOOL CDriverRegLibA::Bind() {
    return BindOrdinals(kDriverRegOrdinalsA.data(), kDriverRegOrdinalsA.size(), m_Funcs.entries.data());
}

void CDriverRegLibA::Close() {
    m_Funcs.entries.fill(nullptr);
    Unload();
}
