// The shell subset: special folders, ShellExecuteW/ShellExecuteExW, printer commands and stock
// icons. Programs start through CreateProcessW; addresses and documents open in the browser
// named by the setting IKW_BROWSER (default "C:\Program Files\Browser\browser.exe", the recording
// program). ShellExecute and printer commands are also recorded in C:\ikw-shell.log.
#pragma once

#include "win/types.h"

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_MASK 0xFF00

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057)
#endif
#ifndef E_NOTIMPL
#define E_NOTIMPL static_cast<HRESULT>(0x80004001)
#endif
#define IKW_HRESULT_FROM_WIN32(e) static_cast<HRESULT>((static_cast<DWORD>(e) & 0xFFFFu) | 0x80070000u)

// The folder's path (MAX_PATH characters); with CSIDL_FLAG_CREATE (or fCreate) the folder and
// its parents are created. A missing folder otherwise fails.
SHSTDAPI BOOL SHGetSpecialFolderPathW(HWND hwndOwner, LPWSTR lpszPath, int csidl, BOOL fCreate);
SHSTDAPI HRESULT SHGetFolderPathW(HWND hwndOwner, int nFolder, HANDLE hToken, DWORD dwFlags, LPWSTR pszPath);

// ShellExecuteW results of 32 and less are errors.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

SHSTDAPI HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                                 LPCWSTR lpDirectory, INT nShowCmd);
// hProcess is the started program's (or the browser's) process with SEE_MASK_NOCLOSEPROCESS.
SHSTDAPI BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);

#define PRINTACTION_OPEN 0
#define PRINTACTION_PROPERTIES 1
#define PRINTACTION_NETINSTALL 2
#define PRINTACTION_NETINSTALLLINK 3
#define PRINTACTION_TESTPAGE 4
#define PRINTACTION_OPENNETPRN 5
#define PRINTACTION_DOCUMENTDEFAULTS 6
#define PRINTACTION_SERVERPROPERTIES 7

// Recorded; FALSE for the actions listed in the setting IKW_PRINTCMD_FAIL ("0,5"), else TRUE.
SHSTDAPI BOOL SHInvokePrinterCommandW(HWND hwnd, UINT uAction, LPCWSTR lpBuf1, LPCWSTR lpBuf2, BOOL fModal);

enum SHSTOCKICONID {
    SIID_DOCNOASSOC = 0,
    SIID_FOLDER = 3,
    SIID_PRINTER = 16,
    SIID_SHIELD = 77,
    SIID_WARNING = 78,
    SIID_INFO = 79,
    SIID_ERROR = 80,
};
#define SHGSI_ICONLOCATION 0x00000000u
#define SHGSI_ICON 0x00000100u
#define SHGSI_SYSICONINDEX 0x00004000u
#define SHGSI_LINKOVERLAY 0x00008000u
#define SHGSI_SELECTED 0x00010000u
#define SHGSI_LARGEICON 0x00000000u
#define SHGSI_SMALLICON 0x00000001u

struct SHSTOCKICONINFO {
    DWORD cbSize;
    HICON hIcon;
    int iSysImageIndex;
    int iIcon;
    WCHAR szPath[MAX_PATH];
};

// Found by the system through GetProcAddress on "Shell32.dll" (absent before Vista). The icon
// location is answered; SHGSI_ICON gives E_NOTIMPL until the layer draws icons.
SHSTDAPI HRESULT SHGetStockIconInfo(SHSTOCKICONID siid, UINT uFlags, SHSTOCKICONINFO* psii);
