// The second version of the ink package popup (template 129): the picture and ink text of the
// driver's picture table, and a shop button that opens the ordering shop's address for the ink.
#pragma once

#include "foundation/CWindowBase.h"
#include "windows/CMainFrameBase.h"

class CMainFrame2 : public CMainFrameBase {
public:
    CMainFrame2(HINSTANCE resModule, HWND parent);
    ~CMainFrame2() override = default;

    INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void AttachControls(HWND hwnd) override;
    INT_PTR OnInitDialog() override;

    // The table row of the ink kind of the key's "Color"; FALSE without the key or the table.
    BOOL SelectInkInfo();
    void OnPrintImage();
    void OnOpenUrl();

    CWindowBase m_PrintButton;
    CWindowBase m_CloseButton;
    CWindowBase m_CheckBox;
    CWindowBase m_ShopButton;
};
