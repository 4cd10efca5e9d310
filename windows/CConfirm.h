// The question before the package picture is printed (template 121 of the popup resource
// library): print (1) or cancel (2).
#pragma once

#include "foundation/CModalDialogBase.h"
#include "foundation/CWindowBase.h"

class CConfirm : public CModalDialogBase {
public:
    CConfirm(HINSTANCE resModule, HWND parent);
    ~CConfirm() override = default;

    int DoModal() override;
    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;

    CWindowBase m_PrintButton;
    CWindowBase m_CancelButton;
    CWindowBase m_Text;

private:
    INT_PTR OnInitDialog();
};
