// The tray program's one window object: a hidden window that owns the printer's icon in the
// notification area and the menu its right click opens (the printer's status window, the
// monitoring preferences and the items the printer driver declares), two timers that watch for
// monitoring switched off and the printer removed, and the clean-up after a removed printer.
#pragma once

#include <string>

#include "tray/CExMenuItem.h"
#include "tray/CUtyCall.h"
#include "win/menu.h"
#include "win/shellnotify.h"
#include "win/window.h"

// The notification icon's callback (lParam: the mouse message).
inline constexpr UINT WM_TRAYICON_NOTIFY = WM_USER + 100;
// Another tray program of the printer asks this one to show the chosen icon again.
inline constexpr UINT WM_TRAYICON_RELOAD = WM_USER + 200;

inline constexpr UINT IDT_PRINTER_CHECK = 2;
inline constexpr UINT IDT_MASK_CHECK = 4;
inline constexpr UINT kMaskCheckPeriod = 3000;

inline constexpr int IDM_TRAY_MENU = 801;
inline constexpr UINT ID_PRINTER_STATUS = 900;
inline constexpr UINT ID_PREFERENCES = 901;
inline constexpr int ID_EXMENU_FIRST = 920;
inline constexpr int ID_EXMENU_LAST = 998;
inline constexpr int ID_EXMENU_SHELL = 950;
inline constexpr int EXMENU_COUNT = ID_EXMENU_LAST - ID_EXMENU_FIRST + 1;
inline constexpr int IDI_TRAY_FIRST = 700;

class CTempFile;

LRESULT CALLBACK TrayIconWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

class CMainFrame {
public:
    CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;
    // Table slot, icon, menu, timers, then the printer-gone check with its clean-up; 0.
    virtual int DestroyWindow();
    // Deletes the extra items' pictures, frees their records and closes the utility semaphore.
    virtual ~CMainFrame();

    BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style, HINSTANCE instance, LPVOID parameter);
    // 1 run, 0 end, -1 end and remove the start-up entry (the printer is gone, monitoring or the
    // icon is switched off).
    int StartUp();
    // Why StartUp gave no icon, for the person who started the program.
    const std::u16string& EndReason() const { return m_strEndReason; }
    // Whether that end is a failed start (no memory, a missing or damaged piece of the
    // installation, no icon or menu) rather than one the program is made for: the printer's icon
    // handed to the program already showing it, "/R", or the printer gone or monitoring or the
    // icon switched off.
    bool StartFailed() const { return m_fStartFailed; }
    int DuplicationChk();
    int LoadRegSet();
    int LoadResDll(LPCWSTR path);
    BOOL SetTrayIcon(DWORD index, BOOL add);
    BOOL DisableIconReg();
    int ChkDelPrn();
    BOOL StartIKWExe(LPCWSTR launcherPath, int preferences);
    BOOL StartExe(LPCWSTR commandLine);
    BOOL AddExMenu(HMENU popup);
    int IsRtlOS(HMENU popup);
    BOOL GetDepExeName(LPWSTR out, DWORD size);
    BOOL GetDriverUpdateExeName(LPWSTR nameOut, DWORD nameSize, LPWSTR folderOut, DWORD folderSize);
    BOOL IsInkOrderMenu(int id, LPCWSTR programName);
    BOOL IsEnableInkOrder();
    BOOL IsDriverUpdateMenu(int id, LPCWSTR programName);
    int IsDriverUpdateItem(int id);
    void CheckUtyCall();

    void OnPrinterStatus();
    void OnPreferences();
    void OnUniAux(int id);
    void OnTimer(UINT_PTR id);
    void OnTrayNotify(WPARAM wParam, LPARAM mouseMessage);
    void OnReloadIcon(WPARAM wParam, LPARAM lParam);
    void OnMeasureItem(WPARAM wParam, MEASUREITEMSTRUCT* item);
    void OnDrawItem(WPARAM wParam, const DRAWITEMSTRUCT* item);

    HWND GetHwnd() const { return m_hWnd; }
    HMENU GetPopup() const { return m_hPopup; }

    CExMenuItem* m_pExMenu;
    WCHAR m_szPortName[MAX_PATH];
    WCHAR m_szModelID[MAX_PATH];
    WCHAR m_szPrinterName[MAX_PATH];
    WCHAR m_szDriverName[MAX_PATH];
    WCHAR m_szUserKey[MAX_PATH];
    HWND m_hWnd;
    HMENU m_hMenu;
    HMENU m_hPopup;
    HANDLE m_hMapFile;
    WCHAR m_szCaption[MAX_PATH];
    WCHAR m_szStatusFailed[MAX_PATH];
    WCHAR m_szPreferencesFailed[MAX_PATH];
    WCHAR m_szNoMemory[MAX_PATH];
    WCHAR m_szNoFile[MAX_PATH];
    int m_fRemove;
    int m_fIconInstall;
    std::u16string m_strEndReason;
    bool m_fStartFailed{false};
    HICON m_hIcons[3];
    DWORD m_dwTrayIconSelected;
    NOTIFYICONDATAW m_nid;
    BOOL m_bIconAdded;
    HMODULE m_hResDll;
    HMODULE m_hBmpDll;
    BOOL m_bBmpDllLoaded;
    WCHAR m_szResDllPath[MAX_PATH];
    CUtyCall m_UtyCall;
    int m_fRtl;
    WCHAR m_szDatPath[MAX_PATH];
    int m_nExMenuCount;
    UINT_PTR m_nPrinterCheckTimer;
    DWORD m_dwTrayIconEndTime;
    UINT_PTR m_nMaskCheckTimer;

private:
    std::u16string MenuKeyPath() const;
    // The id's "Menu" value from the driver's setup data.
    std::u16string MenuValue(int id) const;
    LPCWSTR TargetName() const;
    // Ends a start for a file of the installation that is missing or damaged, with a trace line
    // naming it; the start-up entry and the settings stay (0).
    int EndForBrokenInstallation(LPCWSTR cause, std::u16string_view file);
    // The driver's setup data file, else the driver's name.
    std::u16string SetupDataPath() const;
    BOOL WriteOptionFile(const std::u16string& text, CTempFile& file);
    void FreeResDll();
};

// The one window object of the process, for the window procedure.
extern CMainFrame* g_pMainFrame;
