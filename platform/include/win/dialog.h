// Dialogs from templates and the dialog manager.
#pragma once

#include "win/types.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

#pragma pack(push, 2)
// Two-byte packing keeps this header at 18 bytes; natural alignment would round it up to 20 and
// shift what follows it. In a template the menu, class and title come next, then the font when
// DS_SETFONT is set, then cdit items, each starting on a DWORD boundary. Position and size are in
// dialog units, not pixels.
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// These numbers start at WM_USER, so they have this meaning for dialog windows only; another
// window class may use the same values differently.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// Stands in the high word of the DM_GETDEFID answer, with the button's identifier in the low word;
// an answer of 0 means there is no default button.
#define DC_HASDEFID 0x534B

#define WM_NEXTDLGCTL 0x0028

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
// Shares its value with DLGC_WANTMESSAGE, so an answer cannot tell the two apart.
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Modal: the call returns once the dialog procedure has called EndDialog, and its answer is the
// nResult given there. dwInitParam reaches the procedure as the lParam of WM_INITDIALOG.
WINUSERAPI INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINUSERAPI INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                           HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Modeless: the call returns the window at once, so the caller's message loop has to pass messages
// through IsDialogMessageW for keyboard navigation, and the window is closed with DestroyWindow,
// not EndDialog.
WINUSERAPI HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINUSERAPI HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam);
inline INT_PTR DialogBoxW(HINSTANCE i, LPCWSTR t, HWND p, DLGPROC f) {
    return DialogBoxParamW(i, t, p, f, 0);
}
inline HWND CreateDialogW(HINSTANCE i, LPCWSTR t, HWND p, DLGPROC f) {
    return CreateDialogParamW(i, t, p, f, 0);
}
WINUSERAPI BOOL EndDialog(HWND hDlg, INT_PTR nResult);
WINUSERAPI LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
WINUSERAPI HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
WINUSERAPI int GetDlgCtrlID(HWND hWnd);
WINUSERAPI UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
WINUSERAPI BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
// An answer of 0 may be a real zero or a failed conversion; lpTranslated tells which.
WINUSERAPI UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
WINUSERAPI BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
WINUSERAPI LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
WINUSERAPI UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
WINUSERAPI BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
WINUSERAPI HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
WINUSERAPI HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Converts dialog units to pixels in place, with a quarter of the base width across and an eighth
// of the base height down.
WINUSERAPI BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
WINUSERAPI LONG GetDialogBaseUnits();
