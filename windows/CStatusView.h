// The status pane: the banner, the picture of the display type with its blink icon, the title
// in a larger font, the message text, the job's document name under the title and, for a status
// that has troubleshooting, the information icon with the troubleshooting button.
#pragma once

#include <optional>

#include <string>

#include "foundation/CAnimatedPicture.h"
#include "foundation/CEllipsisLabel.h"
#include "foundation/CWindowBase.h"
#include "windows/CBaseView.h"

class CStatusView : public CBaseView {
public:
    static constexpr int kBlinkPicture = 210;
    static constexpr int kMessageText = 212;
    static constexpr int kTroubleShootButton = 215;
    static constexpr int kTroubleShootIcon = 241;
    static constexpr int kSubText = 307;
    static constexpr int kStatusPicture = 377;
    static constexpr int kTitle = 384;
    static constexpr int kBottomMarker = 380;

    // The message layouts: 2 is the detail layout, every other one the normal layout.
    static constexpr int kLayoutNormal = 1;
    static constexpr int kLayoutDetail = 2;

    CStatusView() = default;
    ~CStatusView() override;

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    void Terminate() override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    void GetSize(int* width, int* height) const override { CBaseView::GetSize(width, height); }
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) override;

    // FALSE outside 1 to 5.
    BOOL SetMessageLayout(int layout);
    int GetMessageLayout() const { return m_nMessageLayout; }
    // Bit 0 enabled, bit 1 visible, for the pane's own controls; 0xFFFF for any other id.
    UINT GetControlState(int id) const;
    // A set bit takes effect only while the pane itself is enabled or visible; 0 for an id that
    // is not the pane's.
    BOOL SetControlState(int id, UINT state);

    CAnimatedPicture m_StatusPicture;
    CAnimatedPicture m_BlinkPicture;
    CWindowBase m_MessageText;
    CWindowBase m_Title;
    CWindowBase m_TroubleShootIcon;
    CWindowBase m_TroubleShootButton;
    CEllipsisLabel m_SubText;
    std::u16string m_strLastMessage;
    // The title and sub text last set: a text set again is drawn again, so a steady status
    // sets neither (empty optionals: not set yet).
    std::optional<std::u16string> m_strLastTitle;
    std::optional<std::u16string> m_strLastSubText;
    BOOL m_bHasTroubleShoot{FALSE};
    HFONT m_hTitleFont{nullptr};
    HICON m_hIcon{nullptr};
    int m_nMessageLayout{0};
    RECT m_rcNormal{}; // the message text's rectangles in the dialog's client coordinates
    RECT m_rcDetail{};
    int m_nLastAnimationId{0};
    int m_nLastBlinkId{0};

private:
    // Enables or shows the controls by the pane's rules: the troubleshooting pair only for a
    // status that has troubleshooting, the sub text only in the normal layout.
    void ApplyControls(BOOL on, bool show);
    void PlaceMessageText(const RECT& rc);
    void MakeTitleFont();
};
