/*
 * Runs the dialog shown while a print job waits for the user, ended by the first progress, wait or
 * channel-error message to arrive. DoModal stores the job's data and, if asked to, opens a status
 * channel; OnInitDialog then takes over the meter's notices and starts the status thread, and End
 * undoes both before it closes the dialog. Status results are left to the derived class.
 */
#include "windows/CJobWaitDlg.h"

#include <new>

#include "engine/CProgressMeter.h"
#include "engine/CTwStatChannel.h"
#include "foundation/CTraceLog.h"
#include "win/window.h"

CJobWaitDlg::CJobWaitDlg(UINT templateId, HWND parent, BOOL useStatChannel)
    : CModelessDialogBase(templateId, parent), m_bUseStatChannel(useStatChannel), m_hOwnerWnd(parent) {}

CJobWaitDlg::~CJobWaitDlg() {
    // Called from a destructor, this runs the version of this class even when a derived class
    // overrides it.
    CloseStatusChannel();
}

int CJobWaitDlg::DoModal(DWORD reason, CProgressMeter* meter, int nameKind, LPCWSTR name, DWORD jobId) {
    CTraceLog trace(u"CJobWaitDlg::DoModal");
    if (meter == nullptr || name == nullptr || jobId == 0) {
        return 1;
    }
    m_dwReason = reason;
    m_pMeter = meter;
    m_dwJobId = jobId;
    if (!m_bUseStatChannel) {
        return CModelessDialogBase::DoModal();
    }
    // A failed allocation gives null here and takes the same exit as a disabled or unopened
    // channel: the object is released and no dialog appears.
    m_pStatChannel = new (std::nothrow) CTwStatChannel(nameKind, name);
    if (m_pStatChannel == nullptr || !m_pStatChannel->IsEnable() ||
        m_pStatChannel->OpenStatusChannel() != 1) {
        trace.Print(u"no status channel of its own\n");
        CloseStatusChannel();
        return 1;
    }
    return CModelessDialogBase::DoModal();
}

INT_PTR CJobWaitDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_PROGRESSIF_STATUS:
        OnProgressIFStatus(wParam, lParam);
        return 1;
    case WM_PROGRESSIF_WAIT:
        OnProgressIFWait(wParam, lParam);
        return 1;
    case WM_RESULT_TWSTCHANNEL:
        OnStatusChannelError(wParam, lParam);
        return 1;
    case WM_RESULT_TWSTATUS:
        OnStatusResult(wParam, lParam);
        return 1;
    default:
        return 0;
    }
}

BOOL CJobWaitDlg::OnInitDialog() {
    CTraceLog trace(u"CJobWaitDlg::OnInitDialog");
    // Taken before the first exit below, because End hands m_hSavedNoticeWnd back on every path.
    m_hSavedNoticeWnd = TakeMeterNotice(m_pMeter, m_hWnd);
    DWORD reason = 0;
    if (!m_pMeter->GetWaitReason(&reason)) {
        End(1);
        return 0;
    }
    if (m_pStatChannel != nullptr && !m_pStatChannel->StartStatusThread(m_hWnd, nullptr, nullptr)) {
        trace.Print(u"status thread not started\n");
        End(1);
        return 0;
    }
    return 1;
}

void CJobWaitDlg::End(int code) {
    GiveMeterNoticeBack(m_pMeter, m_hSavedNoticeWnd);
    if (m_pStatChannel != nullptr) {
        // The status thread has to end before CloseStatusChannel deletes the channel it was
        // started on.
        m_pStatChannel->EndStatusThread(1);
    }
    CloseStatusChannel();
    EndDialog(code);
}

void CJobWaitDlg::CloseStatusChannel() {
    if (m_pStatChannel == nullptr) {
        return;
    }
    if (m_pStatChannel->IsChannelOpen()) {
        m_pStatChannel->CloseChannel();
    }
    delete m_pStatChannel;
    // Cleared so that the destructor's call does nothing after End has already closed the channel.
    m_pStatChannel = nullptr;
}

void CJobWaitDlg::OnProgressIFStatus(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    End(2);
}

void CJobWaitDlg::OnProgressIFWait(WPARAM wParam, LPARAM lParam) {
    // Posted, not sent, so this dialog goes on to End without waiting for the owner to handle the
    // new wait.
    PostMessageW(m_hOwnerWnd, WM_PROGRESSIF_WAIT, wParam, lParam);
    End(1);
}

void CJobWaitDlg::OnStatusChannelError(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    End(1);
}
