/*
 * Gives the panes their shared state and the geometry and control-state helpers they build on.
 * MeasureExtent records the pane's rectangle and starting position, and MoveControls later shifts
 * controls by the distance from that position, so measuring has to come before moving. Enable and
 * Show here only record flags; a pane that overrides them applies the flags to its windows, and
 * SetControlStateOf combines them with the state asked for.
 */
#include "windows/CBaseView.h"

BOOL CBaseView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* /*names*/) {
    m_hDlg = dialog;
    m_hOwner = owner;
    return TRUE;
}

BOOL CBaseView::Enable(BOOL enable) {
    const BOOL previous = m_bEnabled;
    m_bEnabled = enable;
    return previous;
}

BOOL CBaseView::Show(BOOL show) {
    const BOOL previous = m_bVisible;
    m_bVisible = show;
    return previous;
}

void CBaseView::GetSize(int* width, int* height) const {
    if (width != nullptr) {
        *width = m_rcView.right - m_rcView.left;
    }
    if (height != nullptr) {
        *height = m_rcView.bottom - m_rcView.top;
    }
}

void CBaseView::OnDrawItem(int /*controlId*/, const DRAWITEMSTRUCT* /*item*/) {}

void CBaseView::MoveControl(HWND control, int dx, int dy) {
    if (control == nullptr) {
        return;
    }
    RECT dialog{};
    RECT rc{};
    // Both rectangles are in screen coordinates, while SetWindowPos wants a child's position
    // relative to the client area, so the dialog's frame and caption are taken off. With the
    // dialog's left at 100, a frame of 3 and the control's left at 150, x is 47, and a dx of 10
    // puts it at 57.
    GetWindowRect(m_hDlg, &dialog);
    GetWindowRect(control, &rc);
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    const int x = rc.left - (dialog.left + frame);
    const int y = rc.top - (dialog.top + frame + GetSystemMetrics(SM_CYCAPTION));
    SetWindowPos(control, nullptr, x + dx, y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

BOOL CBaseView::MeasureExtent(int topMarkerId, int bottomMarkerId) {
    const int frame = GetSystemMetrics(SM_CYDLGFRAME);
    const int clientTop = frame + GetSystemMetrics(SM_CYCAPTION);
    RECT dialog{};
    GetWindowRect(m_hDlg, &dialog);
    // Gives a marker's top relative to the dialog's outer top. Hiding a marker does not change its
    // rectangle, so it can be measured afterwards.
    auto markerTop = [&](int id, LONG fallback) {
        RECT rc{};
        if (id == 0) {
            return fallback;
        }
        HWND marker = Item(id);
        ShowWindow(marker, SW_HIDE);
        GetWindowRect(marker, &rc);
        return rc.top - dialog.top;
    };
    // Both markers are checked before either is hidden or m_rcView is written, so a failure leaves
    // the pane as it was.
    if ((topMarkerId != 0 && Item(topMarkerId) == nullptr) ||
        (bottomMarkerId != 0 && Item(bottomMarkerId) == nullptr)) {
        return FALSE;
    }
    m_rcView.left = frame;
    m_rcView.right = (dialog.right - dialog.left) - frame;
    m_rcView.top = markerTop(topMarkerId, clientTop);
    m_rcView.bottom = markerTop(bottomMarkerId, (dialog.bottom - dialog.top) - frame);
    m_ptCurrent = POINT{m_rcView.left, m_rcView.top};
    return TRUE;
}

void CBaseView::MoveControls(int x, int y, const int* ids, int count) {
    // The way is worked out once from the pane's position, so the controls keep their distances to
    // each other. From (3, 100) to (3, 140), each moves down by 40.
    const int dx = x - m_ptCurrent.x;
    const int dy = y - m_ptCurrent.y;
    for (int i = 0; i < count; ++i) {
        MoveControl(Item(ids[i]), dx, dy);
    }
    m_ptCurrent = POINT{x, y};
}

namespace {

bool InTable(const int* ids, int count, int id) {
    for (int i = 0; i < count; ++i) {
        if (ids[i] == id) {
            return true;
        }
    }
    return false;
}

} // namespace

UINT CBaseView::ControlState(const int* ids, int count, int id) const {
    // 0xFFFF has the two state bits set as well, so a caller must compare with it before testing
    // bits.
    if (!InTable(ids, count, id)) {
        return 0xFFFF;
    }
    HWND control = Item(id);
    UINT state = IsWindowEnabled(control) ? 1u : 0u;
    // The control's own style bit is read because IsWindowVisible would also be false while the
    // dialog itself is hidden.
    if ((GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0) {
        state |= 2u;
    }
    return state;
}

BOOL CBaseView::SetControlStateOf(const int* ids, int count, int id, UINT state) {
    if (!InTable(ids, count, id)) {
        return FALSE;
    }
    HWND control = Item(id);
    // State 3 on a visible but disabled pane shows the control and leaves it disabled. The state
    // asked for is not stored, so enabling the pane later does not bring the lost bit back by
    // itself.
    EnableWindow(control, (state & 1u) != 0 && m_bEnabled ? TRUE : FALSE);
    ShowWindow(control, (state & 2u) != 0 && m_bVisible ? SW_SHOW : SW_HIDE);
    return TRUE;
}

int CBaseView::ChangeMode(int& current, int mode) {
    // Mode 0 means that none is set yet, so a call with 0 is reported as a change even when
    // current is already 0.
    if (mode == current && current != 0) {
        return 0;
    }
    current = mode;
    return 1;
}

void CBaseView::AttachWhereToBuyButton(COwnerDrawButton& button, HWND window) {
    // A COLORREF holds blue, green and red from high to low byte, so this is red 0xFF, green 0xCC,
    // blue 0.
    constexpr COLORREF kWhereToBuyColor = 0x00CCFF;
    constexpr UINT kWhereToBuyText = 31299;
    constexpr int kWhereToBuyWeight = 700;
    if (button.Attach(window)) {
        button.SetBackColor(kWhereToBuyColor);
        button.LoadText(kWhereToBuyText);
        button.SetFontWeight(kWhereToBuyWeight);
        button.ApplyFont(nullptr);
    }
}
