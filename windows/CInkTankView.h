// The ink tank pane: four ink meters with the cartridge type under each, the low and end marks
// of the status's condition words, and in the detail layout the cartridge information button
// and the remaining-pages text.
#pragma once

#include <vector>

#include "foundation/CTraceLog.h"
#include "foundation/CWindowBase.h"
#include "meterctl/InkMeterState.h"
#include "windows/CBaseView.h"

// One meter of the pane: its commands, its height and the text under it.
struct InkMeterRow {
    int nMeterId; // 0 ends the table
    int nInitCommand;
    int nSetCommand;
    int nHeightPercent;
    int nInkNameId;
};

// A mark that a condition bit puts on a meter.
struct InkMarkRow {
    DWORD dwMask;
    int nMeterId; // 0 ends the table
    int nCommand;
    int bUseBlock;
    int nExtra1; // word 67
    int nExtra2; // word 68
};

class CInkTankView : public CBaseView {
public:
    static constexpr int kMeterCount = 4;
    static constexpr int kNormalGroup = 311;
    static constexpr int kDetailGroup = 30602;
    static constexpr int kInfoButton = 30600; // IDC_VORNINFO_BTN
    static constexpr int kRemainText = 30601;
    static constexpr int kTopMarker = 385;
    static constexpr int kBottomMarker = 381;
    static constexpr int kDetailMarker = 30603;
    static constexpr int kModeDetail = 2;

    static const InkMeterRow MeterTable[kMeterCount + 1];
    static const InkMarkRow ErrorMarkTable[4 * kMeterCount + 1];
    static const InkMarkRow WarningMarkTable[2 * kMeterCount + 1];

    // Takes the ink count of the context and registers the meter classes with its resource
    // module, before the dialog that carries the meters is made.
    CInkTankView();

    BOOL Initialize(HWND dialog, HINSTANCE owner, const ViewNames* names) override;
    void Terminate() override;
    BOOL Enable(BOOL enable) override;
    BOOL Show(BOOL show) override;
    void GetSize(int* width, int* height) const override;
    void Move(int x, int y) override;
    BOOL SetViewStatus(const CPrinterStatus* status, CProgressInfo* progress) override;
    // Sets the four meters up for these ink codes in slot order.
    virtual void InitInkMeters(HWND dialog, const WORD inkCodes[kMeterCount]);

    // 1 when the mode changed; 0 when it equals a mode already set.
    int SetMode(int mode);
    int GetMode() const { return m_nMode; }
    void ShowRemainText(BOOL show);
    // The remaining-pages text for the pages the black and the colour inks still give; -1 for
    // an unknown count.
    void ChangeTankVornRemain(int blackPages, int colorPages);

    CWindowBase m_NormalGroup;
    CWindowBase m_DetailGroup;
    CWindowBase m_InfoButton;
    CWindowBase m_RemainText;
    CWindowBase m_InkNames[kMeterCount];
    const ViewNames* m_pNames{nullptr};
    BOOL m_bMetersValid{FALSE};
    InkMeterParams m_Params{};
    int m_nInkColorNum{0};
    WORD m_wInkCodes[kMeterCount]{};
    int m_nMode{0};
    RECT m_rcDetail{};
    HINSTANCE m_hMeterModule{nullptr}; // the module the meter classes are registered with

private:
    // One command of a refresh to one meter, with the block as it was sent.
    struct MeterCommand {
        int nMeter{0}; // index in MeterTable
        int nCommand{0};
        bool bBlock{false};
        InkMeterParams params{};
        bool operator==(const MeterCommand& o) const;
    };

    // The ink count as far as the meters go.
    int MeterSlots() const;
    void SendToMeters(int command);
    // Sends a refresh's commands in order, except to a meter whose commands are the ones the last
    // refresh sent it: each command sets what it names whatever the meter showed before, so they
    // would leave it as it is, and a meter drawn again for nothing is most of a steady poll.
    void SendRefresh(const std::vector<MeterCommand>& commands);
    // Any command that is not a refresh's: the next refresh sends all of its commands again.
    void ForgetRefresh();
    void PlanMarks(std::vector<MeterCommand>& commands, CTraceLog& log, const InkMarkRow* table,
                   DWORD condition);
    void SetInkNames(bool emptyFirst);
    // Enables or disables a group box of the pane. A group box drawn again fills its whole
    // rectangle, so once its state changes the controls it frames are drawn again after it.
    void EnableGroup(HWND group, BOOL enable);
    HWND ModeGroup() const { return m_nMode == kModeDetail ? m_DetailGroup.m_hWnd : m_NormalGroup.m_hWnd; }

    // What the last refresh sent each meter, while nothing else was sent to it since.
    std::vector<MeterCommand> m_LastRefresh[kMeterCount];
    bool m_bRefreshKnown[kMeterCount]{};
};
