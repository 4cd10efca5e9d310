/*
 * Asks before printing and returns 1 for print or 2 for cancel, with its texts loaded from the
 * resource module given to the constructor. OnInitDialog writes through the controls that
 * AttachControls binds, so the binding has to come first. DialogProc turns the buttons into the
 * end code that DoModal traces and returns.
 */
#include "windows/CConfirm.h"

#include "foundation/CTraceLog.h"
#include "win/resource.h"
#include "win/window.h"
#include "windows/PackagePopup.h"

CConfirm::CConfirm(HINSTANCE resModule, HWND parent) : CModalDialogBase(IDD_PACKAGE_CONFIRM, parent) {
    m_hResModule = resModule;
}

int CConfirm::DoModal() {
    CTraceLog trace(u"CConfirm::DoModal");
    const int result = CModalDialogBase::DoModal();
    trace.Print(u"nRet = %d\n", result);
    return result;
}

void CConfirm::AttachControls(HWND hwnd) {
    m_PrintButton.m_hWnd = GetDlgItem(hwnd, IDC_CONFIRM_PRINT);
    m_CancelButton.m_hWnd = GetDlgItem(hwnd, IDC_CONFIRM_CANCEL);
    m_Text.m_hWnd = GetDlgItem(hwnd, IDC_CONFIRM_TEXT);
}

INT_PTR CConfirm::OnInitDialog() {
    CTraceLog trace(u"CConfirm::OnInitDialog");
    struct Item {
        CWindowBase* control;
        UINT stringId;
        int line;
    };
    // Wrapping the dialog's own handle lets the loop below set the caption the same way as the
    // control texts.
    CWindowBase self;
    self.m_hWnd = m_hWnd;
    const Item items[] = {{&self, IDS_POPUP_CAPTION, 1},
                          {&m_Text, IDS_CONFIRM_TEXT, 2},
                          {&m_CancelButton, IDS_CONFIRM_CANCEL, 3},
                          {&m_PrintButton, IDS_CONFIRM_PRINT, 4}};
    BOOL complete = TRUE;
    for (const Item& item : items) {
        WCHAR text[1024] = {};
        if (LoadStringW(m_hResModule, item.stringId, text, 1024) <= 0) {
            trace.Print(u"line = %d\n", item.line);
            // The loop goes on after a missing string, so each one is traced by its number; the
            // dialog then ends with 2, the same as a cancel.
            complete = FALSE;
            continue;
        }
        item.control->SetWindowText(text);
    }
    if (!complete) {
        EndDialog(2);
    }
    ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    return 1;
}

INT_PTR CConfirm::DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_CONFIRM_PRINT:
            EndDialog(1);
            return 1;
        case IDC_CONFIRM_CANCEL:
        // The dialog manager sends IDCANCEL for the Escape key, so the key counts as the cancel
        // button.
        case IDCANCEL:
            EndDialog(2);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}
