// The monitoring preferences of one printer for the current user (template 100 of the language
// library): which notifications open the status window, the notification sound, the tray icon
// and which of three icons it shows, and whether printers shared through a print server may be
// monitored. The values live in the printer's per-user key; OK writes them, switches the
// print-server agent when the shared choice changed and installs or removes the server
// program's service. The dialog runs its own modal loop on the caller's thread; the shared
// window table keeps one such dialog per printer across processes.
#pragma once

#include <string>
#include <vector>

#include "api/CNotifyListCtrl.h"
#include "api/CTrayIconListCtrl.h"
#include "foundation/CRegistryKey.h"
#include "win/help.h"
#include "win/window.h"

class NotifyItem;

class CIkwEnvDlg {
public:
    explicit CIkwEnvDlg(HWND owner);
    virtual BOOL IsInitialized() const { return m_bInitialized; }
    virtual int GetTrayIconEnable() const { return m_nTrayIconEnable; }
    // 1, 0 when the per-user key cannot be opened.
    virtual BOOL GetFromReg();
    // TRUE when the values were written.
    virtual BOOL SetToReg();
    virtual ~CIkwEnvDlg();
    CIkwEnvDlg(const CIkwEnvDlg&) = delete;
    CIkwEnvDlg& operator=(const CIkwEnvDlg&) = delete;
    virtual void Initialize();
    // 1 reads the check boxes into the fields, 0 sets the check boxes from them.
    virtual void UpdateControls(int save);
    // The dialog result: 1 OK, 2 Cancel (also for a second dialog of the printer), 3 given up
    // after the choice could not be saved, -1 when the template is missing.
    virtual INT_PTR DoModal();

    void SetPrinter(LPCWSTR printer, LPCWSTR driver, LPCWSTR port, LPCWSTR modelId, LPCWSTR profile,
                    LPCWSTR resourceLibrary);

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // 2 agent service running, 1 present and not running, 0 status query failed, -1 no such
    // service, -2 no service manager.
    int ChkSRP();
    // 1 the server program was started with " /IS" (install) or " /R"; -1 or -2 not started.
    int SetSRP(BOOL install);
    // 1 copy renewed, 0 up to date, negative on failure.
    int UpdateSRP();
    // 0 up to date, 1 copy needed (the destination path in `out`), -1 or -3 failure.
    int CompareSRPFileTime(LPCWSTR source, LPWSTR out, DWORD size);
    BOOL IsEnableSharedCheck();
    int IsIpxTransportInstalled();
    // The folder the server program is copied to: the common application data folder's
    // "NORVA\NVW!3 SSRP", made for administrators only, else the system folder; FALSE without.
    BOOL GetSRPFolder(std::u16string& folder) const;
    // The server program's copy: its file name in that folder; FALSE without a folder or when the
    // path would not fit MAX_PATH.
    BOOL GetSRPDestination(const std::u16string& source, std::u16string& destination) const;

    static constexpr UINT kTemplateId = 100;
    static constexpr INT_PTR kSaveFailedResult = 3;
    static constexpr UINT kCaptionStringId = 1360;
    static constexpr UINT kHelpMenuStringId = 244;
    static constexpr UINT kIpxWarningStringId = 1226;
    static constexpr UINT kMessageCaptionStringId = 1100;
    static constexpr UINT kHelpMenuCommand = 243;
    static constexpr DWORD kDialogHelpId = 0x3000;
    static constexpr UINT kPreviewOffBitmapId = 500;
    static constexpr UINT kPreviewFirstBitmapId = 501;
    static constexpr UINT kTraySymbolIconId = 611;
    static constexpr UINT kSoundIconId = 612;
    static constexpr LPCWSTR kDefaultServiceName = u"XDHPM_JK_CRSZ5_94";
    static constexpr LPCWSTR kHelpWinType = u"IkwHH_Context";

    HWND m_hWnd{nullptr};

protected:
    // The dialog's own message handling; a derived dialog adds its controls.
    virtual INT_PTR HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnInitDialog();
    virtual void OnContextMenu(HWND window, int x, int y);
    virtual BOOL OnHelpInfo(const HELPINFO* info);
    virtual const DWORD* HelpTable() const;
    // The template, which is also the dialog's own entry in the help table.
    virtual UINT TemplateId() const { return kTemplateId; }
    INT_PTR RunModal(UINT templateId);

    // The printer's per-user key, found or made (empty when neither works).
    void FindUserKey();
    // Stores the choice whole or not at all; FALSE with the store's error in m_lSaveError.
    BOOL Save();
    // Keeps the error of the key's last call and stops the save: FALSE.
    BOOL SaveFailed(const CRegistryKey& key);
    // The store's error in the system's words.
    void ShowSaveError();
    void OnOK();
    void OnCancel();
    void OnHelp();
    void OnDefault();
    void OnTrayIconCheck();
    LRESULT OnTrayIconItemChanged(const NMLISTVIEW* change);
    void OnSharedCheck();
    void OnDestroy();
    int CreateNtfyList();
    int InitSharedCheck();
    BOOL PopUpHelpMenu();
    void SetPopupHelpWinType();
    void RestoreHelpWinType();
    // Keeps the window type the help system answered, with copies of all it points to.
    void KeepHelpWinType(const HH_WINTYPEW& type);
    // The topic for a point inside group boxes 220 or 221 (221 tested last), else 0.
    DWORD TopicFromGroups(POINT screen) const;
    BOOL PointInControl(int id, POINT screen) const;
    void ShowTopic(HWND window, DWORD topic);
    void ShowPreview();
    BOOL IsChm() const;
    BOOL IsNtFamily() const;
    std::u16string DriverKey() const;
    std::u16string LoadText(UINT id) const;
    std::u16string ModelString(LPCWSTR key, LPCWSTR fallback) const;
    int ModelInt(LPCWSTR key, int fallback) const;

public:
    // Fields, kept public for the dialog's handlers and its tests.
    NotifyItem* m_pNotifyItems{nullptr};
    int m_nNotifyItems{0};
    std::u16string m_strHelpPath;
    BOOL m_bSharedCheckDisabled{FALSE};
    HBITMAP m_hPreview[4]{}; // icons 0, 1, 2 and the tray icon switched off
    // Icons 611 and 612 of statics 204 and 201, which show them but never destroy them.
    HICON m_hTraySymbol{nullptr};
    HICON m_hSoundIcon{nullptr};
    HMODULE m_hResource{nullptr};
    HMODULE m_hSavedResource{nullptr};
    HMODULE m_hImage{nullptr};
    BOOL m_bImageLoaded{FALSE};
    int m_nTrayIconSelected{0};
    BOOL m_bSharedAtStart{FALSE};
    BOOL m_bSmartEdition{FALSE};
    BOOL m_bSharedCheckAllowed{FALSE};
    DWORD m_dwHelpCookie{0};
    BOOL m_bSharedCheckShown{TRUE};
    std::u16string m_strServiceName;
    // The help file's window type read at start. Its texts are the dialog's own copies: the help
    // system's record they came from is replaced by the next window type set.
    HH_WINTYPEW m_SavedWinType{};
    BOOL m_bSavedWinType{FALSE};
    std::u16string m_strSavedWinCaption;
    std::u16string m_strSavedWinType;
    std::u16string m_strSavedWinToc;
    std::u16string m_strSavedWinIndex;
    std::u16string m_strSavedWinFile;
    std::u16string m_strSavedWinHome;
    std::u16string m_strSavedWinJump1;
    std::u16string m_strSavedWinJump2;
    std::u16string m_strSavedWinUrlJump1;
    std::u16string m_strSavedWinUrlJump2;
    std::u16string m_strSavedWinCustomTabs; // a list of texts ended by an empty one
    std::vector<BYTE> m_SavedWinInfoTypes;
    HWND m_hOwner{nullptr};
    BOOL m_bNoSound{FALSE};
    BOOL m_bInitialized{FALSE};
    std::u16string m_strModelID;
    std::u16string m_strPortName;
    std::u16string m_strPrinterName;
    std::u16string m_strDriverName;
    std::u16string m_strUserKey;
    std::u16string m_strResourceName;
    CTrayIconListCtrl m_TrayIconList;
    int m_nTrayIconEnable{0};
    int m_nSharedMonitoring{0};
    int m_nSoundNotifyEnable{0};
    CNotifyListCtrl m_NotifyList;
    int m_nGeneration{1};
    BOOL m_bDuplicate{FALSE};
    LONG m_lSaveError{ERROR_SUCCESS}; // the first failed write of the last save
    BOOL m_bSaveFailed{FALSE};        // OK could not save, and no save worked since
    DWORD m_dwPlatformId{0};
    std::u16string m_strProfileName;
    DWORD m_dwMajorVersion{0};
    DWORD m_dwMinorVersion{0};
    HANDLE m_hMapFile{nullptr};
};

// TRUE when the current thread's (else the process's) token holds an enabled membership of the
// administrators group; a group kept for denial only does not count.
BOOL IsUserAdmin();
// The window under the cursor; the cursor position and a quarter of the screen's width and
// height.
HWND GetCursorHelpOrigin(HWND window, POINT* point, int* width, int* height);
// A rectangle of the size at the point, moved to the point's other side where it would pass the
// screen's right or bottom edge.
void FitRectOnScreen(HWND window, int x, int y, int width, int height, RECT* rect);
void CenterWindowOnScreen(HWND window);
