// PrStartPreference: the monitoring preferences dialog of a printer, and what OK brings in line
// (the start-up entry and the tray program).
#include "api/PreferenceExports.h"

#include <memory>

#include "api/CIkwEnvDlg.h"
#include "api/CIkwEnvDlg2.h"
#include "api/IkwMon01.h"
#include "api/ProgramLaunch.h"
#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/PrinterSwitch.h"
#include "win/profile.h"

// Returns 0 after OK, 1 after Cancel, -1 when the dialog could not be initialized and -3 for
// another DoModal answer. Two dialogs are built, but only one is shown.
int InkwatchSetting(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId,
                    LPCWSTR profilePath, LPCWSTR resourceLibrary) {
    CTraceLog trace(u"InkwatchSetting");
    CIkwEnvDlg plain(nullptr);
    CIkwEnvDlg2 ordering(nullptr);
    const std::u16string driverKey =
        std::u16string(u"Software\\NORVA\\IKW3\\Driver\\") + (driverName != nullptr ? driverName : u"");
    const std::u16string smart =
        CDatReader().GetPrivateRegString(printerName, driverKey.c_str(), u"SMRT_ORDIVA");
    trace.Print(u"Smart ORDIVA dll = %s\n", smart.c_str());
    // The profile is the caller's, else the printer's own.
    plain.SetPrinter(printerName, driverName, portName, modelId, profilePath, resourceLibrary);
    CIkwEnvDlg* dialog = &plain;
    // A SMRT_ORDIVA value decides alone: if its file exists the ordering dialog is used, if not
    // the plain one, and the profile is not asked. Only without that value does a site number in
    // the profile choose.
    if (!smart.empty()) {
        if (FileExists(smart.c_str())) {
            dialog = &ordering;
        }
    } else {
        WCHAR sites[64]{};
        GetPrivateProfileStringW(plain.m_strModelID.c_str(), u"OrdivaJpSiteNum", u"", sites, 64,
                                 plain.m_strProfileName.c_str());
        if (sites[0] != 0) {
            dialog = &ordering;
        }
    }
    // The ordering dialog has not been given the printer yet; for the plain one this repeats the
    // same arguments.
    dialog->SetPrinter(printerName, driverName, portName, modelId, profilePath, resourceLibrary);
    dialog->Initialize();
    if (!dialog->IsInitialized()) {
        return -1;
    }
    const INT_PTR answer = dialog->DoModal();
    if (answer == 1) {
        // One value drives both calls, so the start-up entry and the tray program follow the same
        // choice.
        const int show = dialog->GetTrayIconEnable();
        RegStartupEntry(show, printerName, driverName, portName, modelId);
        StartTrayIconExe(show, printerName, driverName, portName, modelId);
        return 0;
    }
    return answer == 2 ? 1 : -3;
}

int PrStartPreference(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName, LPCWSTR ModelID,
                      LPCWSTR DatFileName, LPCWSTR ResourceName) {
    CTraceLog trace(u"PrStartPreference");
    // The caller's profile and library go to the dialog only; the printer information derives
    // its own.
    const int state =
        GetMonitorContext()->m_BaseInfo.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID);
    // Tested after SetPrinterInformation, so the shared context has been given this printer even
    // when the call ends here. The 1 is also what Cancel returns.
    if (IsIkwSettingSet(PrinterName)) {
        trace.Print(u"func = PrStartPreference, Ikw is Invalid.\n");
        return 1;
    }
    if (state < 0) {
        return 1;
    }
    const int result = InkwatchSetting(PrinterName, DriverName, PortName, ModelID, DatFileName, ResourceName);
    trace.Print(u"Exit PrStartPreference()\n");
    return result;
}
