#include "api/CCheckGenuineCartridge.h"

#include <mutex>
#include <string>

#include "api/CExportModules.h"
#include "api/StatusValues.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/UserPrinterKeys.h"
#include "windows/CWaderWaitDlg.h"

namespace {

constexpr DWORD kNameChars = 260;
constexpr char16_t kDriverKeyPrefix[] = u"software\\NORVA\\IKW3\\Driver\\";

// The check sets up the process-wide context (its printer, driver key, modules and registry
// redirection) and the driver's libraries around its run, so one check runs at a time, whichever
// of the caller's threads asks. A check that the warning's own message loop re-enters on its
// thread goes on as before rather than waiting for itself.
std::recursive_mutex& CheckLock() {
    // An object of the library, not of the heap: the library is unloaded when its caller is done.
    static std::recursive_mutex lock;
    return lock;
}

} // namespace

int CCheckGenuineCartridge::ProcMain(LPCWSTR printerName, int* result, GenuineCheckDetail* detail,
                                     unsigned* detailSize, int windowMode) {
    CTraceLog trace(u"CCheckGenuineCartridge::ProcMain");
    trace.Print(u"lpFriendlyName = %s\n", printerName != nullptr ? printerName : u"");
    if (printerName == nullptr || printerName[0] == 0) {
        trace.Print(u"Error lpFriendlyName\n");
        return kNoPrinterName;
    }
    if (detailSize == nullptr) {
        trace.Print(u"Error lpDetailSize\n");
        return kNoDetailSize;
    }
    const std::lock_guard one(CheckLock());
    if (EnableRegistryRedirect(REDIRECT_BY_PRINTER, printerName) == -1) {
        return kNoRedirect;
    }
    const int answer = CheckWithRedirect(printerName, result, detail, detailSize, windowMode);
    DisableRegistryRedirect();
    return answer;
}

int CCheckGenuineCartridge::CheckWithRedirect(LPCWSTR printerName, int* result, GenuineCheckDetail* detail,
                                              unsigned* detailSize, int windowMode) {
    CTraceLog trace(u"CCheckGenuineCartridge::ProcMain");
    CWaderWaitDlg dialog;
    if (*detailSize < sizeof(GenuineCheckDetail) || result == nullptr || detail == nullptr) {
        trace.Print(u"Error VORN_ERR_BUFFSIZE\n");
        *detailSize = sizeof(GenuineCheckDetail);
        return kBufferSize;
    }
    WCHAR driver[kNameChars] = {};
    WCHAR port[kNameChars] = {};
    if (!GetPrinterDriverAndPort(printerName, driver, kNameChars, port, kNameChars)) {
        return driver[0] == 0 ? kUnknownPrinter : kNoDriverAndPort;
    }
    trace.Print(u"Driver = %s, Port = %s\n", driver, port);
    g_strIkwDriverKey = std::u16string(kDriverKeyPrefix) + driver;
    std::u16string modelId;
    GetModelIDFromDriverKey(printerName, driver, modelId);
    trace.Print(u"ModelID = %s\n", modelId.c_str());
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    info.SetPrinterInformation(printerName, driver, port, modelId.c_str());
    if (info.m_strResourceName.empty() || info.m_strBmpResName.empty()) {
        return kNoLibraries;
    }
    if (const int model = CheckModelID(printerName, modelId.c_str()); model < 0) {
        return model;
    }
    // The context's modules are the caller's again before the libraries are freed.
    CExportModules modules;
    if (!modules.LoadResource(info.m_strResourceName.c_str()) ||
        !modules.LoadImage(info.m_strBmpResName.c_str())) {
        trace.Print(u"Error WaderVORNcheck Result = %d\n", kNoLibraries);
        return kNoLibraries;
    }
    dialog.SetWindowMode(windowMode);
    dialog.DoModal(printerName);
    if (dialog.GetError() != 0) {
        trace.Print(u"Error WaderVORNcheck Result = %d\n", dialog.GetError());
        return dialog.GetError();
    }
    result[0] = dialog.GetAnyError();
    result[1] = dialog.GetContinueCode();
    detail->nCount = CWaderWaitDlg::kSlots;
    detail->pEntries = detail->Entry;
    for (int slot = 0; slot < CWaderWaitDlg::kSlots; ++slot) {
        const GenuineInkResult& entry = dialog.GetEntries()[slot];
        detail->Entry[slot] = entry;
        trace.Print(u"Result idx : %d, m1 = %#x, m2 = %#x, LogoError = %s\n", slot, entry.m1, entry.m2,
                    entry.LogoError != 0 ? u"Error" : u"Nomal");
    }
    return 0;
}
