// The ink order reminder the outside ordering program asks for: the remaining ink of up to four
// cartridges as tank meters with their names and numbers, a message chosen by the order type,
// and the buy, remind-me-later and close buttons; a check box switches the reminder pop-ups on
// or off. When the program's record carries no amounts, the printer's status is read here.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CAnimatedPicture.h"
#include "foundation/CBoldText.h"
#include "foundation/CColorLabel.h"
#include "foundation/CIconLevelBar.h"
#include "foundation/CModelessDialogBase.h"
#include "foundation/COwnerDrawButton.h"
#include "windows/CInkOrderInfo.h"
#include "windows/CSectorGraph.h"

struct InkOrderButtonRow {
    std::int32_t nOrderType;
    BOOL bBuy;
    BOOL bRemindLater;
    BOOL bClose;
};

class CInkOrderDialog : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 140;
    static constexpr int kGroupBox = 31000;
    static constexpr int kMessage = 31001;
    static constexpr int kGauge = 31002;
    static constexpr int kGaugeText1 = 31003;
    static constexpr int kGaugeText2 = 31004;
    static constexpr int kLevelBar = 31005;
    static constexpr int kSingleMeter = 31010;
    static constexpr int kSegmentMeter = 31011;
    static constexpr int kFirstTank = 31012;
    static constexpr int kBuyButton = 31020;
    static constexpr int kRemindButton = 31021;
    static constexpr int kCloseButton = 31023;
    static constexpr int kPopupCheck = 31036;
    static constexpr int kFirstName = 31040;
    static constexpr int kSecondName = 31041;
    static constexpr int kPicture = 31083;
    static constexpr int kTitle = 31084;
    static constexpr int kFirstCartridgeName = 31450;
    static constexpr int kFirstCartridgeNumber = 31470;
    static constexpr int kCartridges = CInkOrderInfo::kRows;

    // Ink states of ReadPrinterInkStatus.
    static constexpr int kInkRead = 1;
    static constexpr int kNoReply = 0;
    static constexpr int kNoColourCode = 5;
    static constexpr int kNotFourInks = 7;

    static const InkOrderButtonRow InkOrderButtonTable[];

    // The module's template and strings; it becomes the module strings are loaded from.
    explicit CInkOrderDialog(HMODULE module);
    ~CInkOrderDialog() override = default;

    // 2 without a window when the record cannot be taken; else the dialog's end code.
    using CModelessDialogBase::DoModal;
    int DoModal(const InkOrderExpInfo* info);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual BOOL OnInitDialog();

    void OnBuyNowBtn();
    void OnRemindLater();
    void OnClose();
    void LoadPopupCheck();
    void SavePopupCheck();
    // The printer's device ID names the record's model.
    BOOL CheckModelID(LPCWSTR printerName);
    // 1 with the amounts, cartridge kinds and ink codes of the printer's status taken over;
    // 5 an ink with no meter colour, 7 not four inks, 0 no usable reply.
    int ReadPrinterInkStatus();
    void CheckNumberLabels();
    void SetInkMeters(int inkState);
    void UpdateMeterStates(int inkState);
    void SetCustomButtonTexts();

    HMODULE m_hModule{nullptr};
    CInkOrderInfo m_Info;
    CSectorGraph m_Gauge;
    CBoldText m_GaugeText1;
    CBoldText m_GaugeText2;
    CIconLevelBar m_LevelBar;
    CAnimatedPicture m_Picture;
    CColorLabel m_Title;
    COwnerDrawButton m_BuyButton;
    int m_bNumberLabel[kCartridges]{};

private:
    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
    void SetItemText(int id, const std::u16string& text) const;
    std::u16string String(UINT id) const;
    INT_PTR OnCtlColorStatic(HDC dc, HWND control);
};
