// The support pane: the one support button, usable when a browser opens ".HTM" files and shown
// when there is a support page to open.
#pragma once

#include "windows/CBaseView.h"

class CSupportView : public CBaseView {
public:
    static constexpr int kSupportButton = 386;
    static constexpr int kTopMarker = 380;
    static constexpr int kBottomMarker = 385;

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    void GetSize(int* width, int* height) const override { CBaseView::GetSize(width, height); }
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* /*status*/, CProgressInfo* /*progress*/) override {
        return TRUE;
    }

    void SetHtmAvailable(BOOL available) { m_bHtmAvailable = available; }
    void SetTargetExists(BOOL exists) { m_bTargetExists = exists; }

    BOOL m_bHtmAvailable{FALSE};
    BOOL m_bTargetExists{FALSE};
};
