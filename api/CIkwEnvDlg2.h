// The monitoring preferences of editions with ink ordering (template 101): the dialog of
// CIkwEnvDlg with check boxes for the ink-order popup (31036), the promotion banner (31037) and
// the ink package popup's environment check (31038). Only 31036 is in the shipped template;
// every use of the others first asks whether the template has them.
#pragma once

#include "api/CIkwEnvDlg.h"

class CIkwEnvDlg2 : public CIkwEnvDlg {
public:
    explicit CIkwEnvDlg2(HWND owner);
    BOOL GetFromReg() override;
    BOOL SetToReg() override;
    ~CIkwEnvDlg2() override = default;
    void Initialize() override;
    void UpdateControls(int save) override;
    INT_PTR DoModal() override;

    static constexpr UINT kTemplateId2 = 101;
    static constexpr int kInkOrderCheckId = 31036;
    static constexpr int kBannerCheckId = 31037;
    static constexpr int kEnvCheckId = 31038;
    static constexpr UINT kBannerStringId = 250;
    static constexpr UINT kEnvCheckStringId = 260;

    BOOL m_bIoUnavailable{FALSE};
    BOOL m_bIoPromoHide{FALSE};
    BOOL m_bIoPromoChkEnable{FALSE};
    int m_nIoEnablePopup{0};
    int m_nSOGetBanner{0};
    BOOL m_bNoEnvCheck{TRUE};
    int m_nEnvCheck{1};

protected:
    BOOL OnInitDialog() override;
    void OnContextMenu(HWND window, int x, int y) override;
    BOOL OnHelpInfo(const HELPINFO* info) override;
    const DWORD* HelpTable() const override;
    UINT TemplateId() const override { return kTemplateId2; }

private:
    BOOL HasControl(int id) const;
    std::u16string IoUrlKeyPath() const;
    // "EnablePopup" of the driver's machine key, opened directly or through the driver's
    // registry; -1 when the key does not open.
    int ReadIoUrlEnablePopup(BOOL* opened) const;
};
