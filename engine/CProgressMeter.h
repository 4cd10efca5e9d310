// Follows the spooler jobs it is given on one worker thread: opens the driver's progress agent,
// copies each listed job's state into a ProgressData record, tells the notify window by posted
// messages, and passes the user's answers (pause, resume, delete, ink-saving choices) back to
// the agent. The window's thread calls the public operations; the worker is the only other
// thread.
#pragma once

#include <atomic>
#include <string>

#include "engine/CPairList.h"
#include "engine/ProgressData.h"
#include "foundation/CCriticalSectionLock.h"
#include "win/types.h"

class ProgressMeterAgent;

// Stops every progress worker of the process; cleared by each meter's constructor.
extern std::atomic<BOOL> g_bStopProgress;

class CProgressMeter {
public:
    CProgressMeter();
    virtual ~CProgressMeter();
    CProgressMeter(const CProgressMeter&) = delete;
    CProgressMeter& operator=(const CProgressMeter&) = delete;

    // -1 without a lock, 0 when already initialised, 1 once the agent's names are read.
    int Initialize(LPCWSTR printerName, LPCWSTR portName);
    // Type 1: the notify window (an HWND); type 2: the wait bits the worker clears itself.
    void SetParameter(int type, DWORD_PTR value);
    int GetParameter(int type, DWORD_PTR* out);
    // While `window` is the notify window, a job status notice (WM_PROGRESSIF_STATUS) is posted
    // only once the window took the one posted before (`TakeStatusNotice`): the window reads the
    // newest record itself, so a busy window is not flooded by notices. Null ends it.
    void SetNoticeTaker(HWND window);
    // Called by the taker's handler of a posted status notice: marks it taken and answers the
    // newest notice's job id (`posted` when none waits).
    DWORD TakeStatusNotice(DWORD posted);
    // FALSE when the job is listed already; starts the worker for the first job of an empty list.
    BOOL AddPMJob(DWORD winJobId, DWORD option);
    // Stops and joins the worker (every worker of the process: the stop flag is shared).
    int Destroy();

    BOOL GetJobStatus(ProgressData* out);
    // One pending wait reason by the window's priority; FALSE when none.
    BOOL GetWaitReason(DWORD* out);
    void ClearWaitReason(DWORD bits);
    void CancelJob(DWORD winJobId, DWORD reason);
    void PauseJob(DWORD winJobId);
    void ResumeJob(DWORD winJobId);
    // Type 0 to 5: NVM_COMMAND_BKSAVE to NVM_COMMAND_CLCONT_MSGOFF.
    void SendInkSaveCommand(DWORD winJobId, DWORD type);
    // The host information, its padding and its valid flag (PROGRESS_HOSTINFO_SPAN bytes).
    BOOL GetJobHostInfo(void* out);
    DWORD GetJobId();

    int GetJobCount();
    // FALSE when index is not below the count at the time of the call.
    BOOL GetJobAt(int index, DWORD* winJobId, DWORD* option);
    int FindJob(DWORD winJobId);
    BOOL RemoveJob(DWORD winJobId);
    void DeleteJob(DWORD winJobId);
    void DeleteOldestJob();
    void SetEnableProgress(BOOL enable);

protected:
    // The worker's body (on the worker thread).
    void ProgressMain();
    BOOL IsJobRemaining();
    std::u16string GetVifString(LPCWSTR section, LPCWSTR key);

private:
    static unsigned __stdcall ProgressThreadProc(void* self);
    HANDLE OpenHandle() const { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(m_hProgMeterIF)); }
    void ProgressMeterProc(ProgressMeterAgent* agent, DWORD winJobId);
    BOOL ReceiveJobInfo(ProgressMeterAgent* agent, DWORD winJobId);
    BOOL ReceiveJobStatus(ProgressMeterAgent* agent);
    BOOL GetJobInfoString(ProgressMeterAgent* agent, HANDLE handle, DWORD jobId, DWORD infoId, WCHAR* out,
                          int chars);
    void SetJobHostInfo(ProgressMeterAgent* agent);
    BOOL CheckWaitReason(ProgressMeterAgent* agent, DWORD winJobId);
    BOOL SendJobCommand(ProgressMeterAgent* agent, DWORD winJobId);
    BOOL SetCommandInfo(ProgressMeterAgent* agent, DWORD infoId, DWORD value);
    void NotifyReceiveStatus(DWORD winJobId);
    void PostToNoticeWindow(UINT message, LPARAM lParam);
    void DropAllJobs();
    // The option of a listed job, found and read in one locked step.
    BOOL LookUpJob(DWORD winJobId, DWORD* option);
    void StoreName(const WCHAR* document);
    void StorePaper(const WORD ids[3], BOOL read, ProgressMeterAgent* agent);

    CCriticalSectionLock m_Lock;
    CPairList m_JobArray;
    ProgressData m_ProgressData{};
    DWORD dwTargetJob{0};
    DWORD m_dwCommand{0};
    DWORD m_dwDelReason{0};
    BOOL m_bStatusValid{FALSE};
    BOOL m_bJobRemaining{FALSE};
    HWND m_hNoticeTaker{nullptr};
    BOOL m_bStatusNoticeWaiting{FALSE};
    DWORD m_dwStatusNoticeJob{0};
    DWORD m_dwWaitReason{0};
    std::u16string m_strPrinter;
    std::u16string m_strPort;
    DWORD m_dwStartJob{0};
    int m_hProgMeterIF{0};
    DWORD m_dwJobId{0};
    HANDLE m_hThread{nullptr};
    HWND m_hNoticeWnd{nullptr};
    DWORD dwAutoClearFlag{0};
    BOOL m_bEnableProgress{FALSE};
    struct InkSetID {
        WORD wICNum;
        WORD wOPIC[31];
    } m_InkSetID{0xFFFF, {}};
    std::u16string m_strProgressIFName{u"nvipgi10.dll"};
    int m_nProgressIFLevel{1};
    std::u16string m_strServiceName;
};
