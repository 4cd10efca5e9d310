#include "foundation/CDriverRegLib.h"

CDriverRegLib* g_pDriverRegLib = nullptr;

namespace {

// The library stays loaded until unbound; at process end the loader releases it. Built before
// (and so destroyed after) every object of default priority: the monitoring context switches
// redirection off through the binder when it goes.
struct BinderAtUnload {
    BinderAtUnload() = default;
    BinderAtUnload(const BinderAtUnload&) = delete;
    BinderAtUnload& operator=(const BinderAtUnload&) = delete;
    ~BinderAtUnload() {
        delete g_pDriverRegLib;
        g_pDriverRegLib = nullptr;
    }
};
BinderAtUnload g_binderAtUnload __attribute__((init_priority(200)));

} // namespace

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
