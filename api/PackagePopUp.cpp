/*
 * Shows the ink package popup for a printer and ink number and waits until it closes.
 * PrPackagePopUp wraps CallPackagePopUp in a registry redirect chosen by the driver;
 * CallPackagePopUp checks the arguments and the user's switch and claims a named mutex, then
 * ShowPopup loads the driver's libraries and picks one of two window versions. The target key,
 * module handles and current frame are shared through GetPackagePopupContext(), so they are set
 * before the window runs, and the handles are cleared before the libraries are freed.
 */
#include "api/PackagePopUp.h"

#include <iterator>
#include <string>

#include "api/IkwMon01.h"
#include "foundation/CDatReader.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/LanguageChoice.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/synch.h"
#include "windows/CMainFrame.h"
#include "windows/CMainFrame2.h"
#include "windows/PackagePopup.h"

namespace {

constexpr WCHAR kDriverKeyFormat[] = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr WCHAR kProfileKey[] = u"Software\\NORVA\\IKW3\\Profile";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

std::u16string ProfileValue(LPCWSTR section, LPCWSTR key, LPCWSTR profile) {
    WCHAR value[MAX_PATH] = {};
    // A missing entry comes back as an empty string, which the callers treat as absent. A value is
    // cut at 259 characters.
    GetPrivateProfileStringW(section, key, u"", value, static_cast<DWORD>(std::size(value)), profile);
    return value;
}

// A library loaded for the popup's lifetime.
class PopupLibrary {
public:
    // A failed load leaves the handle null: users must test Get() first, and the destructor then
    // frees nothing.
    explicit PopupLibrary(const std::u16string& path) : m_hModule(LoadLibraryW(path.c_str())) {}
    ~PopupLibrary() {
        if (m_hModule != nullptr) {
            FreeLibrary(m_hModule);
        }
    }
    // A copy would free the same module a second time.
    PopupLibrary(const PopupLibrary&) = delete;
    PopupLibrary& operator=(const PopupLibrary&) = delete;
    HMODULE Get() const { return m_hModule; }

private:
    HMODULE m_hModule;
};

// The popup window of the version, filled in and run to its end.
template <class Frame>
void RunPopup(Frame& frame, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR inkNumber,
              const std::u16string& modelId, const std::u16string& mode) {
    // CMainFrame and CMainFrame2 share these member names, which lets one template serve both.
    // They are filled before DoModal because the window runs inside that call.
    frame.m_strPrinterName = printerName;
    frame.m_strDriverName = driverName;
    frame.m_strPortName = portName;
    frame.m_strInkNumber = inkNumber;
    frame.m_strModelID = modelId;
    frame.m_strMode = mode;
    frame.DoModal();
}

// Everything after the mutex is held: the driver's popup libraries, the version and its window.
void ShowPopup(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR inkNumber,
               LPCWSTR inkStatus, CTraceLog& trace) {
    const CDatReader reader;
    const std::u16string driverKey = kDriverKeyFormat + std::u16string(driverName);
    const std::u16string installPath =
        reader.GetPrivateRegString(printerName, driverKey.c_str(), u"InstallPath");
    const std::u16string modelId = reader.GetPrivateRegString(printerName, driverKey.c_str(), u"ModelID");
    std::u16string profile = reader.GetPrivateRegString(printerName, driverKey.c_str(), u"Profile");
    // When the driver key names no profile, the common Profile key is asked for a value named
    // after the model: for model id "M1", the value "M1".
    if (profile.empty() && !modelId.empty()) {
        profile = reader.GetPrivateRegString(printerName, kProfileKey, modelId.c_str());
    }
    if (installPath.empty() || modelId.empty() || profile.empty()) {
        trace.Print(u"driver values missing : InstallPath = %s, ModelID = %s, Profile = %s\n",
                    installPath.c_str(), modelId.c_str(), profile.c_str());
        return;
    }
    WCHAR section[MAX_PATH] = {};
    // The size is passed in bytes, 520 for 260 characters, not as a character count.
    DWORD sectionSize = sizeof(section);
    if (GetLanguageSectionName(section, &sectionSize, profile.c_str()) <= 0) {
        trace.Print(u"no language section in %s\n", profile.c_str());
        return;
    }
    // The resource library depends on the language, so its name comes from the language section;
    // the picture library belongs to the model and comes from the model's section.
    const std::u16string resName = ProfileValue(section, u"RESDLL", profile.c_str());
    const std::u16string bmpName = ProfileValue(modelId.c_str(), u"BMPDLL", profile.c_str());
    if (resName.empty() || bmpName.empty()) {
        trace.Print(u"RESDLL or BMPDLL missing\n");
        return;
    }
    // The popup's windows take their resources from its own context, never from the monitoring
    // context's modules, which a popup on another thread or the caller's next export may change.
    const PopupLibrary resources(installPath + u"\\" + resName);
    if (resources.Get() == nullptr) {
        trace.Print(u"LoadLibrary(RESDLL) failed, LastError = %d\n", static_cast<int>(GetLastError()));
        return;
    }
    // Both libraries are freed by their destructors at whichever return is taken, so a failure
    // here still unloads the resource library.
    const PopupLibrary pictures(installPath + u"\\" + bmpName);
    if (pictures.Get() == nullptr) {
        trace.Print(u"LoadLibrary(BMPDLL) failed, LastError = %d\n", static_cast<int>(GetLastError()));
        return;
    }
    PackagePopupContext& context = GetPackagePopupContext();
    // The context only borrows these handles; the two PopupLibrary objects own them until this
    // function ends.
    context.hResModule = resources.Get();
    context.hBmpModule = pictures.Get();

    std::u16string siteNo;
    GetShopSiteNo(siteNo, printerName, modelId.c_str(), profile.c_str());
    trace.Print(u"csSiteNo = %s\n", siteNo.c_str());
    WCHAR address[1024] = {};
    // If the string cannot be loaded, address keeps its leading zero, and that leads to version 1
    // below.
    LoadStringW(context.hResModule, IDS_SHOP_ADDRESS, address, static_cast<int>(std::size(address)));
    trace.Print(u"csUrl(for resource) = %s\n", address);
    HRSRC dialog2 = FindResourceW(context.hResModule, MAKEINTRESOURCEW(IDD_PACKAGE_POPUP2), RT_DIALOG);
    HRSRC table = FindResourceW(context.hResModule, MAKEINTRESOURCEW(IDR_PACKAGE_INK_TABLE), RT_RCDATA);
    trace.Print(u"hDlgV2Rsrc(for resource) = %d\n", dialog2 != nullptr ? 1 : 0);
    trace.Print(u"hInkTblRsrc(for resource) = %d\n", table != nullptr ? 1 : 0);

    const std::u16string_view status = ikw::WideView(inkStatus);
    // Version 2 needs all four: a site number, an address, its dialog and the ink table. One
    // missing is enough to fall back to version 1.
    if (!siteNo.empty() && address[0] != 0 && dialog2 != nullptr && table != nullptr) {
        trace.Print(u"Execute ORDIVA Version 2\n");
        // "L" gives "Low", "LH" gives "Low2", and other statuses give "End".
        const std::u16string mode = status == u"L" ? u"Low" : status == u"LH" ? u"Low2" : u"End";
        CMainFrame2 frame(context.hResModule, nullptr);
        frame.m_strSiteNo = siteNo;
        frame.m_strUrlTemplate = address;
        // The frame lives on this block's stack, so the pointer is set back to null before the
        // block ends and destroys it.
        context.pMainFrame2 = &frame;
        RunPopup(frame, printerName, driverName, portName, inkNumber, modelId, mode);
        context.pMainFrame2 = nullptr;
    } else {
        trace.Print(u"Execute ORDIVA Version 1\n");
        CMainFrame frame(context.hResModule, nullptr);
        context.pMainFrame = &frame;
        // This version has no "Low2": a status of "LH" gives "End" here.
        RunPopup(frame, printerName, driverName, portName, inkNumber, modelId,
                 status == u"L" ? u"Low" : u"End");
        context.pMainFrame = nullptr;
    }
    // Cleared while the libraries are still loaded, so the context does not keep handles to
    // modules that are gone.
    context.hResModule = nullptr;
    context.hBmpModule = nullptr;
}

} // namespace

void CallPackagePopUp(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                      LPCWSTR inkNumber, LPCWSTR inkStatus) {
    CTraceLog trace(u"CallPackagePopUp");
    trace.Print(u"csPrinterName = %s\n", printerName != nullptr ? printerName : u"");
    trace.Print(u"csDriverName = %s\n", driverName != nullptr ? driverName : u"");
    trace.Print(u"csPortName = %s\n", portName != nullptr ? portName : u"");
    trace.Print(u"csMdlID = %s\n", modelId != nullptr ? modelId : u"");
    trace.Print(u"csInkNumber = %s\n", inkNumber != nullptr ? inkNumber : u"");
    trace.Print(u"csInkStatus = %s\n", inkStatus != nullptr ? inkStatus : u"");
    // Tested before the redirect is switched on, so returning here leaves nothing to undo.
    if (IsEmpty(printerName) || IsEmpty(driverName) || IsEmpty(portName) || IsEmpty(modelId) ||
        IsEmpty(inkNumber) || IsEmpty(inkStatus)) {
        return;
    }
    // The ink number names a mutex and a registry key: nothing but a number is taken.
    if (!IsDecimalDigits(ikw::WideView(inkNumber))) {
        trace.Print(u"ink number is not a number\n");
        return;
    }
    // After this succeeds, each way out has to pass DisableRegistryRedirect.
    if (EnableRegistryRedirect(REDIRECT_BY_DRIVER, driverName) == -1) {
        return;
    }
    PackagePopupContext& context = GetPackagePopupContext();
    WCHAR target[MAX_PATH] = {};
    BOOL network = FALSE;
    int added = 0;
    GetCurrentUserKey(printerName, portName, modelId, &network, target, MAX_PATH, &added);
    context.strTargetKey = target;
    const CRegistryKey icjp(HKEY_CURRENT_USER, (context.strTargetKey + u"\\IC_JP").c_str(), FALSE, KEY_READ);
    // Only a "Disable" of exactly 1 switches the popup off; a missing value reads as 0 and leaves
    // it on. A missing IC_JP key also stops it.
    if (target[0] == 0 || !icjp.IsOpen() || icjp.QueryDword(u"Disable", 0) == 1) {
        trace.Print(u"popup switched off or no IC_JP key\n");
        DisableRegistryRedirect();
        return;
    }
    // Created, then tested: two callers can never both find no popup open.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, PackagePopupMutex(printerName, inkNumber).c_str());
    if (mutex == nullptr) {
        trace.Print(u"CreateMutex failed !!\n");
    } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        trace.Print(u"OpenMutex success !!\n");
        // CreateMutexW hands back a valid handle even when the name already exists. It must be
        // closed, or the name would outlive the popup that is open now.
        CloseHandle(mutex);
    } else {
        // The open handle keeps the mutex name in existence while the popup is shown, which is how
        // a second call for the same printer and ink is turned away.
        ShowPopup(printerName, driverName, portName, inkNumber, inkStatus, trace);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    DisableRegistryRedirect();
}

int PrPackagePopUp(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                   LPCWSTR InkNumber, LPCWSTR InkStatus) {
    CTraceLog trace(u"PrPackagePopUp");
    EnableRegistryRedirect(REDIRECT_BY_DRIVER, DriverName);
    CallPackagePopUp(PrinterName, DriverName, PortName, ModelID, InkNumber, InkStatus);
    DisableRegistryRedirect();
    // The result is 1 whether or not a popup was shown, so it tells the caller nothing about the
    // outcome.
    return 1;
}
