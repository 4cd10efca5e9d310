#include "foundation/CDriverRegLib.h"

// The library stays loaded until unbound; at process end the loader releases it.
CDriverRegLib g_DriverRegLib;

BOOL CDriverRegLib::Open(const CDriverLibPath& path) {
    if (!m_LibW.Open(path)) {
        return FALSE;
    }
    m_LibA.Bind();
    return TRUE;
}

void CDriverRegLib::Close() {
    m_LibA.Close();
    m_LibW.Close();
    SetBoundName(0, nullptr);
}

void CDriverRegLib::SetBoundName(int kind, LPCWSTR name) {
    m_nBoundKind = name != nullptr ? kind : 0;
    m_BoundName.Assign(name);
}
