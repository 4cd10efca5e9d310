/*
 * Keeps one loaded driver library for all binders and binds its functions by ordinal. The module
 * handle is static, while each binder remembers whether it did the loading, and only that binder's
 * Unload frees the module. Other binders must clear their entries first, because these point into
 * the module.
 */
#include "foundation/CDriverLibBase.h"

#include "foundation/CDriverLibPath.h"
#include "foundation/CTraceLog.h"
#include "win/error.h"
#include "win/module.h"

HMODULE CDriverLibBase::s_hModule = nullptr;

BOOL CDriverLibBase::LoadOnce(const CDriverLibPath& path) {
    // The path is not compared: while a module is held, a different path also answers TRUE.
    if (s_hModule != nullptr) {
        return TRUE;
    }
    if (path.GetLibraryPath().empty() || !m_LibraryPath.Assign(path.GetLibraryPath().c_str())) {
        return FALSE;
    }
    s_hModule = LoadLibraryW(m_LibraryPath.Get());
    if (s_hModule == nullptr) {
        CTraceLog trace(u"CDriverLibBase::LoadOnce");
        trace.Print(u"LoadLibrary(%s) failed : %u\n", m_LibraryPath.Get(),
                    static_cast<unsigned>(GetLastError()));
        m_LibraryPath.Free();
        return FALSE;
    }
    m_bLoadedHere = TRUE;
    return TRUE;
}

void CDriverLibBase::Unload() {
    if (!m_bLoadedHere) {
        return;
    }
    m_LibraryPath.Free();
    if (s_hModule != nullptr) {
        FreeLibrary(s_hModule);
        s_hModule = nullptr;
    }
    m_bLoadedHere = FALSE;
}

BOOL CDriverLibBase::BindOrdinals(const WORD* ordinals, std::size_t count, FARPROC* entries) {
    for (std::size_t i = 0; i < count; ++i) {
        entries[i] =
            s_hModule != nullptr ? GetProcAddress(s_hModule, MAKEINTRESOURCEA(ordinals[i])) : nullptr;
        if (entries[i] == nullptr) {
            // Entries bound in earlier rounds are cleared too, so no table stays half filled.
            for (std::size_t j = 0; j < count; ++j) {
                entries[j] = nullptr;
            }
            return FALSE;
        }
    }
    return TRUE;
}
