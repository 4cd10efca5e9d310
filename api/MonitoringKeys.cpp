/*
 * Keeps per-user registry keys for local printers and fills them with a model's defaults.
 * CreateDefaultRegistry runs the whole sequence: purge, claim a numbered key, find the profile,
 * then call PrSetRegDefaultValue, which looks the key up again by printer name and hands its path
 * to SetRegDefaultValue. The key must therefore exist before the defaults are written.
 * PrSetRegDefaultValue also sets the printer's information in the shared g_MonitorContext.
 */
#include "api/MonitoringKeys.h"

#include <string>

#include "api/IkwMon01.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/format.h"
#include "win/profile.h"
#include "win/registry.h"

namespace {

constexpr DWORD kNameBytes = 520;
constexpr DWORD kLastIndex = 4294967295u;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

LPCWSTR Show(LPCWSTR text) {
    return text != nullptr ? text : u"(null)";
}

// Refuses text that does not fit instead of cutting it. The >= keeps room for the terminator: a
// size of 18 takes the 17 characters of "P0000000000000000", a size of 17 does not.
bool CopyOut(LPWSTR out, DWORD size, const std::u16string& text) {
    if (out == nullptr || text.size() >= size) {
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return true;
}

} // namespace

int CreateMonitoringReg(LPCWSTR printerName, LPWSTR buffer, DWORD characters) {
    CTraceLog trace(u"CreateMonitoringReg");
    if (IsEmpty(printerName)) {
        trace.Print(u"return -1\n"); // a key without a name would only wait for the
                                     // next purge
        return -1;
    }
    CRegistryKey root(HKEY_CURRENT_USER, kLocalTargetRoot, FALSE);
    if (!root.IsOpen()) {
        root.Create(HKEY_CURRENT_USER, kLocalTargetRoot, nullptr, KEY_ALL_ACCESS);
    }
    if (!root.IsOpen()) {
        trace.Print(u"return -1\n");
        return -1;
    }
    for (DWORD index = 0; index < kLastIndex; ++index) {
        const std::u16string path = std::u16string(kLocalTargetRoot) + u"\\" + ikw::Format(u"P%016u", index);
        CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE);
        if (key.IsOpen()) {
            const std::u16string name = key.QueryString(u"Name", nullptr, kNameBytes);
            // Another printer's key is passed over. With index 0 named "A" and index 1 missing,
            // printer "B" gets index 1, and a later call for "b" comes back to that key because
            // case is ignored.
            if (!ikw::EqualNoCase(name, ikw::WideView(printerName))) {
                continue;
            }
            // The probe opened the key without asking for KEY_ALL_ACCESS; the writes below need it
            // reopened with that.
            key.Close();
            key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS);
        } else {
            key.Create(HKEY_CURRENT_USER, path.c_str(), nullptr, KEY_ALL_ACCESS);
        }
        // These values are written on reuse too, so an existing key has "Setting" put back to 0
        // and "Timer" to 10.
        if (!key.IsOpen() || !key.SetString(u"Name", printerName) || !key.SetDword(u"Setting", 0) ||
            !key.SetDword(u"Timer", 10)) {
            trace.Print(u"return -1\n");
            return -1;
        }
        // The key is already written here, so a -1 for a null or short buffer still leaves it in
        // the registry.
        if (!CopyOut(buffer, characters, path)) {
            return -1;
        }
        // Counts the root, a backslash and the key name, without the terminator.
        return static_cast<int>(path.size());
    }
    return -1;
}

// Both sets of keys are purged by the same rules, so one purge serves both.
int PurgeMonitoringReg() {
    // PurgeTargetPrnKeys reports success as 0, while callers here expect 1 or -1.
    return PurgeTargetPrnKeys() == 0 ? 1 : -1;
}

int DeleteMonitoringReg(LPCWSTR keyPath) {
    return DeleteTargetPrnKey(keyPath);
}

int DeleteMonitoringKeyTree(LPCWSTR keyPath) {
    return DeleteUserKeyTree(keyPath);
}

BOOL GetTargetPrinterKey(LPCWSTR printerName, LPWSTR buffer, DWORD characters) {
    const CRegistryKey root(HKEY_CURRENT_USER, kLocalTargetRoot, FALSE);
    if (!root.IsOpen() || IsEmpty(printerName)) {
        return FALSE;
    }
    // The loop has no upper bound of its own: an empty name from EnumKey marks the end of the
    // subkeys.
    for (DWORD index = 0;; ++index) {
        const std::u16string subKey = root.EnumKey(index);
        if (subKey.empty()) {
            return FALSE;
        }
        const CRegistryKey key(root.GetHandle(), subKey.c_str(), FALSE);
        // Compared exactly, unlike in CreateMonitoringReg: a key made for "Office" is reused there
        // for "OFFICE" but is not found here under that spelling.
        if (key.QueryString(u"Name", nullptr, kNameBytes) == ikw::WideView(printerName)) {
            return CopyOut(buffer, characters, subKey) ? TRUE : FALSE;
        }
    }
}

BOOL CreateDefaultRegistry(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR portName) {
    CTraceLog trace(u"CreateDefaultRegistry");
    PurgeMonitoringReg();
    WCHAR key[MAX_PATH] = {};
    // Only success matters; the path in key is not passed on, because PrSetRegDefaultValue finds
    // the key by name.
    if (CreateMonitoringReg(printerName, key, MAX_PATH) == -1) {
        trace.Print(u"failed CreateMonitoringReg().\n");
        return FALSE;
    }
    WCHAR profile[MAX_PATH] = {};
    // Without a profile the answer is FALSE, though the key made above stays with its "Setting"
    // and "Timer".
    if (!GetProfilePath(profile, MAX_PATH, driverName, modelId, printerName) || profile[0] == 0) {
        return FALSE;
    }
    PrSetRegDefaultValue(printerName, driverName, portName, modelId, profile);
    trace.Print(u"CreateDefaultRegistry() : end\n");
    return TRUE;
}

int SetRegDefaultValue(LPCWSTR profilePath, LPCWSTR section, LPCWSTR targetKeyPath) {
    CRegistryKey key;
    if (IsEmpty(targetKeyPath) || !key.Open(HKEY_CURRENT_USER, targetKeyPath, KEY_ALL_ACCESS)) {
        return 1;
    }
    for (LPCWSTR name : {u"SoundNotifyEnable", u"TrayIconEnable", u"TrayIconSelected"}) {
        // An entry missing from the profile is written as 0.
        key.SetDword(name, GetPrivateProfileIntW(section, name, 0, profilePath));
    }
    key.Close();
    // The import is given the path, not the handle just closed. When it fails, the three values
    // above stay written.
    return ImportNotifySettings(targetKeyPath, section, profilePath) ? 0 : 4;
}

// The one export the system calls itself: the per-user key management of either program loads the profile's
// "PrnDll" and calls it when it adds a printer's key.
extern "C" IKW_API int PrSetRegDefaultValue(LPCWSTR PrinterName, LPCWSTR DriverName, LPCWSTR PortName,
                                            LPCWSTR ModelID, LPCWSTR DatFileName) {
    CTraceLog trace(u"PrSetRegDefaultValue");
    trace.Print(u"PrinterName : %s, DriverName : %s, PortName : %s, ModelID : "
                u"%s, DatFileName : %s\n",
                Show(PrinterName), Show(DriverName), Show(PortName), Show(ModelID), Show(DatFileName));
    std::u16string profile(ikw::WideView(DatFileName));
    // The profile has three sources in order: the caller's DatFileName, the path found for the
    // model, and, after SetPrinterInformation, the name the context holds.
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
    // An empty printer name means the key is looked up by port: no PrinterName and a PortName of
    // "IP_1" search for "IP_1" as a network printer.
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
    // A 1 from here means the key could not be opened. The earlier failures return 1 as well, so
    // only the trace tells them apart.
    return SetRegDefaultValue(profile.c_str(), ModelID, key);
}
