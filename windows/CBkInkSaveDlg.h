// The black-ink saving question of a job whose black ink runs low: mix black from the other
// colours for this job (Yes), print on (No), or stop asking (the disable button). The status
// window hands the answer to the progress meter.
#pragma once

#include "foundation/CModelessDialogBase.h"
#include "foundation/CWindowBase.h"

class CProgressMeter;

class CBkInkSaveDlg : public CModelessDialogBase {
public:
    static constexpr UINT kTemplateId = 123;
    static constexpr int kQuestion = 31215;
    static constexpr int kYesButton = 31216;
    static constexpr int kNoButton = 31217;
    static constexpr int kDisableButton = 31218;
    // The strings of the question and the three buttons, in that order.
    static constexpr UINT kQuestionText = 31211;

    // Answers of DoModal, which are also the ink-saving command types of the meter.
    static constexpr int kSaveInk = 0;
    static constexpr int kContinue = 1;
    static constexpr int kDisable = 2;

    explicit CBkInkSaveDlg(HWND parent);

    using CModelessDialogBase::DoModal;
    // The answer; 1 without a meter, and for a closed window or a job that went on meanwhile.
    virtual int DoModal(CProgressMeter* meter);
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;
    void End(int code);

    HWND m_hOwnerWnd{nullptr};
    CWindowBase m_YesBtn;
    CWindowBase m_NoBtn;
    CWindowBase m_DisableBtn;
    CWindowBase m_Question;
    CProgressMeter* m_pMeter{nullptr};
    HWND m_hSavedNoticeWnd{nullptr};

protected:
    BOOL OnInitDialog();
    void OnProgressIFWait(WPARAM wParam, LPARAM lParam);
};
