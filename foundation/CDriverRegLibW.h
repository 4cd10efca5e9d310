// The wide table of the printer driver's registry library; its binder loads the library.
#pragma once

#include <array>
#include <cstddef>

#include "foundation/CDriverLibBase.h"
#include "win/registry.h"

inline constexpr std::array<WORD, 9> kDriverRegOrdinalsW = {2, 4, 6, 9, 11, 13, 15, 17, 19};
// Where the entries the system calls sit in the table.
inline constexpr std::size_t kDrvRegCreateKeyExW = 0;  // ordinal 2
inline constexpr std::size_t kDrvRegOpenKeyExW = 1;    // ordinal 4
inline constexpr std::size_t kDrvRegQueryValueExW = 4; // ordinal 11

using PFN_DRVREGCREATEKEYEXW = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                                                const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD);
using PFN_DRVREGOPENKEYEXW = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using PFN_DRVREGQUERYVALUEEXW = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);

struct CDriverRegFuncsW {
    std::array<FARPROC, kDriverRegOrdinalsW.size()> entries{};
};

class CDriverRegLibW : public CDriverLibBase {
public:
    // Loads the library when the process does not hold it yet, then binds the table. FALSE
    // (table cleared) when no module is loaded afterwards; a table that cannot be bound is
    // left cleared and still counts as TRUE.
    BOOL Open(const CDriverLibPath& path);
    void Close();
    FARPROC GetEntry(std::size_t index) const { return m_Funcs.entries[index]; }

private:
    CDriverRegFuncsW m_Funcs;
};
