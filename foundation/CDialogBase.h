// What the modal and the modeless dialog share: the template and its module, the owner, the
// replacement font of double-byte systems, and the static dialog procedure that binds the
// window to its object and forwards every message to the one virtual dialog procedure.
#pragma once

#include "foundation/CTraceLog.h"
#include "foundation/CWindowBase.h"
#include "win/window.h"

class CDialogBase : public CWindowBase {
public:
    // Runs the dialog to its end: the code it ended with, -1 when it could not be made.
    virtual int DoModal() = 0;
    // Every message of the dialog, WM_INITDIALOG after the font fix and the centring; 0 means
    // not handled.
    virtual INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Fetches the child controls into the derived dialog's members, before WM_INITDIALOG
    // reaches DialogProc.
    virtual void AttachControls(HWND hwnd);

    // 0: the monitoring context's resource module, fetched by DoModal.
    HINSTANCE m_hResModule{nullptr};
    HWND m_hParent{nullptr};
    UINT m_nTemplateID{0};
    HFONT m_hDbcsFont{nullptr};

protected:
    CDialogBase(UINT templateId, HWND parent);
    // FALSE (and a trace line) without a template id or a resource module.
    BOOL PrepareTemplate(CTraceLog& trace);
    // The body of both static procedures; `positionFlags` are added to the centring move.
    static INT_PTR StaticDialogMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT positionFlags);
};
