// A dialog created modeless and run in a message loop of its own on the calling thread while its
// owner is disabled. Such loops nest: a dialog procedure may run another modeless dialog, and
// each loop ends only when its own dialog has ended.
#pragma once

#include "foundation/CDialogBase.h"

class CModelessDialogBase : public CDialogBase {
public:
    CModelessDialogBase(UINT templateId, HWND parent);

    // The code given to EndDialog; -1 when the dialog could not be made or the queue failed.
    int DoModal() override;
    // FALSE when the message is not consumed and goes on to the dialog manager.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Hides the dialog and ends its loop with the code. Every modeless dialog ends this way.
    void EndDialog(int code);

    static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    BOOL m_bEnded{FALSE};
    int m_nEndCode{0};

private:
    int RunLoop(HWND dialog);

    // The loop this one runs inside on the same thread, while it runs.
    CModelessDialogBase* m_pOuterLoop{nullptr};
};
