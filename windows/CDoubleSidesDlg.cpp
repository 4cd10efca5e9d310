/*
 * Runs a modal dialog in which the user lets a waiting print job go on or stops it. Opening it
 * places the window, picks a text control for the reading direction, and checks the wait reason
 * both as passed in and as the meter now reports it. The owner window gets the dialog's handle
 * once those checks pass and a zero when the dialog ends. Code 1 means going on or a reason that
 * does not apply; code 2 means that the meter reported something new or the wait failed. Stopping
 * only cancels the job and leaves the ending to a later message.
 */
#include "windows/CDoubleSidesDlg.h"

#include <string>

#include "engine/CProgressMeter.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "win/controls.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/sysinfo.h"
#include "win/window.h"

namespace {

constexpr int kTextChars = 2048;
// Where the replacement text window stands in the dialog's client area.
constexpr int kRtlTextTop = 150;
constexpr DWORD kStopReason = 0xFFFF0000;

} // namespace

// Loading here comes before DoModal creates the window; a dialog whose template names an
// unregistered window class cannot be created.
CDoubleSidesDlg::CDoubleSidesDlg(UINT templateId, HWND parent, BOOL useStatChannel)
    : CJobWaitDlg(templateId, parent, useStatChannel) {
    // The template's text control is a rich edit: its class comes with the library.
    m_hRichEdLib = LoadLibraryW(u"RichEd32.Dll");
}

// The control's window procedure lives in this library, so the object has to outlive the dialog
// window.
CDoubleSidesDlg::~CDoubleSidesDlg() {
    if (m_hRichEdLib != nullptr) {
        FreeLibrary(m_hRichEdLib);
    }
}

int CDoubleSidesDlg::DoModal(DWORD reason, CProgressMeter* meter, int nameKind, LPCWSTR name, DWORD jobId) {
    // Without a meter or a job there is nothing to wait for, so the caller gets the same code as
    // from the print button. The handlers use m_pMeter without a check of their own and rely on
    // this one.
    if (meter == nullptr || jobId == 0) {
        return 1;
    }
    return CJobWaitDlg::DoModal(reason, meter, nameKind, name, jobId);
}

INT_PTR CDoubleSidesDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOVE:
        // The casts to short keep the sign: on a monitor left of the primary one the low word can
        // be 0xFFF6, which means -10 and not 65526.
        OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        return 1;
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kStopButton:
            OnStopBtn();
            return 1;
        case kPrintButton:
            OnPrintBtn();
            return 1;
        default:
            return 0;
        }
    case WM_PROGRESSIF_STATUS:
        OnProgressIFStatus(wParam, lParam);
        return 1;
    case WM_PROGRESSIF_WAIT:
        OnProgressIFWait(wParam, lParam);
        return 1;
    case WM_USERWAITERROR:
        End(2);
        return 1;
    default:
        return CJobWaitDlg::DialogProc(hwnd, msg, wParam, lParam);
    }
}

// Used both for judging the direction and for filling the control, so the two see the same text.
std::u16string CDoubleSidesDlg::LoadText() const {
    return LoadResourceText(m_hResModule, kText, kTextChars);
}

BOOL CDoubleSidesDlg::OnInitDialog() {
    CTraceLog trace(u"CDoubleSidesDlg::OnInitDialog");
    // At the owner's top-left corner, kept on the screen.
    RECT owner{};
    RECT own{};
    GetWindowRect(m_hOwnerWnd, &owner);
    GetWindowRect(m_hWnd, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    int x = owner.left;
    int y = owner.top;
    const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    // SM_CYFULLSCREEN leaves out the caption of a maximised window, so its height is added back.
    const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    // On a screen 1920 wide, an owner at 1700 and a dialog 400 wide would reach 2100, so x becomes
    // 1520.
    if (x + width > screenWidth) {
        x = screenWidth - width;
    }
    if (y + height > screenHeight) {
        y = screenHeight - height;
    }
    OSVERSIONINFOW version{};
    // GetVersionExW fails unless the structure's size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExW(&version);
    trace.Print(u"MajorVersion : 0x%08X\n", version.dwMajorVersion);
    if (version.dwMajorVersion >= 5) {
        // Topmost for a moment: in front of other programs' windows, then among them again.
        SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, height, 0);
        SetWindowPos(m_hWnd, HWND_NOTOPMOST, x, y, width, height, 0);
    } else {
        SetWindowPos(m_hWnd, HWND_TOP, x, y, width, height, 0);
    }
    // With closing grayed, the user answers through the print or stop button.
    EnableMenuItem(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // Chooses m_hRichText, so it has to run before the background colour and the text are set.
    JudgeRtlRightReading();
    SendMessageW(m_hRichText, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_BTNFACE)));
    // A reason this dialog is not made for ends it with 1 before the meter's notice is taken over.
    if (m_dwReason != kReason) {
        End(1);
        return 1;
    }
    const std::u16string text = LoadText();
    if (m_bRtl) {
        // Code page 1200 marks the text as UTF-16, and ST_DEFAULT replaces the whole content.
        SETTEXTEX st{ST_DEFAULT, 1200};
        SendMessageW(m_hRichText, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                     reinterpret_cast<LPARAM>(text.c_str()));
    } else {
        SetWindowTextW(m_hRichText, text.c_str());
    }
    // The text has to be in place first, since its length decides whether there is anything to
    // scroll.
    SetTextBorder();
    m_hSavedNoticeWnd = TakeMeterNotice(m_pMeter, m_hWnd);
    DWORD reason = 0;
    // The reason given to DoModal may be out of date by now, so the meter is asked again. No
    // answer ends the dialog with 2, and a different reason with 1.
    if (!m_pMeter->GetWaitReason(&reason)) {
        End(2);
        return 1;
    }
    if (reason != kReason) {
        End(1);
        return 1;
    }
    // Set only now, so the moves made while placing the dialog above do not drag the owner along.
    m_bOwnerFollows = TRUE;
    m_Picture.Attach(GetDlgItem(m_hWnd, kPicture), FALSE);
    m_Picture.SetModule(g_MonitorContext.GetImageResourceInstance());
    m_Picture.SetSize(kBitmapWidth, kBitmapHeight);
    const int frames[] = {kBitmap};
    m_Picture.SetFrames(1, frames);
    BringWaitDialogForward(m_hWnd);
    SendMessageW(m_hOwnerWnd, WM_USERWAITDLG, 0, reinterpret_cast<LPARAM>(m_hWnd));
    return 1;
}

void CDoubleSidesDlg::JudgeRtlRightReading() {
    CTraceLog trace(u"CDoubleSidesDlg::JudgeRtlRightReading");
    HWND old = GetDlgItem(m_hWnd, kRichText);
    // Stored before any return, so m_hRichText is set even when no replacement is made.
    m_hRichText = old;
    const bool rtlWindow = (GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_RTLREADING) != 0;
    // Either sign is enough: the window's reading style, or right-to-left characters in the text
    // itself.
    if (!rtlWindow && !HasRightToLeftText(LoadText().c_str())) {
        m_bRtl = FALSE;
        trace.Print(u"Window style is not RTL\n");
        return;
    }
    m_bRtl = TRUE;
    trace.Print(u"Window style is RTL\n");
    trace.Print(u"RichEdit old handle = %#x\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(old)));
    RECT text{};
    RECT dialog{};
    GetClientRect(old, &text);
    GetClientRect(m_hWnd, &dialog);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(old, GWL_STYLE));
    // The replacement copies the old control's styles and adds right alignment and right-to-left
    // reading.
    const DWORD exStyle =
        static_cast<DWORD>(GetWindowLongW(old, GWL_EXSTYLE)) | WS_EX_RIGHT | WS_EX_RTLREADING;
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE));
    // Takes the old control's client size and centres it: in a dialog 400 wide, a text 300 wide
    // starts at x 50.
    HWND replacement =
        CreateWindowExW(exStyle, u"RichEdit", u"DbSideRichEditWnd", style, (dialog.right - text.right) / 2,
                        kRtlTextTop, text.right, text.bottom, m_hWnd,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kRtlRichText)), instance, nullptr);
    // On failure the template's control stays in use. m_bRtl is still TRUE, so the text goes into
    // it through EM_SETTEXTEX.
    if (replacement == nullptr) {
        ::ShowWindow(old, SW_SHOW);
        return;
    }
    m_hRichText = replacement;
    ::ShowWindow(old, SW_HIDE);
    // A new control starts with its own default font, so the character format is carried over from
    // the hidden one.
    CHARFORMATW format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_ALL;
    SendMessageW(old, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    SendMessageW(replacement, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

void CDoubleSidesDlg::SetTextBorder() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    auto style = static_cast<DWORD>(GetWindowLongW(m_hRichText, GWL_STYLE));
    auto exStyle = static_cast<DWORD>(GetWindowLongW(m_hRichText, GWL_EXSTYLE));
    // Vertical scroll information stands for text longer than the control: such a text gets a
    // border and a sunken edge, a shorter one lies flat on the dialog.
    if (GetScrollInfo(m_hRichText, SB_VERT, &info)) {
        style |= WS_BORDER;
        exStyle |= WS_EX_CLIENTEDGE;
    } else {
        style &= ~static_cast<DWORD>(WS_BORDER);
        exStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    }
    SetWindowLongW(m_hRichText, GWL_STYLE, static_cast<LONG>(style));
    SetWindowLongW(m_hRichText, GWL_EXSTYLE, static_cast<LONG>(exStyle));
    // New border styles take effect only once the frame is recalculated, which SWP_FRAMECHANGED
    // asks for.
    SetWindowPos(m_hRichText, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDoubleSidesDlg::OnMove(int x, int y) {
    // The hidden status window comes back where the dialog was.
    if (m_bOwnerFollows && !IsWindowVisible(m_hOwnerWnd)) {
        SetWindowPos(m_hOwnerWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CDoubleSidesDlg::OnPrintBtn() {
    ::EnableWindow(GetDlgItem(m_hWnd, kPrintButton), FALSE);
    ::EnableWindow(GetDlgItem(m_hWnd, kStopButton), FALSE);
    // The buttons are disabled first, so no second click can arrive while the owner is being told.
    End(1);
}

void CDoubleSidesDlg::OnStopBtn() {
    // The dialog stays until the meter's next message tells that the job went.
    ::EnableWindow(GetDlgItem(m_hWnd, kPrintButton), FALSE);
    ::EnableWindow(GetDlgItem(m_hWnd, kStopButton), FALSE);
    m_pMeter->CancelJob(m_dwJobId, kStopReason);
}

void CDoubleSidesDlg::End(int code) {
    // Cleared first, so that a move during closing no longer shifts the owner. The owner then gets
    // its zero while the dialog window still exists; on an early end from OnInitDialog it gets the
    // zero without having had a handle.
    m_bOwnerFollows = FALSE;
    SendMessageW(m_hOwnerWnd, WM_USERWAITDLG, 0, 0);
    CJobWaitDlg::End(code);
}

void CDoubleSidesDlg::OnProgressIFStatus(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // The content does not matter here: a status message of any kind means that this wait is over.
    End(2);
}

void CDoubleSidesDlg::OnProgressIFWait(WPARAM wParam, LPARAM lParam) {
    // Posted rather than sent, so the owner's handling does not run inside this call. The
    // parameters pass through unchanged, and the owner can deal with the new wait itself.
    PostMessageW(m_hOwnerWnd, WM_PROGRESSIF_WAIT, wParam, lParam);
    End(2);
}

void CDoubleSidesDlg::OnStatusChannelError(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    // A channel error is treated just like a status result; neither ends the dialog from here.
    OnStatusIgnored();
}

void CDoubleSidesDlg::OnStatusResult(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    OnStatusIgnored();
}
