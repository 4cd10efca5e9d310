/*
 * Runs the pane with the OK, continue, where-to-buy and utility buttons. SetButtons gives OK and
 * continue their captions and remembers in m_bOKShown and m_bContinueShown which of them are in
 * use. Enable, Show and EnableContinueOKButtons combine those flags with the pane's state and
 * mode, so an unused button is not brought back by them. Initialize must come first, as it takes
 * the button handles and measures the position that Move starts from.
 */
#include "windows/CButtonView.h"

#include <iterator>

#include "foundation/CMonitorContext.h"
#include "foundation/SharedStatusValues.h"

namespace {

constexpr int kCaptionChars = 260;

// Gives a button the string of an id and tells whether it is to be used: an id of 0 or one
// without a string leaves the button unused.
BOOL TakeCaption(HWND button, int id) {
    if (id == 0) {
        return FALSE;
    }
    const std::u16string text =
        LoadResourceText(g_MonitorContext.GetResourceInstance(), static_cast<UINT>(id), kCaptionChars);
    if (text.empty()) {
        return FALSE;
    }
    SetWindowTextW(button, text.c_str());
    return TRUE;
}

} // namespace

BOOL CButtonView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    m_ContinueButton.m_hWnd = Item(kContinueButton);
    AttachWhereToBuyButton(m_WhereToBuyButton, Item(kWhereToBuyButton));
    // Until SetButtons is called, OK counts as used and continue does not.
    m_bOKShown = TRUE;
    m_bContinueShown = FALSE;
    // Also sets the current position for Move; the pane's initialisation fails when a marker
    // control is missing.
    return MeasureExtent(kTopMarker, kBottomMarker);
}

int CButtonView::SetMode(int mode) {
    return ChangeMode(m_nMode, mode);
}

void CButtonView::SetButtons(int firstId, int secondId) {
    const struct {
        HWND button;
        int id;
        BOOL* shown;
    } buttons[] = {{Item(kOkButton), firstId, &m_bOKShown},
                   {m_ContinueButton.m_hWnd, secondId, &m_bContinueShown}};
    // The caption decides the rest: with a second id of 0, continue keeps its old text but is
    // disabled and hidden, and its flag becomes FALSE for later Enable and Show calls.
    for (const auto& b : buttons) {
        *b.shown = TakeCaption(b.button, b.id);
        EnableWindow(b.button, *b.shown);
        ShowWindow(b.button, *b.shown ? SW_SHOW : SW_HIDE);
    }
}

BOOL CButtonView::Enable(BOOL enable) {
    const BOOL previous = CBaseView::Enable(enable);
    const bool on = enable && ButtonsMode();
    EnableWindow(Item(kOkButton), on && m_bOKShown ? TRUE : FALSE);
    m_ContinueButton.EnableWindow(on && m_bContinueShown ? TRUE : FALSE);
    // The where-to-buy and utility buttons follow the pane alone; the mode limits only OK and
    // continue here.
    m_WhereToBuyButton.EnableWindow(enable);
    EnableWindow(Item(kUtilityButton), enable);
    return previous;
}

BOOL CButtonView::Show(BOOL show) {
    const BOOL previous = CBaseView::Show(show);
    const bool on = show && ButtonsMode();
    ShowWindow(Item(kOkButton), on && m_bOKShown ? SW_SHOW : SW_HIDE);
    m_ContinueButton.ShowWindow(on && m_bContinueShown ? SW_SHOW : SW_HIDE);
    // Needs its own mode flag besides the buttons mode, while the utility button below needs just
    // the latter.
    m_WhereToBuyButton.ShowWindow(on && m_bWhereToBuyMode ? SW_SHOW : SW_HIDE);
    ShowWindow(Item(kUtilityButton), on ? SW_SHOW : SW_HIDE);
    return previous;
}

BOOL CButtonView::SetFocus() {
    HWND target = nullptr;
    if (m_nMode == kModePopup) {
        target = m_ContinueButton.m_hWnd;
    } else if (m_nMode == kModeDetail) {
        target = Item(kOkButton);
    }
    // The style bit is checked besides the pane's flags, because SetButtons may have hidden the
    // target while the pane itself is visible. In a mode other than these two there is no target,
    // and the focus stays where it is.
    if (target == nullptr || !m_bEnabled || !m_bVisible ||
        (GetWindowLongW(target, GWL_STYLE) & WS_VISIBLE) == 0) {
        return FALSE;
    }
    ::SetFocus(target);
    return TRUE;
}

void CButtonView::Move(int x, int y) {
    // The two marker controls are left out: they are hidden and serve only for the measuring in
    // Initialize.
    static constexpr int kMoved[] = {kContinueButton, kOkButton, kWhereToBuyButton, kUtilityButton};
    MoveControls(x, y, kMoved, static_cast<int>(std::size(kMoved)));
}

void CButtonView::OnDrawItem(int controlId, const DRAWITEMSTRUCT* item) {
    if (controlId == kWhereToBuyButton) {
        m_WhereToBuyButton.DrawItem(item);
    }
}

void CButtonView::SetWhereToBuyText(LPCWSTR text) {
    m_WhereToBuyButton.SetText(text);
    // The button is owner-drawn, so the new text appears only when it is painted again.
    m_WhereToBuyButton.Invalidate(TRUE);
}

void CButtonView::EnableContinueOKButtons(BOOL enable) {
    // Leaves m_bEnabled untouched, so this switches the two buttons for a while without changing
    // the pane's state. It cannot enable them while the pane is disabled, and a later Enable call
    // sets them anew.
    const bool on = enable && m_bEnabled && ButtonsMode();
    EnableWindow(Item(kOkButton), on && m_bOKShown ? TRUE : FALSE);
    m_ContinueButton.EnableWindow(on && m_bContinueShown ? TRUE : FALSE);
}
