// The ANSI table of the printer driver's registry library, bound from the module the wide
// binder loaded. The system calls only its close entry, which serves both tables' keys.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/CDriverLibBase.h"
#include "win/registry.h"

inline constexpr std::array<WORD, 11> kDriverRegOrdinalsA = {1, 3, 5, 8, 10, 12, 14, 16, 18, 7, 20};
inline constexpr std::size_t kDrvRegCloseKey = 9; // ordinal 7

using PFN_DRVREGCLOSEKEY = LSTATUS(WINAPI*)(HKEY);

struct CDriverRegFuncsA {
    std::array<FARPROC, kDriverRegOrdinalsA.size()> entries{};
};

class CDriverRegLibA : public CDriverLibBase {
public:
    // Binds the table from the loaded module; FALSE (table cleared) when it cannot be bound.
    BOOL Bind();
    void Close();
    FARPROC GetEntry(std::size_t index) const { return m_Funcs.entries[index]; }

private:
    CDriverRegFuncsA m_Funcs;
};
