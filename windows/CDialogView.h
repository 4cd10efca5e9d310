// The status window's layout: its panes stacked from the top in a fixed order, the window sized
// to the visible ones, which panes show and take input in each dialog type, the caption, the
// system menu and minimise box, and the pair of button texts of the shown status. Runs on the
// status window's thread.
#pragma once

#include <string>

#include "windows/CBaseView.h"
#include "windows/CButtonView.h"
#include "windows/CInkInfoDlg.h"
#include "windows/CInkTankView.h"
#include "windows/CProgressView.h"
#include "windows/CStatusView.h"
#include "windows/CSupportView.h"
#include "windows/CTipView.h"

// The status window's dialog types.
inline constexpr int IKW_DLGTYPE_CLOSE = 0;
inline constexpr int IKW_DLGTYPE_POPUP = 1;
inline constexpr int IKW_DLGTYPE_DETAIL = 2;
inline constexpr int IKW_DLGTYPE_PROGRESS = 3;
inline constexpr int IKW_DLGTYPE_HIDEPROGRESS = 4;

// Button texts of a status (string ids of the language library).
inline constexpr int IDS_OK = 1600;
inline constexpr int IDS_STOP = 1601;
inline constexpr int IDS_DISCHARGE_PAPER = 1605;
inline constexpr int IDS_INK_CANCEL = 1606;
inline constexpr int IDS_INK_RETURN = 1608;
inline constexpr int IDS_INK_STOPRESET = 1612;
inline constexpr int IDS_INK_OFFLINE_CANCEL = 1614;

class CDialogView {
public:
    static constexpr int kPaneCount = 6;
    // The product name that starts the caption outside the progress layout.
    static constexpr UINT kCaptionStringId = 1100;

    CDialogView();
    virtual ~CDialogView();
    CDialogView(const CDialogView&) = delete;
    CDialogView& operator=(const CDialogView&) = delete;

    // FALSE at the first pane that fails.
    BOOL Initialize(HWND dialog, HINSTANCE resModule, const ViewNames* names);
    void Terminate();
    // SW_SHOW hides the window instead while the layout is the hidden progress.
    void ShowWindow(int cmdShow);
    int GetDialogType() const { return m_nDialogType; }
    // 0 = the current type. 0 while the window is not to be shown, else 1.
    int ShowByType(int type);
    void OnDrawItem(int controlId, const DRAWITEMSTRUCT* item);
    void EnableStopButton(BOOL enable);
    void EnablePauseButton(BOOL enable);
    void EnableContinueOKButtons(BOOL enable);
    void ChangeDialogSize();
    std::u16string GetCaption() const;
    void SetSupportInfo(BOOL htmAvailable, BOOL targetExists);
    void SetWhereToBuyMode(BOOL on);
    void SetWhereToBuyText(LPCWSTR text);
    int SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress);
    // The type before the call.
    int ChangeDialogType(int type);
    void OnSize(UINT sizeType);
    void SetDisplayTips(BOOL on);

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    int GetFirstButtonId() const { return m_nFirstButtonId; }
    int GetSecondButtonId() const { return m_nSecondButtonId; }
    BOOL IsShown() const { return m_bShown; }
    BOOL IsInkInfoOpen() const { return IsWindow(m_InkInfoDlg.GetHwnd()); }

    // In stacking order.
    enum PaneIndex { kStatusPane, kProgressPane, kSupportPane, kInkTankPane, kButtonPane, kTipsPane };

    // Open while its window exists; closed by every layout but the detail one.
    CInkInfoDlg m_InkInfoDlg{nullptr};
    CStatusView m_StatusView;
    CProgressView m_ProgressView;
    CInkTankView m_InkTankView;
    CTipView m_TipView;
    CSupportView m_SupportView;
    CButtonView m_ButtonView;
    CBaseView* m_pViews[kPaneCount]{};
    HWND m_hDlg{nullptr};
    HINSTANCE m_hResModule{nullptr};
    BOOL m_bShown{TRUE};
    int m_nDialogType{0};
    int m_nWidth{0};
    int m_nHeight{0};
    int m_nFirstButtonId{IDS_OK};
    int m_nSecondButtonId{0};

private:
    // The layout of one dialog type: which panes show and take input, and the system menu.
    struct TypeLayout;
    static const TypeLayout& LayoutOf(int type);
    void ApplyLayout(const TypeLayout& layout);
    void SetPane(int index, BOOL show, BOOL enable);
    void GrayCloseUnlessOk();
    void SetMinimize(BOOL enable);
    void CloseInkInfo();
    void EnableProgressButton(int id, BOOL enable);

    // The reset flag of the status last given, for the detail layout's button ids.
    BOOL m_bLastReset{FALSE};
};
