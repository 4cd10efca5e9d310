// The status window of one printer: a modeless dialog on template 102 with its own loop on the
// caller's thread. It owns every worker that feeds it (the status poller, three command
// channels, the job progress meter and the watchdog), which reach it only by posted messages,
// keeps one window per printer across processes through the shared window table, and hands a
// request to the window that already runs.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/CProgressInfo.h"
#include "engine/CProgressMeter.h"
#include "engine/CStatusInfo.h"
#include "engine/CWatchDog.h"
#include "foundation/CModelessDialogBase.h"
#include "windows/CDialogView.h"
#include "windows/JobWaitFunctions.h"

class CDetailTwStatus;
class CInkOrder;
class CTraceLog;
class CPrinterStatus;
class CSoundPlayer;
class CTwCmdChnl;

// Messages of the status window.
inline constexpr UINT WM_USERADDJOB = WM_USER + 5;
inline constexpr UINT WM_USERDETAIL = WM_USER + 6;
inline constexpr UINT WM_USERPOPUP = WM_USER + 7;
inline constexpr UINT WM_USERUPDATESTATUS = WM_USER + 50;

// Timers of the status window.
inline constexpr UINT_PTR IDT_PROGRESS = 9;
inline constexpr UINT_PTR IDT_WAIT = 10;
inline constexpr UINT_PTR IDT_COMMERR_GRACE = 11;

// Commands of the status window's controls.
inline constexpr int IDC_TROUBLE_SHOOT_BTN = 215;
inline constexpr int IDC_PRNSTOP_BTN = 308;
inline constexpr int IDC_PRNPAUSE_BTN = 309;
inline constexpr int IDC_PRNCANCEL_BTN = 310;
inline constexpr int IDC_SUB_BTN = 325;
inline constexpr int IDC_VORNINFO_BTN = 30600;
inline constexpr int IDC_TIPS_BTN = 317;
inline constexpr int IDC_TIPHELP_BTN = 320;
inline constexpr int IDC_SUPPORT_BTN = 386;
inline constexpr int IDC_WHERETOBUY_BTN = 388;
inline constexpr int IDC_WHERETOBUY_BTN2 = 389;
inline constexpr int IDC_UTILITY_BTN = 410;
inline constexpr int IDC_UTILITY_BTN2 = 411;
// A command without a control: the printer's service call error text is shown.
inline constexpr int IDC_SERVICECALL_ERROR = 91;

// Kinds of the support target.
inline constexpr int SUPPORT_NONE = 0;
inline constexpr int SUPPORT_FILE = 1;
inline constexpr int SUPPORT_URL = 2;

// Flags of one dialog-type decision: the low 16 bits are the state of the status and the job,
// the higher bits what a row of the table needs besides.
inline constexpr DWORD COND_STATUS_NORMAL = 0x00000001;
inline constexpr DWORD COND_STATUS_ERROR = 0x00000002;
inline constexpr DWORD COND_JOB_READY = 0x00000100;
inline constexpr DWORD COND_JOB_PRINTING = 0x00000200;
inline constexpr DWORD COND_JOB_WAITING = 0x00000400;
inline constexpr DWORD COND_NEED_AUTOOPEN = 0x00010000;
inline constexpr DWORD COND_NEED_SAMESTATUS = 0x00020000;
inline constexpr DWORD COND_NEED_HELPWINDOW = 0x00100000;

// One row of the dialog-type table: in the current type (-1: any), the state and needs of the
// flags lead to the next type. A row whose current type is 0 ends the table.
struct DialogConditionRow {
    int nCurrentType;
    DWORD dwFlags;
    int nNextType;
};
extern const DialogConditionRow ConditionTable[];

// The status number of the last dialog-type decision of the process; a window that follows
// another compares its first status with the previous window's last one.
extern int g_nPrevStatusNo;

class CDetail : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 102;
    // The About item of the system menu (the range 912 to 927 opens the About dialog).
    static constexpr UINT kAboutCommand = 912;

    CDetail();
    ~CDetail() override;

    // The base's loop, which the call below ends in.
    using CModelessDialogBase::DoModal;

    // Runs the window to its end: 1 closed with OK while nothing kept it open, 2 every other
    // end (also a refused start), -1 when the dialog cannot be made. A job request is taken
    // for view type 3 only, and only with at least 4 bytes.
    int DoModal(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR profilePath, DWORD reserved,
                int viewType, const void* jobRequest, DWORD jobRequestSize, HINSTANCE resModule);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    // FALSE without printer information (message 1223 shown).
    BOOL SetPrinterInfo(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR profilePath,
                        DWORD reserved);
    BOOL InitTwapiObject(LPCWSTR printerName, LPCWSTR portName);
    // The watchdog's cry for help: posts an update to the window (on the watchdog thread).
    void Emergency();
    // Stops every worker and lets go of the window's table slot; harmless a second time.
    void EndProc();

    int GetDialogType() const { return m_DialogView.GetDialogType(); }
    BOOL IsEnding() const { return m_bEnding; }
    BOOL IsHandedOver() const { return m_bHandedOver; }
    HWND GetWaitDialog() const { return m_hWaitDlg; }
    const std::u16string& GetPrinterKey() const { return m_strPrinterKey; }

protected:
    BOOL OnInitDialog();
    void OnOK();
    // FALSE when the block cannot be read; `size` is what arrived.
    BOOL OnCopyData(const void* block, DWORD size);
    void OnUserDetail();
    void OnMove();
    void RestorePosition();
    void OnSize(UINT sizeType);
    void OnClose();
    void OnTimer(UINT_PTR id);
    void OnEndSession(BOOL ending);
    LRESULT OnPowerBroadcast(WPARAM event);
    void OnUserWaitDlg(HWND waitDialog);
    INT_PTR OnCtlColorStatic(HDC dc, HWND control);

    // The road from the workers' results to the shown status.
    // The result a posted poller message stands for: the newest of its kind.
    int TakePollResult(UINT message, WPARAM wParam);
    void OnResultTWDeviceID(int result);
    void OnResultTWStChannel(int result);
    void OnResultTWStatus(int result);
    void UpdateStatus(int reason, int result);
    void StatusProc(int reason, int result);
    int GetStatus(int result);
    BOOL SetDefStatus();
    void OnTwSendRev(int channelHandle, int result);
    // The status buttons (by the shown layout's button ids) and the job buttons.
    void OnSubBtn();
    void OnPrnStopBtn();
    void OnPrnCancelBtn();
    void OnPrnPauseBtn();
    // The reset command of the shown job on the reset channel; TRUE when it was sent. With
    // `skipCheck` 1 the job need not be the one the shown status names.
    BOOL SendResetCommand(int skipCheck);
    // The printer asked for its job to be cancelled: the reset command, then the shown job's
    // cancel, with the buttons of the layout given disabled.
    void CancelPrintingData(int dialogType);
    // Deletes the meter's jobs from the spooler one pass at a time, until none is left or a
    // pass deletes nothing.
    void CancelOfflineJobs();
    void OnTroubleShootBtn();
    // The support target found once at the start, and whether the layout offers it.
    void SetSupportButton();
    // The driver's support file (kind 1) or address (kind 2); kind 0 and empty without one.
    static int GetSupportFile(LPCWSTR driverName, std::u16string* target);
    void OnSupportBtn();
    // The where-to-buy buttons are offered while the driver has an ordering address key, with
    // the driver's own caption when it gives one.
    void SetWhereToBuyMode();
    void SetWhereToBuyText();
    void OnWhereToBuyBtn();
    void OnTipBtn();
    void OnTipHelpBtn();
    void OnVornInfoBtn();
    void OnUtilityBtn();
    void OnServiceCallError();
    // 1 when the common error key opened and no message was due.
    int ShowCommonErrors();
    // The common errors on the window's first failed read (-1) only.
    void NoteFirstFailure(int result);
    void OnProgressIFStatus(int source, DWORD jobId);
    void OnProgressIFWait(DWORD jobId);
    // The double-sided dialog of a wait; FALSE when the wait handler is to return at once (one
    // runs already, or the shown status comes first).
    BOOL RunDoubleSidesDlg(CTraceLog& trace, DWORD reason, DWORD jobId, int* result);
    // The cartridge check of a job that waits for it: 1 resets the chips, 2 cancels the job, 16
    // lets the wait go.
    int RunVornCheck();

    // The dialog type now in force after the decision on the status and the shown job; 0 when
    // the window is to close.
    int CheckDialogCondition(const CPrinterStatus* status, CProgressInfo* progress);
    // The popup decision of the printer's notification settings for the status; the sound
    // setting and the status's simple number (the sound's identity) beside it.
    BOOL GetNotifySetting(const CPrinterStatus* status, BOOL* soundOn, int* soundNo);
    // TRUE when the status pops up and is none of the warnings a job-wait dialog waits through.
    BOOL IsWaitInterruptStatus(const CPrinterStatus* status);
    // Plays the status's sound once per change of sound; the play's result.
    BOOL SetSoundStatus(const CPrinterStatus* status);
    // The progress meter's job record taken into the shown progress.
    void ProgressTimer();
    // The ink-order reminder for the inks of the shown status: the driver's ordering program
    // started when the lowest ink passed a threshold not yet reminded; the levels seen kept.
    void PopupInkOrder();
    // The per-ink popup state under the printer's IC_JP key brought up to date from the shown
    // status (made from the driver's defaults the first time), and the ink monitor program
    // started for each ink that is out or low.
    void PopupInkMonitor();
    // The window's ink ordering: made at its first use and again whenever what it read from the
    // driver's setup data, the spooler or the machine's registry may have changed
    // (CInkOrder::Refresh), rather than read afresh for every status.
    CInkOrder& InkOrder();

private:
    BOOL StartWindow();
    void HandOver(HWND running);
    // A status made without a reply: on the channel given, or the poller's selected one (0:
    // the first of the status channel table).
    BOOL ShowForcedStatus(int statusNo, DWORD channelId);
    int OfflineChoice() const;
    // A status made without a reply in place of a failed read: during the grace period a
    // communication error shows as searching.
    void ShowFallbackStatus(int statusNo);
    void EndGrace();
    void ReadIntervals();
    void KillTimerIf(UINT_PTR& timerId);
    void EndWith(int code);
    // Cancels the job the progress pane shows.
    void CancelShownJob();
    // The shown job record; FALSE when the pane shows none.
    BOOL ShownJob(ProgressData* out);

public:
    HWND m_hHelpWnd{nullptr};
    BOOL m_bEnding{FALSE};
    CStatusInfo m_StatusInfo;
    CPrinterStatus* m_pPrinterStatus{nullptr};
    CDialogView m_DialogView;
    CDetailTwStatus* m_pTwStatus{nullptr};
    CTwCmdChnl* m_pCmdChnl{nullptr};
    CTwCmdChnl* m_pRemainChnl{nullptr};
    CTwCmdChnl* m_pResetChnl{nullptr};
    BOOL m_bRememberPosition{FALSE};
    BOOL m_bAutoOpen{FALSE};
    BOOL m_bInMove{FALSE};
    UINT_PTR m_hWaitTimer{0};
    DWORD m_dwSavedWaitJobId{0};
    HWND m_hWaitDlg{nullptr};
    CProgressMeter m_ProgressMeter;
    CProgressInfo m_ProgressInfo;
    std::u16string m_strSupportTarget;
    int m_nSupportKind{0};
    CWatchDog m_WatchDog;
    int m_iDialogType{IKW_DLGTYPE_DETAIL};
    const void* m_pJobRequest{nullptr};
    DWORD m_dwJobRequestSize{0};
    BOOL m_bUseProgressTimer{FALSE};
    UINT_PTR m_nProgressTimer{0};
    BOOL m_TimerFlag{FALSE};
    std::u16string m_strPrinterKey;
    BOOL m_bByPort{FALSE};
    std::u16string m_strPrinterName;
    std::u16string m_strModelID;
    std::u16string m_strPortName;
    std::u16string m_strProfilePath;
    DWORD m_dwReserved{0};
    CSoundPlayer* m_pSoundPlayer{nullptr};
    int m_nLastSoundNo{-1};
    int EnableGetStatusErr{-1};
    BOOL m_bFirstFailure{FALSE};
    int m_nResetRetry{0};
    UINT_PTR m_nGraceTimer{0};
    BOOL m_bGraceOver{TRUE};
    BOOL m_bDispWaitDlg{FALSE};
    DWORD m_dwLastJobId{0};
    BOOL m_bHold{FALSE};
    HBRUSH m_hWhereToBuyBrush{nullptr};
    BOOL m_bHandedOver{FALSE};
    std::unique_ptr<CInkOrder> m_pInkOrder;
};

// The status window that PrStartView runs, null otherwise; read by the watchdog's emergency
// procedure on its own thread.
extern std::atomic<CDetail*> g_pRunningDetail;

void EmergencyProc();
