/*
 * Decides when a user is reminded to order ink, and starts the driver's ordering program or opens
 * the ordering address. The constructor takes a snapshot of its inputs, then reads the program
 * path, the m_bEnable gate and the four thresholds; Refresh compares that snapshot later to tell
 * whether the object may be kept. Thresholds in BorderLine are expected to run from highest to
 * lowest, since GetBorder and SetOrderLevels pick from them by position. Reminder levels and the
 * disable state stay in the per-user key the caller passes and are not cached here.
 */
#include "windows/CInkOrder.h"

#include <algorithm>

#include "engine/CPrinterStatus.h"
#include "engine/StatusTables.h"
#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/OrderingAddresses.h"
#include "foundation/RegistryRedirect.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "win/handle.h"
#include "win/synch.h"
#include "windows/RunWithParameterFile.h"

namespace {

constexpr DWORD kNoLevel = 0xFFFFFFFF;
constexpr DWORD kMissingLast = 100;
constexpr int kOrderInks = 4;
constexpr LPCWSTR kLevelNames[kOrderInks] = {u"InkOrderLevel_1", u"InkOrderLevel_2", u"InkOrderLevel_3",
                                             u"InkOrderLevel_4"};
// The order types of the thresholds t0 to t3.
constexpr LPCWSTR kOrderTypes[kOrderInks] = {u"AUTO20", u"AUTO10", u"AUTO05", u"AUTO00"};

// An empty path would name the hive's root, which holds no printer's values.
bool NoKey(LPCWSTR key) {
    return key == nullptr || key[0] == u'\0';
}

const CBaseInfo& Info() {
    return g_MonitorContext.m_BaseInfo;
}

// The part of a path after its last '\'; a name without one gives nothing, as the ordering
// program's side of the name does.
std::u16string LastPart(const std::u16string& path) {
    const auto at = path.rfind(u'\\');
    return at == std::u16string::npos ? std::u16string() : path.substr(at + 1);
}

// The ordering program reads its parameter values up to the next double quote.
bool HoldsQuote(const std::u16string& value) {
    return value.find(u'"') != std::u16string::npos;
}

// Digits come out lowest first and each is put in front; the do loop gives zero one digit before
// the padding. In base 16, 10 gives "0A" and 100 gives "64"; a value needing three digits keeps
// them.
std::u16string Padded(unsigned value, unsigned base) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string text;
    do {
        text.insert(text.begin(), kDigits[value % base]);
        value /= base;
    } while (value != 0);
    if (text.size() < 2) {
        text.insert(text.begin(), u'0');
    }
    return text;
}

std::u16string Switch(const char16_t* name, const std::u16string& value) {
    return std::u16string(name) + u" \"" + value + u"\"\n";
}

} // namespace

// "30,15" gives 30, 15, 15, 15: the second pass finds no comma, so rest stays at "15" for the
// passes after it. An empty text gives four zeros.
void ParseBorderLine(const std::u16string& text, DWORD out[4]) {
    std::u16string_view rest(text);
    for (int i = 0; i < kOrderInks; ++i) {
        const auto comma = rest.find(u',');
        const std::u16string_view field = rest.substr(0, comma);
        std::size_t at = 0;
        while (at < field.size() && (field[at] == u' ' || field[at] == u'\t')) {
            ++at;
        }
        // Reading stops at the first character that is no digit, so "12x" gives 12. The cap is
        // applied at each digit, which keeps the 64-bit product from overflowing however long the
        // field is.
        unsigned long long value = 0;
        for (; at < field.size() && field[at] >= u'0' && field[at] <= u'9'; ++at) {
            value = std::min<unsigned long long>(value * 10 + (field[at] - u'0'), 0xFFFFFFFFull);
        }
        out[i] = static_cast<DWORD>(value);
        // Without a further ',' the last field stands for the rest.
        if (comma != std::u16string_view::npos) {
            rest = rest.substr(comma + 1);
        }
    }
}

CInkOrder::CInkOrder() {
    CTraceLog trace(u"CInkOrder::CInkOrder");
    const CBaseInfo& info = Info();
    // Taken before anything is read, so that a change made while it is read tells.
    m_bKeepable = TakeInputs(m_Inputs) && WatchDriverFiles(info.m_strPrinterName.c_str(), m_DriverFiles);
    // Without redirection a missing key is a missing key, which the machine's stamp tells of too.
    m_bBorderKept = !m_Inputs.redirected || MachineOrderKey(m_Inputs.driver);
    m_strDepExe =
        CDatReader().GetPrivateRegString(info.m_strPrinterName.c_str(), g_strIkwDriverKey.c_str(), u"DepExe");
    m_bEnable =
        GetInkTankType(u"InkTankType", info.m_strPrinterName.c_str(), PARAM_TYPE_PRINTERNAME, nullptr);
    trace.Print(u"DepExe : %s, Enable : %d\n", m_strDepExe.c_str(), m_bEnable);
    ReadBorderLine();
}

// Fills the snapshot that Refresh compares field by field. FALSE means the machine hive gave no
// stamp; changes there could then go unnoticed, so the object is not kept.
bool CInkOrder::TakeInputs(Inputs& inputs) {
    const CBaseInfo& info = Info();
    inputs.printer = info.m_strPrinterName;
    inputs.driver = info.m_strDriverName;
    inputs.driverKey = g_strIkwDriverKey;
    inputs.settings = ikw::SettingsGeneration();
    inputs.redirected = g_bRegistryRedirect != FALSE;
    return ikw::registry::CurrentReadStamp(HKEY_LOCAL_MACHINE, inputs.machine);
}

bool CInkOrder::MachineOrderKey(const std::u16string& driver) {
    return CRegistryKey(HKEY_LOCAL_MACHINE, (u"software\\NORVA\\" + driver + u" IO_URL").c_str(), FALSE,
                        KEY_READ)
        .IsOpen();
}

// Both files go into the one mark. A path that is not found, not mapped or not watched gives
// false, which leaves m_bKeepable false and makes each later Refresh answer FALSE.
bool CInkOrder::WatchDriverFiles(LPCWSTR printerName, ikw::FileWatch::Mark& mark) {
    std::u16string dataFile;
    std::u16string setupData;
    if (!CDatReader::GetDriverDataFile(printerName, dataFile) ||
        !CDatReader::GetSetupDataPath(printerName, setupData)) {
        return false;
    }
    for (const std::u16string* path : {&dataFile, &setupData}) {
        std::string host;
        DWORD error = 0;

        if (!ikw::MapPath(*path, host, error) || !ikw::FileWatch::Watch(host, mark)) {
            return false;
        }
    }
    return true;
}

// The tests run in order and stop at the first that fails, before a member is changed, so a FALSE
// leaves the object as it was.
BOOL CInkOrder::Refresh() {
    Inputs now;
    if (!m_bKeepable || !TakeInputs(now) || !(now == m_Inputs) || !ikw::FileWatch::Unchanged(m_DriverFiles)) {
        return FALSE;
    }
    // The defaults are put back first because ReadBorderLine leaves BorderLine alone when no text
    // is found; otherwise thresholds since removed from the driver's settings would stay in force.
    if (!m_bBorderKept) {
        static constexpr DWORD kDefaults[4] = {20, 10, 5, 0};
        std::copy(std::begin(kDefaults), std::end(kDefaults), BorderLine);
        ReadBorderLine();
    }
    return TRUE;
}

void CInkOrder::ReadBorderLine() {
    std::u16string text;
    if (GetInkOrderKeyString(u"BorderLine", Info().m_strDriverName.c_str(), &text)) {
        ParseBorderLine(text, BorderLine);
    }
}

// The user's own value comes first, and the driver's EnablePopup is asked only when the user has
// none. A stored 0 differs from kNoLevel, so a user's refusal is not overridden by the driver's 1.
// Values other than 1 count as off.
BOOL CInkOrder::IsPopupEnabled() const {
    DWORD value = kNoLevel;
    const CBaseInfo& info = Info();
    if (!info.m_strCurrentUserKey.empty()) {
        value = CRegistryKey(HKEY_CURRENT_USER, info.m_strCurrentUserKey.c_str(), FALSE)
                    .QueryDword(u"IoEnablePopup", kNoLevel);
    }
    if (value == kNoLevel) {
        value = GetInkOrderKeyDword(u"EnablePopup", info.m_strDriverName.c_str(), 0);
    }
    return value == 1;
}

DWORD CInkOrder::GetMinOrderLevel(LPCWSTR key) const {
    if (!m_bEnable || NoKey(key)) {
        return kNoLevel;
    }
    const CRegistryKey level(HKEY_CURRENT_USER, key, FALSE);
    if (!level.IsOpen()) {
        return kNoLevel;
    }
    DWORD smallest = kNoLevel;
    for (LPCWSTR name : kLevelNames) {
        // A size of 0 means the value is missing; it is passed over and takes no part in the
        // minimum. Stored 20, 10 and 20 with the fourth missing give 10.
        if (level.QueryValueSize(name) != 0) {
            smallest = std::min(smallest, level.QueryDword(name, kNoLevel));
        }
    }
    return smallest;
}

DWORD CInkOrder::ReadLevelValue(LPCWSTR key, LPCWSTR name) const {
    if (!m_bEnable || NoKey(key)) {
        return 0;
    }
    const CRegistryKey level(HKEY_CURRENT_USER, key, FALSE);
    return level.IsOpen() ? level.QueryDword(name, kMissingLast) : 0;
}

void CInkOrder::WriteLevelValue(LPCWSTR key, LPCWSTR name, DWORD value) const {
    if (!m_bEnable || NoKey(key)) {
        return;
    }
    CRegistryKey(HKEY_CURRENT_USER, key, FALSE, KEY_ALL_ACCESS).SetDword(name, value);
}

DWORD CInkOrder::GetDisableState(LPCWSTR key) const {
    if (!m_bEnable || NoKey(key)) {
        return 0;
    }
    return CRegistryKey(HKEY_CURRENT_USER, key, FALSE).QueryDword(u"InkOrderDisable", 0);
}

void CInkOrder::SetDisableState(LPCWSTR key, DWORD value) const {
    if (!m_bEnable || NoKey(key)) {
        return;
    }
    CTraceLog trace(u"CInkOrder::SetDisableState");
    trace.Print(u"dwValue : %d\n", value);
    CRegistryKey(HKEY_CURRENT_USER, key, FALSE, KEY_ALL_ACCESS).SetDword(u"InkOrderDisable", value);
}

// Finds the lowest threshold strictly above the level, after testing the last threshold for
// equality. With 20, 10, 5, 0: level 0 gives 0, 3 gives 5, 7 gives 10, 15 gives 20, and 20 gives
// kNoBorder.
DWORD CInkOrder::GetBorder(DWORD level) const {
    if (level == BorderLine[3]) {
        return BorderLine[3];
    }
    for (int i = 2; i >= 0; --i) {
        if (BorderLine[i] > level) {
            return BorderLine[i];
        }
    }
    // A level above every threshold is no reason to remind: 0 would read as the empty ink's.
    return kNoBorder;
}

// Shared opening step of SetOrderLevels and CreateOrderLevels. Reading BorderLine again here also
// changes what later GetBorder and MakeOrderParameters calls on this object compare with.
BOOL CInkOrder::OpenLevels(LPCWSTR key, CRegistryKey& target) {
    if (!m_bEnable || NoKey(key)) {
        return FALSE;
    }
    // The levels are written against the driver's thresholds as they are now.
    ReadBorderLine();
    return target.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS);
}

// Picks the highest threshold the level still reaches, the other direction from GetBorder: with
// 20, 10, 5, 0 a level of 7 stores 5 here while GetBorder answers 10. Levels of 20 and up store
// 20, and those below 5 store 0.
BOOL CInkOrder::SetOrderLevels(LPCWSTR key, DWORD level) {
    CRegistryKey target;
    if (!OpenLevels(key, target)) {
        return FALSE;
    }
    DWORD threshold = BorderLine[3];
    for (int i = 0; i < 3; ++i) {
        if (level >= BorderLine[i]) {
            threshold = BorderLine[i];
            break;
        }
    }
    for (LPCWSTR name : kLevelNames) {
        target.SetDword(name, threshold);
    }
    return TRUE;
}

BOOL CInkOrder::CreateOrderLevels(LPCWSTR key) {
    CRegistryKey target;
    if (!OpenLevels(key, target)) {
        return FALSE;
    }
    for (LPCWSTR name : kLevelNames) {
        if (target.QueryValueSize(name) == 0) {
            target.SetDword(name, BorderLine[0]);
        }
    }
    return TRUE;
}

std::u16string CInkOrder::MakeOrderParameters(const StatusBuff& status, DWORD threshold) const {
    const CBaseInfo& info = Info();
    std::u16string type;
    for (int i = 0; i < kOrderInks; ++i) {
        if (threshold == BorderLine[i]) {
            type = kOrderTypes[i];
        }
    }
    std::u16string levels;
    std::u16string colours;
    std::u16string codes;
    const int inks = std::min<int>(status.bInkCount, kOrderInks);
    for (int i = 0; i < inks; ++i) {
        // Levels are written in hexadecimal, colours and codes in decimal, run together without a
        // separator. Levels 100, 20, 5 and 0 become "64140500".
        levels += Padded(status.bInkLevel[i], 16);
        colours += Padded(static_cast<unsigned>(InkCodeToColorCode(status.wInkCode[i])), 10);
        codes += Padded(status.wInkCode[i], 10);
    }
    return u" /A\n" + Switch(u" /T", type) + Switch(u" /P", info.m_strPrinterName) +
           Switch(u" /D", info.m_strDriverName) + Switch(u" /M", info.m_strModelID) +
           Switch(u" /O", info.m_strPortName) + Switch(u"/L", levels) + Switch(u"/N", colours) +
           Switch(u"/IC", codes);
}

BOOL CInkOrder::CallInkOrder(StatusBuff status, DWORD threshold) const {
    CTraceLog trace(u"CInkOrder::CallInkOrder");
    if (!m_bEnable) {
        return FALSE;
    }
    if (m_strDepExe.empty()) {
        return TRUE;
    }
    const CBaseInfo& info = Info();
    for (const std::u16string* value :
         {&info.m_strPrinterName, &info.m_strDriverName, &info.m_strModelID, &info.m_strPortName}) {
        if (HoldsQuote(*value)) {
            trace.Print(u"a name holds a double quote : %s\n", value->c_str());
            return FALSE;
        }
    }
    const std::u16string text = MakeOrderParameters(status, threshold);
    return RunWithParameterFile(m_strDepExe, text, trace);
}

// A key name "Printer1" and a program "Order.exe" give "/P Printer1/M Order.exe". The spacing is
// part of the name: a mutex opens only under exactly the same text, so both sides must agree on
// it.
std::u16string InkOrderPopupMutexName(std::u16string_view keyName, std::u16string_view programName) {
    std::u16string name(u"/P ");
    name += keyName;
    name += u"/M ";
    name += programName;
    return name;
}

// Just the last parts are used, since a backslash in a mutex name is reserved for its namespace
// prefix. A null key gives an empty part.
std::u16string CInkOrder::GetPopupMutexName(LPCWSTR key) const {
    return InkOrderPopupMutexName(LastPart(key != nullptr ? key : u""), LastPart(m_strDepExe));
}

BOOL CInkOrder::CheckPopupState(LPCWSTR key) const {
    CTraceLog trace(u"CInkOrder::CheckPopupState");
    if (m_strDepExe.empty()) {
        return FALSE;
    }
    const std::u16string name = GetPopupMutexName(key);
    trace.Print(u"Registry Key Name : %s\n", key != nullptr ? key : u"");
    trace.Print(u"Mutex Name : %s\n", name.c_str());
    // Only the ordering program makes it: opening it must never create it.
    HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    if (mutex == nullptr) {
        return FALSE;
    }
    // An open handle would keep the mutex in being after the ordering program ends, and later
    // checks would then report a pop-up that is gone.
    CloseHandle(mutex);
    return TRUE;
}

BOOL CInkOrder::OpenBuyURL(const StatusBuff* status) const {
    if (!m_bEnable) {
        return FALSE;
    }
    const std::u16string inks = status != nullptr ? CPrinterStatus::GetInkStatusURL(status, TRUE) : u"";
    return OpenBuyNowURL(nullptr, inks.c_str());
}

BOOL CInkOrder::IsIoUrlKeyPresent(LPCWSTR driverName) {
    return IsInkOrderKeyPresent(driverName);
}

std::u16string CInkOrder::GetCustomBtnWhereToBuy(LPCWSTR driverName) {
    std::u16string text;
    GetInkOrderKeyText(u"Custom_BtnWhereToBuy", driverName, &text);
    return text;
}
