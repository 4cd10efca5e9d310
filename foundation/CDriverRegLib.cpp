#include "foundation/CDriverRegLib.h"

// The library stays loaded until unbound; at process end the loader releases it. Built before
// (and so destroyed after) every object of default priority: the monitoring context switches
// redirection off through it when it goes.
CDriverRegLib g_DriverRegLib __attribute__((init_priority(200)));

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
