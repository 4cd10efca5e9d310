// Help: HtmlHelpW and WinHelpW. Neither viewer exists here; every call is recorded in
// C:\ikw-help.log (file, command and topic, context or table) and answered as the viewer would.
#pragma once

#include "win/types.h"

// Declares the two help entry points, their command numbers and the record that describes a help
// window type. A caller passes a window, a file, a command and one pointer-sized value whose
// meaning depends on the command, such as a context number or the address of a structure. The two
// command sets overlap in value: 0x0001 is HH_DISPLAY_TOC for HtmlHelpW but HELP_CONTEXT for
// WinHelpW, so a constant must go only to its own function.
#define HH_DISPLAY_TOPIC 0x0000u
// Equal to HH_DISPLAY_TOPIC, so the two names cannot both be case labels in one switch.
#define HH_HELP_FINDER 0x0000u
#define HH_DISPLAY_TOC 0x0001u
#define HH_DISPLAY_INDEX 0x0002u
#define HH_DISPLAY_SEARCH 0x0003u
#define HH_SET_WIN_TYPE 0x0004u
#define HH_GET_WIN_TYPE 0x0005u
#define HH_GET_WIN_HANDLE 0x0006u
#define HH_DISPLAY_TEXT_POPUP 0x000Eu
#define HH_HELP_CONTEXT 0x000Fu
#define HH_TP_HELP_CONTEXTMENU 0x0010u
#define HH_TP_HELP_WM_HELP 0x0011u
#define HH_CLOSE_ALL 0x0012u
#define HH_INITIALIZE 0x001Cu
#define HH_UNINITIALIZE 0x001Du

// Bits for fsValidMembers, telling which fields of HH_WINTYPEW hold meaningful values; a record
// that sets the position and the show state carries 0x10 + 0x40 = 0x50.
#define HHWIN_PARAM_PROPERTIES 0x00000002u
#define HHWIN_PARAM_STYLES 0x00000004u
#define HHWIN_PARAM_EXSTYLES 0x00000008u
#define HHWIN_PARAM_RECT 0x00000010u
#define HHWIN_PARAM_NAV_WIDTH 0x00000020u
#define HHWIN_PARAM_SHOWSTATE 0x00000040u
#define HHWIN_PARAM_INFOTYPES 0x00000080u
#define HHWIN_PARAM_TB_FLAGS 0x00000100u
#define HHWIN_PARAM_EXPANSION 0x00000200u
#define HHWIN_PARAM_TABPOS 0x00000400u
#define HHWIN_PARAM_TABORDER 0x00000800u
#define HHWIN_PARAM_HISTORY_COUNT 0x00001000u
#define HHWIN_PARAM_CUR_TAB 0x00002000u

#define HH_MAX_TABS 19

struct HH_WINTYPEW {
    int cbStruct;
    BOOL fUniCodeStrings;
    LPCWSTR pszType;
    DWORD fsValidMembers;
    DWORD fsWinProperties;
    LPCWSTR pszCaption;
    DWORD dwStyles;
    DWORD dwExStyles;
    RECT rcWindowPos;
    int nShowState;
    HWND hwndHelp;
    HWND hwndCaller;
    void* paInfoTypes;
    HWND hwndToolBar;
    HWND hwndNavigation;
    HWND hwndHTML;
    int iNavWidth;
    RECT rcHTML;
    LPCWSTR pszToc;
    LPCWSTR pszIndex;
    LPCWSTR pszFile;
    LPCWSTR pszHome;
    DWORD fsToolBarFlags;
    BOOL fNotExpanded;
    int curNavType;
    int tabpos;
    int idNotify;
    // One entry more than HH_MAX_TABS, so 20 bytes with indexes 0 to 19.
    BYTE tabOrder[HH_MAX_TABS + 1];
    int cHistory;
    LPCWSTR pszJump1;
    LPCWSTR pszJump2;
    LPCWSTR pszUrlJump1;
    LPCWSTR pszUrlJump2;
    RECT rcMinSize;
    int cbInfoTypes;
    LPCWSTR pszCustomTabs;
};
using PHH_WINTYPEW = HH_WINTYPEW*;
using HH_WINTYPE = HH_WINTYPEW;

#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_INDEX 0x0003u
// Shares 3 with HELP_INDEX, as the two SET commands share 5, so the receiver cannot tell which
// name the caller used.
#define HELP_CONTENTS 0x0003u
#define HELP_HELPONHELP 0x0004u
#define HELP_SETINDEX 0x0005u
#define HELP_SETCONTENTS 0x0005u
#define HELP_CONTEXTPOPUP 0x0008u
#define HELP_FORCEFILE 0x0009u
#define HELP_CONTEXTMENU 0x000Au
#define HELP_FINDER 0x000Bu
#define HELP_WM_HELP 0x000Cu
#define HELP_SETPOPUP_POS 0x000Du
#define HELP_KEY 0x0101u
#define HELP_COMMAND 0x0102u
#define HELP_PARTIALKEY 0x0105u

// The help window for the display commands (it stays until HH_CLOSE_ALL), the window of a stored
// window type for HH_GET_WIN_TYPE (-1 when unknown), NULL for what fails.
extern "C" IKW_API HWND HtmlHelpW(HWND hwndCaller, LPCWSTR pszFile, UINT uCommand, DWORD_PTR dwData);
WINUSERAPI BOOL WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData);
#define HtmlHelp HtmlHelpW
#define WinHelp WinHelpW
