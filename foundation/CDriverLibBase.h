// What the binders of the printer driver's registry library share: the one module handle of
// the process, and per binder the path it loaded from and whether it did the loading.
#pragma once

#include <cstddef>

#include "foundation/CHeapStr.h"
#include "win/types.h"

class CDriverLibPath;

class CDriverLibBase {
public:
    CDriverLibBase() = default;
    virtual ~CDriverLibBase() = default;
    CDriverLibBase(const CDriverLibBase&) = delete;
    CDriverLibBase& operator=(const CDriverLibBase&) = delete;

    // NULL while the library is not loaded.
    static HMODULE GetModule() { return s_hModule; }
    BOOL IsLoadedHere() const { return m_bLoadedHere; }
    LPCWSTR GetLibraryPath() const { return m_LibraryPath.Get(); }

protected:
    // Loads the library the path names unless the process holds it already.
    BOOL LoadOnce(const CDriverLibPath& path);
    // Frees the path copy and the module when this binder loaded it.
    void Unload();
    // Binds every ordinal into `entries`, or none: one missing ordinal clears them all.
    static BOOL BindOrdinals(const WORD* ordinals, std::size_t count, FARPROC* entries);

private:
    CHeapStr m_LibraryPath;
    BOOL m_bLoadedHere{FALSE};
    static HMODULE s_hModule;
};
