/*
 * Shows the package picture of an ink and prints it on request. OnInitDialog picks the picture
 * from the ink's registry key and hands the outcome to ShowPopup, which ends the dialog if the
 * pick failed. DialogProc offers each message to HandleCommonMessage first and adds only the print
 * button. The button handles come from AttachControls, so it has to run before either step uses
 * them.
 */
#include "windows/CMainFrame.h"

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/window.h"
#include "windows/PackagePopup.h"

CMainFrame::CMainFrame(HINSTANCE resModule, HWND parent)
    : CMainFrameBase(IDD_PACKAGE_POPUP, resModule, parent) {}

void CMainFrame::AttachControls(HWND hwnd) {
    m_PrintButton.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_PRINT);
    m_CloseButton.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_CLOSE);
    m_CheckBox.m_hWnd = GetDlgItem(hwnd, IDC_POPUP_CHECK);
}

BOOL CMainFrame::SelectInkInfo() {
    CTraceLog trace(u"CMainFrame::SelectInkInfo");
    // Read access is enough, as the key is only queried here; OnOK opens it for writing.
    const CRegistryKey ink(HKEY_CURRENT_USER, InkKeyPath().c_str(), FALSE, KEY_READ);
    if (!ink.IsOpen()) {
        trace.Print(u"RegOpenKeyEx failed : %s\n", InkKeyPath().c_str());
        return FALSE;
    }
    m_wBmpId = kDefaultPackageBitmap;
    m_wBmpId = PackageBitmapOfColor(ink.QueryString(u"Color", u"BK"));
    return TRUE;
}

INT_PTR CMainFrame::OnInitDialog() {
    CTraceLog trace(u"CMainFrame::OnInitDialog");
    return ShowPopup(SelectInkInfo(), {}, m_PrintButton);
}

void CMainFrame::OnPrintImage() {
    ConfirmAndPrint({&m_PrintButton, &m_CloseButton});
}

INT_PTR CMainFrame::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    if (HandleCommonMessage(hwnd, msg, wParam, lParam, &result)) {
        return result;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDC_POPUP_PRINT) {
        OnPrintImage();
        DefWindowProcW(hwnd, msg, wParam, lParam);
        return 1;
    }
    return 0;
}
