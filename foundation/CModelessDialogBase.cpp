#include "foundation/CModelessDialogBase.h"

#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"

namespace {

// The innermost loop running on this thread.
thread_local CModelessDialogBase* t_pInnermostLoop = nullptr;

} // namespace

CModelessDialogBase::CModelessDialogBase(UINT templateId, HWND parent) : CDialogBase(templateId, parent) {}

BOOL CModelessDialogBase::PreTranslateMessage(MSG*) {
    return FALSE;
}

int CModelessDialogBase::DoModal() {
    CTraceLog trace(u"CModelessDialogBase::DoModal");
    if (!PrepareTemplate(trace)) {
        return -1;
    }
    m_bEnded = FALSE;
    m_nEndCode = 0;
    BOOL disabledParent = FALSE;
    if (m_hParent != nullptr && IsWindowEnabled(m_hParent)) {
        ::EnableWindow(m_hParent, FALSE);
        disabledParent = TRUE;
    }
    // Linked before the dialog exists, so that a dialog its WM_INITDIALOG runs nests inside it.
    m_pOuterLoop = t_pInnermostLoop;
    t_pInnermostLoop = this;
    HWND dialog = CreateDialogFromTemplate(m_hResModule, m_nTemplateID, m_hParent, StaticDialogProc,
                                           reinterpret_cast<LPARAM>(static_cast<CDialogBase*>(this)));
    int result = -1;
    if (dialog == nullptr) {
        trace.Print(u"dialog %u not created\n", m_nTemplateID);
    } else {
        result = RunLoop(dialog);
        DestroyWindow(dialog);
    }
    t_pInnermostLoop = m_pOuterLoop;
    m_pOuterLoop = nullptr;
    if (disabledParent) {
        ::EnableWindow(m_hParent, TRUE);
    }
    return result;
}

int CModelessDialogBase::RunLoop(HWND dialog) {
    BOOL heldQuit = FALSE;
    WPARAM heldCode = 0;
    int result = -1;
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) {
            break;
        }
        if (got == 0) {
            if (m_bEnded) {
                result = m_nEndCode;
                break;
            }
            // The quit of an outer dialog that ended while this one runs: it belongs to the outer
            // loop, which gets it once this one is over.
            heldQuit = TRUE;
            heldCode = msg.wParam;
            continue;
        }
        if (!PreTranslateMessage(&msg) && !IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (heldQuit) {
        PostQuitMessage(static_cast<int>(heldCode));
    } else if (m_pOuterLoop != nullptr && m_pOuterLoop->m_bEnded) {
        // The queue keeps one quit: when the outer dialog ended before this loop took its own
        // quit, the two became one and the outer loop still waits for its.
        PostQuitMessage(m_pOuterLoop->m_nEndCode);
    }
    return result;
}

void CModelessDialogBase::EndDialog(int code) {
    if (m_hWnd == nullptr) {
        return;
    }
    ::EndDialog(m_hWnd, code);
    m_bEnded = TRUE;
    m_nEndCode = code;
    PostQuitMessage(code);
}

INT_PTR CALLBACK CModelessDialogBase::StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return StaticDialogMessage(hwnd, msg, wParam, lParam, SWP_NOACTIVATE);
}
