// A dialog run by the system's modal dialog loop, its owner disabled meanwhile.
#pragma once

#include "foundation/CDialogBase.h"

class CModalDialogBase : public CDialogBase {
public:
    CModalDialogBase(UINT templateId, HWND parent);

    int DoModal() override;
    BOOL EndDialog(INT_PTR code);

    static INT_PTR CALLBACK StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
