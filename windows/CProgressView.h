// The progress pane: the job the progress meter follows, with its document, pages, time left,
// progress bar, paper and media, the Pause and Stop buttons and the where-to-buy button.
#pragma once

#include "engine/ProgressData.h"
#include "foundation/CAnimatedPicture.h"
#include "foundation/CEllipsisLabel.h"
#include "foundation/CLevelBar.h"
#include "foundation/COwnerDrawButton.h"
#include "foundation/CWindowBase.h"
#include "windows/CBaseView.h"

class CProgressView : public CBaseView {
public:
    static constexpr int kDocument = 300;
    static constexpr int kPages = 301;
    static constexpr int kTimeLeft = 302;
    static constexpr int kJobPicture = 304;
    static constexpr int kProgressBar = 305;
    static constexpr int kPaperText = 306;
    static constexpr int kStopButton = 308;  // IDC_PRNSTOP_BTN
    static constexpr int kPauseButton = 309; // IDC_PRNPAUSE_BTN
    static constexpr int kBannerPicture = 378;
    static constexpr int kWhereToBuyButton = 389;
    static constexpr int kUtilityButton = 411;
    static constexpr int kTopMarker = 382;

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    void Terminate() override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    void GetSize(int* width, int* height) const override { CBaseView::GetSize(width, height); }
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) override;
    void OnDrawItem(int controlId, const DRAWITEMSTRUCT* item) override;

    // As the status pane's pair, for the job controls.
    UINT GetControlState(int id) const;
    BOOL SetControlState(int id, UINT state);
    void ClearJobInfo();
    void ShowJobInfo(const ProgressData& record);
    void SetWhereToBuyMode(BOOL on) { m_bWhereToBuyMode = on; }
    void SetWhereToBuyText(LPCWSTR text);

    CAnimatedPicture m_BannerPicture;
    CAnimatedPicture m_JobPicture;
    CEllipsisLabel m_Document;
    CWindowBase m_Pages;
    CWindowBase m_TimeLeft;
    CLevelBar m_ProgressBar;
    CWindowBase m_PaperText;
    CWindowBase m_StopButton;
    CWindowBase m_PauseButton;
    COwnerDrawButton m_WhereToBuyButton;
    BOOL m_bWhereToBuyMode{FALSE};
    WORD m_wLastPaperIds[3]{};
    DWORD m_dwLastJobId{0};
    BOOL m_bFirstRecord{FALSE}; // set once a record was seen

private:
    void ShowPaperText(const ProgressData& record);
    void ShowPauseState(const ProgressData& record);
};
