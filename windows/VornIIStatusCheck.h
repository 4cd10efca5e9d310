// The chip step of the cartridge checks: after a status read for the ink mask, each selected
// cartridge's chip is asked with "ii" over a command channel, one after another, and its vendor
// text compared with the texts of the maker's own cartridges. A hidden dialog on template 107
// takes the command worker's reports; without a window they come by callback on the worker
// while the caller waits for the worker to end.
#pragma once

#include <string>

#include "windows/CCheckerDialog.h"
#include "windows/InkChipInfo.h"
#include "windows/VornStatusCheck.h"

class CTwCmdChnl;
struct InkBitRow;

class VornIIStatusCheck : public CCheckerDialog {
public:
    // Request states.
    static constexpr int kIdle = 0;
    static constexpr int kRequested = 1;
    static constexpr int kAllDone = 2;
    // A chip reply that does not parse behind a print server is asked at most this often.
    static constexpr int kMaxSends = 3;
    static constexpr DWORD kCommandInterval = 500;
    static constexpr DWORD kFirstCommandDelay = 800;
    static constexpr DWORD kResendDelay = 1500;

    explicit VornIIStatusCheck(HWND parent);
    ~VornIIStatusCheck() override;

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnChannelNotify(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The error word; the four result words hold 1 for each asked slot whose chip carries
    // another vendor text than the maker's.
    int CheckComInkStatus(LPCWSTR printerName, int useRcMask, int force);

    // What the check read, for its callers' traces and the tests.
    const InkChipInfo& GetChipInfo(int slot) const { return m_ChipInfo[slot]; }
    int GetParseResult(int slot) const { return m_nParseResult[slot]; }
    int GetRequestState() const { return m_nRequestState; }

protected:
    int Initialize();
    BOOL OnInitDialog() override;
    HANDLE GetWorkerThread() const override;
    void OnResultCmdSendRev(WPARAM wParam, LPARAM lParam);
    // Makes the row's slot current and queues its "ii": FALSE when it cannot be queued.
    BOOL AskChip(const InkBitRow& row);
    void CheckLOGOstringErr(const InkChipInfo records[], int* out, int size);
    void Finish(int code);
    void ReleaseChannel();

    VornStatusCheck m_StatusCheck{nullptr};
    int m_nUseRcMask{0};
    int m_nForce{0};
    int m_nRequestState{kIdle};
    int m_nError{0};
    int m_bFinished{0};
    std::u16string m_strPrinterName;
    CTwCmdChnl* m_pCmdChnl{nullptr};
    int m_nInkMask{-1};
    int m_nCurrentInk{0};
    int m_nPendingMask{-1};
    InkChipInfo m_ChipInfo[kCartridges];
    int m_nParseResult[kCartridges]{};
    int m_nSendCount{0};
};
