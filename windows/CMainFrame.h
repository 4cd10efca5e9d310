// The first version of the ink package popup (template 120): the package picture of the ink's
// colour, print and close buttons and the check box.
#pragma once

#include "foundation/CWindowBase.h"
#include "windows/CMainFrameBase.h"

class CMainFrame : public CMainFrameBase {
public:
    CMainFrame(HINSTANCE resModule, HWND parent);
    ~CMainFrame() override = default;

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;
    INT_PTR OnInitDialog() override;

    // The picture of the "Color" of the ink's key; FALSE when the key does not open.
    BOOL SelectInkInfo();
    void OnPrintImage();

    CWindowBase m_PrintButton;
    CWindowBase m_CloseButton;
    CWindowBase m_CheckBox;
};
