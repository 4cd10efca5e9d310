/*
 * Stacks six child panes in one window and switches, by a table of layouts per dialog type, which
 * of them show and take input. Initialize comes first, since it sets the window handle the other
 * methods use. Each status is passed to the panes, then gives the button pair or, while the window
 * is minimised, a percentage in the caption. A change of type sets the caption, pane modes and
 * pane flags before it sizes and shows the window, because the size counts visible panes only. The
 * stored first button id also decides whether the system menu offers closing.
 */
#include "windows/CDialogView.h"

#include <cstdint>

#include "engine/CPrinterStatus.h"
#include "engine/CProgressInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "win/format.h"
#include "win/window.h"

namespace {

constexpr LPCWSTR kDisplayTipsValue = u"DisplayTips";

// In the detail layout a status that would stop or reset the job offers plain OK: the user
// opened the window and no job waits on the answer there.
int DetailFirstButton(int id, BOOL reset) {
    // Id 1612 becomes 1600 whatever the flag says, while 1606 becomes 1600 only with reset set and
    // otherwise stays 1606.
    if (id == IDS_STOP || id == IDS_INK_STOPRESET || (id == IDS_INK_CANCEL && reset)) {
        return IDS_OK;
    }
    return id;
}

} // namespace

// The shown and enabled arrays are indexed by PaneIndex, so a new pane needs an entry at the same
// position in both arrays of every layout.
struct CDialogView::TypeLayout {
    int statusLayout;
    int inkTankMode;
    int buttonMode;
    BOOL shown[kPaneCount];
    BOOL enabled[kPaneCount];
    BOOL setCaptions;
    BOOL closeByButton; // SC_CLOSE follows the first button id, else it is grayed
    BOOL minimize;
    LPCWSTR trace;
};

// The tables are static, so the returned reference stays valid after the call.
const CDialogView::TypeLayout& CDialogView::LayoutOf(int type) {
    // Panes in stacking order: status, progress, support, ink tank, button, tips.
    static constexpr TypeLayout kPopup{
        1,    1,    1,     {TRUE, FALSE, TRUE, TRUE, TRUE, FALSE}, {TRUE, FALSE, TRUE, TRUE, TRUE, FALSE},
        TRUE, TRUE, FALSE, u"Dialog type : IKW_DLGTYPE_POPUP\n"};
    static constexpr TypeLayout kDetail{
        2,    2,    2,     {TRUE, FALSE, TRUE, TRUE, TRUE, FALSE}, {TRUE, FALSE, TRUE, TRUE, TRUE, FALSE},
        TRUE, TRUE, FALSE, u"Dialog type : IKW_DLGTYPE_DETAIL\n"};
    static constexpr TypeLayout kProgress{
        1,     1,     3,    {FALSE, TRUE, TRUE, TRUE, FALSE, TRUE}, {FALSE, TRUE, TRUE, TRUE, FALSE, TRUE},
        FALSE, FALSE, TRUE, u"Dialog type : IKW_DLGTYPE_PROGRESS\n"};
    // Marks the same panes as shown as kProgress does but enables none. The window itself is
    // hidden by ShowByType, not by this table.
    static constexpr TypeLayout kHiddenProgress{1,
                                                4,
                                                4,
                                                {FALSE, TRUE, TRUE, TRUE, FALSE, TRUE},
                                                {FALSE, FALSE, FALSE, FALSE, FALSE, FALSE},
                                                FALSE,
                                                FALSE,
                                                TRUE,
                                                u"Dialog type : IKW_DLGTYPE_HIDEPROGRESS\n"};
    switch (type) {
    case IKW_DLGTYPE_POPUP:
        return kPopup;
    case IKW_DLGTYPE_PROGRESS:
        return kProgress;
    case IKW_DLGTYPE_HIDEPROGRESS:
        return kHiddenProgress;
    // Takes the detail type and also any value without a layout of its own, such as 0.
    default:
        return kDetail;
    }
}

// The array points at members of this same object, so it owns nothing and copying is deleted. Its
// order is both the stacking order and the index into the layout tables.
CDialogView::CDialogView() {
    m_pViews[kStatusPane] = &m_StatusView;
    m_pViews[kProgressPane] = &m_ProgressView;
    m_pViews[kSupportPane] = &m_SupportView;
    m_pViews[kInkTankPane] = &m_InkTankView;
    m_pViews[kButtonPane] = &m_ButtonView;
    m_pViews[kTipsPane] = &m_TipView;
}

CDialogView::~CDialogView() = default;

BOOL CDialogView::Initialize(HWND dialog, HINSTANCE resModule, const ViewNames* names) {
    m_hDlg = dialog;
    m_hResModule = resModule;
    m_InkInfoDlg.m_hParent = dialog;
    // A failing pane ends the loop: the panes before it stay initialised, while tips, size and
    // button ids are not set up.
    for (CBaseView* view : m_pViews) {
        if (!view->Initialize(dialog, resModule, names)) {
            return FALSE;
        }
    }
    // Tips are shown unless the user switched them off; without the printer's key they stay off.
    BOOL tips = FALSE;
    const std::u16string& path = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    if (!path.empty()) {
        CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
        tips = key.IsOpen() && key.QueryDword(kDisplayTipsValue, 1) != 0 ? TRUE : FALSE;
    }
    m_TipView.SetDisplayTips(tips);
    RECT rc{};
    GetWindowRect(m_hDlg, &rc);
    m_nWidth = rc.right - rc.left;
    // Counts frame and caption only; ChangeDialogSize replaces it with a height that includes the
    // visible panes.
    m_nHeight = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    m_nFirstButtonId = IDS_OK;
    m_nSecondButtonId = 0;
    return TRUE;
}

void CDialogView::Terminate() {
    for (CBaseView* view : m_pViews) {
        view->Terminate();
    }
    CloseInkInfo();
}

void CDialogView::CloseInkInfo() {
    // Before the ink window was ever opened its handle is null and IsWindow answers FALSE, so this
    // can be called in any state. SendMessageW returns after the window has handled the close.
    if (IsInkInfoOpen()) {
        SendMessageW(m_InkInfoDlg.GetHwnd(), WM_CLOSE, 0, 0);
    }
}

void CDialogView::ShowWindow(int cmdShow) {
    if (cmdShow == SW_SHOW) {
        // m_bShown records what was asked for, not what is on the screen. With hidden progress it
        // is TRUE while the window stays hidden, so a later change to another type can bring the
        // window up through ShowByType. Commands other than SW_SHOW and SW_HIDE leave it alone.
        m_bShown = TRUE;
        if (m_nDialogType == IKW_DLGTYPE_HIDEPROGRESS) {
            cmdShow = SW_HIDE;
        }
    } else if (cmdShow == SW_HIDE) {
        m_bShown = FALSE;
    }
    ::ShowWindow(m_hDlg, cmdShow);
}

int CDialogView::ShowByType(int type) {
    // A window hidden on request stays hidden through changes of type.
    if (!m_bShown) {
        return 0;
    }
    if (type == 0) {
        type = m_nDialogType;
    }
    constexpr UINT kKeepPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW;
    switch (type) {
    case IKW_DLGTYPE_PROGRESS:
        // To the top of the desktop without taking the focus from what the user works in.
        ::ShowWindow(m_hDlg, SW_SHOWNOACTIVATE);
        SetWindowPos(m_hDlg, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
        // Dropping the topmost state leaves the window in front of the ordinary ones, yet lets
        // them cover it later.
        SetWindowPos(m_hDlg, HWND_NOTOPMOST, 0, 0, 0, 0, kKeepPlace);
        break;
    case IKW_DLGTYPE_HIDEPROGRESS:
        ::ShowWindow(m_hDlg, SW_HIDE);
        break;
    default:
        SetWindowPos(m_hDlg, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        // Popup and detail take the foreground, unlike the progress layout.
        SetForegroundWindow(m_hDlg);
        break;
    }
    return 1;
}

void CDialogView::OnDrawItem(int controlId, const DRAWITEMSTRUCT* item) {
    for (CBaseView* view : m_pViews) {
        view->OnDrawItem(controlId, item);
    }
}

void CDialogView::EnableStopButton(BOOL enable) {
    EnableProgressButton(CProgressView::kStopButton, enable);
}

void CDialogView::EnablePauseButton(BOOL enable) {
    EnableProgressButton(CProgressView::kPauseButton, enable);
}

void CDialogView::EnableProgressButton(int id, BOOL enable) {
    // Only bit 0 carries the enabled state here; the other bits are read first and written back.
    // State 6 becomes 7 when enabled, and 7 becomes 6 when disabled.
    const UINT state = m_ProgressView.GetControlState(id);
    m_ProgressView.SetControlState(id, enable ? (state | 1u) : (state & ~1u));
}

void CDialogView::EnableContinueOKButtons(BOOL enable) {
    m_ButtonView.EnableContinueOKButtons(enable);
}

// With a frame of 3, a caption of 19 and visible panes 100 and 50 high, the panes go to y 22 and
// 122, y ends at 172 and the window becomes 175 high. The width is kept as it is.
void CDialogView::ChangeDialogSize() {
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    const int x = frame;
    int y = frame + GetSystemMetrics(SM_CYCAPTION);
    for (CBaseView* view : m_pViews) {
        // A hidden pane takes no room, so the next visible one moves up into its place.
        if (!view->IsVisible()) {
            continue;
        }
        view->Move(x, y);
        int width = 0;
        int height = 0;
        view->GetSize(&width, &height);
        y += height;
    }
    RECT rc{};
    GetWindowRect(m_hDlg, &rc);
    m_nWidth = rc.right - rc.left;
    m_nHeight = y + frame;
    SetWindowPos(m_hDlg, nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_hDlg, nullptr, TRUE);
}

std::u16string CDialogView::GetCaption() const {
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    std::u16string caption;
    // For a printer A on port P this gives "A - P", or just "P" without a printer name. The other
    // types, hidden progress included, give the product name, " : " and then the printer name, or
    // the port name if that is empty.
    if (m_nDialogType == IKW_DLGTYPE_PROGRESS) {
        if (!info.m_strPrinterName.empty()) {
            caption = info.m_strPrinterName + u" - ";
        }
        caption += info.m_strPortName;
        return caption;
    }
    caption = LoadResourceText(g_MonitorContext.GetResourceInstance(), kCaptionStringId, 260);
    caption += u" : ";
    caption += info.m_strPrinterName.empty() ? info.m_strPortName : info.m_strPrinterName;
    return caption;
}

void CDialogView::SetSupportInfo(BOOL htmAvailable, BOOL targetExists) {
    m_SupportView.SetHtmAvailable(htmAvailable);
    m_SupportView.SetTargetExists(targetExists);
}

void CDialogView::SetWhereToBuyMode(BOOL on) {
    m_ButtonView.SetWhereToBuyMode(on);
    m_ProgressView.SetWhereToBuyMode(on);
}

void CDialogView::SetWhereToBuyText(LPCWSTR text) {
    m_ButtonView.SetWhereToBuyText(text);
    m_ProgressView.SetWhereToBuyText(text);
}

int CDialogView::SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) {
    CTraceLog trace(u"CDialogView::SetViewStatus");
    for (CBaseView* view : m_pViews) {
        view->SetViewStatus(status, progress);
    }
    const int type = GetDialogType();
    // The progress types skip this branch, so the button ids and the reset flag keep the values of
    // the last status shown in a popup or detail layout.
    if ((type == IKW_DLGTYPE_POPUP || type == IKW_DLGTYPE_DETAIL) && status != nullptr) {
        const StatusInfoRow& row = status->GetStatusInfo();
        // Kept for ChangeDialogType, which has no status at hand when it works out the detail
        // layout's first button.
        m_bLastReset = status->IsReset();
        const int first =
            type == IKW_DLGTYPE_DETAIL ? DetailFirstButton(row.Button1Id, m_bLastReset) : row.Button1Id;
        const int second = row.Button2Id;
        // Statuses arrive repeatedly; the captions are set again only if one of the two ids
        // differs.
        if (first != m_nFirstButtonId || second != m_nSecondButtonId) {
            trace.Print(u"Button Condition Change\n");
            m_ButtonView.SetButtons(first, second);
            m_nFirstButtonId = first;
            m_nSecondButtonId = second;
            // Reads m_nFirstButtonId, so it has to follow the assignment above.
            GrayCloseUnlessOk();
        }
    } else if (type == IKW_DLGTYPE_PROGRESS && progress != nullptr && IsIconic(m_hDlg)) {
        ProgressData data{};
        // If no progress data can be had, the caption keeps its last text.
        if (progress->GetProgressData(&data, 0)) {
            std::u16string caption;
            // A total of zero gives the plain caption and also keeps the division below from
            // failing.
            if (data.dwProgressTotal != 0) {
                // The agent's 32-bit values: their product with 100 needs 64 bits.
                const std::uint64_t percent =
                    static_cast<std::uint64_t>(data.dwProgressCurrent) * 100u / data.dwProgressTotal;
                // The division rounds down, so 2 of 3 reads "(66%) ". At a current value of
                // 50,000,000 the product is already 5,000,000,000, beyond 32 bits.
                caption = ikw::Format(u"(%llu%%) ", static_cast<unsigned long long>(percent));
            }
            caption += GetCaption();
            SetWindowTextW(m_hDlg, caption.c_str());
        }
    }
    trace.Print(u"CDialogView::SetViewStatus exit\n");
    return 1;
}

int CDialogView::ChangeDialogType(int type) {
    const int previous = m_nDialogType;
    if (type == previous) {
        return previous;
    }
    CTraceLog trace(u"CDialogView::ChangeDialogType");
    // Has to be set before GetCaption, which chooses its form by the stored type.
    m_nDialogType = type;
    SetWindowTextW(m_hDlg, GetCaption().c_str());
    const TypeLayout& layout = LayoutOf(type);
    if (type == IKW_DLGTYPE_DETAIL) {
        // Overwrites the stored id. After a change back to popup, the next SetViewStatus sees the
        // difference from the status row and sets the row's own id again.
        m_nFirstButtonId = DetailFirstButton(m_nFirstButtonId, m_bLastReset);
    }
    m_StatusView.SetMessageLayout(layout.statusLayout);
    m_InkTankView.SetMode(layout.inkTankMode);
    m_ButtonView.SetMode(layout.buttonMode);
    if (layout.setCaptions) {
        m_ButtonView.SetButtons(m_nFirstButtonId, m_nSecondButtonId);
    }
    ApplyLayout(layout);
    trace.Print(layout.trace);
    // A minimised window reports a small placeholder rectangle, and ChangeDialogSize takes the
    // width from it, so the window is restored first.
    if (IsIconic(m_hDlg)) {
        ::ShowWindow(m_hDlg, SW_RESTORE);
    }
    if (type != IKW_DLGTYPE_DETAIL) {
        CloseInkInfo();
    }
    // Runs after ApplyLayout, which settles the visible panes, and before ShowByType, so that the
    // window comes up in its final size.
    ChangeDialogSize();
    ShowByType(type);
    if (type != IKW_DLGTYPE_PROGRESS) {
        m_ButtonView.SetFocus();
    }
    return previous;
}

void CDialogView::ApplyLayout(const TypeLayout& layout) {
    for (int i = 0; i < kPaneCount; ++i) {
        SetPane(i, layout.shown[i], layout.enabled[i]);
    }
    if (layout.closeByButton) {
        GrayCloseUnlessOk();
    } else {
        EnableMenuItem(GetSystemMenu(m_hDlg, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    SetMinimize(layout.minimize);
}

void CDialogView::SetPane(int index, BOOL show, BOOL enable) {
    CBaseView* view = m_pViews[index];
    view->Show(show);
    view->Enable(enable);
}

void CDialogView::GrayCloseUnlessOk() {
    // With 1600 as the first id closing is enabled; with 1601, for example, it is grayed, so the
    // status has to be answered by its button.
    EnableMenuItem(GetSystemMenu(m_hDlg, FALSE), SC_CLOSE,
                   MF_BYCOMMAND | (m_nFirstButtonId == IDS_OK ? MF_ENABLED : MF_GRAYED));
}

void CDialogView::SetMinimize(BOOL enable) {
    EnableMenuItem(GetSystemMenu(m_hDlg, FALSE), SC_MINIMIZE,
                   MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    const LONG_PTR style = GetWindowLongW(m_hDlg, GWL_STYLE);
    const LONG_PTR wanted =
        enable ? (style | WS_MINIMIZEBOX) : (style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX));
    // The frame is rebuilt only if the style really changes. SWP_FRAMECHANGED is needed because
    // Windows does not redraw the caption buttons after a style change alone.
    if (wanted != style) {
        SetWindowLongW(m_hDlg, GWL_STYLE, wanted);
        SetWindowPos(m_hDlg, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
}

void CDialogView::OnSize(UINT sizeType) {
    if (sizeType == SIZE_RESTORED) {
        // Removes the percentage that SetViewStatus put in front of the caption while the window
        // was minimised.
        SetWindowTextW(m_hDlg, GetCaption().c_str());
    }
}

void CDialogView::SetDisplayTips(BOOL on) {
    // Both sides are reduced to true or false, so 2 and 1 count as equal. An unchanged setting
    // causes neither a resize nor a registry write.
    if ((on != FALSE) == (m_TipView.IsDisplayTips() != FALSE)) {
        return;
    }
    m_TipView.SetDisplayTips(on);
    ChangeDialogSize();
    const std::u16string& path = g_MonitorContext.m_BaseInfo.m_strCurrentUserKey;
    // An empty path would open the user's whole hive.
    if (path.empty()) {
        return;
    }
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    // If the key does not open, the choice still holds for this window but is not stored for the
    // next Initialize.
    if (key.IsOpen()) {
        key.SetDword(kDisplayTipsValue, on ? 1 : 0);
    }
}
