// The base of the dialogs that a print job waiting for the user opens: while one runs it is the
// progress meter's notify window, so the meter's next progress or wait message reaches it and
// ends it, and it gives the window it found back when it ends. A dialog that watches the
// printer itself reads it through a status channel of its own.
#pragma once

#include "engine/CStatusInfo.h"
#include "foundation/CModelessDialogBase.h"
#include "windows/JobWaitFunctions.h"

class CProgressMeter;
class CTwStatChannel;

class CJobWaitDlg : public CModelessDialogBase {
public:
    // `useStatChannel` 1: DoModal opens a status channel of the dialog's own first.
    CJobWaitDlg(UINT templateId, HWND parent, BOOL useStatChannel);
    ~CJobWaitDlg() override;

    using CModelessDialogBase::DoModal;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void CloseStatusChannel();
    // The dialog's end code; 1 at once without a meter, a name or a job id, or when the own
    // status channel cannot be opened.
    virtual int DoModal(DWORD reason, CProgressMeter* meter, int nameKind, LPCWSTR name, DWORD jobId);
    virtual void End(int code);

protected:
    virtual BOOL OnInitDialog();
    virtual void OnProgressIFStatus(WPARAM wParam, LPARAM lParam);
    virtual void OnProgressIFWait(WPARAM wParam, LPARAM lParam);
    virtual void OnStatusChannelError(WPARAM wParam, LPARAM lParam);
    virtual void OnStatusResult(WPARAM wParam, LPARAM lParam) = 0;

public:
    HWND m_hSavedNoticeWnd{nullptr};
    CStatusInfo m_StatusInfo;
    DWORD m_dwReason{0};
    CProgressMeter* m_pMeter{nullptr};
    CTwStatChannel* m_pStatChannel{nullptr};
    DWORD m_dwJobId{0};
    BOOL m_bUseStatChannel{FALSE};
    HWND m_hOwnerWnd{nullptr};
};
