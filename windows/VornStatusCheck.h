// The status step of the cartridge checks: one status reply read over a status channel, whose
// logo flags are evaluated against the reply's ink mask. A hidden dialog on template 107 takes
// the status thread's report; without a window the report comes by callback on that thread
// while the caller waits for the thread to end.
#pragma once

#include <string>

#include "engine/CStatusInfo.h"
#include "windows/CCheckerDialog.h"

class CPrinterStatus;
class CTwStatChannel;

class VornStatusCheck : public CCheckerDialog {
public:
    // Error words of the checks (0 = success).
    static constexpr int kNoPrinterName = -51;
    static constexpr int kNoChannelObject = -59;
    static constexpr int kNoChannel = -61;
    static constexpr int kNoLibrary = -62;
    static constexpr int kNoStatus = -63;
    static constexpr int kNoCartridge = -64;
    static constexpr int kCommandFailed = -65;
    static constexpr int kChipUnreadable = -66;
    static constexpr int kLoopFailed = -99;

    explicit VornStatusCheck(HWND parent);
    ~VornStatusCheck() override;

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnChannelNotify(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The error word; the four result words hold 1 for each slot whose logo is not the maker's.
    int CheckPrnStatus(LPCWSTR printerName, int useRcMask);
    CPrinterStatus* GetStatusObject() const { return m_pStatus; }
    // The reply's ink mask and logo flags, -1 without a status object.
    int GetRCCode() const;
    int GetLogoResult() const;

protected:
    int Initialize();
    BOOL OnInitDialog() override;
    HANDLE GetWorkerThread() const override;
    void OnResultTWStatus(WPARAM wParam);
    void OnChannelFailed();
    void Finish(int code);
    void ReleaseChannel();

    int m_nUseRcMask{0};
    int m_nReplyTaken{0};
    CStatusInfo m_StatusInfo;
    CPrinterStatus* m_pStatus{nullptr};
    int m_nError{0};
    int m_bFinished{0};
    std::u16string m_strPrinterName;
    CTwStatChannel* m_pStatChannel{nullptr};
};
