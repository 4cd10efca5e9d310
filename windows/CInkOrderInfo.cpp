/*
 * Decodes the ordering program's record into plain members, then answers the dialog's questions
 * from them and from the registry. ReBuildOrderInfo copies the strings first, because thresholds,
 * custom texts and cartridge names are looked up by DriverName, PrinterName and the decoded ink
 * codes. The row index ties the arrays together: one position in m_wInkCode, m_Rows and iInkQnt
 * stands for one cartridge. GetMainMessage combines these members for the current OderFlag, while
 * ResetOrderLevels and SetInkOrderDisable write under the printer's per-user key.
 */
#include "windows/CInkOrderInfo.h"

#include <algorithm>
#include <iterator>

#include "engine/CPrnInkInfoEx.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/OrderingAddresses.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "windows/CInkOrder.h"

namespace {

// Passed as the default of a registry query, so that an absent value can be told from a stored 0.
constexpr DWORD kMissing = 0xFFFFFFFF;
constexpr LPCWSTR kLevelNames[CInkOrderInfo::kRows] = {u"InkOrderLevel_1", u"InkOrderLevel_2",
                                                       u"InkOrderLevel_3", u"InkOrderLevel_4"};
// Value names of the driver's own cartridge names and numbers, indexed by row like m_Rows.
constexpr LPCWSTR kNameOverrides[CInkOrderInfo::kRows] = {u"011", u"012", u"013", u"014"};
constexpr LPCWSTR kNumberOverrides[CInkOrderInfo::kRows] = {u"111", u"112", u"113", u"114"};
constexpr UINT kMessageStyleId = 31101;
constexpr UINT kBuyNameId = 31081;
constexpr UINT kRemindNameId = 31082;
constexpr int kMessageStyleSize = 8;
constexpr int kTemplateSize = 1024;

std::u16string Copy(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// A pair of characters as a decimal number: the leading digits, 0 without any.
int PairDecimal(std::u16string_view pair) {
    int value = 0;
    for (const char16_t c : pair) {
        if (c < u'0' || c > u'9') {
            break;
        }
        // "07" gives 7, "1A" stops at 1 and "A1" gives 0.
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Kind 0, which ParseNotifyCode stores for a missing pair, falls into class 2, so a row without a
// code is still found there.
int KindClass(int kind) {
    return kind == 1 || kind == 8 || kind == 12 ? 1 : 2;
}

} // namespace

// The strings are copied, so the record need not outlive the call. On FALSE the members keep their
// earlier contents.
BOOL CInkOrderInfo::ReBuildOrderInfo(HMODULE module, const InkOrderExpInfo* info) {
    CTraceLog trace(u"CInkOrderInfo::ReBuildOrderInfo");
    if (module == nullptr || info == nullptr) {
        return FALSE;
    }
    PrinterName = Copy(info->PrinterName);
    DriverName = Copy(info->DriverName);
    ModelID = Copy(info->ModelID);
    PortName = Copy(info->PortName);
    OderFlag = static_cast<int>(info->OderFlag);
    InkRemain = Copy(info->InkRemain);
    InkTankType = Copy(info->InkTankType);
    OrderURL = Copy(info->OrderURL);
    NotifyCode = Copy(info->NotifyCode);
    const std::u16string inkCode = Copy(info->InkCode);
    trace.Print(u"OderFlag = %d\n", OderFlag);
    trace.Print(u"PrinterName = %s\n", PrinterName.c_str());
    trace.Print(u"DriverName = %s\n", DriverName.c_str());
    trace.Print(u"PortName = %s\n", PortName.c_str());
    trace.Print(u"ModelID = %s\n", ModelID.c_str());
    trace.Print(u"InkRemain = %s\n", InkRemain.c_str());
    trace.Print(u"OrderURL = %s\n", OrderURL.c_str());
    trace.Print(u"InkTankType = %s\n", InkTankType.c_str());
    trace.Print(u"NotifyCode = %s\n", NotifyCode.c_str());
    trace.Print(u"InkCode = %s\n", inkCode.c_str());
    // This and the custom texts are looked up by DriverName, so they must follow the copies above.
    ReadBorderLine();
    ReadCustomTexts();
    // Must come before BuildCartridgeRows, which looks up each name by m_wInkCode.
    SetInkCode(inkCode);
    BuildCartridgeRows(module);
    ParseInkRemain(InkRemain);
    ParseNotifyCode(NotifyCode);
    return TRUE;
}

void CInkOrderInfo::ReadBorderLine() {
    std::u16string text;
    // Without the driver's value the present thresholds stay, at first 20, 10, 5 and 0.
    if (GetInkOrderKeyString(u"BorderLine", DriverName.c_str(), &text)) {
        ParseBorderLine(text, BorderLine);
    }
}

void CInkOrderInfo::ReadCustomTexts() {
    const std::pair<LPCWSTR, std::u16string*> texts[] = {
        {u"Custom_BtnWhereToBuy", &BtnWhereToBuy},
        {u"Custom_BtnRemindMeLater", &BtnRemindMeLater},
        {u"Custom_BtnCancel", &BtnCancel},
        {u"Custom_MsgMenu", &MsgMenu},
        {u"Custom_Msg20", &Msg20},
        {u"Custom_Msg10", &Msg10},
        {u"Custom_Msg05", &Msg05},
        {u"Custom_Msg00", &Msg00},
    };
    for (const auto& [name, text] : texts) {
        text->clear();
        // An empty text tells GetMainMessage to fall back on the module's string, so a failed
        // lookup must leave nothing behind.
        if (!GetInkOrderKeyText(name, DriverName.c_str(), text)) {
            text->clear();
        }
    }
}

void CInkOrderInfo::SetInkCode(const std::u16string& text) {
    CTraceLog trace(u"CInkOrderInfo::SetInkCode");
    for (int i = 0; i < kRows; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        // Two decimal digits for each row: "0312" gives the codes 3, 12, 0 and 0. An odd last
        // character is ignored.
        m_wInkCode[i] = at + 2 <= text.size()
                            ? static_cast<WORD>(PairDecimal(std::u16string_view(text).substr(at, 2)))
                            : 0;
        trace.Print(u"InkCode = %#x\n", m_wInkCode[i]);
    }
}

void CInkOrderInfo::ParseNotifyCode(const std::u16string& text) {
    CTraceLog trace(u"CInkOrderInfo::ParseNotifyCode");
    for (int i = 0; i < kRows; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * 2;
        // Decimal pairs again, unlike the hexadecimal ones of ParseInkRemain: "0108" gives the
        // kinds 1, 8, 0 and 0.
        m_Rows[i].kind = at + 2 <= text.size() ? PairDecimal(std::u16string_view(text).substr(at, 2)) : 0;
        trace.Print(u"NotifyCode = %d\n", m_Rows[i].kind);
    }
}

void CInkOrderInfo::SetInkCodes(const BYTE* bytes, int size) {
    if (bytes == nullptr || size <= 0) {
        return;
    }
    // Raw bytes go straight over the WORD array, so they must already have its memory layout. At
    // most 8 bytes are taken, and a shorter block leaves the remaining codes as they were. The
    // names in m_Rows do not follow until BuildCartridgeRows runs again.
    std::copy_n(bytes, std::min<int>(size, sizeof m_wInkCode), reinterpret_cast<BYTE*>(m_wInkCode));
}

// The output is written even on failure: "4B" gives 75, while "4G" returns FALSE and leaves 64.
BOOL CInkOrderInfo::ParseHexByte(const char16_t* two, BYTE* out) {
    *out = 0;
    const int high = ikw::HexDigitValue(two[0]);
    if (high < 0) {
        return FALSE;
    }
    *out = static_cast<BYTE>(high * 16);
    const int low = ikw::HexDigitValue(two[1]);
    if (low < 0) {
        return FALSE;
    }
    *out = static_cast<BYTE>(high * 16 + low);
    return TRUE;
}

void CInkOrderInfo::ParseInkRemain(const std::u16string& text) {
    std::fill(std::begin(iInkQnt), std::end(iInkQnt), 0);
    m_nInkQntCount = 0;
    if (text.empty()) {
        // Marks that the record had no amounts at all; m_nInkQntCount of 0 then makes
        // GetInkQuantity answer -1 for every row.
        m_bInkRemain = FALSE;
        return;
    }
    // "643200NA" gives 100, 50, 0 and kAmountNA. Pairs beyond the fourth and an odd last character
    // are dropped.
    for (std::size_t at = 0; at + 2 <= text.size() && m_nInkQntCount < kRows; at += 2) {
        const std::u16string_view pair = std::u16string_view(text).substr(at, 2);
        int amount = 0;
        // The letter codes must be tested before the hexadecimal reading: "CI" begins with a hex
        // digit and would otherwise come out as 192.
        if (EqualAsciiNoCase(pair, u"NA")) {
            amount = kAmountNA;
        } else if (EqualAsciiNoCase(pair, u"RE") || EqualAsciiNoCase(pair, u"WE")) {
            amount = kAmountRemoved;
        } else if (EqualAsciiNoCase(pair, u"CI")) {
            amount = kAmountCI;
        } else {
            BYTE byte = 0;
            // The result is not needed, as the byte holds whatever could be read, 0 when the first
            // character is no hex digit.
            ParseHexByte(pair.data(), &byte);
            amount = byte;
        }
        iInkQnt[m_nInkQntCount++] = amount;
    }
    m_bInkRemain = TRUE;
}

void CInkOrderInfo::BuildCartridgeRows(HMODULE module) {
    for (InkCartridgeRow& row : m_Rows) {
        row.name.clear();
        row.number.clear();
    }
    // Rows fill from the front and stop at the first ink without a name. The later ones keep the
    // empty name set above, by which GetMainMessage leaves them out.
    for (int row = 0; row < kRows; ++row) {
        if (!GetCartridgeNumber(module, row)) {
            break;
        }
    }
}

BOOL CInkOrderInfo::GetCartridgeNumber(HMODULE module, int row) {
    CTraceLog trace(u"CInkOrderInfo::GetCartridgeNumber");
    if (row < 0 || row >= kRows) {
        return FALSE;
    }
    std::u16string name;
    std::u16string type;
    CPrnInkInfoEx inks(PrinterName.c_str(), module);
    inks.GetInkNameAndType(m_wInkCode[row], row, &name, &type);
    // Tested before the driver's own texts, so an override can rename a cartridge but cannot add
    // one.
    if (name.empty()) {
        return FALSE;
    }
    std::u16string text;
    if (GetInkOrderKeyText(kNameOverrides[row], DriverName.c_str(), &text)) {
        m_Rows[row].name = text;
        std::u16string number;
        // A driver name without a driver number leaves the number empty, so a custom name is not
        // paired with the type found for the printer's own ink.
        m_Rows[row].number =
            GetInkOrderKeyText(kNumberOverrides[row], DriverName.c_str(), &number) ? number : u"";
    } else {
        m_Rows[row].name = name;
        m_Rows[row].number = type;
    }
    trace.Print(u"csBuff1 = %s, csBuff2 = %s\n", m_Rows[row].name.c_str(), m_Rows[row].number.c_str());
    return TRUE;
}

DWORD CInkOrderInfo::GetBorderLine(int orderType) const {
    if (orderType >= INKORDER_TYPE_AUTO20 && orderType <= INKORDER_TYPE_AUTO00) {
        // Relies on the automatic types being consecutive, in the order of BorderLine.
        return BorderLine[orderType - INKORDER_TYPE_AUTO20];
    }
    // With 100 as the border, GetMainMessage lists each named cartridge that is not full, and the
    // special amounts 253 to 255 stay out.
    return 100;
}

BOOL CInkOrderInfo::GetIoEnablePopup() const {
    DWORD value = kMissing;
    const std::u16string& key = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    if (!key.empty()) {
        // The user's own choice wins; the driver's EnablePopup counts only while that value is
        // absent, and 0 when neither exists.
        value = CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(u"IoEnablePopup", kMissing);
    }
    if (value == kMissing) {
        value = GetInkOrderKeyDword(u"EnablePopup", DriverName.c_str(), 0);
    }
    return value == 1;
}

void CInkOrderInfo::SetIoEnablePopup(DWORD value) const {
    const std::u16string& key = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    if (!key.empty()) {
        CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS).SetDword(u"IoEnablePopup", value);
    }
}

std::u16string CInkOrderInfo::PrinterKey() const {
    WCHAR path[MAX_PATH] = {};
    // GetTargetPrnKey reports success as 0. The empty result makes the callers skip their registry
    // writes.
    if (PrinterName.empty() || GetTargetPrnKey(PrinterName.c_str(), FALSE, path, MAX_PATH) != 0) {
        return {};
    }
    return path;
}

void CInkOrderInfo::SetInkOrderDisable() const {
    const std::u16string key = PrinterKey();
    if (!key.empty()) {
        CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS).SetDword(u"InkOrderDisable", 1);
    }
}

BOOL CInkOrderInfo::ResetOrderLevels() {
    ReadBorderLine();
    // The last automatic type is refused because the index below is one further on and would pass
    // the end of BorderLine. With the default thresholds, INKORDER_TYPE_AUTO20 stores 10 and
    // INKORDER_TYPE_AUTO05 stores 0.
    if (OderFlag < INKORDER_TYPE_AUTO20 || OderFlag > INKORDER_TYPE_AUTO05) {
        return FALSE;
    }
    const std::u16string key = PrinterKey();
    CRegistryKey target;
    if (key.empty() || !target.Open(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS)) {
        return FALSE;
    }
    // The next reminder comes at the next threshold down.
    const DWORD threshold = BorderLine[OderFlag - INKORDER_TYPE_AUTO20 + 1];
    for (LPCWSTR name : kLevelNames) {
        target.SetDword(name, threshold);
    }
    return TRUE;
}

int CInkOrderInfo::GetCartridgeKind(int row) const {
    return row >= 0 && row < kRows ? m_Rows[row].kind : -1;
}

int CInkOrderInfo::FindCartridgeByKind(int kindClass, int n) const {
    if (n < 0 || n >= kRows) {
        return -1;
    }
    int seen = 0;
    for (int row = 0; row < kRows; ++row) {
        // The count moves only on a row of the right class, because && skips seen++ otherwise.
        // With kinds 1, 2, 8 and 2, class 1 and n = 1 give row 2.
        if (KindClass(m_Rows[row].kind) == kindClass && seen++ == n) {
            return row;
        }
    }
    return -1;
}

int CInkOrderInfo::GetInkQuantity(int index, int kindClass) const {
    CTraceLog trace(u"CInkOrderInfo::GetInkQuantity");
    // For class 0 the index is the row itself; otherwise it counts within the class, so the same
    // index can mean different rows.
    const int row =
        kindClass == 0 ? (index >= 0 && index < kRows ? index : -1) : FindCartridgeByKind(kindClass, index);
    // An amount the remaining-ink text did not carry is unknown, not empty.
    const int amount = row >= 0 && row < m_nInkQntCount ? iInkQnt[row] : -1;
    trace.Print(u"iInkQnt = %d\n", amount);
    return amount;
}

BOOL CInkOrderInfo::GetCartridgeText(int kindClass, int index, std::u16string* out, int which) const {
    if (out == nullptr) {
        return FALSE;
    }
    out->clear();
    const int row =
        kindClass == 0 ? (index >= 0 && index < kRows ? index : -1) : FindCartridgeByKind(kindClass, index);
    if (row < 0 || (which != 1 && which != 2)) {
        return FALSE;
    }
    *out = which == 1 ? m_Rows[row].name : m_Rows[row].number;
    // A row that exists but has no such text also yields FALSE.
    return !out->empty();
}

BOOL CInkOrderInfo::GetMainMessage(HMODULE module, const int numberFlags[kRows], std::u16string* out) const {
    CTraceLog trace(u"CInkOrderInfo::GetMainMessage");
    if (out == nullptr) {
        return FALSE;
    }
    out->clear();
    const DWORD border = GetBorderLine(OderFlag);
    trace.Print(u"iOrderType : %d\n", OderFlag);
    trace.Print(u"dwCurBorder : %d\n", border);

    // Each entry ends its own line, so the list stands as a block inside the template. It is a
    // lone line break when no cartridge qualifies.
    std::u16string list = u"\r\n";
    for (int i = 0; i < kRows; ++i) {
        const int amount = GetInkQuantity(i);
        // The separate test for 0 is needed because a border of 0 would let no amount through.
        // With a border of 10, the amounts 0 and 9 are listed and 10 is not.
        if (m_Rows[i].name.empty() || amount < 0 || !(amount == 0 || static_cast<DWORD>(amount) < border)) {
            continue;
        }
        list += m_Rows[i].name;
        if (numberFlags != nullptr && numberFlags[i] == 1 && !m_Rows[i].number.empty()) {
            list += u" " + m_Rows[i].number;
        }
        list += u"\r\n";
    }

    int style = 0;
    // The module itself tells which message style its templates follow. The order type is checked
    // together with it, since it indexes the five custom texts below.
    const std::u16string styleText = LoadResourceText(module, kMessageStyleId, kMessageStyleSize);
    if (!ParseDecimal(styleText, &style) || (style != 1 && style != 3) || OderFlag < INKORDER_TYPE_MENU ||
        OderFlag > INKORDER_TYPE_AUTO00) {
        return FALSE;
    }
    const std::u16string* custom[] = {&MsgMenu, &Msg20, &Msg10, &Msg05, &Msg00};
    const int type = OderFlag - INKORDER_TYPE_MENU;
    std::u16string templ = *custom[type];
    // The driver's text goes first. For any m_iShutOffDefOn other than 0 or 1, such as the initial
    // 2, no branch below fills the output, so the text stays empty although the result is TRUE.
    if (templ.empty() && (m_iShutOffDefOn == 0 || m_iShutOffDefOn == 1)) {
        const UINT base = m_iShutOffDefOn == 1 ? 31250 : 31600;
        // INKORDER_TYPE_AUTO00 with m_iShutOffDefOn 0 loads string 31604.
        const UINT offset =
            OderFlag == INKORDER_TYPE_MENU ? 0 : (OderFlag == INKORDER_TYPE_AUTO00 ? 4 : type);
        templ = LoadResourceText(module, base + offset, kTemplateSize);
    }
    // Custom captions are used here too, so that the message calls the buttons by the driver's
    // names.
    const std::u16string buy =
        !BtnWhereToBuy.empty() ? BtnWhereToBuy : LoadResourceText(module, kBuyNameId, MAX_PATH);
    const std::u16string remind =
        !BtnRemindMeLater.empty() ? BtnRemindMeLater : LoadResourceText(module, kRemindNameId, MAX_PATH);
    const std::u16string& printer = PrinterName;

    const bool auto0 = OderFlag == INKORDER_TYPE_AUTO00;
    const bool menu = OderFlag == INKORDER_TYPE_MENU;
    // The order of the arguments belongs to the templates, custom ones included: a change to a
    // template's placeholders needs the same change in its branch. INKORDER_TYPE_AUTO00 gets no
    // remind caption, and ResetOrderLevels refuses that type as well.
    if (m_iShutOffDefOn == 1) {
        if (menu) {
            *out = FillTemplate(templ, {buy, list});
        } else if (style == 1) {
            *out = auto0 ? FillTemplate(templ, {buy, list}) : FillTemplate(templ, {buy, list, remind});
        } else {
            *out = auto0 ? FillTemplate(templ, {list, buy}) : FillTemplate(templ, {list, buy, remind});
        }
    } else if (m_iShutOffDefOn == 0) {
        if (menu) {
            *out = style == 1 ? FillTemplate(templ, {buy, printer}) : FillTemplate(templ, {buy});
        } else if (auto0) {
            *out = style == 1 ? FillTemplate(templ, {list, buy, printer}) : FillTemplate(templ, {list, buy});
        } else {
            *out = style == 1 ? FillTemplate(templ, {list, buy, printer, remind})
                              : FillTemplate(templ, {list, buy, remind});
        }
    }
    return TRUE;
}
