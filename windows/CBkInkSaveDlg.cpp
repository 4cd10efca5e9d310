/*
 * Asks the ink-saving question for a waiting job and returns the answer as DoModal's result. While
 * it is open, the dialog takes over the meter's notice window, so progress messages arrive here
 * and can close the question when the job moves on. Every way out goes through End, which gives
 * the notice window back before the dialog closes.
 */
#include "windows/CBkInkSaveDlg.h"

#include <string>

#include "engine/CProgressMeter.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "win/window.h"
#include "windows/JobWaitFunctions.h"

namespace {

constexpr int kTextChars = 1024;

} // namespace

CBkInkSaveDlg::CBkInkSaveDlg(HWND parent) : CModelessDialogBase(kTemplateId, parent), m_hOwnerWnd(parent) {}

int CBkInkSaveDlg::DoModal(CProgressMeter* meter) {
    if (meter == nullptr) {
        return 1;
    }
    // Stored before the base call, because OnInitDialog and End use the meter while that call is
    // still running. Without a meter the result is 1, the same as kContinue.
    m_pMeter = meter;
    return CModelessDialogBase::DoModal();
}

void CBkInkSaveDlg::AttachControls(HWND hwnd) {
    m_YesBtn.m_hWnd = GetDlgItem(hwnd, kYesButton);
    m_NoBtn.m_hWnd = GetDlgItem(hwnd, kNoButton);
    m_DisableBtn.m_hWnd = GetDlgItem(hwnd, kDisableButton);
    m_Question.m_hWnd = GetDlgItem(hwnd, kQuestion);
}

INT_PTR CBkInkSaveDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kYesButton:
            End(kSaveInk);
            return 1;
        case kNoButton:
            End(kContinue);
            return 1;
        case kDisableButton:
            End(kDisable);
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
    // A status message means that the job has gone on, so the question is dropped with the same
    // answer as No.
    case WM_PROGRESSIF_STATUS:
        End(kContinue);
        return 1;
    case WM_PROGRESSIF_WAIT:
        OnProgressIFWait(wParam, lParam);
        return 1;
    default:
        return 0;
    }
}

BOOL CBkInkSaveDlg::OnInitDialog() {
    CTraceLog trace(u"CBkInkSaveDlg::OnInitDialog");
    // Must come before the first possible End, which hands this saved window back to the meter.
    m_hSavedNoticeWnd = TakeMeterNotice(m_pMeter, m_hWnd);
    DWORD reason = 0;
    // Without a wait reason there is nothing left to ask about, so the dialog ends at once with
    // kContinue.
    if (!m_pMeter->GetWaitReason(&reason)) {
        End(kContinue);
        return 1;
    }
    // The order must follow the string ids, which run from 31211 for the question to 31214 for the
    // disable button.
    CWindowBase* const controls[] = {&m_Question, &m_YesBtn, &m_NoBtn, &m_DisableBtn};
    UINT id = kQuestionText;
    for (CWindowBase* control : controls) {
        const std::u16string text = LoadResourceText(m_hResModule, id++, kTextChars);
        if (text.empty()) {
            // id has already moved on to the next string, so 1 is taken off to name the missing
            // one.
            trace.Print(u"string %u missing\n", id - 1);
            End(kContinue);
            return 1;
        }
        control->SetWindowText(text.c_str());
    }
    BringWaitDialogForward(m_hWnd);
    return 1;
}

void CBkInkSaveDlg::OnProgressIFWait(WPARAM wParam, LPARAM lParam) {
    // The owner did not get this message while the notices came here, so it is passed on
    // unchanged. Posting returns at once, and the dialog closes without waiting for the owner to
    // handle it.
    PostMessageW(m_hOwnerWnd, WM_PROGRESSIF_WAIT, wParam, lParam);
    End(kContinue);
}

void CBkInkSaveDlg::End(int code) {
    GiveMeterNoticeBack(m_pMeter, m_hSavedNoticeWnd);
    EndDialog(code);
}
