/*
 * Binds a printer driver's own registry library at run time and forwards key operations to it. The
 * open operations share one template that checks the name and the Windows version, makes the
 * process-wide binder on demand and lets a finder fill in the library's path. The forwarding
 * functions look up their entry at each call, so without a binder they answer ERROR_INVALID_ACCESS
 * instead of failing harder. The redirection switch sits on top: it goes on only after a
 * successful open, and while it is on a further enable request leaves the binding alone.
 */
#include "foundation/RegistryRedirect.h"

#include <new>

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

// A failed version query gives Unknown, which the callers treat like an old system because they
// test only for Nt5OrLater. On the NT family, version 4.0 gives NtBefore5 and 6.1 gives
// Nt5OrLater.
Platform ReadPlatform() {
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is filled in before the call.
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

// The binder, made when there is none yet; NULL when memory is short.
CDriverRegLib* Binder() {
    if (g_pDriverRegLib == nullptr) {
        g_pDriverRegLib = new (std::nothrow) CDriverRegLib;
    }
    return g_pDriverRegLib;
}

// Binds the library one of the open operations found; `find` looks for it while the process
// holds no module of it.
template <class Find>
int OpenDriverRegLib(LPCWSTR name, Find find) {
    // The binder is made before the name and the platform are checked, so an open that is refused
    // can still leave one behind for the next call.
    CDriverRegLib* binder = Binder();
    if (binder == nullptr || IsEmpty(name) || ReadPlatform() != Platform::Nt5OrLater) {
        return 0;
    }
    CDriverLibPath path;
    // While a module is held the search is skipped and Open gets the path object just as
    // constructed; the name then serves only for the empty check above.
    if (CDriverLibBase::GetModule() == nullptr) {
        find(path);
    }
    return binder->Open(path) ? 1 : 0;
}

// The cast checks nothing: index and function type must belong together, or the library is called
// with the wrong arguments.
template <class Fn>
Fn WideEntry(std::size_t index) {
    return g_pDriverRegLib != nullptr ? reinterpret_cast<Fn>(g_pDriverRegLib->Wide().GetEntry(index))
                                      : nullptr;
}

} // namespace

int EnableRegistryRedirect(int kind, LPCWSTR name) {
    CTraceLog trace(u"EnableRegistryRedirect");
    // Returns before the name is looked at. To move to another driver, call
    // DisableRegistryRedirect first.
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
    // A kind that is neither printer nor driver leaves `opened` at 0 and so ends here too, with
    // the switch still off.
    if (opened != 1) {
        trace.Print(u"EnableRegistryRedirect : error : no registry library for %s (kind %d)\n", name, kind);
        return -1;
    }
    // The binder exists here, since an open answers 1 only through one. The name is recorded
    // before the switch goes on because IsRegistryRedirectFor compares against it.
    g_pDriverRegLib->SetBoundName(kind, name);
    g_bRegistryRedirect = TRUE;
    trace.Print(u"EnableRegistryRedirect : %s\n", g_pDriverRegLib->Wide().GetLibraryPath());
    return 1;
}

void DisableRegistryRedirect() {
    if (!g_bRegistryRedirect) {
        return;
    }
    // Only the binding is closed; the binder object stays and serves the next enable.
    CloseDriverRegLib();
    g_bRegistryRedirect = FALSE;
}

BOOL IsRegistryRedirectFor(int kind, LPCWSTR name) {
    // The order matters: the pointer is tested before the bound kind and name are read through it.
    return g_bRegistryRedirect && g_pDriverRegLib != nullptr && g_pDriverRegLib->GetBoundKind() == kind &&
                   !IsEmpty(name) &&
                   ikw::EqualNoCase(ikw::WideView(g_pDriverRegLib->GetBoundName()), ikw::WideView(name))
               ? TRUE
               : FALSE;
}

int OpenDriverRegLibByPrinter(LPCWSTR printerName) {
    return OpenDriverRegLib(printerName, [&](CDriverLibPath& path) { path.FindByPrinter(printerName); });
}

int OpenDriverRegLibByDriver(LPCWSTR driverName) {
    return OpenDriverRegLib(driverName, [&](CDriverLibPath& path) { path.FindByDriver(driverName); });
}

int OpenDriverRegLibByDataFile(LPCWSTR dataFile) {
    return OpenDriverRegLib(dataFile, [&](CDriverLibPath& path) { path.FindByDataFile(dataFile); });
}

int OpenDriverRegLibByPath(LPCWSTR libraryPath) {
    return OpenDriverRegLib(libraryPath, [&](CDriverLibPath& path) { path.FindByPath(libraryPath); });
}

void CloseDriverRegLib() {
    if (g_pDriverRegLib != nullptr) {
        g_pDriverRegLib->Close();
    }
}

void DeleteDriverRegLib() {
    if (g_pDriverRegLib == nullptr) {
        return;
    }
    // Unbound first, so that the module this binder loaded is freed with it.
    g_pDriverRegLib->Close();
    delete g_pDriverRegLib;
    // With the pointer cleared, the forwarding functions answer ERROR_INVALID_ACCESS and Binder
    // makes a new object on the next open.
    g_pDriverRegLib = nullptr;
}

LSTATUS DrvRegCreateKeyEx(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                          REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                          LPDWORD lpdwDisposition) {
    const auto entry = WideEntry<PFN_DRVREGCREATEKEYEXW>(kDrvRegCreateKeyExW);
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    const CHeapStr subKey(lpSubKey);
    // An empty copy of a name that was not empty means that the copy failed. A null or empty
    // lpSubKey passes this test and goes on to the library.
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
    // The same test as in DrvRegCreateKeyEx; without it a failed copy would open hKey itself and
    // report success for the wrong key.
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

// Takes its entry from the ANSI table, unlike the other three, so WideEntry does not serve here
// and closing depends on that table being bound.
LSTATUS DrvRegCloseKey(HKEY hKey) {
    const auto entry =
        g_pDriverRegLib != nullptr
            ? reinterpret_cast<PFN_DRVREGCLOSEKEY>(g_pDriverRegLib->Ansi().GetEntry(kDrvRegCloseKey))
            : nullptr;
    if (entry == nullptr) {
        return ERROR_INVALID_ACCESS;
    }
    return ikw::GuardedCall(kLibraryFault, entry, hKey);
}
