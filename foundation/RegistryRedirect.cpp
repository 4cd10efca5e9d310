#include "foundation/RegistryRedirect.h"

#include "foundation/CDriverLibPath.h"
#include "foundation/CDriverRegLib.h"
#include "foundation/CHeapStr.h"
#include "foundation/CTraceLog.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/sysinfo.h"

BOOL g_bRegistryRedirect = FALSE;

namespace {

// What a call answers when the library throws instead of returning.
constexpr LSTATUS kLibraryFault = ERROR_INVALID_FUNCTION;

enum class Platform { Unknown, Win9x, NtBefore5, Nt5OrLater };

Platform ReadPlatform() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return Platform::Unknown;
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        return Platform::Win9x;
    }
    return version.dwMajorVersion >= 5 ? Platform::Nt5OrLater : Platform::NtBefore5;
}

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

int OpenDriverRegLib(const CDriverLibPath& path) {
    return g_DriverRegLib.Open(path) ? 1 : 0;
}

template <class Fn>
Fn WideEntry(std::size_t index) {
    return reinterpret_cast<Fn>(g_DriverRegLib.Wide().GetEntry(index));
}

} // namespace

int EnableRegistryRedirect(int kind, LPCWSTR name) {
    CTraceLog trace(u"EnableRegistryRedirect");
    if (g_bRegistryRedirect) {
        return 1;
    }
    if (ReadPlatform() != Platform::Nt5OrLater || IsEmpty(name)) {
        return 0;
    }
    int opened = 0;
    if (kind == REDIRECT_BY_PRINTER) {
        opened = OpenDriverRegLibByPrinter(name);
    } else if (kind == REDIRECT_BY_DRIVER) {
        opened = OpenDriverRegLibByDriver(name);
    }
    if (opened != 1) {
        trace.Print(u"EnableRegistryRedirect : error : no registry library for %s (kind %d)\n", name, kind);
        return -1;
    }
    g_DriverRegLib.SetBoundName(kind, name);
    g_bRegistryRedirect = TRUE;
    trace.Print(u"EnableRegistryRedirect : %s\n", g_DriverRegLib.Wide().GetLibraryPath());
    return 1;
}

void DisableRegistryRedirect() {
    if (!g_bRegistryRedirect) {
        return;
    }
    CloseDriverRegLib();
    g_bRegistryRedirect = FALSE;
}

BOOL IsRegistryRedirectFor(int kind, LPCWSTR name) {
    return g_bRegistryRedirect && g_DriverRegLib.GetBoundKind() == kind && !IsEmpty(name) &&
                   ikw::EqualNoCase(ikw::WideView(g_DriverRegLib.GetBoundName()), ikw::WideView(name))
               ? TRUE
               : FALSE;
}

int OpenDriverRegLibByPrinter(LPCWSTR printerName) {
    if (IsEmpty(printerName) || ReadPlatform() != Platform::Nt5OrLater) {
        return 0;
    }
    CDriverLibPath path;
    if (CDriverLibBase::GetModule() == nullptr) {
        path.FindByPrinter(printerName);
    }
    return OpenDriverRegLib(path);
}

int OpenDriverRegLibByDriver(LPCWSTR driverName) {
    if (IsEmpty(driverName) || ReadPlatform() != Platform::Nt5OrLater) {
        return 0;
    }
    CDriverLibPath path;
    if (CDriverLibBase::GetModule() == nullptr) {
        path.FindByDriver(driverName);
    }
    return OpenDriverRegLib(path);
}

void CloseDriverRegLib() {
    g_DriverRegLib.Close();
}

LSTATUS DrvRegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                          REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                          LPDWORD lpdwDisposition) {
    const auto entry = WideEntry<PFN_DRVREGCREATEKEYEXW>(kDrvRegCreateKeyExW);
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    const CHeapStr subKey(lpSubKey);
    if (subKey.IsEmpty() && !IsEmpty(lpSubKey)) {
        return ERROR_NOT_ENOUGH_MEMORY; // never the parent key in place of the one asked for
    }
    return ikw::GuardedCall(kLibraryFault, entry, hKey, subKey.Get(), Reserved, lpClass, dwOptions,
                            samDesired, lpSecurityAttributes, phkResult, lpdwDisposition);
}

LSTATUS DrvRegOpenKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
    const auto entry = WideEntry<PFN_DRVREGOPENKEYEXW>(kDrvRegOpenKeyExW);
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    const CHeapStr subKey(lpSubKey);
    if (subKey.IsEmpty() && !IsEmpty(lpSubKey)) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ikw::GuardedCall(kLibraryFault, entry, hKey, subKey.Get(), ulOptions, samDesired, phkResult);
}

LSTATUS DrvRegQueryValueEx(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                           LPDWORD lpcbData) {
    const auto entry = WideEntry<PFN_DRVREGQUERYVALUEEXW>(kDrvRegQueryValueExW);
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    return ikw::GuardedCall(kLibraryFault, entry, hKey, lpValueName, lpReserved, lpType, lpData, lpcbData);
}

LSTATUS DrvRegCloseKey(HKEY hKey) {
    const auto entry = reinterpret_cast<PFN_DRVREGCLOSEKEY>(g_DriverRegLib.Ansi().GetEntry(kDrvRegCloseKey));
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    return ikw::GuardedCall(kLibraryFault, entry, hKey);
}
