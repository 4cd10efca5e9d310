// The question whether the printer's tray icon is to be shown whenever Windows starts: a modal
// dialog on template 145 of the language library with an alternating picture from the image
// library. A named mutex per printer keeps one such question per printer across processes.
#pragma once

#include "foundation/CAnimatedPicture.h"
#include "foundation/CModalDialogBase.h"

class CEntryIconDlg : public CModalDialogBase {
public:
    explicit CEntryIconDlg(HWND parent);
    ~CEntryIconDlg() override;

    // 1 Yes; 2 No or closed; -1 when the dialog could not be made.
    int DoModal() override;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;

    // TRUE when a question for the printer is open in any process.
    static BOOL MultiEntryIconDlgCheck(LPCWSTR printerName);
    // TRUE when this caller now holds the printer's mutex (its handle in *phMutex); FALSE when
    // another question holds it or it cannot be made.
    static BOOL CreateMutex(LPCWSTR printerName, HANDLE* phMutex);
    // 1 released and closed, 0 for a NULL handle.
    static int ReleaseMutex(HANDLE hMutex);

    static constexpr UINT kTemplateId = 145;
    static constexpr int kPictureId = 245;
    static constexpr int kTextId = 246;
    static constexpr UINT kQuestionStringId = 247;

    CAnimatedPicture m_Picture;
    HWND m_hText{nullptr};

private:
    INT_PTR OnInitDialog();
};
