/*
 * Runs one modal session that asks a printer's four cartridge chips for their data and shows one
 * column per slot. DoModal clears what the last session left, and OnInitDialog opens the command
 * channel, starts its worker and queues the request for slot 0. The worker's notices return
 * through DialogProc to OnTwSendRev, which parses the reply into m_ChipInfo, fills the column at
 * m_nIndex and queues the next slot. FillChipColumn then matches the chip's codes against the
 * profile. m_nRequestState decides whether a notice is accepted, and StopChannel has to end the
 * worker before the window goes.
 */
#include "windows/CInkInfoDlg.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "engine/CTwCmdChnl.h"
#include "engine/PrinterCommands.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "win/controls.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/string.h"
#include "windows/ChipReply.h"
#include "windows/GenuineVendorTexts.h"
#include "windows/VornWrDlg.h"

namespace {

constexpr UINT kStrUnknown = 30690;
constexpr UINT kStrDate = 30691;
constexpr UINT kStrGenuineMaker = 30692;
constexpr UINT kStrFlaggedMaker = 30694;
constexpr UINT kStrAtSign = 30696;
// First of a run of strings: the ink type of entry BLACKnn is string 30780 + nn, that of COLORnn
// 30800 + nn, so the strings must keep the order of the profile's keys.
constexpr UINT kStrFirstBlack = 30780;
constexpr UINT kStrFirstColor = 30800;
constexpr int kTextSize = 260;
// The keys are numbered with two digits.
constexpr int kMaxProfileEntries = 100;
constexpr DWORD kLocalCommandChannel = 0x10000005;
// "ii" in the layout of four cartridges.
constexpr int kInkInfoLayout = 4;
// A production year or month of this value leaves the date out.
constexpr BYTE kUnknownByte = 0xFF;

// Several ink codes may share one icon: 5 and 0x5408 both lead to 785. InkIconId takes the first
// row that matches, so a code belongs in one row.
struct InkIconRow {
    WORD wInkCode;
    int nIconId;
};
constexpr InkIconRow kInkIcons[] = {
    {1, 779},      {11, 779}, {0x1101, 779}, {0xB101, 779}, {0x1140, 779}, {10, 780}, {0xA140, 780}, {3, 781},
    {0x3202, 781}, {4, 782},  {0x4304, 782}, {6, 783},      {0x6210, 783}, {7, 784},  {0x7320, 784}, {5, 785},
    {0x5408, 785}, {9, 786},  {12, 787},     {13, 788},     {14, 789},     {15, 790}, {16, 791},
};

std::u16string ResText(UINT id) {
    return LoadResourceText(g_MonitorContext.GetResourceInstance(), id, kTextSize);
}

// Keeps the last two digits and pads with zero: 7 gives "07" and 123 gives "23". The value must
// not be negative.
std::u16string TwoDigits(int value) {
    return {static_cast<char16_t>(u'0' + value / 10 % 10), static_cast<char16_t>(u'0' + value % 10)};
}

// Each byte of a reply as the character of the same code, for the trace.
std::u16string ReplyText(const CmdRecord& record) {
    std::u16string text;
    for (int i = 0; record.reply && i < record.replyLen; ++i) {
        // Without the step through unsigned char, a byte from 0x80 up could be sign-extended, 0xE9
        // becoming 0xFFE9.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(record.reply[i])));
    }
    return text;
}

// A character from 0x80 up becomes '?', which is no hexadecimal digit. Plain narrowing would keep
// its low byte and could turn U+0141 into a valid 'A'.
BOOL WideHexToByte(const char16_t* two, unsigned char* out) {
    const char narrow[2] = {two[0] < 0x80 ? static_cast<char>(two[0]) : '?',
                            two[1] < 0x80 ? static_cast<char>(two[1]) : '?'};
    return ChipHexToByte(narrow, out);
}

} // namespace

// Turns "4142" into "AB". The result is built apart and copied at the end, so a failure in the
// loop leaves an empty string in out and no half-decoded text; when the arguments themselves are
// refused, out is not touched.
BOOL DecodeHexPairs(LPCWSTR text, int length, LPWSTR out, int outSize) {
    if (text == nullptr || out == nullptr || outSize <= 0 || length < 0) {
        return FALSE;
    }
    out[0] = 0;
    std::u16string decoded;
    std::u16string atSign;
    bool atSignLoaded = false;
    for (int i = 0; i < length; i += 2) {
        unsigned char code = 0;
        if (i + 1 >= length || !WideHexToByte(text + i, &code)) {
            return FALSE;
        }
        if (code == '@') {
            // The replacement text is loaded at the first '@' and kept for the rest of the call.
            if (!atSignLoaded) {
                atSign = ResText(kStrAtSign);
                atSignLoaded = true;
            }
            decoded += atSign;
        } else {
            decoded.push_back(static_cast<char16_t>(code));
        }
        // One place stays free for the terminator: an outSize of 3 takes two characters and fails
        // at the third. The test follows each pair because the text for '@' may add several
        // characters at once.
        if (decoded.size() >= static_cast<std::size_t>(outSize)) {
            return FALSE;
        }
    }
    std::copy(decoded.begin(), decoded.end(), out);
    out[decoded.size()] = 0;
    return TRUE;
}

CInkInfoDlg::CInkInfoDlg(HWND parent) : CModalDialogBase(kTemplateId, parent) {}

CInkInfoDlg::~CInkInfoDlg() {
    StopChannel();
}

// The flags must be stored before the modal loop starts, since FillChipColumn reads them while it
// runs. A value of -1 makes it take the maker from the chip's own text.
int CInkInfoDlg::DoModalWithLogo(LPCWSTR profile, LPCWSTR printer, const WORD* inkCodes, int logoFlags) {
    m_nLogoFlags = logoFlags;
    return DoModal(profile, printer, inkCodes);
}

// Both strings are copied, but only the pointer to the ink codes is kept. State is reset before
// the base class runs the loop, because OnInitDialog already relies on it.
int CInkInfoDlg::DoModal(LPCWSTR profile, LPCWSTR printer, const WORD* inkCodes) {
    CTraceLog trace(u"CInkInfoDlg::DoModal");
    m_strProfile = profile != nullptr ? profile : u"";
    m_strPrinter = printer != nullptr ? printer : u"";
    m_pInkCodes = inkCodes;
    StopChannel();
    m_nIndex = 0;
    m_bIconSet = 0;
    for (InkChipInfo& info : m_ChipInfo) {
        info.Reset();
    }
    // SetInkIcon refuses to work while this is 0, so it must be set before the loop calls
    // OnInitDialog.
    m_bOpen = 1;
    const int result = CModalDialogBase::DoModal();
    m_bOpen = 0;
    // A dialog ended from outside leaves no worker posting to a window that is gone.
    StopChannel();
    trace.Print(u"result = %d\n", result);
    return result;
}

INT_PTR CInkInfoDlg::DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        // The button's id equals IDCANCEL, so the Esc key closes the dialog by this path too.
        if (LOWORD(wParam) == kOkButton) {
            Close();
            return TRUE;
        }
        break;
    case WM_CLOSE:
        Close();
        return TRUE;
    case WM_TWSENDREV:
        OnTwSendRev(wParam, lParam);
        return TRUE;
    default:
        break;
    }
    return FALSE;
}

// The wrappers need their handles before OnInitDialog and FillColumn write through them. Index c
// means the same cartridge in all four arrays.
void CInkInfoDlg::AttachControls(HWND hwnd) {
    for (int c = 0; c < kCartridges; ++c) {
        m_Date[c].m_hWnd = GetDlgItem(hwnd, kColumnIds[c].date);
        m_Code[c].m_hWnd = GetDlgItem(hwnd, kColumnIds[c].code);
        m_InkType[c].m_hWnd = GetDlgItem(hwnd, kColumnIds[c].inkType);
        m_Maker[c].m_hWnd = GetDlgItem(hwnd, kColumnIds[c].maker);
    }
}

// Returns TRUE on every path: without a usable channel the dialog still opens, with its fields
// reading unknown.
BOOL CInkInfoDlg::OnInitDialog() {
    CTraceLog trace(u"CInkInfoDlg::OnInitDialog");
    for (int c = 0; c < kCartridges; ++c) {
        for (CWindowBase* field : {&m_Date[c], &m_Code[c], &m_InkType[c], &m_Maker[c]}) {
            field->SetWindowText(u"");
            field->ShowWindow(SW_SHOW);
        }
    }
    ShowWindow(SW_SHOW);
    // The icons come from the caller's ink codes, not from the chips, so they are set even if the
    // channel fails.
    SetInkIcon(m_pInkCodes);

    m_pCmdChnl = new (std::nothrow) CTwCmdChnl(TW_NAME_PRINTER, m_strPrinter.c_str(), kSnmpChannel);
    if (m_pCmdChnl == nullptr || !m_pCmdChnl->IsEnable()) {
        trace.Print(u"no command channel\n");
        // A channel object that is not enabled stays in m_pCmdChnl until StopChannel deletes it.
        FillColumn(-1);
        return TRUE;
    }
    BOOL started = FALSE;
    // An SNMP channel is opened first and then asked for the kind of its print server; otherwise
    // the local command channel is selected before it is opened. The && chains keep that order and
    // start the requests last.
    if (m_pCmdChnl->GetSelectedChannel() == kSnmpChannel) {
        started = m_pCmdChnl->OpenChannel() > 0 && m_pCmdChnl->CheckPrintServer() == CTwApiEx2::kServerD4 &&
                  StartRequests();
    } else {
        started = m_pCmdChnl->SelectChannel(kLocalCommandChannel, TW_MODE_COMMAND) == 1 &&
                  m_pCmdChnl->OpenChannel() > 0 && StartRequests();
    }
    if (!started) {
        trace.Print(u"channel %#x not usable\n", static_cast<unsigned>(m_pCmdChnl->GetSelectedChannel()));
        FillColumn(-1);
    }
    return TRUE;
}

// The worker is started before the request is queued. If either step fails the state stays idle,
// and OnTwSendRev drops whatever notice may still come.
BOOL CInkInfoDlg::StartRequests() {
    if (m_pCmdChnl->StartBlockingThread(m_hWnd, kCommandInterval, nullptr, nullptr) != 1 ||
        m_pCmdChnl->QueueInkInfoCommand(kInkInfoLayout, 0) != 1) {
        return FALSE;
    }
    m_nRequestState = kRequested;
    return TRUE;
}

// wParam carries the channel handle and lParam the reply's length. A notice for another channel,
// or one that comes when no request is pending, is ignored and does not advance the column.
void CInkInfoDlg::OnTwSendRev(WPARAM wParam, LPARAM lParam) {
    if (m_pCmdChnl == nullptr || wParam != static_cast<WPARAM>(m_pCmdChnl->GetChannelHandle())) {
        return;
    }
    if (m_nIndex >= kCartridges) {
        m_nRequestState = kTaken;
    }
    if (m_nRequestState != kRequested) {
        return;
    }
    CTraceLog trace(u"CInkInfoDlg::OnTwSendRev");
    CmdRecord record;
    const int peeked = m_pCmdChnl->PeekReply(&record);
    // The reply is popped even if peeking failed, so that it is not met again at the next notice.
    m_pCmdChnl->PopReply();
    const std::u16string text = ReplyText(record);
    trace.Print(u"VORN reply : %s\n", record.reply ? text.c_str() : u"NULL");
    trace.Print(u"VORN reply length : %d\n", static_cast<int>(lParam));
    if (lParam >= 1) {
        // Must come before FillColumn, which fills a column from its chip only in this state.
        m_nRequestState = kTaken;
        // The notice's length never reaches past the bytes the reply record holds.
        const int length = peeked != 0 ? static_cast<int>(std::min<LPARAM>(lParam, record.replyLen)) : 0;
        const int result = AnalyzeInfomationData(record.reply.get(), length, m_ChipInfo, m_nIndex);
        trace.Print(u"Analyze VORN reply result : %d\n", result);
        // A parse failure of -1 is turned into 0 here. Passed on as it is, it would overwrite all
        // four columns with the unknown text.
        FillColumn(result > 0 ? 1 : 0);
    } else {
        FillColumn(0);
    }
    // Moves on after a failed column too, so one unreadable chip does not hold up the rest.
    // FillColumn needs the old index and therefore runs first. After slot 3 the index is 4 and no
    // further request goes out.
    ++m_nIndex;
    if (m_nIndex < kCartridges) {
        m_pCmdChnl->QueueInkInfoCommand(kInkInfoLayout, m_nIndex);
        m_nRequestState = kRequested;
    } else {
        m_nRequestState = kTaken;
    }
}

void CInkInfoDlg::FillColumn(int result) {
    if (result == -1) {
        const std::u16string unknown = ResText(kStrUnknown);
        for (int c = 0; c < kCartridges; ++c) {
            for (CWindowBase* field : {&m_Date[c], &m_Code[c], &m_InkType[c], &m_Maker[c]}) {
                field->SetWindowText(unknown.c_str());
            }
        }
    } else if (m_nIndex >= 0 && m_nIndex < kCartridges) {
        if (result == 0) {
            const std::u16string unknown = ResText(kStrUnknown);
            for (CWindowBase* field :
                 {&m_Date[m_nIndex], &m_Code[m_nIndex], &m_InkType[m_nIndex], &m_Maker[m_nIndex]}) {
                field->SetWindowText(unknown.c_str());
            }
        } else if (result == 1 && m_nRequestState == kTaken) {
            FillChipColumn(m_nIndex);
        }
    }
}

// Looks for the chip's two codes in BLACK00, BLACK01 and so on, then in the COLOR keys. A match at
// COLOR03 gives the entry's name as cartridge code and string 30803 as ink type.
void CInkInfoDlg::FillChipColumn(int column) {
    const InkChipInfo& chip = m_ChipInfo[column];
    std::u16string code;
    std::u16string inkType;
    // A colour entry that matches replaces a black one.
    for (const auto& [prefix, firstString] :
         {std::pair{u"BLACK", kStrFirstBlack}, {u"COLOR", kStrFirstColor}}) {
        for (int n = 0; n < kMaxProfileEntries; ++n) {
            const std::u16string key = prefix + TwoDigits(n);
            CartridgeRecord entry;
            if (!GetInfoFileVORNData(m_strProfile.c_str(), key.c_str(), &entry)) {
                // Only a missing entry ends the list: a damaged one hides none after it.
                WCHAR present[2] = {};
                // Two characters are enough to tell whether the key has a value; the text itself
                // is not needed. A key with an empty value counts as missing.
                GetPrivateProfileStringW(u"VORN", key.c_str(), u"", present, 2, m_strProfile.c_str());
                if (present[0] == 0) {
                    break;
                }
                CTraceLog(u"CInkInfoDlg::FillChipColumn").Print(u"%s skipped\n", key.c_str());
                continue;
            }
            if (entry.IC1 == chip.IC1 && entry.IC2 == chip.IC2) {
                code = entry.strName;
                inkType = ResText(firstString + static_cast<UINT>(n));
                // Leaves the inner loop only, so the COLOR keys are still searched after a BLACK
                // match.
                break;
            }
        }
    }
    // A month the chip does not know gives no date, just as a year it does not know.
    std::u16string date;
    // Year 19 and month 7 fill the two places of the date string, in that order, with "19" and
    // "07".
    if (chip.PDY != kUnknownByte && chip.PDM != kUnknownByte) {
        date = FillTemplateInOrder(ResText(kStrDate), {u"%02d", u"%02d"},
                                   {TwoDigits(chip.PDY % 100), TwoDigits(chip.PDM % 100)});
    }
    std::u16string maker;
    // With logo flags given, they alone decide the maker line, and mask 15 covers all four slots.
    // Otherwise the chip's text is shown as it stands, unless it is a genuine vendor text, which
    // the resource string replaces.
    if (m_nLogoFlags != -1) {
        int flags[kCartridges] = {};
        CheckLOGOflagErr(m_nLogoFlags, 15, flags, static_cast<int>(sizeof flags));
        maker = ResText(flags[column] == 1 ? kStrFlaggedMaker : kStrGenuineMaker);
    } else {
        maker = IsGenuineVendorText(chip.LOG) ? ResText(kStrGenuineMaker) : chip.LOG;
    }
    const std::u16string unknown = ResText(kStrUnknown);
    // A part that could not be found is empty by now and shows as unknown, without affecting the
    // other three fields.
    const auto show = [&unknown](CWindowBase& field, const std::u16string& text) {
        field.SetWindowText(text.empty() ? unknown.c_str() : text.c_str());
    };
    show(m_Code[column], code);
    show(m_InkType[column], inkType);
    show(m_Date[column], date);
    show(m_Maker[column], maker);
}

// The channel is stopped while the window still exists, so the worker has ended before EndDialog.
void CInkInfoDlg::Close() {
    StopChannel();
    EndDialog(2);
}

BOOL CInkInfoDlg::SetInkIcon(const WORD* inkCodes) {
    if (m_bIconSet == 1) {
        return TRUE;
    }
    // The flag stays 0 without codes, so a later call that has them can still set the icons.
    if (inkCodes == nullptr) {
        m_bIconSet = 0;
        return FALSE;
    }
    // Outside the opening there are no icon controls to set: a call while it runs sets them.
    if (m_bOpen == 0 || m_hWnd == nullptr) {
        return FALSE;
    }
    if (g_MonitorContext.GetResourceInstance() == nullptr) {
        m_bIconSet = 1;
        return FALSE;
    }
    const HINSTANCE images = g_MonitorContext.GetImageResourceInstance();
    for (int slot = 0; slot < kCartridges; ++slot) {
        const int id = InkIconId(inkCodes[slot]);
        // An ink code without a row, or an icon that does not load, leaves the slot's control as
        // it is. Icons from LoadIconW are shared and need no destroying.
        const HICON icon = id != 0 ? LoadIconW(images, MAKEINTRESOURCEW(id)) : nullptr;
        if (icon != nullptr) {
            PostMessageW(GetDlgItem(m_hWnd, kFirstIconId + slot), STM_SETICON, reinterpret_cast<WPARAM>(icon),
                         0);
        }
    }
    m_bIconSet = 1;
    return TRUE;
}

int CInkInfoDlg::InkIconId(WORD inkCode) {
    for (const InkIconRow& row : kInkIcons) {
        if (row.wInkCode == inkCode) {
            return row.nIconId;
        }
    }
    return 0;
}

// The worker is ended first because it uses the channel; then pending receipt is cancelled, the
// channel closed and the object deleted. The cleared pointer makes a second call harmless, which
// matters because Close, DoModal and the destructor all come here.
void CInkInfoDlg::StopChannel() {
    if (m_pCmdChnl != nullptr) {
        m_pCmdChnl->EndBlockingThread(1);
        if (m_pCmdChnl->IsChannelOpen()) {
            m_pCmdChnl->ReceiveCancel();
            m_pCmdChnl->CloseChannel();
        }
        delete m_pCmdChnl;
        m_pCmdChnl = nullptr;
    }
    m_nRequestState = kIdle;
}

int CInkInfoDlg::AnalyzeInfomationData(const char* reply, int length, InkChipInfo records[], int index) {
    CTraceLog trace(u"CInkInfoDlg::AnalyzeInfomationData");
    if (reply == nullptr || length <= 0 || records == nullptr || index < 0 || index >= kCartridges) {
        trace.Print(u"refused : length = %d, index = %d\n", length, index);
        return -1;
    }
    if (!HasChipReplyHeader(reply, length)) {
        trace.Print(u"no @BDC PS header\n");
        return -1;
    }
    // Done only once the header has been accepted, so a refused reply leaves the record as it was.
    records[index].Reset();
    return ParseChipInfoReply(reply, length, records[index], trace);
}

// The decoded value reads "code1,code2,name": 312C322C41 becomes "1,2,A" and gives IC1 1, IC2 2
// and the name A. With valid pointers out is reset first, so a failure leaves no codes from an
// earlier entry.
BOOL CInkInfoDlg::GetInfoFileVORNData(LPCWSTR profile, LPCWSTR key, CartridgeRecord* out) {
    CTraceLog trace(u"CInkInfoDlg::GetInfoFileVORNData");
    if (out == nullptr || profile == nullptr || key == nullptr) {
        return FALSE;
    }
    out->Reset();
    trace.Print(u"KeyName : %s\n", key);
    WCHAR value[kTextSize] = {};
    GetPrivateProfileStringW(u"VORN", key, u"", value, kTextSize, profile);
    if (value[0] == 0) {
        return FALSE;
    }
    WCHAR decoded[kTextSize] = {};
    // A value longer than 259 characters arrives cut to 259, an odd count, and is refused here
    // instead of being used in part.
    if (!DecodeHexPairs(value, lstrlenW(value), decoded, kTextSize)) {
        trace.Print(u"%s is no text of hexadecimal pairs\n", key);
        return FALSE;
    }
    const std::u16string_view text(decoded);
    const std::size_t firstComma = text.find(u',');
    const std::size_t secondComma = firstComma == text.npos ? text.npos : text.find(u',', firstComma + 1);
    const std::u16string ic1(text.substr(0, firstComma));
    // Without a second comma the count is far too large, and substr limits it to the end of the
    // text. Commas after the second one stay in the name.
    const std::u16string ic2(firstComma == text.npos
                                 ? std::u16string_view()
                                 : text.substr(firstComma + 1, secondComma - firstComma - 1));
    const std::u16string name(secondComma == text.npos ? std::u16string_view()
                                                       : text.substr(secondComma + 1));
    trace.Print(u"IC1 : %s\n", ic1.c_str());
    trace.Print(u"IC2 : %s\n", ic2.c_str());
    trace.Print(u"cartridge : %s\n", name.c_str());
    int code1 = -1;
    int code2 = -1;
    // Both codes must fit a WORD before either is stored: 65535 passes, 65536 fails.
    if (!ParseDecimal(ic1, &code1) || !ParseDecimal(ic2, &code2) || code1 < 0 || code1 > 0xFFFF ||
        code2 < 0 || code2 > 0xFFFF) {
        trace.Print(u"%s holds no two cartridge codes\n", key);
        return FALSE;
    }
    out->IC1 = static_cast<WORD>(code1);
    out->IC2 = static_cast<WORD>(code2);
    out->strName = name;
    return TRUE;
}

BOOL CInkInfoDlg::HexToByte(const char* two, unsigned char* out) {
    return ChipHexToByte(two, out);
}

void CInkInfoDlg::CheckLOGOflagErr(int logoFlags, unsigned inkMask, int* out, int size) {
    VornWrDlg::CheckLOGOflagErr(logoFlags, inkMask, out, size);
}
