/*
 * The support button needs more than the pane's own state: Enable also asks for the .HTM flag and
 * Show for the target flag, so a changed flag takes effect at the next Enable or Show.
 */
#include "windows/CSupportView.h"

BOOL CSupportView::Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) {
    CBaseView::Initialize(dialog, owner, names);
    return MeasureExtent(kTopMarker, kBottomMarker);
}

BOOL CSupportView::Enable(BOOL enable) {
    EnableWindow(Item(kSupportButton), m_bHtmAvailable && enable ? TRUE : FALSE);
    return CBaseView::Enable(enable);
}

BOOL CSupportView::Show(BOOL show) {
    ShowWindow(Item(kSupportButton), m_bTargetExists && show ? SW_SHOW : SW_HIDE);
    return CBaseView::Show(show);
}

void CSupportView::Move(int x, int y) {
    static constexpr int kControls[] = {kSupportButton};
    MoveControls(x, y, kControls, 1);
}
