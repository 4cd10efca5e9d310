// The monitoring library's module: its start-up, and the export that writes a printer's
// per-user defaults (the one export the system calls itself, through the profile's "PrnDll",
// when it adds a printer's per-user key). The other exports are defined beside this file, one
// group of exports per source.
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/types.h"

namespace {

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

LPCWSTR Show(LPCWSTR text) {
    return text != nullptr ? text : u"(null)";
}

BOOL DllMain(HINSTANCE hModule, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_MonitorContext.m_hInstance = hModule;
        g_MonitorContext.m_hResInstance = hModule;
    }
    return TRUE;
}

} // namespace

IKW_DLLMAIN(DllMain)

// 0 written, 1 the key cannot be opened, 4 the notification defaults were not imported.
int SetRegDefaultValue(LPCWSTR profilePath, LPCWSTR section, LPCWSTR targetKeyPath) {
    CRegistryKey key;
    if (IsEmpty(targetKeyPath) || !key.Open(HKEY_CURRENT_USER, targetKeyPath, KEY_ALL_ACCESS)) {
        return 1;
    }
    for (LPCWSTR name : {u"SoundNotifyEnable", u"TrayIconEnable", u"TrayIconSelected"}) {
        key.SetDword(name, GetPrivateProfileIntW(section, name, 0, profilePath));
    }
    key.Close();
    return ImportNotifySettings(targetKeyPath, section, profilePath) ? 0 : 4;
}

extern "C" IKW_API int PrSetRegDefaultValue(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName,
                                            LPCWSTR ModelID, LPCWSTR DatFileName) {
    CTraceLog trace(u"PrSetRegDefaultValue");
    trace.Print(u"PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s, DatFileName : %s\n",
                Show(PrinterName), Show(DriverName), Show(PortName), Show(ModelID), Show(DatFileName));
    std::u16string profile(ikw::WideView(DatFileName));
    if (profile.empty() && !IsEmpty(ModelID)) {
        WCHAR found[MAX_PATH] = {};
        if (GetProfilePath(found, MAX_PATH, DriverName, ModelID, PrinterName)) {
            profile = found;
        }
    }
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    if (info.SetPrinterInformation(PrinterName, DriverName, PortName, ModelID,
                                   profile.empty() ? nullptr : profile.c_str()) < 0) {
        return 1;
    }
    if (profile.empty()) {
        profile = info.m_strProfileName;
    }
    const BOOL isNetwork = IsEmpty(PrinterName) ? TRUE : FALSE;
    const LPCWSTR name = isNetwork ? PortName : PrinterName;
    if (IsEmpty(name)) {
        trace.Print(u"ERROR : PrinterName/PortName is NULL\n");
        return 1;
    }
    WCHAR key[MAX_PATH] = {};
    if (GetTargetPrnKey(name, isNetwork, key, MAX_PATH) != 0) {
        trace.Print(u"ERROR : GetTargetPrnKey Not Found!!\n");
        return 1;
    }
    trace.Print(u"Call : SetRegDefaultValue()\n");
    return SetRegDefaultValue(profile.c_str(), ModelID, key);
}
