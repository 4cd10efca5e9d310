/*
 * Runs the dialog that tells a user ink is low or out, draws the ink amounts and offers buying, a
 * later reminder or closing. DoModal first has m_Info rebuilt from the caller's order data;
 * OnInitDialog then fills the controls, asking the printer through ReadPrinterInkStatus when that
 * data lacks amounts or a first cartridge kind. The resulting ink state passes to SetInkMeters,
 * which sets the meters up, and then to UpdateMeterStates, which gives them amounts. Controls the
 * template may lack are looked up first and skipped when absent. The user's choice is recorded
 * through m_Info before the dialog ends.
 */
#include "windows/CInkOrderDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "engine/CPrinterStatus.h"
#include "engine/CPrnInkInfoEx.h"
#include "engine/CStatusInfo.h"
#include "engine/CTwApiChannel.h"
#include "engine/CTwStatChannel.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/OrderingAddresses.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "meterctl/InkMeterState.h"
#include "win/controls.h"
#include "win/dialog.h"
#include "win/gdi.h"
#include "win/profile.h"
#include "win/string.h"

namespace {

constexpr UINT kBuyCaptionId = 31299;
constexpr UINT kLevelBarGroupId = 4200;
constexpr UINT kGaugeText1Id = 2600;
constexpr UINT kGaugeText2Id = 2601;
constexpr UINT kLowTitleId = 3600;
constexpr UINT kLowTitleFallbackId = 3555;
constexpr UINT kEmptyTitleId = 3599;
constexpr UINT kEmptyTitleFallbackId = 3524;
constexpr int kPictureBitmap = 595;
constexpr int kPictureWidth = 120;
constexpr int kPictureHeight = 42;
constexpr COLORREF kBuyColour = 0x00CCFF;
constexpr int kBold = 700;
constexpr int kTitlePoints = 12;
constexpr int kLowMark = 20;
constexpr std::int32_t kUnknownAmounts = static_cast<std::int32_t>(0xFCFCFCFC);
constexpr WORD kTankModeMask = 4;

// Static controls drawn on white besides the title. One not listed gets the default background
// instead, so a new static on the white dialog belongs here too.
constexpr int kWhiteStatics[] = {31000, 31001, 31003, 31004, 31036, 31040, 31041, 31450,
                                 31451, 31452, 31453, 31454, 31455, 31456, 31457, 31470,
                                 31471, 31472, 31473, 31474, 31475, 31476, 31477};

INT_PTR WhiteBrush() {
    return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
}

// Each value in two digits, decimal or hexadecimal, concatenated.
std::u16string TwoDigits(unsigned value, bool hex) {
    char text[16] = {};
    if (hex) {
        std::snprintf(text, sizeof text, "%02X", value);
    } else {
        std::snprintf(text, sizeof text, "%02d", value);
    }
    return std::u16string(text, text + std::strlen(text));
}

// A cartridge number over two lines where it holds a slash.
std::u16string SplitAtSlashes(const std::u16string& number) {
    // "12/34" becomes 12 and 34 on separate lines; the slash itself is dropped.
    std::u16string text;
    for (const char16_t c : number) {
        if (c == u'/') {
            text += u"\r\n";
        } else {
            text.push_back(c);
        }
    }
    return text;
}

} // namespace

// The all-zero row ends the search in OnInitDialog and doubles as the answer for an unlisted type,
// which gets its three buttons disabled. It must stay last.
const InkOrderButtonRow CInkOrderDialog::InkOrderButtonTable[] = {
    {INKORDER_TYPE_MENU, 1, 0, 1},   {INKORDER_TYPE_AUTO20, 1, 1, 1}, {INKORDER_TYPE_AUTO10, 1, 1, 1},
    {INKORDER_TYPE_AUTO05, 1, 1, 1}, {INKORDER_TYPE_AUTO00, 1, 0, 1}, {0, 0, 0, 0},
};

CInkOrderDialog::CInkOrderDialog(HMODULE module)
    : CModelessDialogBase(kTemplateId, nullptr), m_hModule(module) {
    m_hResModule = module;
    g_MonitorContext.SetResourceInstance(module);
}

int CInkOrderDialog::DoModal(const InkOrderExpInfo* info) {
    CTraceLog trace(u"CInkOrderDialog::DoModal");
    // A rebuild that fails gives 2 without a window, the same value the buttons end the dialog
    // with, so the result does not tell whether the dialog was shown.
    if (!m_Info.ReBuildOrderInfo(m_hModule, info)) {
        return 2;
    }
    return CModelessDialogBase::DoModal();
}

std::u16string CInkOrderDialog::String(UINT id) const {
    return LoadResourceText(m_hModule, id, 1024);
}

void CInkOrderDialog::SetItemText(int id, const std::u16string& text) const {
    if (HWND item = Item(id)) {
        SetWindowTextW(item, text.c_str());
    }
}

INT_PTR CInkOrderDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kBuyButton:
            OnBuyNowBtn();
            return 1;
        case kRemindButton:
            OnRemindLater();
            return 1;
        case kCloseButton:
            OnClose();
            return 1;
        default:
            return 0;
        }
    // Closing the window takes the same path as the close button, so the check box is saved and
    // the disable state set either way.
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DRAWITEM:
        if (wParam == kBuyButton) {
            m_BuyButton.DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return 1;
        }
        return 0;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<HWND>(lParam) == hwnd ? WhiteBrush() : 0;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return 0;
    }
}

// The brush fills the control and SetBkColor colours the cells behind its letters; both are
// needed, or the text would stand in a box of another colour.
INT_PTR CInkOrderDialog::OnCtlColorStatic(HDC dc, HWND control) {
    const int id = GetDlgCtrlID(control);
    if (std::find(std::begin(kWhiteStatics), std::end(kWhiteStatics), id) != std::end(kWhiteStatics)) {
        SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
        return WhiteBrush();
    }
    if (id == kTitle) {
        SetTextColor(dc, m_Title.GetTextColor());
        SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
        return WhiteBrush();
    }
    return 0;
}

BOOL CInkOrderDialog::OnInitDialog() {
    CTraceLog trace(u"CInkOrderDialog::OnInitDialog");
    if (m_Picture.Attach(Item(kPicture), FALSE)) {
        m_Picture.SetModule(g_MonitorContext.GetImageResourceInstance());
        m_Picture.SetSize(kPictureWidth, kPictureHeight);
        m_Picture.SetBitmap(kPictureBitmap);
    }
    m_Title.m_hWnd = Item(kTitle);
    m_Title.SetTextColor(255, 0, 0);
    m_Title.SetPointSize(kTitlePoints);
    m_Title.SetFontWeight(kBold);
    m_Title.ApplyFont(nullptr);
    if (m_BuyButton.Attach(Item(kBuyButton))) {
        m_BuyButton.SetBackColor(kBuyColour);
        m_BuyButton.LoadText(kBuyCaptionId);
        m_BuyButton.SetFontWeight(kBold);
        m_BuyButton.ApplyFont(nullptr);
    }

    // The order data is used as it is unless it has no amounts or its first cartridge has no kind.
    // kInkRead therefore also stands for amounts that came with the order data, not from the
    // printer.
    int inkState = kInkRead;
    if (!m_Info.m_bInkRemain || m_Info.GetCartridgeKind(0) <= 0) {
        // The codes are cleared and the rows rebuilt before the printer is asked, so that a failed
        // read does not leave names from the old codes beside meters without amounts.
        std::fill(std::begin(m_Info.m_wInkCode), std::end(m_Info.m_wInkCode), WORD{0});
        m_Info.BuildCartridgeRows(m_hModule);
        inkState = ReadPrinterInkStatus();
    }

    // 2 stands for not yet known. It is settled here, from the driver's profile, because
    // SetInkMeters chooses its layout by the value 1; a missing profile or another number there
    // gives 0.
    if (m_Info.m_iShutOffDefOn == 2) {
        WCHAR profile[MAX_PATH] = {};
        const BOOL found = GetProfilePath(profile, MAX_PATH, m_Info.DriverName.c_str(),
                                          m_Info.ModelID.c_str(), m_Info.PrinterName.c_str());
        m_Info.m_iShutOffDefOn =
            found && GetPrivateProfileIntW(m_Info.ModelID.c_str(), u"ShutOffDefON", 0, profile) == 1 ? 1 : 0;
    }
    trace.Print(u"InkOrder ShutOFF value = %s\n", m_Info.m_iShutOffDefOn == 1   ? u"ENABLE"
                                                  : m_Info.m_iShutOffDefOn == 0 ? u"DISABLE"
                                                                                : u"UNKNOWN");

    // The labels come first: SetInkMeters and GetMainMessage both use m_bNumberLabel.
    // UpdateMeterStates comes last because the tanks must have been initialised before amounts are
    // sent.
    CheckNumberLabels();
    SetInkMeters(inkState);
    UpdateMeterStates(inkState);

    const int type = m_Info.OderFlag;
    std::u16string title;
    if (type >= INKORDER_TYPE_AUTO20 && type <= INKORDER_TYPE_AUTO05) {
        title = String(kLowTitleId);
        if (title.empty()) {
            title = String(kLowTitleFallbackId);
        }
    } else if (type == INKORDER_TYPE_AUTO00) {
        title = String(kEmptyTitleId);
        if (title.empty()) {
            title = String(kEmptyTitleFallbackId);
        }
    }
    m_Title.SetWindowText(title.c_str());

    if (Item(kMessage) != nullptr) {
        std::u16string message;
        m_Info.GetMainMessage(m_hModule, m_bNumberLabel, &message);
        if (!message.empty()) {
            SetItemText(kMessage, message);
        }
    }

    LoadPopupCheck();
    const int buttons[] = {kBuyButton, kRemindButton, kCloseButton};
    for (const int id : buttons) {
        ::ShowWindow(Item(id), SW_HIDE);
    }
    SetCustomButtonTexts();
    for (const int id : buttons) {
        ::ShowWindow(Item(id), SW_SHOW);
    }
    SetFocus(Item(kCloseButton));
    const InkOrderButtonRow* row = InkOrderButtonTable;
    while (row->nOrderType != 0 && row->nOrderType != type) {
        ++row;
    }
    ::EnableWindow(Item(kBuyButton), row->bBuy);
    ::EnableWindow(Item(kRemindButton), row->bRemindLater);
    ::EnableWindow(Item(kCloseButton), row->bClose);
    // The focus is set: the dialog manager is not to move it.
    return FALSE;
}

// An empty text keeps the caption already there. The buy button is owner-drawn, so its text goes
// to m_BuyButton, which is then invalidated to be drawn again; the other two take an ordinary
// window text.
void CInkOrderDialog::SetCustomButtonTexts() {
    if (!m_Info.BtnWhereToBuy.empty()) {
        m_BuyButton.SetText(m_Info.BtnWhereToBuy.c_str());
        m_BuyButton.Invalidate(TRUE);
    }
    if (!m_Info.BtnRemindMeLater.empty()) {
        SetItemText(kRemindButton, m_Info.BtnRemindMeLater);
    }
    if (!m_Info.BtnCancel.empty()) {
        SetItemText(kCloseButton, m_Info.BtnCancel);
    }
}

void CInkOrderDialog::CheckNumberLabels() {
    for (int i = 0; i < kCartridges; ++i) {
        m_bNumberLabel[i] = Item(kFirstCartridgeNumber + i) != nullptr ? 1 : 0;
    }
}

// Two layouts share the template: with m_iShutOffDefOn at 1 and a level bar present, the bar is
// set up and the method returns early; otherwise the bar is hidden and the gauge, single, segment
// and tank meters that the template holds are set up.
void CInkOrderDialog::SetInkMeters(int inkState) {
    CTraceLog trace(u"CInkOrderDialog::SetInkMeters");
    const std::u16string first = m_Info.m_Rows[0].name;
    if (HWND bar = Item(kLevelBar)) {
        m_LevelBar.Attach(bar);
    }
    if (m_Info.m_iShutOffDefOn == 1 && m_LevelBar.m_hWnd != nullptr) {
        m_LevelBar.SetBarColor(0x00FF00, FALSE);
        m_LevelBar.SetBackColor(0xFFFFFF, FALSE);
        m_LevelBar.SetRange(0, 100, FALSE);
        m_LevelBar.SetPos(0, TRUE);
        SetItemText(kSecondName, first);
        const std::u16string group = String(kLevelBarGroupId);
        if (!group.empty()) {
            SetItemText(kGroupBox, group);
        }
        for (const int id : {kGauge, kGaugeText1, kGaugeText2}) {
            ::ShowWindow(Item(id), SW_HIDE);
        }
        return;
    }
    m_LevelBar.ShowWindow(SW_HIDE);
    if (Item(kGauge) != nullptr) {
        // The gauge's class belongs to the module the template comes from.
        m_Gauge.SetInstance(m_hModule);
        m_Gauge.CreateInPlace(m_hWnd, kGauge, WS_CHILD);
        CBoldText* texts[] = {&m_GaugeText1, &m_GaugeText2};
        const int ids[] = {kGaugeText1, kGaugeText2};
        const UINT strings[] = {kGaugeText1Id, kGaugeText2Id};
        for (int k = 0; k < 2; ++k) {
            texts[k]->m_hWnd = Item(ids[k]);
            texts[k]->SetBold(TRUE);
            texts[k]->ApplyFont(nullptr);
            texts[k]->SetWindowText(String(strings[k]).c_str());
        }
        SetItemText(kSecondName, first);
    }
    if (HWND single = Item(kSingleMeter)) {
        InkMeterInitParams init{1, MeterHandleWord(m_hModule)};
        SendMessageW(single, WM_INKMETER_CMD, IMC_INIT_SINGLE, reinterpret_cast<LPARAM>(&init));
        SetItemText(kFirstName, first);
    }
    if (HWND segments = Item(kSegmentMeter)) {
        InkMeterInitParams init{4, MeterHandleWord(m_hModule)};
        SendMessageW(segments, WM_INKMETER_CMD, IMC_INIT_SEGMENTS, reinterpret_cast<LPARAM>(&init));
        SetItemText(kSecondName, m_Info.m_Rows[1].name);
    }
    CPrnInkInfoEx inks(m_Info.PrinterName.c_str(), m_hModule);
    for (int i = 0; i < kCartridges; ++i) {
        HWND meter = Item(kFirstTank + i);
        // The tank controls have consecutive ids and the first one missing ends the loop, so a
        // template with fewer tanks must leave out the highest ones.
        if (meter == nullptr) {
            break;
        }
        InkMeterParams params{};
        // State 0 takes the kind from CPrnInkInfoEx; in the other states it comes from m_Info,
        // filled from the order data or from the printer's reply.
        params.iKind = inkState != 0 ? m_Info.GetCartridgeKind(i) : inks.GetInkColorCode(i);
        params.hResModule = MeterHandleWord(m_hModule);
        params.iSlot = i + 1;
        params.iHeightPercent = 100;
        params.iExtra1 = 0;
        params.iExtra2 = -1;
        // The tanks stand on the dialog's white.
        std::int32_t white = 0xFFFFFF;
        SendMessageW(meter, WM_INKMETER_CMD, IMC_SET_BKCOLOR, reinterpret_cast<LPARAM>(&white));
        SendMessageW(meter, WM_INKMETER_CMD, IMC_INIT_TANK, reinterpret_cast<LPARAM>(&params));
        SendMessageW(meter, WM_INKMETER_CMD, IMC_SET_TANK, reinterpret_cast<LPARAM>(&params));
        SetItemText(kFirstCartridgeName + i, m_Info.m_Rows[i].name);
        if (m_bNumberLabel[i] && !m_Info.m_Rows[i].number.empty()) {
            SetItemText(kFirstCartridgeNumber + i, SplitAtSlashes(m_Info.m_Rows[i].number));
        }
    }
}

void CInkOrderDialog::UpdateMeterStates(int inkState) {
    CTraceLog trace(u"CInkOrderDialog::UpdateMeterStates");
    for (int i = 0; i < kCartridges; ++i) {
        HWND meter = Item(kFirstTank + i);
        if (meter == nullptr) {
            break;
        }
        InkMeterParams params{};
        params.hResModule = MeterHandleWord(m_hModule);
        const auto send = [&](int command) {
            SendMessageW(meter, WM_INKMETER_CMD, static_cast<WPARAM>(command),
                         reinterpret_cast<LPARAM>(&params));
        };
        // Amounts count only when the ink state is kInkRead; another state gives -1 for each tank,
        // so they are greyed whatever m_Info still holds.
        const int amount = inkState == kInkRead ? m_Info.GetInkQuantity(i) : -1;
        if (amount < 0) {
            // No reply, or an amount the order data did not carry: greyed, without a mark.
            send(IMC_SET_TANK_STATE);
            continue;
        }
        params.aLevel[i] = amount;
        // Amounts from kAmountCI to kAmountNA are codes, not percentages. Such a tank is drawn
        // with level 100 and a state of its own, and the continue keeps the code from the empty
        // and low tests below.
        if (amount >= CInkOrderInfo::kAmountCI && amount <= CInkOrderInfo::kAmountNA) {
            params.iExtra1 = amount == CInkOrderInfo::kAmountCI ? 0 : 1;
            params.iExtra2 = 1;
            params.aLevel[i] = 100;
            send(IMC_SET_TANK_STATE);
            continue;
        }
        send(IMC_SET_TANK);
        // The mark is sent after the level: 0 gets the end mark, 1 to 19 the low mark, and an
        // ordinary amount of 20 or more none.
        if (amount == 0) {
            send(IMC_SET_TANK_END);
        } else if (amount < kLowMark) {
            params.iExtra1 = 1;
            send(IMC_SET_TANK_LOW);
        }
    }
}

void CInkOrderDialog::OnBuyNowBtn() {
    CTraceLog trace(u"CInkOrderDialog::OnBuyNowBtn");
    // Tanks without an amount keep the fill value, since GetInkStatusURL is given four entries
    // whatever the count. With a count of 2, the last two stay at kUnknownAmounts.
    int amounts[kCartridges] = {kUnknownAmounts, kUnknownAmounts, kUnknownAmounts, kUnknownAmounts};
    const int count = std::min(m_Info.m_nInkQntCount, kCartridges);
    for (int i = 0; i < count; ++i) {
        amounts[i] = m_Info.GetInkQuantity(i);
    }
    const std::u16string inks = CPrinterStatus::GetInkStatusURL(amounts, kCartridges, TRUE);
    OpenBuyNowURL(m_BuyButton.m_hWnd, inks.c_str());
}

// Unlike OnClose, this resets the stored order levels and sets no disable state. Both ways out
// save the check box.
void CInkOrderDialog::OnRemindLater() {
    m_Info.ResetOrderLevels();
    SavePopupCheck();
    EndDialog(2);
}

void CInkOrderDialog::OnClose() {
    SavePopupCheck();
    m_Info.SetInkOrderDisable();
    EndDialog(2);
}

void CInkOrderDialog::LoadPopupCheck() {
    if (Item(kPopupCheck) != nullptr) {
        CheckDlgButton(m_hWnd, kPopupCheck, m_Info.GetIoEnablePopup() ? BST_CHECKED : BST_UNCHECKED);
    }
}

void CInkOrderDialog::SavePopupCheck() {
    // Without the check box in the template the stored setting is left as it was, rather than
    // written as off.
    if (Item(kPopupCheck) != nullptr) {
        m_Info.SetIoEnablePopup(IsDlgButtonChecked(m_hWnd, kPopupCheck) == BST_CHECKED ? 1 : 0);
    }
}

// Asks the printer for its device ID and compares the model in it, ignoring case, with the order
// data's model. FALSE also covers a missing name, a disabled interface and an ID without a model;
// ReadPrinterInkStatus answers these with kNoReply.
BOOL CInkOrderDialog::CheckModelID(LPCWSTR printerName) {
    CTraceLog trace(u"CInkOrderDialog::CheckModelID");
    if (printerName == nullptr || m_Info.ModelID.empty()) {
        return FALSE;
    }
    CTwApi twapi;
    if (!twapi.IsEnable()) {
        trace.Print(u"Error : ebapi is disable\n");
        return FALSE;
    }
    const std::u16string deviceId = twapi.TWGetDeviceID(TW_NAME_PRINTER, printerName);
    trace.Print(u"DeviceID : %s\n", deviceId.c_str());
    std::u16string model;
    if (!GetDeviceIdModel(deviceId, &model)) {
        return FALSE;
    }
    trace.Print(u"ModelID : %s\n", model.c_str());
    return lstrcmpiW(model.c_str(), m_Info.ModelID.c_str()) == 0;
}

// Tries the status channels in turn and reads the first that opens; from there each path returns,
// so a bad reply is not followed by a try of the next channel. Along the way m_Info receives
// codes, kinds and amounts, as far as the checks let the read go.
int CInkOrderDialog::ReadPrinterInkStatus() {
    CTraceLog trace(u"CInkOrderDialog::ReadPrinterInkStatus");
    if (!CheckModelID(m_Info.PrinterName.c_str())) {
        return kNoReply;
    }
    for (int index = 0;; ++index) {
        const DWORD channelId = CTwApiChannel::EnumStatusChannel(index);
        if (channelId == 0) {
            break;
        }
        CTwApiChannel channel(TW_NAME_PRINTER, m_Info.PrinterName.c_str(), channelId, kTankModeMask);
        if (!channel.IsEnable() || channel.OpenChannel() <= 0) {
            continue;
        }
        // Only a size (-4 or a positive count) gives a second call; 0 and errors end the read.
        int size = 0;
        const int first = channel.GetStatus(nullptr, &size);
        if (first > 0) {
            size = first;
        }
        std::unique_ptr<char[]> reply;
        int length = 0;
        // The size is checked against kMaxStatusReplySize before it is allocated. The buffer has
        // one zeroed byte more than is asked for, and length is held to size. A failed allocation
        // counts as an empty reply.
        if ((first == TW_SIZE_GIVEN || first > 0) && size > 0 && size <= kMaxStatusReplySize) {
            reply.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
            int given = size;
            const int second = reply ? channel.GetStatus(reply.get(), &given) : 0;
            length = second > 0 ? std::min(second, size) : 0;
        }
        trace.Print(u"size : %d, read : %d\n", first, length);
        // Taken before the channel closes; its network bit is needed later to interpret the reply.
        const WORD mode = channel.GetSelectedMode();
        channel.CloseChannel();
        if (length <= 0) {
            return kNoReply;
        }
        CStatusInfo interpreter;
        CPrinterStatus* status = interpreter.CreateStatusObject(channelId, reply.get(), length, 0,
                                                                (mode & TW_MODE_NETWORK) != 0, FALSE);
        if (status == nullptr) {
            return kNoReply;
        }
        StatusBuff buff{};
        status->GetStatusBuff(&buff);
        DeleteStatusObject(status);

        // Codes and rows are set before the checks, so the cartridge names can be shown even when
        // the read ends in kNoColourCode or kNotFourInks.
        std::copy_n(buff.wInkCode, kCartridges, m_Info.m_wInkCode);
        m_Info.BuildCartridgeRows(m_hModule);
        std::u16string kinds;
        // Each of the four codes must have a meter colour, or nothing is handed to
        // ParseNotifyCode. Colours 1, 2, 3 and 4 make "01020304".
        for (const WORD code : m_Info.m_wInkCode) {
            const int colour = InkCodeToColorCode(code);
            if (colour == 0) {
                trace.Print(u"no meter colour for ink code %#x\n", code);
                return kNoColourCode;
            }
            kinds += TwoDigits(static_cast<unsigned>(colour), false);
        }
        m_Info.NotifyCode = kinds;
        m_Info.ParseNotifyCode(kinds);
        // A different ink count ends the read after the kinds were stored but before the amounts,
        // so the tanks have kinds and no levels.
        if (buff.bInkCount != kCartridges) {
            return kNotFourInks;
        }
        std::u16string remain;
        for (int i = 0; i < kCartridges; ++i) {
            // Amounts go in hexadecimal, unlike the kinds: 100, 50, 20 and 0 make "64321400".
            remain += TwoDigits(buff.bInkLevel[i], true);
        }
        m_Info.InkRemain = remain;
        m_Info.ParseInkRemain(remain);
        return kInkRead;
    }
    return kNoReply;
}
