/*
 * Runs a check through a hidden dialog's message loop or, without a window, directly on the
 * calling thread, which then blocks until the worker ends. RunCheck picks the path; m_bWindowMade,
 * set by OnWindowMade during DoModal, tells it whether a loop that ended badly ever had a window.
 */
#include "windows/CCheckerDialog.h"

#include "foundation/CTraceLog.h"
#include "win/handle.h"
#include "win/sysinfo.h"
#include "win/thread.h"

CCheckerDialog::CCheckerDialog(HWND parent) : CModelessDialogBase(kTemplateId, parent) {}

BOOL CCheckerDialog::RunCheck(CTraceLog& trace, const char16_t* noWindowTrace) {
    if (m_nWindowMode == 0) {
        trace.Print(u"Not create window\n");
    } else {
        m_bWindowMade = FALSE;
        const int code = DoModal();
        m_bLoopRunning = FALSE;
        if (code == 1 || code == 2) {
            return TRUE;
        }
        if (m_bWindowMade) {
            return FALSE;
        }
        trace.Print(noWindowTrace);
        // Mode 0 sends this run down the direct path below and makes EndIfWindow do nothing from
        // here on.
        m_nWindowMode = 0;
    }
    if (OnInitDialog()) {
        const HANDLE thread = GetWorkerThread();
        trace.Print(u"Before WaitObject\n");
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
        }
        trace.Print(u"After WaitObject\n");
    }
    return TRUE;
}

void CCheckerDialog::OnWindowMade() {
    m_bWindowMade = TRUE;
    m_bLoopRunning = TRUE;
}

BOOL CCheckerDialog::OnWorkerThread() const {
    const HANDLE thread = GetWorkerThread();
    return thread != nullptr && GetThreadId(thread) == GetCurrentThreadId() ? TRUE : FALSE;
}

void CCheckerDialog::EndIfWindow(int code) {
    if (m_nWindowMode != 0 && m_bLoopRunning && m_hWnd != nullptr) {
        EndDialog(code);
    }
}

void CCheckerDialog::GetResultFlags(int* out, int size) const {
    // The size is in bytes: four ints of 4 bytes make 16, so passing the element count 4 copies
    // nothing.
    if (out == nullptr || size != static_cast<int>(sizeof m_nResult)) {
        return;
    }
    for (int i = 0; i < kCartridges; ++i) {
        out[i] = m_nResult[i];
    }
}
