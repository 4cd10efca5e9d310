/*
 * Asks a question with two answers in a modal dialog beside an alternating picture, and offers a
 * named kernel mutex per printer by which processes can tell that the question is already open.
 * The text comes from the context's resource module and the picture from its image module, so both
 * must be set before DoModal runs. The dialog itself does not touch the mutex: a caller that wants
 * one question per printer takes it with CreateMutex before the dialog and gives it back with
 * ReleaseMutex afterwards.
 */
#include "api/CEntryIconDlg.h"

#include <iterator>

#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/TextHelpers.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/resource.h"
#include "win/synch.h"

namespace {

// Handed to the picture in this order. The count is taken from the array, so a frame can be added
// here alone.
constexpr int kFrames[] = {501, 500};
constexpr int kPictureWidth = 105;
constexpr int kPictureHeight = 80;
constexpr UINT kFrameInterval = 1000;

// A connection's name ("\\server\printer") holds backslashes, which a kernel object name may not.
std::u16string EntryIconMutexName(LPCWSTR printerName) {
    return MakeMutexName(u"ENTRY_ICON_DLG_MUOBJNAME_", printerName);
}

} // namespace

CEntryIconDlg::CEntryIconDlg(HWND parent) : CModalDialogBase(kTemplateId, parent) {}

// The picture is stopped before its window goes. A finished dialog has already destroyed its child
// windows, so IsWindow guards against a handle that no longer names one.
CEntryIconDlg::~CEntryIconDlg() {
    m_Picture.Stop();
    if (m_Picture.m_hWnd != nullptr && ::IsWindow(m_Picture.m_hWnd)) {
        ::DestroyWindow(m_Picture.m_hWnd);
    }
}

int CEntryIconDlg::DoModal() {
    CTraceLog trace(u"CEntryIconDlg::DoModal");
    return CModalDialogBase::DoModal();
}

void CEntryIconDlg::AttachControls(HWND hwnd) {
    m_Picture.Attach(::GetDlgItem(hwnd, kPictureId), FALSE);
    m_Picture.SetModule(g_MonitorContext.GetImageResourceInstance());
    m_hText = ::GetDlgItem(hwnd, kTextId);
}

INT_PTR CEntryIconDlg::OnInitDialog() {
    CTraceLog trace(u"CEntryIconDlg::OnInitDialog");
    m_Picture.SetSize(kPictureWidth, kPictureHeight);
    m_Picture.SetInterval(kFrameInterval);
    m_Picture.SetFrames(static_cast<int>(std::size(kFrames)), kFrames);
    // Zeroed, so a string that does not load leaves the question blank instead of showing stray
    // characters.
    WCHAR question[512] = {};
    ::LoadStringW(g_MonitorContext.GetResourceInstance(), kQuestionStringId, question,
                  static_cast<int>(std::size(question)));
    ::SetWindowTextW(m_hText, question);
    if (!::SetForegroundWindow(m_hWnd)) {
        // Above the other windows without taking the focus from the program the user works in.
        constexpr UINT flags = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, flags);
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    }
    return 0;
}

INT_PTR CEntryIconDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(1);
            return 1;
        case IDCANCEL: // also the close box
            EndDialog(2);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

BOOL CEntryIconDlg::MultiEntryIconDlgCheck(LPCWSTR printerName) {
    if (printerName == nullptr) {
        return FALSE;
    }
    CTraceLog trace(u"CEntryIconDlg::MultiEntryIconDlgCheck");
    const std::u16string name = EntryIconMutexName(printerName);
    trace.Print(u"Mutex name = %s\n", name.c_str());
    // Opening never creates the mutex, and the handle is closed at once: kept open, it would hold
    // the name alive and make later CreateMutex calls fail.
    HANDLE mutex = ::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str());
    if (mutex == nullptr) {
        return FALSE;
    }
    ::CloseHandle(mutex);
    return TRUE;
}

// The mutex is created without an owner, because its mere existence marks the open question.
// *phMutex is written only on TRUE, and the caller then has to pass that handle to ReleaseMutex.
BOOL CEntryIconDlg::CreateMutex(LPCWSTR printerName, HANDLE* phMutex) {
    if (phMutex == nullptr || printerName == nullptr) {
        return FALSE;
    }
    // Creating and then testing leaves no moment in which two callers both find no question open.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, EntryIconMutexName(printerName).c_str());
    if (mutex == nullptr) {
        return FALSE;
    }
    // CreateMutexW also succeeds for an existing name and returns a handle to it. That handle must
    // be closed, or the name would outlive the question that made it.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return FALSE;
    }
    *phMutex = mutex;
    return TRUE;
}

// Closing the last handle removes the name, and that is what lets the next CreateMutex for the
// printer succeed.
int CEntryIconDlg::ReleaseMutex(HANDLE hMutex) {
    if (hMutex == nullptr) {
        return 0;
    }
    ::ReleaseMutex(hMutex);
    ::CloseHandle(hMutex);
    return 1;
}
