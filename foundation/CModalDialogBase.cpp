/*
 * Runs a dialog template through DialogBoxFromTemplate and returns its result, or -1 when the
 * template cannot be prepared.
 */
#include "foundation/CModalDialogBase.h"

#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"

CModalDialogBase::CModalDialogBase(UINT templateId, HWND parent) : CDialogBase(templateId, parent) {}

int CModalDialogBase::DoModal() {
    CTraceLog trace(u"CModalDialogBase::DoModal");
    if (!PrepareTemplate(trace)) {
        return -1;
    }
    // The pointer becomes a CDialogBase* before it turns into an LPARAM; whoever reads it back
    // must use that same type to get the right address.
    return static_cast<int>(DialogBoxFromTemplate(m_hResModule, m_nTemplateID, m_hParent, StaticDialogProc,
                                                  reinterpret_cast<LPARAM>(static_cast<CDialogBase*>(this))));
}

BOOL CModalDialogBase::EndDialog(INT_PTR code) {
    // Without the :: the name would find this one-argument member and not the system function.
    return ::EndDialog(m_hWnd, code);
}

INT_PTR CALLBACK CModalDialogBase::StaticDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return StaticDialogMessage(hwnd, msg, wParam, lParam, 0);
}
