/*
 * Stores and reads a printer's last status in its per-user registry key, and looks up the status
 * address text and the country code. The forms that take printer and port names build a target key
 * for one call and pass it to the forms that take such a key, so a frequent caller can hold one
 * key and skip the lookup. The address text depends on the model's profile and the module's
 * strings, the country code on the user's registry.
 */
#include "foundation/SharedStatusValues.h"

#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CStatusTargetKey.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "win/profile.h"
#include "win/resource.h"

namespace {

constexpr DWORD kKeyPathSize = 260;

} // namespace

BOOL FindStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, std::u16string& path) {
    const BOOL byPort = printerName == nullptr || printerName[0] == u'\0';
    LPCWSTR name = byPort ? portName : printerName;
    if (name == nullptr || name[0] == u'\0') {
        return FALSE;
    }
    // One character more than the size passed on, so the zeroed last one still ends the text if
    // all 260 are filled.
    WCHAR buffer[kKeyPathSize + 1] = {};
    // Here 0 means success. On any failure `path` keeps what the caller had in it.
    if (GetTargetPrnKey(name, byPort, buffer, kKeyPathSize) != 0) {
        return FALSE;
    }
    path = buffer;
    return TRUE;
}

// LoadStringW counts the terminator in `size`, so 260 gives at most 259 characters and longer
// strings are cut. `size` must be above 0: with 0 the call stores a pointer in the buffer instead
// of text.
std::u16string LoadResourceText(HMODULE module, UINT id, int size) {
    std::u16string text(static_cast<std::size_t>(size) + 1, u'\0');
    const int length = LoadStringW(module, id, text.data(), size);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

// Every poll stores its reply, its channel and the communication state again, mostly unchanged:
// a value that already holds them is left alone, so an unchanged printer costs the store no
// commit.
IKW_POLL_PATH int WritePrinterStatus(CStatusTargetKey& target, const void* reply, DWORD length,
                                     DWORD channelId) {
    if (!target.IsFound()) {
        return 1;
    }
    if (!target.IsOpen()) {
        return 2;
    }
    // Without a reply the length is ignored and an empty "Status" is stored.
    const DWORD size = reply != nullptr ? length : 0;
    target.Store(u"Status", REG_BINARY, reply, size);
    target.Store(u"Channel", REG_DWORD, &channelId, sizeof channelId);
    return 0;
}

int WritePrinterStatus(LPCWSTR printerName, LPCWSTR portName, const void* reply, DWORD length,
                       DWORD channelId) {
    CStatusTargetKey target(printerName, portName, TRUE);
    return WritePrinterStatus(target, reply, length, channelId);
}

IKW_POLL_PATH void WriteComStatus(CStatusTargetKey& target, DWORD value) {
    target.Store(u"ComStatus", REG_DWORD, &value, sizeof value);
}

void WriteComStatus(LPCWSTR printerName, LPCWSTR portName, DWORD value) {
    CStatusTargetKey target(printerName, portName, TRUE);
    WriteComStatus(target, value);
}

DWORD ReadComStatus(LPCWSTR printerName, LPCWSTR portName) {
    // Opened with create, as the writers do, so even a read may add the key.
    CStatusTargetKey target(printerName, portName, TRUE);
    if (!target.IsFound() || !target.IsOpen()) {
        return 1;
    }
    return target.QueryDword(u"ComStatus", COMSTATUS_TAKEN);
}

BOOL GetStatusUrlText(BOOL bHeader, std::u16string* pText) {
    const CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    if (info.m_strProfileName.empty() || info.m_strModelID.empty()) {
        return FALSE;
    }
    LPCWSTR key = bHeader ? u"EnableStUrlHdr" : u"EnableStatUrl";
    // A missing entry reads as 0, and any number other than 1 counts as off too.
    if (GetPrivateProfileIntW(info.m_strModelID.c_str(), key, 0, info.m_strProfileName.c_str()) != 1) {
        return FALSE;
    }
    const std::u16string text =
        LoadResourceText(GetMonitorContext()->GetResourceInstance(), bHeader ? 31087 : 31086, 260);
    if (text.empty()) {
        return FALSE;
    }
    // A null pText asks only whether the text is enabled and present.
    if (pText != nullptr) {
        *pText = text;
    }
    return TRUE;
}

int GetNationCode() {
    int value = -1;
    {
        CRegistryKey debug(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Debug", FALSE, KEY_READ);
        const std::u16string text = debug.QueryString(u"Debug_Nation", nullptr);
        // The debug value wins when it starts with a number. Otherwise ParseDecimal leaves `value`
        // at -1 and the system's setting is read.
        if (!text.empty() && ParseDecimal(text, &value)) {
            return value;
        }
    }
    CRegistryKey geo(HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", FALSE, KEY_READ);
    const std::u16string nation = geo.QueryString(u"Nation", nullptr);
    return !nation.empty() && ParseDecimal(nation, &value) ? value : -1;
}
