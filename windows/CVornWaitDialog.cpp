/*
 * Checks, while a print job waits, whether a cartridge warning is needed, and shows it. DoModal
 * takes the names and the meter, Initialize fixes today's date, and the WM_INITDIALOG handler then
 * runs the whole check. Printer status, the profile's switch and the nation's rule decide whether
 * the check covers every slot or goes through the ink mask; both paths hand their slot flags to
 * DispErrorAndSendEXCmd. Results leave through Finish, which acts once per run. The date of the
 * last continued warning lives in the registry and is compared with m_Today, so Initialize must
 * come before any reminder test.
 */
#include "windows/CVornWaitDialog.h"

#include <algorithm>
#include <string_view>

#include "engine/CProgressMeter.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/window.h"
#include "windows/CVornFY06WrDlg.h"
#include "windows/GeoWarningRuleTable.h"
#include "windows/VornIIStatusCheck.h"
#include "windows/VornStatusCheck.h"
#include "windows/VornWrDlg.h"

namespace {

constexpr char16_t kDebugKey[] = u"Software\\Norva\\IKW3\\Debug";
constexpr char16_t kLastCheckValue[] = u"VornLastCheck";
constexpr DWORD kLastCheckBytes = 260 * sizeof(WCHAR);
constexpr int kSlots = 4;

// The leading digits of one field; a field too long for a date stops growing.
WORD LeadingNumber(std::u16string_view text) {
    // Stops at the first character that is no digit, so "0012" gives 12 and an empty field gives
    // 0, which IsRealDate later rejects. The cap at 0xFFFF keeps the next step within unsigned and
    // the final cast to WORD lossless.
    unsigned value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = std::min(value * 10 + static_cast<unsigned>(c - u'0'), 0xFFFFu);
    }
    return static_cast<WORD>(value);
}

// The month is tested before it indexes the table. Century years are leap only when 400 divides
// them: 29 February passes for 2000 but fails for 1900, where the limit stays 28.
bool IsRealDate(const SYSTEMTIME& date) {
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (date.wYear == 0 || date.wMonth < 1 || date.wMonth > 12 || date.wDay < 1) {
        return false;
    }
    const int year = date.wYear;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return date.wDay <= kDaysIn[date.wMonth - 1] + (date.wMonth == 2 && leap ? 1 : 0);
}

// Compares year, month and day only; the same day does not count as after, so a date stored today
// stays valid.
bool IsAfter(const SYSTEMTIME& date, const SYSTEMTIME& today) {
    if (date.wYear != today.wYear) {
        return date.wYear > today.wYear;
    }
    if (date.wMonth != today.wMonth) {
        return date.wMonth > today.wMonth;
    }
    return date.wDay > today.wDay;
}

// Pads to at least four digits and never cuts: 7 becomes "0007", and a five-digit value keeps all
// its digits. The do loop lets 0 yield a digit.
std::u16string FourDigits(unsigned value) {
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    while (text.size() < 4) {
        text.insert(text.begin(), u'0');
    }
    return text;
}

// Only the exact value 1 counts as flagged; other non-zero values do not.
bool AnyFlagged(const int flags[kSlots]) {
    return std::find(flags, flags + kSlots, 1) != flags + kSlots;
}

} // namespace

// Counts in a 365-day year: 1 March gives 59 + 1 = 60. A month outside 1 to 12 adds nothing and
// cannot index past the table.
int DayOfYear(int month, int day) {
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return day + (month >= 1 && month <= 12 ? kDaysBefore[month - 1] : 0);
}

CVornWaitDialog::CVornWaitDialog(HWND parent) : CModelessDialogBase(kTemplateId, parent) {}

// Null names become empty strings, and an empty printer name then fails Initialize. A missing
// meter, a failed start and a dialog that returns -1 all come back as kNothingToDo. The meter is
// stored uncopied, so it must outlive the call; OnInitDialog uses it without a null test.
int CVornWaitDialog::DoModal(LPCWSTR printerName, LPCWSTR profileName, CProgressMeter* meter) {
    CTraceLog trace(u"CVornWaitDialog::DoModal");
    trace.Print(u"csPrinterName = %s, csInfoFileName = %s\n", printerName != nullptr ? printerName : u"",
                profileName != nullptr ? profileName : u"");
    if (meter == nullptr) {
        return kNothingToDo;
    }
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    m_strInfoFileName = profileName != nullptr ? profileName : u"";
    m_pMeter = meter;
    if (!Initialize()) {
        return kNothingToDo;
    }
    const int result = CModelessDialogBase::DoModal();
    return result == -1 ? kNothingToDo : result;
}

BOOL CVornWaitDialog::Initialize() {
    CTraceLog trace(u"CVornWaitDialog::Initialize");
    if (m_strPrinterName.empty()) {
        trace.Print(u"no printer name\n");
        return FALSE;
    }
    GetToday(&m_Today);
    trace.Print(u"Year = %d, Month = %d, Day = %d\n", m_Today.wYear, m_Today.wMonth, m_Today.wDay);
    return TRUE;
}

// The check completes inside WM_INITDIALOG, including the time the warning is open. If WM_CLOSE is
// handled during that time, its kNothingToDo stands, because the later Finish returns at once.
INT_PTR CVornWaitDialog::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    switch (msg) {
    case WM_INITDIALOG:
        OnInitDialog();
        return TRUE;
    case WM_CLOSE:
        Finish(kNothingToDo);
        return TRUE;
    default:
        return 0;
    }
}

BOOL CVornWaitDialog::OnInitDialog() {
    CTraceLog trace(u"CVornWaitDialog::OnInitDialog");
    // Cleared first, since each early exit below goes through Finish, which does nothing while the
    // flag is set.
    m_bFinished = 0;
    DWORD reason = 0;
    if (!m_pMeter->GetWaitReason(&reason)) {
        trace.Print(u"no wait reason\n");
        Finish(kNothingToDo);
        return TRUE;
    }
    // A missing profile, section or key reads as 0, so the country rules apply only where the
    // profile says exactly 1.
    m_nCountryRules = GetPrivateProfileIntW(u"VORN", u"MKIWT", 0, m_strInfoFileName.c_str()) == 1 ? 1 : 0;
    trace.Print(m_nCountryRules == 1 ? u"MKIWT On\n" : u"MKIWT Off\n");
    VornStatusCheck status(nullptr);
    const int error = status.CheckPrnStatus(m_strPrinterName.c_str(), 0);
    if (error != 0) {
        trace.Print(u"Error VornStatusCheck : %d\n", error);
        Finish(kNothingToDo);
        return TRUE;
    }
    const int inkMask = status.GetRCCode();
    trace.Print(u"RCcode : %#x\n", inkMask);
    const int logoFlags = status.GetLogoResult();
    trace.Print(u"LOGO result : %#x\n", logoFlags);
    int statusFlags[kSlots] = {};
    status.GetResultFlags(statusFlags, sizeof statusFlags);
    if (m_nCountryRules == 1 && g_MonitorContext.m_bWinNT) {
        const int nation = GetNationCode();
        trace.Print(u"GeoID = %#x\n", nation);
        m_nVariant = LookupGeoRule(nation, &m_nReminder, &m_nShowHelp);
        if (nation != -1) {
            // True for a mask of -1, or for a non-zero mask without any of the four slot bits:
            // 0x10 qualifies, 0x12 and 0 do not. Only then does the reminder interval matter; with
            // a slot bit set or a zero mask the check goes ahead whatever date is stored.
            const bool noSlot = inkMask == -1 || (inkMask != 0 && (inkMask & 0xF) == 0);
            if (noSlot && !IsReminderDue(m_nReminder, inkMask)) {
                trace.Print(u"reminder not due\n");
                Finish(kNothingToDo);
                return TRUE;
            }
            CheckAllSlots(logoFlags, statusFlags);
            return TRUE;
        }
    } else if (m_nCountryRules == 1) {
        // Without a nation lookup there is no rule row: -1 makes ShowVariant fall back to the
        // plain notice, and no reminder is consulted.
        m_nVariant = -1;
        m_nShowHelp = 0;
        CheckAllSlots(logoFlags, statusFlags);
        return TRUE;
    }
    // Reached with the country rules off, or with them on when the nation code is -1.
    CheckMaskedSlots(inkMask, logoFlags);
    return TRUE;
}

// Uses the status flags of all slots when a logo result exists. A logo result of -1 means asking
// the chips instead, and an error there ends the check without a warning.
void CVornWaitDialog::CheckAllSlots(int logoFlags, const int statusFlags[kSlots]) {
    CTraceLog trace(u"CVornWaitDialog::CheckAllSlots");
    if (logoFlags != -1) {
        DispErrorAndSendEXCmd(statusFlags);
        return;
    }
    VornIIStatusCheck chips(nullptr);
    const int error = chips.CheckComInkStatus(m_strPrinterName.c_str(), 0, 0);
    if (error != 0) {
        trace.Print(u"Error VornIIStatusCheck : %d\n", error);
        Finish(kNothingToDo);
        return;
    }
    int flags[kSlots] = {};
    chips.GetResultFlags(flags, sizeof flags);
    DispErrorAndSendEXCmd(flags);
}

// Unlike CheckAllSlots, this ends without a check when the mask is -1. The slot mask goes into the
// logo evaluation only; the chip query gets 1 as its second argument, where CheckAllSlots passes
// 0.
void CVornWaitDialog::CheckMaskedSlots(int inkMask, int logoFlags) {
    CTraceLog trace(u"CVornWaitDialog::CheckMaskedSlots");
    if (inkMask == -1) {
        trace.Print(u"no ink mask: no check\n");
        Finish(kNothingToDo);
        return;
    }
    // A zero mask stands for all four slots; otherwise the low four bits choose, so 0x12 leaves
    // 0x2.
    const unsigned mask = inkMask == 0 ? 0xFu : static_cast<unsigned>(inkMask) & 0xFu;
    int flags[kSlots] = {};
    if (logoFlags != -1) {
        VornWrDlg::CheckLOGOflagErr(logoFlags, mask, flags, sizeof flags);
        DispErrorAndSendEXCmd(flags);
        return;
    }
    VornIIStatusCheck chips(nullptr);
    const int error = chips.CheckComInkStatus(m_strPrinterName.c_str(), 1, 0);
    if (error != 0) {
        trace.Print(u"Error VornIIStatusCheck : %d\n", error);
        Finish(kNothingToDo);
        return;
    }
    chips.GetResultFlags(flags, sizeof flags);
    DispErrorAndSendEXCmd(flags);
    trace.Print(u"Exit CVornWaitDialog::OnResultTWStatus\n");
}

// Turns slot flags into the dialog's result. No flagged slot means kContinue without a warning and
// without touching the stored date, so only a warning the user continued restarts the reminder
// interval.
void CVornWaitDialog::DispErrorAndSendEXCmd(const int flags[kSlots]) {
    CTraceLog trace(u"CVornWaitDialog::DispErrorAndSendEXCmd");
    if (m_bFinished != 0) {
        Finish(kNothingToDo);
        return;
    }
    if (!AnyFlagged(flags)) {
        trace.Print(u"Check result : all OK\n");
        Finish(kContinue);
        return;
    }
    const int result = CVornFY06WrDlg::ShowVariant(m_nVariant, m_hOwnerWnd, flags, m_pMeter, m_nShowHelp);
    trace.Print(u"Warning result : iRet = %s\n", result == 1   ? u"IDOK"
                                                 : result == 2 ? u"IDCANCEL"
                                                               : u"OtherID");
    switch (result) {
    case CVornFY06WrDlg::kContinue:
        WriteLastCheck();
        Finish(kContinue);
        break;
    case CVornFY06WrDlg::kCancel:
        Finish(kCancel);
        break;
    // Covers the warning ending because the job moved on (16) and its failure to open (-1):
    // neither stores a date, so the reminder stays due.
    default:
        Finish(kNothingToDo);
        break;
    }
}

void CVornWaitDialog::Finish(int code) {
    // One end only: a second quit would end the status window's own loop.
    if (m_bFinished != 0) {
        return;
    }
    // Set before EndDialog, so a nested call to Finish would already find the run ended.
    m_bFinished = 1;
    EndDialog(code);
}

// Walks the table to the nation's row or to the closing row with id -1, whose values then serve as
// the defaults for unlisted nations. The table must therefore keep that last row. A nation of -1
// skips the table and gives variant -1, reminder -1 and no help. Either output pointer may be
// null.
int CVornWaitDialog::LookupGeoRule(int nation, int* reminder, int* showHelp) {
    int variant = -1;
    int type = -1;
    int help = 0;
    if (nation != -1) {
        const GeoWarningRule* row = GeoWarningRuleTable;
        while (row->nGeoID != -1 && row->nGeoID != nation) {
            ++row;
        }
        variant = row->nVariant;
        type = row->nReminder;
        help = row->nShowHelp;
    }
    if (reminder != nullptr) {
        *reminder = type;
    }
    if (showHelp != nullptr) {
        *showHelp = help;
    }
    return variant;
}

// Needs m_Today to be set. For the weekly and daily types, a last date that cannot be read makes
// the reminder due.
BOOL CVornWaitDialog::IsReminderDue(int type, int inkMask) {
    CTraceLog trace(u"CVornWaitDialog::IsReminderDue");
    SYSTEMTIME last{};
    switch (type) {
    case kWeekly: {
        if (!ReadLastCheck(&last)) {
            return TRUE;
        }
        // ReadLastCheck lets no date after today through, so a day number higher by 7 or more
        // proves a week has passed, even across months. A smaller difference proves nothing until
        // the months are compared.
        if (static_cast<int>(m_Today.wDay) - static_cast<int>(last.wDay) >= 7) {
            return TRUE;
        }
        if (m_Today.wYear == last.wYear && m_Today.wMonth == last.wMonth) {
            return FALSE;
        }
        // Across a new year the years add 365 days each: from 29 December (363) to 2 January (2)
        // is 365 - 363 + 2 = 4, not due; from 25 December (359) it is 8, due.
        const int today = DayOfYear(m_Today.wMonth, m_Today.wDay);
        const int stored = DayOfYear(last.wMonth, last.wDay);
        if (m_Today.wYear == last.wYear) {
            return today - stored >= 7 ? TRUE : FALSE;
        }
        // A stored date after today wraps round to a large count: it is due.
        const auto days = static_cast<unsigned>(
            (static_cast<int>(m_Today.wYear) - static_cast<int>(last.wYear)) * 365 - stored + today);
        return days >= 7 ? TRUE : FALSE;
    }
    // As the stored date is never after today, the three comparisons hold together only when it is
    // today.
    case kDaily:
        if (ReadLastCheck(&last) && last.wYear >= m_Today.wYear && last.wMonth >= m_Today.wMonth &&
            last.wDay >= m_Today.wDay) {
            return FALSE;
        }
        return TRUE;
    case kAlways:
        return TRUE;
    // Other types, including the -1 of an unknown nation, follow the mask alone: due when it is 0
    // or has a slot bit. OnInitDialog asks only when neither holds, so for it these types are
    // never due.
    default:
        if (inkMask == -1) {
            return FALSE;
        }
        return inkMask == 0 || (inkMask & 0xF) != 0 ? TRUE : FALSE;
    }
}

// A non-empty debug string replaces the clock. The structure is zeroed first because ParseDate
// fills only year, month and day. Otherwise the date is the UTC day, which can differ from the
// user's local one.
void CVornWaitDialog::GetToday(SYSTEMTIME* today) {
    CRegistryKey debug(HKEY_LOCAL_MACHINE, kDebugKey, FALSE, KEY_READ);
    const std::u16string text = debug.QueryString(u"DebugSysTimeStr", nullptr);
    if (!text.empty()) {
        *today = SYSTEMTIME{};
        ParseDate(text.c_str(), today);
        return;
    }
    GetSystemTime(today);
}

// On FALSE the output may already hold the rejected date, so callers must use it only after TRUE.
BOOL CVornWaitDialog::ReadLastCheck(SYSTEMTIME* date) {
    const std::u16string& path = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    if (path.empty()) {
        return FALSE;
    }
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
    const std::u16string text = key.QueryString(kLastCheckValue, nullptr, kLastCheckBytes);
    if (text.empty()) {
        return FALSE;
    }
    ParseDate(text.c_str(), date);
    // A damaged date (no such day, or one after today) would keep the check from ever being due
    // again: it counts as never warned, so the check is due and Continue stores today.
    if (!IsRealDate(*date) || IsAfter(*date, m_Today)) {
        CTraceLog trace(u"CVornWaitDialog::ReadLastCheck");
        trace.Print(u"the stored date \"%s\" is no day up to today: never warned\n", text.c_str());
        return FALSE;
    }
    return TRUE;
}

// Stores the day fixed in Initialize, not the moment of the click, so a warning left open past
// midnight still records the day the check began.
void CVornWaitDialog::WriteLastCheck() {
    CTraceLog trace(u"CVornWaitDialog::WriteLastCheck");
    const std::u16string& path = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    if (path.empty()) {
        return;
    }
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) {
        trace.Print(u"the printer's key does not open\n");
        return;
    }
    // 9 March 2024 is written as "2024,0003,0009", which ParseDate reads back as 2024, 3 and 9.
    const std::u16string text =
        FourDigits(m_Today.wYear) + u"," + FourDigits(m_Today.wMonth) + u"," + FourDigits(m_Today.wDay);
    key.SetString(kLastCheckValue, text.c_str());
}

// Splits at the first two commas. A missing field stays empty and becomes 0, so "2024,5" gives day
// 0 and null text gives three zeros; judging the date is left to the caller.
void CVornWaitDialog::ParseDate(LPCWSTR text, SYSTEMTIME* date) {
    const std::u16string_view all = text != nullptr ? std::u16string_view(text) : std::u16string_view();
    const size_t first = all.find(u',');
    const std::u16string_view year = all.substr(0, first);
    std::u16string_view rest =
        first == std::u16string_view::npos ? std::u16string_view() : all.substr(first + 1);
    const size_t second = rest.find(u',');
    const std::u16string_view month = rest.substr(0, second);
    const std::u16string_view day =
        second == std::u16string_view::npos ? std::u16string_view() : rest.substr(second + 1);
    date->wYear = LeadingNumber(year);
    date->wMonth = LeadingNumber(month);
    date->wDay = LeadingNumber(day);
}
