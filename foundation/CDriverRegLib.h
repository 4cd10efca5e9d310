// The binding of the printer driver's registry library: both tables of the one module, and the
// printer or driver it was bound for.
#pragma once

#include "foundation/CDriverRegLibA.h"
#include "foundation/CDriverRegLibW.h"
#include "foundation/CHeapStr.h"

class CDriverLibPath;

class CDriverRegLib {
public:
    CDriverRegLib() = default;
    virtual ~CDriverRegLib() = default;
    CDriverRegLib(const CDriverRegLib&) = delete;
    CDriverRegLib& operator=(const CDriverRegLib&) = delete;

    // Loads (once) and binds both tables; FALSE when no module is loaded.
    BOOL Open(const CDriverLibPath& path);
    // Clears the ANSI table, then the wide one, and frees the module.
    void Close();

    const CDriverRegLibA& Ansi() const { return m_LibA; }
    const CDriverRegLibW& Wide() const { return m_LibW; }

    // Which printer (kind 1) or driver (kind 2) redirection was switched on for; 0 and NULL
    // while it is off.
    void SetBoundName(int kind, LPCWSTR name);
    int GetBoundKind() const { return m_nBoundKind; }
    LPCWSTR GetBoundName() const { return m_BoundName.Get(); }

private:
    CDriverRegLibA m_LibA;
    CDriverRegLibW m_LibW;
    int m_nBoundKind{0};
    CHeapStr m_BoundName;
};

// The process-wide binder: made by the first open operation, NULL until then and again after
// DeleteDriverRegLib; the one left at unload goes with the module.
extern CDriverRegLib* g_pDriverRegLib;
