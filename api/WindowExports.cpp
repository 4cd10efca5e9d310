// The exports that open windows or act on a printer's settings for an outside caller:
// PrStartView, PrDocumentProperties, PrEntryIconDlg, PrDisplaySpoolJob, PrReleaseRegistry and
// PrIconInstall.
#include "api/WindowExports.h"

#include <vector>

#include "api/CEntryIconDlg.h"
#include "api/CExportModules.h"
#include "api/IkwMon01.h"
#include "api/ProgramLaunch.h"
#include "engine/PrinterQueueWindow.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTempFile.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/PrinterSwitch.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/RunProgram.h"
#include "foundation/StartupEntry.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/sysinfo.h"
#include "win/time.h"
#include "windows/CDetail.h"

namespace {

// Start from the given device mode (8), show the dialog (4) and write the edited settings to the
// output buffer (2).
constexpr DWORD kPromptAndSave = DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER; // 14

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

// The driver's device mode for the printer, sized as the driver asks; empty when it does not
// answer.
std::vector<BYTE> DriverDevModeBuffer(HWND hOwner, HANDLE hPrinter, LPCWSTR printerName) {
    // Mode 0 without buffers makes the driver return the bytes it needs, its private data behind
    // the public DEVMODEW included.
    const LONG size =
        DocumentPropertiesW(hOwner, hPrinter, const_cast<LPWSTR>(printerName), nullptr, nullptr, 0);
    // Errors come back as negative numbers, and a size below the public structure could not hold
    // the fields that are read through AsDevMode.
    if (size < static_cast<LONG>(sizeof(DEVMODEW))) {
        return {};
    }
    return std::vector<BYTE>(static_cast<std::size_t>(size), 0);
}

// The pointer is good only while the vector lives and is not resized.
DEVMODEW* AsDevMode(std::vector<BYTE>& bytes) {
    return reinterpret_cast<DEVMODEW*>(bytes.data());
}

// The first use of the status window with the tray icon switched on and no start-up entry yet:
// the launcher asks the entry icon question for the printer, unless it is being asked already.
void OfferStartupEntry(const CBaseInfo& info, LPCWSTR printerName, LPCWSTR portName) {
    CTraceLog trace(u"PrStartView : entry icon");
    const CRegistryKey target(HKEY_CURRENT_USER, info.m_strCurrentUserKey.c_str(), FALSE,
                              KEY_READ | KEY_SET_VALUE);
    // An empty path would open HKEY_CURRENT_USER itself, so the path is tested as well as the
    // handle. A missing "TrayIconEnable" counts as 0, and then the question is not asked.
    if (info.m_strCurrentUserKey.empty() || !target.IsOpen() ||
        target.QueryDword(u"TrayIconEnable", 0) == 0) {
        return;
    }
    const LPCWSTR entryName = IsEmpty(printerName) ? portName : printerName;
    // A stored start-up entry means that the question has been settled for this printer. The name
    // follows the rule of RegStartupEntry: the printer's, or the port's when that is empty.
    if (!CRegistryKey(HKEY_CURRENT_USER, kRunKey, FALSE).QueryString(entryName, nullptr).empty()) {
        return;
    }
    WCHAR launcher[MAX_PATH] = {};
    if (!GetRunProgramPath(launcher, MAX_PATH, info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                           info.m_strPrinterName.c_str()) ||
        launcher[0] == 0 || ikw::WideView(launcher).find(u'"') != std::u16string_view::npos ||
        CEntryIconDlg::MultiEntryIconDlgCheck(printerName)) {
        return;
    }
    const std::u16string_view printer = ikw::WideView(printerName);
    // For the printer Lab the file holds /TD on the first line and /P3 "Lab" on the second.
    const std::u16string options =
        ikw::Format(u"/TD\n/P%d \"%s\"", static_cast<int>(printer.size()), std::u16string(printer).c_str());
    CTempFile file;
    DWORD written = 0;
    if (!file.Write(options.c_str(), static_cast<DWORD>((options.size() + 1) * sizeof(WCHAR)), &written)) {
        return;
    }
    const std::u16string line = ikw::Format(u"\"%s\" /FU \"%s\"", launcher, file.GetPath());
    trace.Print(u"Entry icon param : %s\n", line.c_str());
    // The started launcher reads the option file itself, so the file is removed here only when the
    // start fails.
    if (!RunProgram(line.c_str())) {
        file.Remove();
        trace.Print(u"Kick Error Entry icon dialog\n");
    }
}

} // namespace

BOOL ShowDocumentProperties(HWND hOwner, LPCWSTR printerName) {
    CTraceLog trace(u"ShowDocumentProperties");
    HANDLE printer = nullptr;
    if (!OpenPrinterForUse(printerName, &printer, nullptr)) {
        trace.Print(u"Error OpenPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    std::vector<BYTE> devMode = DriverDevModeBuffer(hOwner, printer, printerName);
    // There is no input device mode, and DM_OUT_DEFAULT leaves it to the driver to store the
    // choice. The buffer is therefore not used after the call, and Cancel gives FALSE.
    const BOOL confirmed =
        !devMode.empty() &&
        DocumentPropertiesW(hOwner, printer, const_cast<LPWSTR>(printerName), AsDevMode(devMode), nullptr,
                            DM_IN_PROMPT | DM_OUT_DEFAULT) == IDOK;
    ClosePrinter(printer);
    return confirmed;
}

// Runs the driver's dialog on the device mode in pInfo and stores the result in the first place
// that accepts it: the printer itself (level 2), its global defaults (level 8) or the current
// user's defaults (level 9). pInfo gets its own device mode pointer back before the return.
BOOL SavePrinterDevMode(HWND hOwner, HANDLE hPrinter, LPCWSTR printerName, PRINTER_INFO_2W* pInfo, DWORD mode,
                        BOOL userOnly) {
    CTraceLog trace(u"SavePrinterDevMode");
    // The mode passed in by ShowPrinterDefaults contains DM_IN_BUFFER, so the driver needs a
    // device mode to start from.
    if (pInfo == nullptr || pInfo->pDevMode == nullptr) {
        return FALSE;
    }
    // The driver writes a device mode of its own full size, which may be larger than the stored one.
    std::vector<BYTE> result = DriverDevModeBuffer(hOwner, hPrinter, printerName);
    // Cancel is not IDOK either, so it ends here before anything is stored.
    if (result.empty() || DocumentPropertiesW(hOwner, hPrinter, const_cast<LPWSTR>(printerName),
                                              AsDevMode(result), pInfo->pDevMode, mode) != IDOK) {
        return FALSE;
    }
    DEVMODEW* const given = pInfo->pDevMode;
    // Lent only for the level 2 call. The vector ends with this function, so leaving the pointer
    // in place would give the caller a dangling one.
    pInfo->pDevMode = AsDevMode(result);
    BOOL stored = FALSE;
    // Level 2 writes the whole printer record and needs administer access, which a handle opened
    // for use only does not have.
    if (!userOnly) {
        stored = SetPrinterW(hPrinter, 2, reinterpret_cast<LPBYTE>(pInfo), 0);
    }
    pInfo->pDevMode = given;
    if (!stored) {
        // Level 8 carries nothing but the device mode, so no other printer setting is touched.
        PRINTER_INFO_8W global{AsDevMode(result)};
        stored = SetPrinterW(hPrinter, 8, reinterpret_cast<LPBYTE>(&global), 0);
    }
    if (!stored) {
        // The last resort changes the defaults of the current user alone, which does not take
        // administer access to the printer.
        PRINTER_INFO_9W user{AsDevMode(result)};
        stored = SetPrinterW(hPrinter, 9, reinterpret_cast<LPBYTE>(&user), 0);
    }
    if (!stored) {
        trace.Print(u"Error SetPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
    }
    return stored;
}

BOOL ShowPrinterDefaults(HWND hOwner, LPCWSTR printerName) {
    CTraceLog trace(u"ShowPrinterDefaults");
    BOOL userOnly = FALSE;
    HANDLE printer = nullptr;
    // The stronger access is tried first, because it decides whether the settings can be stored
    // for all users. If it is refused the printer is opened for use, and userOnly tells
    // SavePrinterDevMode to leave out level 2.
    PRINTER_DEFAULTSW administer{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &administer)) {
        userOnly = TRUE;
        if (!OpenPrinterForUse(printerName, &printer, nullptr)) {
            trace.Print(u"Error OpenPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
            return FALSE;
        }
    }
    BOOL saved = FALSE;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    // A count too small for the structure leaves the vector empty, and the printer is then treated
    // as unreadable.
    std::vector<BYTE> information(needed >= sizeof(PRINTER_INFO_2W) ? needed : 0);
    if (!information.empty() && GetPrinterW(printer, 2, information.data(), needed, &needed)) {
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(information.data());
        // Declared outside the inner block because info->pDevMode may point into it until
        // SavePrinterDevMode has returned.
        std::vector<BYTE> driverMode;
        if (info->pDevMode == nullptr) {
            driverMode = DriverDevModeBuffer(hOwner, printer, printerName);
            // A printer without a stored device mode starts from the driver's defaults, fetched
            // without a dialog. If that fails the pointer stays null, and SavePrinterDevMode
            // returns FALSE before it shows anything.
            if (!driverMode.empty() &&
                DocumentPropertiesW(hOwner, printer, const_cast<LPWSTR>(printerName), AsDevMode(driverMode),
                                    nullptr, DM_OUT_BUFFER) == IDOK) {
                info->pDevMode = AsDevMode(driverMode);
            }
        }
        saved = SavePrinterDevMode(hOwner, printer, printerName, info, kPromptAndSave, userOnly);
    } else {
        trace.Print(u"Error GetPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
    }
    ClosePrinter(printer);
    return saved;
}

int CallDocumentProperties(LPCWSTR printerName) {
    CTraceLog trace(u"CallDocumentProperties");
    // The dialog opens only inside the program that the printer's driver declares as its "DepExe";
    // for any other process the result is 0.
    if (IsEmpty(printerName) || !IsMyTargetPrinter(printerName, 1)) {
        return 0;
    }
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return 0;
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
        return ShowDocumentProperties(nullptr, printerName) ? 1 : 0;
    }
    // Windows may report 6.2 to a program without a compatibility manifest, which still counts as
    // above 4. NT 4 itself takes neither branch and gives 0.
    if (version.dwMajorVersion > 4) {
        return ShowPrinterDefaults(nullptr, printerName) ? 1 : 0;
    }
    return 0;
}

int DisplaySpoolJob(LPCWSTR printerName, HWND hOwner) {
    if (IsEmpty(printerName)) {
        return -1;
    }
    // The 0 that follows says only that a printer was named and the window was asked for.
    OpenPrinterQueueWindow(hOwner, printerName);
    return 0;
}

// Puts the printer into the shared context, loads the resource libraries, may have the start-up
// question asked, then reads the view settings and runs the status window until it closes. 1 means
// that it stopped before the window; 0 says nothing about how the window was closed.
int PrStartView(int ViewType, LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                LPCWSTR DatFileName, LPCWSTR ResourceName, const void* pJobData, DWORD dwJobDataSize) {
    CTraceLog trace(u"PrStartView");
    trace.Print(u"ViewType = %d\n", ViewType);
    for (const auto& [label, value] :
         {std::pair{u"PrinterName", PrinterName}, std::pair{u"DriverName", DriverName},
          std::pair{u"PortName", PortName}, std::pair{u"ModelID", ModelID},
          std::pair{u"DatFileName", DatFileName}, std::pair{u"ResourceName", ResourceName}}) {
        trace.Print(u"%s = %s\n", label, value != nullptr ? value : u"(null)");
    }
    trace.Print(u"dwJobDataSize = %u\n", dwJobDataSize);
    if (IsIkwSettingSet(PrinterName)) {
        trace.Print(u"func = PrStartView, Ikw is Invalid.\n");
        return 1;
    }
    CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    int newTarget = -1;
    // The steps below read the driver, model, profile and user key from the context, so this has
    // to succeed before them.
    if (info.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID, DatFileName, ResourceName,
                                   &newTarget) < 0) {
        return 1;
    }
    // The caller names the language library itself; the derived path is not used here.
    CExportModules modules;
    if (!modules.LoadResource(ResourceName)) {
        trace.Print(u"Error LoadLibrary(%s)\n", ResourceName != nullptr ? ResourceName : u"(null)");
        return 1;
    }
    // The image library is optional: its result is not tested, and the window opens without it.
    if (!info.m_strBmpResName.empty()) {
        modules.LoadImage(info.m_strBmpResName.c_str());
    }
    OfferStartupEntry(info, PrinterName, PortName);
    // A data file named by the caller takes precedence over the profile in the context.
    const std::u16string profile = IsEmpty(DatFileName) ? info.m_strProfileName : std::u16string(DatFileName);
    GetMonitorContext()->ReadViewSettings(ModelID, profile.c_str());
    {
        CDetail detail;
        // The pointer is valid for the time of the modal window only. The window also uses the
        // resource handle, so modules has to outlive it, which the order of declaration and the
        // inner block ensure.
        g_pRunningDetail = &detail;
        detail.DoModal(PrinterName, PortName, ModelID, profile.c_str(), 0, ViewType, pJobData, dwJobDataSize,
                       modules.GetResource());
        // Cleared before the window goes, so that the watchdog never reaches a destroyed one.
        g_pRunningDetail = nullptr;
    }
    trace.Print(u"PrStartView() Exit\n");
    return 0;
}

int PrDocumentProperties(LPCWSTR PrinterName) {
    CTraceLog trace(u"PrDocumentProperties");
    // From here to DisableRegistryRedirect there is no early return; one added in between would
    // leave the redirection switched on.
    EnableRegistryRedirect(REDIRECT_BY_PRINTER, PrinterName);
    int result = 0;
    // One dialog per printer. What keeps a second caller out is that the name exists, not who owns
    // the mutex, so the handle must stay open until the dialog has closed.
    HANDLE mutex =
        CreateMutexW(nullptr, FALSE, MakeMutexName(u"IKW3 CallDocumentProperties /DP_", PrinterName).c_str());
    if (mutex == nullptr) {
        // GetLastError has to be read before any other call can change it. ERROR_ALREADY_EXISTS
        // comes with a valid handle, which still has to be closed.
        trace.Print(u"Error CreateMutex, LastError = %d\n", static_cast<int>(GetLastError()));
    } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
    } else {
        // The outcome of the dialog is not passed on: 1 means that this call had its turn, even if
        // the user cancelled.
        CallDocumentProperties(PrinterName);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        result = 1;
    }
    DisableRegistryRedirect();
    return result;
}

int PrEntryIconDlg(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID) {
    CTraceLog trace(u"PrEntryIconDlg");
    CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    if (info.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID) < 0) {
        return -1;
    }
    CExportModules modules;
    if (!modules.LoadResource(info.m_strResourceName.c_str())) {
        trace.Print(u"Error LoadLibrary(resource), LastError = %d\n", static_cast<int>(GetLastError()));
        return -1;
    }
    // Without the image library the picture stays empty and the question still works.
    modules.LoadImage(info.m_strBmpResName.c_str());
    // Opened before the question is asked, so that a refusal can be stored. The empty path is
    // tested because it would open HKEY_CURRENT_USER itself.
    CRegistryKey target(HKEY_CURRENT_USER, info.m_strCurrentUserKey.c_str(), FALSE, KEY_READ | KEY_SET_VALUE);
    if (info.m_strCurrentUserKey.empty() || !target.IsOpen()) {
        trace.Print(u"Error RegOpenKeyEx(%s)\n", info.m_strCurrentUserKey.c_str());
        return -1;
    }
    HANDLE mutex = nullptr;
    // Taken after the other steps that can fail, so the exits above have no mutex to give back.
    if (!CEntryIconDlg::CreateMutex(PrinterName, &mutex)) {
        trace.Print(u"Error CreateMutex(muiti execute error)\n");
        return -1;
    }
    int result = 0;
    {
        CEntryIconDlg dialog(nullptr);
        const int answer = dialog.DoModal();
        if (answer == 1) {
            // The entry serves later log-ons, and the next line shows the icon at once. Neither
            // result changes the 0 that is returned.
            RegStartupEntry(1, PrinterName, DriverName, PortName, ModelID);
            StartTrayIconExe(TRUE, PrinterName, DriverName, PortName, ModelID);
        } else if (answer == 2) {
            trace.Print(u"EntryDlg ID = Cancel\n");
            // The stored 0 also keeps OfferStartupEntry from raising the question again when the
            // status window is next opened.
            target.SetDword(u"TrayIconEnable", 0);
        } else {
            // Nobody was asked, so the user's setting stays as it is.
            trace.Print(u"Error DoModal\n");
            result = -1;
        }
        CEntryIconDlg::ReleaseMutex(mutex);
    }
    return result;
}

int PrDisplaySpoolJob(LPCWSTR PrinterName, HWND hOwner) {
    CTraceLog trace(u"PrDisplaySpoolJob");
    EnableRegistryRedirect(REDIRECT_BY_PRINTER, PrinterName);
    const int result = DisplaySpoolJob(PrinterName, hOwner);
    DisableRegistryRedirect();
    return result;
}

int PrReleaseRegistry(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID) {
    CTraceLog trace(u"PrReleaseRegistry");
    // The work is done by SetPrinterInformation on the shared context; its negative result is
    // reported as 1.
    if (GetMonitorContext()->m_BaseInfo.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID) <
        0) {
        return 1;
    }
    return 0;
}

int PrIconInstall(LPCWSTR PrinterOption, LPCWSTR DriverName, LPCWSTR ModelID) {
    CTraceLog trace(u"PrIconInstall");
    // Redirected by driver and not by printer, because the printers are only found during the
    // enumeration in StartCallingIcon.
    EnableRegistryRedirect(REDIRECT_BY_DRIVER, DriverName);
    // One installation at a time: a later caller tries again every 50 ms until the first is done.
    HANDLE mutex = nullptr;
    for (;;) {
        mutex = CreateMutexW(nullptr, FALSE, u"IKW3 StartCallingIcon /I");
        if (mutex == nullptr) {
            // Waiting for a mutex that can never be made would never end.
            trace.Print(u"Error CreateMutex, LastError = %d\n", static_cast<int>(GetLastError()));
            break;
        }
        // The caller that created the name leaves the loop with its handle open, and that open
        // handle is what holds the others back.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
        // The handle has to be closed before the wait. While it was open it would keep the name
        // alive, and the next attempt would find the mutex in existence even after the first
        // installation had ended.
        CloseHandle(mutex);
        mutex = nullptr;
        Sleep(50);
    }
    // Reached without a mutex as well when none could be created. The result is not passed on, so
    // the export returns 1 even if StartCallingIcon stopped early.
    StartCallingIcon(PrinterOption, DriverName, ModelID);
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    DisableRegistryRedirect();
    return 1;
}
