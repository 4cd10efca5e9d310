// The tips pane: printing tips that change every fifteen seconds, a help button for the shown
// tip, and the ink-low tip that joins them while an ink runs low. The tip text control is
// subclassed so that the rotation's timer reaches the pane.
#pragma once

#include <string>

#include "engine/CPairList.h"
#include "foundation/CWindowBase.h"
#include "windows/CBaseView.h"

class CTipView : public CBaseView {
public:
    static constexpr int kTipsButton = 317;
    static constexpr int kTipText = 318;
    static constexpr int kTipIcon = 319;
    static constexpr int kHelpButton = 320;
    static constexpr int kTopMarker = 379;
    static constexpr int kBottomMarker = 382;
    static constexpr UINT_PTR IDT_TIP = 1;
    static constexpr UINT kTipPeriod = 3000; // ms; a tip stays for five periods
    static constexpr int kTicksPerTip = 5;

    CTipView() = default;
    ~CTipView() override;

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    void Terminate() override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    void GetSize(int* width, int* height) const override;
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) override;

    void SetDisplayTips(BOOL display);
    BOOL IsDisplayTips() const { return m_bDisplayTips; }
    // The next tip's index: the first after none, back to the first after the last; -1 while
    // the list is empty.
    void ChangeNextTip();
    // The shown tip's text, and its help context (0 without a tip).
    std::u16string GetTipText() const;
    DWORD GetTipHelpId() const;
    // "0x" and hexadecimal digits (any other character gives 0), or a decimal number.
    static DWORD ParseHelpId(const std::u16string& text);
    void SetInkLowTip(BOOL on);
    void OnTipTimer(UINT_PTR timerId);

    CWindowBase m_TipsButton;
    CWindowBase m_TipText;
    CWindowBase m_HelpButton;
    CWindowBase m_TipIcon;
    WNDPROC m_pfnOldTextProc{nullptr};
    CPairList m_TipList; // {text string id, help id string id}
    int m_nNowIndex{-1};
    int m_nTickCount{0};
    UINT_PTR m_nTimerID{0};
    BOOL m_bDisplayTips{FALSE};
    DWORD m_InkLowTip[2]{};
    BOOL m_bInkLowTipInList{FALSE};
    DWORD m_dwLastJobId{0};
    BOOL m_bFirstRecord{FALSE}; // set once a record was seen
    BOOL m_bRemainTimeValid{FALSE};
    DWORD m_dwRemainTime{0};
    int m_nShortHeight{0}; // the extent down to the tip text, used while the tips are off
    HICON m_hIcon{nullptr};

private:
    static LRESULT CALLBACK TipTextSubclassProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void BuildTipList();
    void ShowNextTip();
    void ApplyTipControls(BOOL on, bool show);
};
