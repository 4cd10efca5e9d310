/*
 * Judges once, in the constructor, which of four generations a printer's driver belongs to, and
 * answers later questions by looking in the place that generation uses. The version from
 * GetTwApiVersion decides first; the library name in the driver's registry data is read only when
 * that version is 0. The generation then picks the branch in IsSharedMonitoring and
 * IsAgentMonitoringAllowed, while the two names are kept for IsSAgent4Allowed alone. Registry
 * answers are read afresh at each call and can change during the object's life; the generation
 * cannot.
 */
#include "engine/CCheckBid.h"

#include <algorithm>

#include "engine/AgentControl.h"
#include "foundation/CDatReader.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"

namespace {

constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr std::size_t kMaxKeyPath = 260;
constexpr WCHAR kRouterKey[] = u"Software\\NORVA\\TWPrinter\\TWRequestRouter";
constexpr WCHAR kShare4Key[] = u"Software\\NORVA\\TWPrinter4\\SHARE4";
constexpr WCHAR kSAgentKey[] = u"Software\\NORVA\\TWPrinter\\SAgent";
constexpr WCHAR kSAgent2Key[] = u"Software\\NORVA\\TWPrinter\\SAgent2";
constexpr WCHAR kSAgent4Key[] = u"Software\\NORVA\\TWPrinter4\\SAgent4";
constexpr WCHAR kAllowMonitoring[] = u"AllowMonitoring";
// Router value names are "TWP" and two digits; the buffer holds more so that longer names are
// seen as such and passed over.
constexpr DWORD kRouterNameChars = 16;
constexpr DWORD kRouterDataBytes = 64;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

bool KeyExists(LPCWSTR subKey) {
    return CRegistryKey(HKEY_LOCAL_MACHINE, subKey, FALSE).IsOpen() != FALSE;
}

// A missing key or value gives FALSE.
BOOL AllowMonitoring(LPCWSTR subKey) {
    const CRegistryKey key(HKEY_LOCAL_MACHINE, subKey, FALSE);
    if (!key.IsOpen()) {
        return FALSE;
    }
    return key.QueryDword(kAllowMonitoring, 0) != 0 ? TRUE : FALSE;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// With five characters and digits in the last two places, "TWP" can only stand at the start: found
// one place later, its P would fall on name[3], which must be a digit. "TWP07" passes, "TWP7" and
// "XTWP1" do not. The length test comes first because it makes the two index accesses valid.
bool IsRouterValueName(std::u16string_view name) {
    return name.size() == 5 && name.find(u"TWP") != std::u16string_view::npos && IsDigit(name[3]) &&
           IsDigit(name[4]);
}

} // namespace

CCheckBid::CCheckBid(LPCWSTR driverName, LPCWSTR printerName) {
    CTraceLog trace(u"CCheckBid::CCheckBid");
    trace.Print(u"CCheckBid::CCheckBid : lpDriverName = %s\n", driverName != nullptr ? driverName : u"");
    trace.Print(u"CCheckBid::CCheckBid : lpPrinterName = %s\n", printerName != nullptr ? printerName : u"");
    m_strDriverName = ikw::WideView(driverName);
    m_strPrinterName = ikw::WideView(printerName);
    JudgementBiDirectionalModule(driverName, printerName);
}

void CCheckBid::JudgementBiDirectionalModule(LPCWSTR driverName, LPCWSTR printerName) {
    CTraceLog trace(u"CCheckBid::JudgementBiDirectionalModule");
    // Set first so that each early return below leaves generation 1. A library name with none of
    // the three marks, such as "TWAPI.DLL", keeps it too.
    m_nGeneration = 1;
    if (IsEmpty(driverName) || IsEmpty(printerName)) {
        return;
    }
    const DWORD version = GetTwApiVersion(driverName, printerName);
    trace.Print(u"CCheckBid::JudgementBiDirectionalModule : TWAPI Version = %u\n", version);
    if (version != 0) {
        // Versions above 4 count as 4: 5 gives 4, 3 gives 3 and 1 gives 1.
        m_nGeneration = version >= 4 ? 4 : version == 3 ? 3 : version == 2 ? 2 : 1;
        return;
    }
    const std::u16string key = std::u16string(kDriverKeyRoot) + std::u16string(ikw::WideView(driverName));
    // The root has 27 characters, so driver names of up to 232 pass; with a longer one the library
    // name is not looked up.
    if (key.size() >= kMaxKeyPath) {
        return;
    }
    const std::u16string library = CDatReader().GetPrivateRegString(printerName, key.c_str(), u"TWAPI32");
    trace.Print(u"TWAPI32 = %s\n", library.c_str());
    if (library.empty()) {
        return;
    }
    // Case-sensitive, as the driver packages have always named their libraries.
    if (library.find(u"TWAPI4") != std::u16string::npos) {
        m_nGeneration = 4;
    } else if (library.find(u"TWAPI3") != std::u16string::npos) {
        m_nGeneration = 3;
    } else if (library.find(u"TWAPI2") != std::u16string::npos) {
        m_nGeneration = 2;
    }
}

BOOL CCheckBid::IsSharedMonitoring() const {
    CTraceLog trace(u"CCheckBid::IsSharedMonitoring");
    switch (m_nGeneration) {
    case 4:
        return KeyExists(kShare4Key) ? TRUE : FALSE;
    case 3:
        return FALSE;
    default:
        return IsRouterShared();
    }
}

BOOL CCheckBid::IsAgentMonitoringAllowed() const {
    CTraceLog trace(u"CCheckBid::IsAgentMonitoringAllowed");
    switch (m_nGeneration) {
    case 1:
        return KeyExists(kSAgentKey) ? TRUE : FALSE;
    case 2:
        return AllowMonitoring(kSAgent2Key);
    case 3:
        return FALSE;
    // Only generation 4 gets here, as the judgement sets nothing outside 1 to 4.
    default:
        return IsSAgent4Allowed();
    }
}

BOOL CCheckBid::IsRouterShared() {
    CTraceLog trace(u"CCheckBid::IsRouterShared");
    const CRegistryKey key(HKEY_LOCAL_MACHINE, kRouterKey, FALSE);
    if (!key.IsOpen()) {
        return FALSE;
    }
    // Every entry is looked at: the default value, or a name too long for the buffer, stands
    // anywhere among the router's values and hides nothing after it.
    for (DWORD index = 0;; ++index) {
        WCHAR name[kRouterNameChars] = {};
        // RegEnumValueW reads the buffer size from here and overwrites it with the name's length,
        // so it must be set again for each entry. A name of 16 or more characters does not fit
        // with its NUL and gives ERROR_MORE_DATA.
        DWORD nameChars = kRouterNameChars;
        const LSTATUS r =
            RegEnumValueW(key.GetHandle(), index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (r == ERROR_MORE_DATA) {
            continue;
        }
        // The loop has no upper bound of its own, so an error that persists at each index must end
        // it.
        if (r != ERROR_SUCCESS) {
            trace.Print(u"RegEnumValue(%u) : %d\n", index, static_cast<int>(r));
            break;
        }
        if (!IsRouterValueName(std::u16string_view(name, std::min(nameChars, kRouterNameChars - 1)))) {
            continue;
        }
        // One element more than the 64 bytes offered, so the terminator has room even when the
        // data fills them: 64 bytes put it at index 32 of 33. "SHARE" stored without its NUL is 10
        // bytes and gets one at index 5.
        WCHAR data[kRouterDataBytes / sizeof(WCHAR) + 1] = {};
        DWORD size = kRouterDataBytes;
        if (RegQueryValueExW(key.GetHandle(), name, nullptr, nullptr, reinterpret_cast<LPBYTE>(data),
                             &size) != ERROR_SUCCESS) {
            continue;
        }
        // Stored text need not end in a NUL.
        data[std::min<DWORD>(size, kRouterDataBytes) / sizeof(WCHAR)] = 0;
        if (EqualAsciiNoCase(ikw::WideView(data), u"SHARE")) {
            trace.Print(u"%s = %s\n", name, data);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CCheckBid::IsSAgent4Allowed() const {
    CTraceLog trace(u"CCheckBid::IsSAgent4Allowed");
    AgentControl control;
    if (control.Initialize(m_strDriverName.c_str(), m_strPrinterName.c_str())) {
        // Preset to 0 so that a check that writes nothing reads as not allowed.
        DWORD state = 0;
        control.Check(&state);
        trace.Print(u"state = %u\n", state);
        return state == 1 || state == 2 ? TRUE : FALSE;
    }
    // Reached only when Initialize fails; once it succeeds, its state is final and this value is
    // not asked.
    return AllowMonitoring(kSAgent4Key);
}
