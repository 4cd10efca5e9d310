/*
 * Ties a dialog window to its object and hands the window's messages to the object's virtual
 * DialogProc. WM_INITDIALOG brings the object in lParam; its pointer is kept in the window's
 * DWL_USER slot, where later messages look it up. The object must therefore outlive the window.
 */
#include "foundation/CDialogBase.h"

#include "foundation/CMonitorContext.h"
#include "foundation/DialogFunctions.h"
#include "win/gdi.h"

CDialogBase::CDialogBase(UINT templateId, HWND parent) : m_hParent(parent), m_nTemplateID(templateId) {}

INT_PTR CDialogBase::DialogProc(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

void CDialogBase::AttachControls(HWND) {}

BOOL CDialogBase::PrepareTemplate(CTraceLog& trace) {
    if (m_nTemplateID == 0) {
        trace.Print(u"no dialog template\n");
        return FALSE;
    }
    if (m_hResModule == nullptr) {
        // A module set beforehand is kept; the context's module is fetched once and then stays in
        // the member.
        m_hResModule = g_MonitorContext.GetResourceInstance();
    }
    if (m_hResModule == nullptr) {
        trace.Print(u"no resource module for dialog %u\n", m_nTemplateID);
        return FALSE;
    }
    return TRUE;
}

INT_PTR CDialogBase::StaticDialogMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT positionFlags) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialogBase*>(lParam);
        if (self == nullptr) {
            return FALSE;
        }
        self->m_hWnd = hwnd;
        self->AttachControls(hwnd);
        SetWindowLongValue(hwnd, DWL_USER, reinterpret_cast<LONG_PTR>(self));
        self->m_hDbcsFont = FixDbcsDialogFont(hwnd);
        if (self->m_hDbcsFont != nullptr) {
            EnumChildWindows(hwnd, SetFontEnumProc, reinterpret_cast<LPARAM>(self->m_hDbcsFont));
        }
        RECT rc{};
        GetWindowRect(hwnd, &rc);
        // Measured after the font fix. A dialog 400 pixels wide on a screen of 1920 gets x = (1920
        // - 400) / 2 = 760.
        const int x = (GetSystemMetrics(SM_CXSCREEN) - (rc.right - rc.left)) / 2;
        const int y = (GetSystemMetrics(SM_CYSCREEN) - (rc.bottom - rc.top)) / 2;
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | positionFlags);
        return self->DialogProc(hwnd, msg, wParam, lParam);
    }
    auto* self = reinterpret_cast<CDialogBase*>(GetWindowLongValue(hwnd, DWL_USER));
    if (msg == WM_DESTROY) {
        if (self == nullptr) {
            return 0;
        }
        if (self->m_hDbcsFont != nullptr) {
            // The font goes before DialogProc gets WM_DESTROY, so a derived handler finds
            // m_hDbcsFont null.
            DeleteObject(self->m_hDbcsFont);
            self->m_hDbcsFont = nullptr;
        }
    } else if (self == nullptr) {
        // Messages that come before WM_INITDIALOG reach no object.
        return -1;
    }
    return self->DialogProc(hwnd, msg, wParam, lParam);
}
