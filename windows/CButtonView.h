// The button pane: OK and Continue with the texts of the shown status, the where-to-buy button
// and the utility button (which the template does not carry), each shown by the dialog type.
#pragma once

#include "foundation/COwnerDrawButton.h"
#include "foundation/CWindowBase.h"
#include "windows/CBaseView.h"

class CButtonView : public CBaseView {
public:
    static constexpr int kOkButton = 1; // IDOK
    static constexpr int kContinueButton = 325;
    static constexpr int kWhereToBuyButton = 388;
    static constexpr int kUtilityButton = 410;
    static constexpr int kTopMarker = 381;
    static constexpr int kBottomMarker = 379;

    // The modes: the dialog types.
    static constexpr int kModePopup = 1;
    static constexpr int kModeDetail = 2;

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    BOOL SetFocus() override;
    void GetSize(int* width, int* height) const override { CBaseView::GetSize(width, height); }
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* /*status*/, CProgressInfo* /*progress*/) override {
        return TRUE;
    }
    void OnDrawItem(int controlId, const DRAWITEMSTRUCT* item) override;

    // 1 when the mode changed; 0 when it equals a mode already set.
    int SetMode(int mode);
    int GetMode() const { return m_nMode; }
    // The captions of OK and Continue by string id; a button whose id is 0 or has no string is
    // disabled and hidden.
    void SetButtons(int firstId, int secondId);
    void SetWhereToBuyMode(BOOL on) { m_bWhereToBuyMode = on; }
    void SetWhereToBuyText(LPCWSTR text);
    // Off disables both buttons; on gives them back what the mode and their shown flags allow.
    void EnableContinueOKButtons(BOOL enable);

    CWindowBase m_ContinueButton;
    COwnerDrawButton m_WhereToBuyButton;
    int m_nMode{0};
    BOOL m_bOKShown{TRUE};
    BOOL m_bContinueShown{FALSE};
    BOOL m_bWhereToBuyMode{FALSE};

private:
    bool ButtonsMode() const { return m_nMode == kModePopup || m_nMode == kModeDetail; }
};
