/*
 * Seeds a per-user registry key from the machine-wide defaults and writes the reason for a failure
 * to the caller's trace. The defaults are opened and read before the user's key is created, so a
 * driver without them leaves the current user's registry untouched.
 */
#include "foundation/IcJpKey.h"

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"

BOOL MakeUserIcJpKey(LPCWSTR driverName, const std::u16string& userPath, BOOL envCheck, CTraceLog& trace) {
    // The user's key needs no driver; only the machine-wide defaults are the driver's.
    if (driverName == nullptr || driverName[0] == u'\0') {
        trace.Print(u"Open error : HKLM IC_JP\n");
        return FALSE;
    }
    const std::u16string machinePath = u"software\\NORVA\\" + std::u16string(driverName) + u" IC_JP";
    const CRegistryKey defaults(HKEY_LOCAL_MACHINE, machinePath.c_str(), FALSE, KEY_READ);
    if (!defaults.IsOpen()) {
        trace.Print(u"Open error : HKLM IC_JP\n");
        return FALSE;
    }
    const DWORD initialize = defaults.QueryDword(u"Initialize", 0);
    const DWORD disable = defaults.QueryDword(u"Disable", 0);
    CRegistryKey created;
    created.Create(HKEY_CURRENT_USER, userPath.c_str(), nullptr, KEY_ALL_ACCESS);
    if (!created.IsOpen()) {
        trace.Print(u"Open error : HKCU IC_JP\n");
        return FALSE;
    }
    created.SetDword(u"Initialize", initialize);
    created.SetDword(u"Disable", disable);
    if (envCheck) {
        created.SetDword(u"EnvCheck", 1);
    }
    // The copied non-zero value stays in the user's key while the sub-keys are being deleted, and
    // is replaced by 0 only after the loop.
    if (initialize != 0) {
        // A sub-key that cannot go would be enumerated first for ever: it ends the clearing.
        for (;;) {
            // Index 0 every time: a deletion moves the remaining sub-keys down, so a rising index
            // would skip some.
            const std::u16string first = created.EnumKey(0);
            if (first.empty() || !created.DeleteSubKeyTree(first.c_str())) {
                break;
            }
        }
        created.SetDword(u"Initialize", 0);
    }
    return TRUE;
}
