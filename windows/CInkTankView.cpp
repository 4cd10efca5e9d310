/*
 * Shows the printer's ink in four tank meters by sending commands to the meter controls.
 * Initialize sets up the meters and measures the view; then SetViewStatus turns each status into
 * level, warning and error commands, of which SendRefresh passes on only the meters that changed.
 * All of them share the block m_Params, whose levels stay in place for ChangeTankVornRemain, so
 * that method reflects the last status set. Code that sends to the meters without SendRefresh
 * calls ForgetRefresh, because the remembered commands no longer match the meters.
 */
#include "windows/CInkTankView.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "engine/CPrinterStatus.h"
#include "engine/CPrnInkInfoEx.h"
#include "engine/StatusTables.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "meterctl/MeterClasses.h"

namespace {

constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr int kRemainTextChars = 512;
// Below this level of some ink the remaining pages are worth telling.
constexpr int kRemainShownBelow = 51;

} // namespace

// The row index is the meter number used for m_wInkCodes, m_InkNames and aLevel alike. The zero
// row ends the loops that run until nMeterId is 0. Move lists the same control ids again, so both
// must change together.
const InkMeterRow CInkTankView::MeterTable[kMeterCount + 1] = {
    {390, IMC_INIT_TANK, IMC_SET_TANK, 100, 359},
    {391, IMC_INIT_TANK, IMC_SET_TANK, 100, 360},
    {392, IMC_INIT_TANK, IMC_SET_TANK, 100, 361},
    {393, IMC_INIT_TANK, IMC_SET_TANK, 100, 362},
    {0, 0, 0, 0, 0},
};

// Errors in this order: to be replaced, missing, empty, other kind; the last one drawn on a
// meter is what it shows.
const InkMarkRow CInkTankView::ErrorMarkTable[4 * kMeterCount + 1] = {
    {0x2, 390, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x20, 391, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x200, 392, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x2000, 393, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x4, 390, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x40, 391, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x400, 392, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x4000, 393, IMC_SET_TANK_STATE, 1, 1, 1},
    {0x1, 390, IMC_SET_TANK_END, 0, 0, 1},
    {0x10, 391, IMC_SET_TANK_END, 0, 0, 1},
    {0x100, 392, IMC_SET_TANK_END, 0, 0, 1},
    {0x1000, 393, IMC_SET_TANK_END, 0, 0, 1},
    {0x8, 390, IMC_SET_TANK_STATE, 1, 0, 1},
    {0x80, 391, IMC_SET_TANK_STATE, 1, 0, 1},
    {0x800, 392, IMC_SET_TANK_STATE, 1, 0, 1},
    {0x8000, 393, IMC_SET_TANK_STATE, 1, 0, 1},
    {0, 0, 0, 0, 0, 0},
};

// Each meter owns four bits of the condition, meter 0 the lowest; 0x20 therefore belongs to meter
// 1, control 391. Both warning bits of a meter lead to the same low mark.
const InkMarkRow CInkTankView::WarningMarkTable[2 * kMeterCount + 1] = {
    {0x2, 390, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x20, 391, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x200, 392, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x2000, 393, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x1, 390, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x10, 391, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x100, 392, IMC_SET_TANK_LOW, 1, 0, 0},
    {0x1000, 393, IMC_SET_TANK_LOW, 1, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

CInkTankView::CInkTankView() {
    std::memset(&m_Params, 0, sizeof m_Params);
    // Taken once here; SetViewStatus later accepts only a status with exactly this number of inks.
    m_nInkColorNum = g_MonitorContext.m_nInkColorNum;
    m_hMeterModule = g_MonitorContext.GetResourceInstance();
    // A dialog template can create its controls only when their window classes exist, so this
    // cannot wait for Initialize, which already receives the dialog.
    RegisterMeterClasses(m_hMeterModule);
}

int CInkTankView::MeterSlots() const {
    // Keeps the loops over aLevel and bInkLevel within the four meters, whatever number the
    // printer reports.
    return std::clamp(m_nInkColorNum, 0, kMeterCount);
}

BOOL CInkTankView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    m_pNames = names;
    // Starts at zero, so the meters get code 0 where no status has supplied one.
    WORD codes[kMeterCount]{};
    GetStatusInkCodes(codes, sizeof codes);
    InitInkMeters(dialog, codes);
    std::copy(std::begin(codes), std::end(codes), m_wInkCodes);
    // The loop below sends past SendRefresh, so the next status must go out in full.
    ForgetRefresh();
    for (const InkMeterRow* row = MeterTable; row->nMeterId != 0; ++row) {
        SendMessageW(Item(row->nMeterId), WM_INKMETER_CMD, static_cast<WPARAM>(row->nSetCommand),
                     reinterpret_cast<LPARAM>(&m_Params));
    }
    m_NormalGroup.m_hWnd = Item(kNormalGroup);
    m_DetailGroup.m_hWnd = Item(kDetailGroup);
    m_InfoButton.m_hWnd = Item(kInfoButton);
    m_RemainText.m_hWnd = Item(kRemainText);
    m_RemainText.SetWindowText(u"");
    for (int k = 0; k < kMeterCount; ++k) {
        m_InkNames[k].m_hWnd = Item(MeterTable[k].nInkNameId);
    }
    // Needs both the name windows and m_wInkCodes set above.
    SetInkNames(false);
    // Each call leaves its result in m_rcView. The detail extent is measured first and saved to
    // m_rcDetail, so that m_rcView ends with the normal one; GetSize depends on this order.
    if (!MeasureExtent(kTopMarker, kDetailMarker)) {
        return FALSE;
    }
    m_rcDetail = m_rcView;
    return MeasureExtent(kTopMarker, kBottomMarker);
}

void CInkTankView::InitInkMeters(HWND dialog, const WORD inkCodes[kMeterCount]) {
    ForgetRefresh();
    // A local is enough for the colour, since SendMessageW returns only after the control has
    // handled the message.
    std::int32_t white = kWhite;
    for (int k = 0; k < kMeterCount && MeterTable[k].nMeterId != 0; ++k) {
        const InkMeterRow& row = MeterTable[k];
        // One block serves all meters in turn, so the fields that differ, kind, slot and height,
        // are set again before each send. The slot counts from 1.
        m_Params.iKind = InkCodeToColorCode(inkCodes[k]);
        // The meters load their low and end marks from this module.
        m_Params.hResModule = MeterHandleWord(m_hMeterModule);
        m_Params.iSlot = k + 1;
        m_Params.iHeightPercent = row.nHeightPercent;
        m_Params.iExtra1 = 0;
        m_Params.iExtra2 = -1;
        HWND meter = GetDlgItem(dialog, row.nMeterId);
        SendMessageW(meter, WM_INKMETER_CMD, IMC_SET_BKCOLOR, reinterpret_cast<LPARAM>(&white));
        SendMessageW(meter, WM_INKMETER_CMD, static_cast<WPARAM>(row.nInitCommand),
                     reinterpret_cast<LPARAM>(&m_Params));
    }
}

void CInkTankView::SetInkNames(bool emptyFirst) {
    CPrnInkInfoEx inks(g_MonitorContext.m_BaseInfo.m_strPrinterName.c_str());
    for (int k = 0; k < kMeterCount; ++k) {
        if (emptyFirst) {
            m_InkNames[k].SetWindowText(u"");
        }
        std::u16string type;
        // A result of 0 means no type was found; the label is then blanked instead of keeping the
        // previous ink's text.
        if (inks.GetInkTypeVertical(m_wInkCodes[k], k, &type) == 0) {
            type.clear();
        }
        m_InkNames[k].SetWindowText(type.c_str());
    }
}

void CInkTankView::Terminate() {
    // Pairs with the registration in the constructor and needs the same module handle.
    UnregisterMeterClasses(m_hMeterModule);
}

void CInkTankView::SendToMeters(int command) {
    // Every meter gets the same command and block here, so callers set the extra words in m_Params
    // first.
    ForgetRefresh();
    for (const InkMeterRow* row = MeterTable; row->nMeterId != 0; ++row) {
        SendMessageW(Item(row->nMeterId), WM_INKMETER_CMD, static_cast<WPARAM>(command),
                     reinterpret_cast<LPARAM>(&m_Params));
    }
}

void CInkTankView::EnableGroup(HWND group, BOOL enable) {
    // Nothing is repainted while the state stays the same, which spares a redraw at each status.
    // Both sides are reduced to true or false because IsWindowEnabled may return any nonzero
    // value.
    if (group == nullptr || (IsWindowEnabled(group) != FALSE) == (enable != FALSE)) {
        return;
    }
    EnableWindow(group, enable);
    for (int k = 0; k < kMeterCount; ++k) {
        InvalidateRect(Item(MeterTable[k].nMeterId), nullptr, TRUE);
        InvalidateRect(m_InkNames[k].m_hWnd, nullptr, TRUE);
    }
    InvalidateRect(m_InfoButton.m_hWnd, nullptr, TRUE);
    InvalidateRect(m_RemainText.m_hWnd, nullptr, TRUE);
}

BOOL CInkTankView::Enable(BOOL enable) {
    const BOOL previous = CBaseView::Enable(enable);
    // Enabling the view alone is not enough: without valid meters the group and the names stay
    // grey until SetViewStatus accepts a status.
    const BOOL on = enable && m_bMetersValid ? TRUE : FALSE;
    if (!enable) {
        m_Params.iExtra1 = 0;
        SendToMeters(IMC_SET_TANK_STATE);
    }
    EnableGroup(ModeGroup(), on);
    for (CWindowBase& name : m_InkNames) {
        name.EnableWindow(on);
    }
    return previous;
}

BOOL CInkTankView::Show(BOOL show) {
    const BOOL previous = CBaseView::Show(show);
    m_bMetersValid = show;
    const int cmd = show ? SW_SHOW : SW_HIDE;
    for (int k = 0; k < kMeterCount; ++k) {
        ShowWindow(Item(MeterTable[k].nMeterId), cmd);
        m_InkNames[k].ShowWindow(cmd);
    }
    if (m_nMode == kModeDetail) {
        m_DetailGroup.ShowWindow(cmd);
        m_InfoButton.ShowWindow(cmd);
        m_RemainText.ShowWindow(cmd);
        m_NormalGroup.ShowWindow(SW_HIDE);
    } else {
        m_DetailGroup.ShowWindow(SW_HIDE);
        m_InfoButton.ShowWindow(SW_HIDE);
        // Also empties the text, so an old page count does not reappear when the detail mode is
        // shown again.
        ShowRemainText(FALSE);
        m_NormalGroup.ShowWindow(cmd);
    }
    return previous;
}

void CInkTankView::GetSize(int* width, int* height) const {
    const RECT& rc = m_nMode == kModeDetail ? m_rcDetail : m_rcView;
    if (width != nullptr) {
        *width = rc.right - rc.left;
    }
    if (height != nullptr) {
        *height = rc.bottom - rc.top;
    }
}

void CInkTankView::Move(int x, int y) {
    // Each control of the view has to be listed, or it would stay behind when the view moves.
    static constexpr int kMoved[] = {390, 391, 392,          393,          359,         360,
                                     361, 362, kNormalGroup, kDetailGroup, kInfoButton, kRemainText};
    MoveControls(x, y, kMoved, static_cast<int>(std::size(kMoved)));
}

int CInkTankView::SetMode(int mode) {
    return ChangeMode(m_nMode, mode);
}

void CInkTankView::ShowRemainText(BOOL show) {
    if (show) {
        m_RemainText.ShowWindow(SW_SHOW);
        return;
    }
    m_RemainText.SetWindowText(u"");
    m_RemainText.ShowWindow(SW_HIDE);
}

// The words of the block a refresh's command reads: the level of the meter's slot (InitInkMeters
// gives meter k slot k + 1), and the extra words of the low mark (the first) and of the state
// (both).
bool CInkTankView::MeterCommand::operator==(const MeterCommand& o) const {
    if (nMeter != o.nMeter || nCommand != o.nCommand || bBlock != o.bBlock) {
        return false;
    }
    if (!bBlock) {
        return true;
    }
    const bool extra1 = nCommand == IMC_SET_TANK_LOW || nCommand == IMC_SET_TANK_STATE;
    const bool extra2 = nCommand == IMC_SET_TANK_STATE;
    // Only the meter's own level counts: a command for meter 2 at level 40 equals the last one
    // even if meter 0 has dropped meanwhile, so one ink's change does not resend the others.
    return params.aLevel[nMeter] == o.params.aLevel[nMeter] &&
           (!extra1 || params.iExtra1 == o.params.iExtra1) && (!extra2 || params.iExtra2 == o.params.iExtra2);
}

void CInkTankView::ForgetRefresh() {
    // The remembered lists may stay, as SendRefresh does not trust them while the flag is false.
    std::fill(std::begin(m_bRefreshKnown), std::end(m_bRefreshKnown), false);
}

void CInkTankView::SendRefresh(const std::vector<MeterCommand>& commands) {
    bool same[kMeterCount]{};
    for (int k = 0; k < kMeterCount; ++k) {
        std::vector<MeterCommand> mine;
        for (const MeterCommand& c : commands) {
            if (c.nMeter == k) {
                mine.push_back(c);
            }
        }
        // The whole list of a meter is compared, not single commands, because a later mark draws
        // over an earlier one. If a low mark disappears, the lists differ and the level goes out
        // again without it.
        same[k] = m_bRefreshKnown[k] && mine == m_LastRefresh[k];
        m_LastRefresh[k] = std::move(mine);
        m_bRefreshKnown[k] = true;
    }
    // A second pass in the original order keeps the error marks after the warnings.
    for (const MeterCommand& c : commands) {
        if (same[c.nMeter]) {
            continue;
        }
        SendMessageW(Item(MeterTable[c.nMeter].nMeterId), WM_INKMETER_CMD, static_cast<WPARAM>(c.nCommand),
                     c.bBlock ? reinterpret_cast<LPARAM>(&c.params) : 0);
    }
}

void CInkTankView::PlanMarks(std::vector<MeterCommand>& commands, CTraceLog& log, const InkMarkRow* table,
                             DWORD condition) {
    // Rows are taken in table order, not bit order: with ErrorMarkTable, a condition of 0x21
    // queues meter 1 for 0x20 first and then meter 0 for 0x1.
    for (const InkMarkRow* row = table; row->nMeterId != 0; ++row) {
        if ((row->dwMask & condition) == 0) {
            continue;
        }
        log.Print(u"Send to ctrl message : %d\n", row->nCommand);
        int meter = 0;
        while (meter < kMeterCount && MeterTable[meter].nMeterId != row->nMeterId) {
            ++meter;
        }
        if (meter == kMeterCount) {
            continue;
        }
        MeterCommand command;
        command.nMeter = meter;
        command.nCommand = row->nCommand;
        if (row->bUseBlock != 0) {
            m_Params.iExtra1 = row->nExtra1;
            m_Params.iExtra2 = row->nExtra2;
            command.bBlock = true;
            // The command keeps its own copy of the block, since the next matching row changes the
            // extra words in m_Params before anything is sent.
            command.params = m_Params;
        }
        commands.push_back(command);
    }
}

BOOL CInkTankView::SetViewStatus(const CPrinterStatus* status, CProgressInfo* /*progress*/) {
    CTraceLog log(u"CInkTankView::SetViewStatus");
    StatusBuff buff;
    const bool parsed = status != nullptr && status->GetStatusBuff(&buff) != 0;
    const bool another = status != nullptr && status->GetStatusNo() == STATUS_NO_OTHER_DEVICE;
    // A status that cannot be read, or one with another number of inks, greys the whole view. The
    // levels are wiped and sent at once, outside SendRefresh.
    if (!parsed || buff.bInkCount != m_nInkColorNum) {
        m_bMetersValid = FALSE;
        std::memset(&m_Params, 0, sizeof m_Params);
        m_Params.iKind = m_nInkColorNum;
        m_Params.iExtra1 = 0;
        SendToMeters(IMC_SET_TANK_STATE);
        ShowRemainText(FALSE);
        if (m_nMode == kModeDetail) {
            EnableGroup(m_DetailGroup.m_hWnd, FALSE);
            // The info button stays usable here, even with no status at all, unless the status
            // number is STATUS_NO_OTHER_DEVICE.
            m_InfoButton.EnableWindow(another ? FALSE : TRUE);
        } else {
            EnableGroup(m_NormalGroup.m_hWnd, FALSE);
        }
        return TRUE;
    }
    // Other ink codes mean other meter colours and names. The codes are stored before SetInkNames,
    // which reads them from m_wInkCodes.
    if (!std::equal(m_wInkCodes, m_wInkCodes + kMeterCount, buff.wInkCode)) {
        InitInkMeters(m_hDlg, buff.wInkCode);
        std::copy(buff.wInkCode, buff.wInkCode + kMeterCount, m_wInkCodes);
        SetInkNames(true);
    }
    m_bMetersValid = TRUE;
    EnableGroup(ModeGroup(), TRUE);

    bool meterValid[kMeterCount]{};
    for (int slot = 0; slot < MeterSlots(); ++slot) {
        const BYTE level = buff.bInkLevel[slot];
        // The three special values are no percentages. Such a slot gets no level command, and its
        // stored level of 100 keeps ChangeTankVornRemain from taking it for a low ink.
        meterValid[slot] =
            level != INK_LEVEL_OTHER_KIND && level != INK_LEVEL_REPLACE && level != INK_LEVEL_UNKNOWN;
        m_Params.aLevel[slot] = meterValid[slot] ? std::min<int>(level, 100) : 100;
    }
    if (m_nMode == kModeDetail) {
        ShowRemainText(TRUE);
        m_InfoButton.EnableWindow(another ? FALSE : TRUE);
    }
    std::vector<MeterCommand> commands;
    if (m_bEnabled) {
        for (int k = 0; k < kMeterCount; ++k) {
            // A meter that was disabled lost its levels.
            if (EnableWindow(Item(MeterTable[k].nMeterId), TRUE) != FALSE) {
                // EnableWindow returns nonzero when the window was disabled before, so only then
                // is the meter forced to be sent again.
                m_bRefreshKnown[k] = false;
            }
            if (meterValid[k]) {
                MeterCommand command;
                command.nMeter = k;
                command.nCommand = MeterTable[k].nSetCommand;
                command.bBlock = true;
                command.params = m_Params;
                commands.push_back(command);
            }
        }
    }
    // Errors after warnings: an error mark replaces a low mark on the same meter.
    log.Print(u"Condition.Warning : %lx\n", static_cast<unsigned long>(buff.dwWarningCondition));
    if (buff.dwWarningCondition != 0) {
        PlanMarks(commands, log, WarningMarkTable, buff.dwWarningCondition);
    }
    log.Print(u"Condition.Error : %lx\n", static_cast<unsigned long>(buff.dwErrorCondition));
    if (buff.dwErrorCondition != 0) {
        PlanMarks(commands, log, ErrorMarkTable, buff.dwErrorCondition);
    }
    // Nothing has been sent to the meters for this status until here; the steps above only queue
    // commands.
    SendRefresh(commands);
    return TRUE;
}

void CInkTankView::ChangeTankVornRemain(int blackPages, int colorPages) {
    CTraceLog log(u"CInkTankView::ChangeTankVornRemain");
    bool low = false;
    for (int slot = 0; slot < MeterSlots(); ++slot) {
        // A level of 50 in any slot is enough to show the pages; 51 is not.
        low = low || m_Params.aLevel[slot] < kRemainShownBelow;
    }
    // A page count of -1 stands for an unknown one, and either of them blanks the text.
    if (!low || blackPages == -1 || colorPages == -1) {
        m_RemainText.SetWindowText(u"");
        return;
    }
    log.Print(u"iDispMsg == 1\n");
    int pages = blackPages;
    UINT many = 30650;
    UINT some = 30651;
    UINT none = 30652;
    // The ink that runs out first decides; on a tie the black strings are used. With 120 black and
    // 40 colour pages, string 30654 is filled with 40.
    if (colorPages < blackPages) {
        log.Print(u"Color's string\n");
        pages = colorPages;
        many = 30653;
        some = 30654;
        none = 30655;
    } else {
        log.Print(u"Black's string\n");
    }
    HMODULE strings = g_MonitorContext.GetResourceInstance();
    std::u16string text;
    // Only 1 to 99 pages are told as a number; from 100 on and at 0 or below, fixed texts are
    // used.
    if (pages >= 100) {
        text = LoadResourceText(strings, many, kRemainTextChars);
    } else if (pages <= 0) {
        text = LoadResourceText(strings, none, kRemainTextChars);
    } else {
        // The template comes from the language library: only its number is filled.
        text = FillTemplateInOrder(LoadResourceText(strings, some, kRemainTextChars), {u"%d"},
                                   {ikw::FromUtf8(std::to_string(pages))});
    }
    m_RemainText.SetWindowText(text.c_str());
}
