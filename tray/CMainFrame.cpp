/*
 * Keeps a printer's icon in the notification area, serves its menu and ends once the printer is
 * gone or monitoring is off. StartUp claims the printer in a shared mapping, finds the profile and
 * settings, loads the language library and builds the icon, menu and timers, in that order because
 * later steps use what earlier ones found. From then on TrayIconWndProc passes messages to the
 * frame in g_pMainFrame. Menu commands start other programs, some with the printer's names in an
 * option file. Timers and clicks go through ChkDelPrn, which cleans the registry when the spooler
 * no longer knows the printer.
 */
#include "tray/CMainFrame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/CCmdLineInfo.h"
#include "foundation/CDatReader.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTempFile.h"
#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/PrinterSwitch.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/RunProgram.h"
#include "foundation/StartupEntry.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "tray/CTrayIconApp.h"
#include "tray/TrayFunctions.h"
#include "win/error.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/messagebox.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/string.h"

// TrayIconWndProc reaches the frame through this pointer. While it is null, or the frame's m_hWnd
// is not the window addressed, messages get the default handling only.
CMainFrame* g_pMainFrame = nullptr;

namespace {

constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";
// The tooltip holds 127 characters; a longer name is cut rather than left without an icon.
constexpr std::size_t kTipChars = 127;

// The terminator needs a place too, so 259 characters are the longest text that fits. Longer text
// is refused, not cut: out becomes an empty string, and its former content is lost.
bool Copy(WCHAR (&out)[MAX_PATH], std::u16string_view text) {
    if (text.size() >= MAX_PATH) {
        out[0] = 0;
        return false;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return true;
}

// Changes only a to z; other letters keep their case. For a comparison the other side must be in
// capitals as well.
std::u16string Upper(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return text;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Text made of blanks alone gives an empty string: b runs up to e, and the second loop then has
// nothing left to do.
std::u16string Trim(std::u16string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && IsBlank(text[b])) {
        ++b;
    }
    while (e > b && IsBlank(text[e - 1])) {
        --e;
    }
    return std::u16string(text.substr(b, e - b));
}

std::u16string Number(int n) {
    return ikw::FromUtf8(std::to_string(n));
}

} // namespace

// Handles start as null because the destructor, FreeResDll and DestroyWindow test them to see what
// there is to release.
CMainFrame::CMainFrame()
    : m_pExMenu(nullptr), m_szPortName{}, m_szModelID{}, m_szPrinterName{}, m_szDriverName{}, m_szUserKey{},
      m_hWnd(nullptr), m_hMenu(nullptr), m_hPopup(nullptr), m_hMapFile(nullptr), m_szCaption{},
      m_szStatusFailed{}, m_szPreferencesFailed{}, m_szNoMemory{}, m_szNoFile{}, m_fRemove(0),
      m_fIconInstall(0), m_hIcons{}, m_dwTrayIconSelected(0), m_nid{}, m_bIconAdded(FALSE),
      m_hResDll(nullptr), m_hBmpDll(nullptr), m_bBmpDllLoaded(FALSE), m_szResDllPath{},
      m_fRtl(0), m_szDatPath{}, m_nExMenuCount(0), m_nPrinterCheckTimer(0), m_dwTrayIconEndTime(0),
      m_nMaskCheckTimer(0) {
    // Without memory the array stays null and the count 0. The destructor's loop then visits
    // nothing, AddExMenu adds no items, and the measure and draw handlers return early.
    m_pExMenu = new (std::nothrow) CExMenuItem[EXMENU_COUNT];
    m_nExMenuCount = m_pExMenu != nullptr ? EXMENU_COUNT : 0;
}

// The pictures go before the array, since the records hold their handles. FreeResDll may already
// have run at the end of StartUp; it clears what it frees, so a second call does nothing.
CMainFrame::~CMainFrame() {
    for (int i = 0; i < m_nExMenuCount; ++i) {
        if (m_pExMenu[i].m_hBitmap != nullptr) {
            DeleteObject(m_pExMenu[i].m_hBitmap);
        }
    }
    delete[] m_pExMenu;
    for (HICON& icon : m_hIcons) {
        if (icon != nullptr) {
            DestroyIcon(icon);
            icon = nullptr;
        }
    }
    FreeResDll();
}

// The printer name wins over the port name. The result points into the member itself, so it lives
// as long as the frame and changes with the member. It serves as tooltip, as text of the first
// menu item and as name of the start-up value.
LPCWSTR CMainFrame::TargetName() const {
    return m_szPrinterName[0] != 0 ? m_szPrinterName : m_szPortName;
}

void CMainFrame::FreeResDll() {
    // m_hBmpDll can be the same handle as m_hResDll, when LoadResDll got no picture library. Only
    // m_bBmpDllLoaded tells the cases apart; without this test the language library would be freed
    // twice for one load.
    if (m_bBmpDllLoaded && m_hBmpDll != nullptr) {
        FreeLibrary(m_hBmpDll);
    }
    m_hBmpDll = nullptr;
    m_bBmpDllLoaded = FALSE;
    if (m_hResDll != nullptr) {
        FreeLibrary(m_hResDll);
        m_hResDll = nullptr;
    }
}

// m_hWnd is set only when CreateWindowExW returns, so messages sent during creation do not match
// it in TrayIconWndProc and get the default handling. The window must exist before StartUp, which
// hands m_hWnd to the mapping, the icon and the timers.
BOOL CMainFrame::Create(LPCWSTR className, LPCWSTR title, DWORD style, HINSTANCE instance, LPVOID parameter) {
    WNDCLASSW wc{};
    wc.style = CS_BYTEALIGNWINDOW;
    wc.lpfnWndProc = TrayIconWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(1));
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    m_hWnd = CreateWindowExW(0, className, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, instance, parameter);
    return m_hWnd != nullptr ? TRUE : FALSE;
}

// Returns 1 when icon, menu and timers are in place. 0 and -1 both end the start and leave the
// reason in m_strEndReason; -1 goes with the reasons that speak of a removed start-up entry, and
// with texts that could not be set. m_fStartFailed marks failures, so a second instance that
// merely passed on its request leaves it alone.
int CMainFrame::StartUp() {
    // The texts come first because DuplicationChk and LoadResDll already show some of them in
    // message boxes.
    if (!Copy(m_szCaption, u"NORVA Inkwatch 3") ||
        !Copy(m_szStatusFailed, u"\r\nUnable to open Printer Status window for this printer.") ||
        !Copy(m_szPreferencesFailed, u"\r\nUnable to open Monitoring Preferences window for this printer.") ||
        !Copy(m_szNoMemory, u"Insufficient memory.") ||
        !Copy(m_szNoFile, u"Could not find specified file.")) {
        m_strEndReason = u"out of memory";
        m_fStartFailed = true;
        return -1;
    }
    if (DuplicationChk() == 0) {
        return 0;
    }
    // Getting here with m_fRemove set means that DuplicationChk registered this process, so no
    // other one held the printer. The claim just made is given back, and there is no icon to take
    // away.
    if (m_fRemove != 0) {
        ReleaseMapPrinter(m_hMapFile, m_szPrinterName, m_szPortName, MAP_KIND_TRAY);
        CloseHandle(m_hMapFile);
        m_hMapFile = nullptr;
        m_strEndReason = u"/R: no program showed the printer's icon";
        return 0;
    }
    if (IsIkwSettingSet(m_szPrinterName)) {
        WriteHelperLog(u"Ikw is invalid.");
        m_strEndReason = u"monitoring is switched off for the printer's icon; its start-up entry is removed";
        return -1;
    }
    // The start-up entry, the option file and the user's settings go only where the printer is
    // gone, monitoring is off or the icon is switched off; a missing or damaged piece of the
    // installation ends this start and keeps them for the start after the repair.
    if (!GetProfilePath(m_szDatPath, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName) ||
        m_szDatPath[0] == 0) {
        // The profile the driver declares is gone, else the setup data declares none.
        WCHAR declared[MAX_PATH] = {};
        if (GetDriverKeyString(declared, MAX_PATH, u"Profile", m_szDriverName, m_szModelID,
                               m_szPrinterName)) {
            return EndForBrokenInstallation(u"profile missing or unreadable", ikw::WideView(declared));
        }
        const std::u16string setupData = SetupDataPath();
        // The setup data is named in both cases; whether it can be read only decides which cause
        // is given.
        return EndForBrokenInstallation(FileReadable(setupData.c_str())
                                            ? u"no profile for the model in the setup data"
                                            : u"setup data missing or unreadable",
                                        setupData);
    }
    if (!FileReadable(m_szDatPath)) {
        return EndForBrokenInstallation(u"profile missing or unreadable", ikw::WideView(m_szDatPath));
    }
    // Needs m_szDatPath, its source when there is no user key, and fills m_szResDllPath and
    // m_dwTrayIconSelected for the steps below.
    if (LoadRegSet() == 0) {
        m_strEndReason = u"the printer's settings cannot be read; its start-up entry is removed";
        return -1;
    }
    if (m_szResDllPath[0] == 0) {
        return EndForBrokenInstallation(u"no language library found for the profile",
                                        ikw::WideView(m_szDatPath));
    }
    if (LoadResDll(m_szResDllPath) == 0) {
        return EndForBrokenInstallation(u"language library missing or damaged",
                                        ikw::WideView(m_szResDllPath));
    }
    // The icons are loaded from m_hBmpDll in this call, so LoadResDll has to come first.
    if (!SetTrayIcon(m_dwTrayIconSelected, TRUE)) {
        m_strEndReason = u"the icon cannot be put in the notification area";
        m_fStartFailed = true;
        return 0;
    }
    m_hMenu = LoadMenuW(m_hResDll, MAKEINTRESOURCEW(IDM_TRAY_MENU));
    m_hPopup = m_hMenu != nullptr ? GetSubMenu(m_hMenu, 0) : nullptr;
    if (m_hPopup == nullptr) {
        m_strEndReason = u"the language library has no tray menu";
        m_fStartFailed = true;
        return 0;
    }
    m_fRtl = IsRtlOS(m_hPopup);
    // The first entry is replaced by the printer's name and carries the status command.
    // MFS_DEFAULT then marks it as the default entry, which matches what a double click does in
    // OnTrayNotify.
    ModifyMenuW(m_hPopup, 0, MF_BYPOSITION | MF_STRING, ID_PRINTER_STATUS, TargetName());
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STATE;
    info.fState = MFS_DEFAULT;
    SetMenuItemInfoW(m_hPopup, ID_PRINTER_STATUS, FALSE, &info);
    // The type is read first and written back with two flags added, so the bits the item already
    // has are kept. Only these two items need it; the extra ones are owner-drawn and mirrored in
    // OnDrawItem.
    if (m_fRtl != 0) {
        for (UINT id : {ID_PRINTER_STATUS, ID_PREFERENCES}) {
            MENUITEMINFOW type{};
            type.cbSize = sizeof(type);
            type.fMask = MIIM_FTYPE;
            if (GetMenuItemInfoW(m_hPopup, id, FALSE, &type)) {
                type.fType |= MFT_RIGHTJUSTIFY | MFT_RIGHTORDER;
                SetMenuItemInfoW(m_hPopup, id, FALSE, &type);
            }
        }
    }
    AddExMenu(m_hPopup);
    // The libraries have done their work: menu, icons and pictures are loaded and the texts are
    // copied into the records. A later icon change takes its handle from m_hIcons.
    FreeResDll();
    // The value goes to SetTimer as milliseconds, so 60000 checks the printer once a minute. 0
    // sets no timer; a missing printer is then still noticed on a click or when the window closes.
    m_dwTrayIconEndTime = GetPrivateProfileIntW(m_szModelID, u"TrayIconEndTime", 0, m_szDatPath);
    if (m_dwTrayIconEndTime != 0) {
        m_nPrinterCheckTimer = SetTimer(m_hWnd, IDT_PRINTER_CHECK, m_dwTrayIconEndTime, nullptr);
    }
    m_nMaskCheckTimer = SetTimer(m_hWnd, IDT_MASK_CHECK, kMaskCheckPeriod, nullptr);
    return 1;
}

// Logs cause and file and joins them with a colon as the end reason. StartUp passes the 0 on,
// unlike the -1 it returns where monitoring or the icon is off.
int CMainFrame::EndForBrokenInstallation(LPCWSTR cause, std::u16string_view file) {
    WriteHelperLogString(cause, std::u16string(file).c_str());
    m_strEndReason = std::u16string(ikw::WideView(cause)) + u": " + std::u16string(file);
    m_fStartFailed = true;
    return 0;
}

// Without a printer name only the driver name can lead to the setup data. If the lookup fails, the
// driver name itself is returned, so that the log entry still has something to point at.
std::u16string CMainFrame::SetupDataPath() const {
    std::u16string path;
    const bool found = m_szPrinterName[0] != 0 ? CDatReader::GetSetupDataPath(m_szPrinterName, path)
                                               : CDatReader::GetSetupDataPathByDriver(m_szDriverName, path);
    return found ? path : std::u16string(ikw::WideView(m_szDriverName));
}

// Returns 1 only when this process holds the claim on the printer. Otherwise m_hMapFile is closed
// and cleared, so that DestroyWindow does not later release a claim this process never had.
int CMainFrame::DuplicationChk() {
    HWND running = nullptr;
    // The check gets -1 in place of a window; m_hWnd is handed over by SethWindow only once the
    // result says that this process is registered.
    const int result =
        MultiExecuteCheck(m_szPrinterName, m_szPortName, MAP_KIND_TRAY,
                          reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)), &running, &m_hMapFile);
    if (result == MAP_CHECK_REGISTERED) {
        SethWindow(m_szPrinterName, m_szPortName, m_hWnd, MAP_KIND_TRAY);
        return 1;
    }
    if (result == MAP_CHECK_RUNNING) {
        if (running != nullptr) {
            // The running instance does the work itself: WM_CLOSE ends it, the reload message
            // leads it to OnReloadIcon. Posting does not wait for it, so this process can end at
            // once.
            PostMessageW(running, m_fRemove != 0 ? WM_CLOSE : WM_TRAYICON_RELOAD, 0, 0);
        }
        m_strEndReason = m_fRemove != 0
                             ? u"asked the program showing the printer's icon to end"
                             : u"the printer's icon is already shown by another IKWTRAY1, which was "
                               u"asked to read its icon again";
    } else {
        ShowMessageBox(nullptr, m_szNoMemory, m_szCaption, MB_OK);
        m_strEndReason = u"out of memory";
        m_fStartFailed = true;
    }
    if (m_hMapFile != nullptr) {
        CloseHandle(m_hMapFile);
        m_hMapFile = nullptr;
    }
    return 0;
}

// Returns 0 not only when the key name does not fit but also when TrayIconEnable is 0. The user's
// key comes first; the profile is asked only if that key has no name or cannot be opened.
int CMainFrame::LoadRegSet() {
    BOOL isNetwork = FALSE;
    WCHAR key[MAX_PATH] = {};
    GetCurrentUserKey(m_szPrinterName, m_szPortName, m_szModelID, &isNetwork, key, MAX_PATH, nullptr);
    if (!Copy(m_szUserKey, ikw::WideView(key))) {
        return 0;
    }
    CRegistryKey user;
    if (key[0] != 0 && user.Open(HKEY_CURRENT_USER, m_szUserKey, KEY_READ)) {
        // An opened key decides alone: a missing TrayIconEnable counts as 0 and is not looked up
        // in the profile. A missing TrayIconSelected keeps the number already in the member.
        m_dwTrayIconSelected = user.QueryDword(u"TrayIconSelected", m_dwTrayIconSelected);
        if (user.QueryDword(u"TrayIconEnable", 0) == 0) {
            return 0;
        }
    } else if (m_szDatPath[0] != 0) {
        m_dwTrayIconSelected = GetPrivateProfileIntW(m_szModelID, u"TrayIconSelected", 0, m_szDatPath);
        if (GetPrivateProfileIntW(m_szModelID, u"TrayIconEnable", 0, m_szDatPath) == 0) {
            return 0;
        }
    }
    // The result is not judged here; StartUp looks at whether m_szResDllPath is empty and reports
    // that.
    GetResDllPath(m_szResDllPath, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName);
    return 1;
}

// Only the language library is required; the user is told when it does not load.
int CMainFrame::LoadResDll(LPCWSTR path) {
    m_hResDll = (path != nullptr && path[0] != 0) ? LoadLibraryW(path) : nullptr;
    if (m_hResDll == nullptr) {
        ShowMessageBox(m_hWnd, m_szNoFile, m_szCaption, MB_OK);
        return 0;
    }
    WCHAR bmp[MAX_PATH] = {};
    if (GetBmpDllPath(bmp, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName)) {
        m_hBmpDll = LoadLibraryW(bmp);
    }
    // The flag is set before the fallback, because afterwards m_hBmpDll is filled either way. With
    // the fallback SetTrayIcon and AddExMenu can load pictures from m_hBmpDll without caring which
    // library it is.
    m_bBmpDllLoaded = m_hBmpDll != nullptr ? TRUE : FALSE;
    if (m_hBmpDll == nullptr) {
        m_hBmpDll = m_hResDll;
    }
    return 1;
}

// With add the icon is put up; without it only the picture is exchanged, using the window and id
// still held in m_nid. A change therefore needs an earlier add, and so does the NIM_DELETE in
// DestroyWindow.
BOOL CMainFrame::SetTrayIcon(DWORD index, BOOL add) {
    // There are three icons, 0 to 2. A stored number such as 5 becomes 0 instead of reaching
    // beyond m_hIcons.
    const DWORD slot = index <= 2 ? index : 0;
    if (add) {
        const std::u16string_view name = ikw::WideView(TargetName());
        const std::u16string_view tip = name.substr(0, std::min(name.size(), kTipChars));
        m_nid = NOTIFYICONDATAW{};
        m_nid.cbSize = NOTIFYICONDATAW_V2_SIZE_32;
        m_nid.hWnd = m_hWnd;
        m_nid.uID = 0;
        m_nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        m_nid.uCallbackMessage = WM_TRAYICON_NOTIFY;
        std::copy(tip.begin(), tip.end(), m_nid.szTip);
        m_nid.szTip[tip.size()] = 0;
        for (int i = 0; i < 3; ++i) {
            // Icons from an earlier call are kept, so adding again neither leaks handles nor needs
            // the library, which StartUp frees.
            if (m_hIcons[i] == nullptr) {
                m_hIcons[i] = static_cast<HICON>(
                    LoadImageW(m_hBmpDll, MAKEINTRESOURCEW(IDI_TRAY_FIRST + i), IMAGE_ICON, 16, 16, 0));
            }
        }
        m_nid.hIcon = m_hIcons[slot];
        m_bIconAdded = Shell_NotifyIconW(NIM_ADD, &m_nid);
        return m_bIconAdded;
    }
    // Only the picture is flagged, so tooltip and callback message stay as they were when the icon
    // was added.
    m_nid.uFlags = NIF_ICON;
    m_nid.hIcon = m_hIcons[slot];
    Shell_NotifyIconW(NIM_MODIFY, &m_nid);
    return TRUE;
}

// LoadRegSet refuses a start when it finds TrayIconEnable at 0, so this keeps the icon away in
// later starts. The name may be a port, and GetTargetPrnKey is told so by its second argument; it
// reports success with 0.
BOOL CMainFrame::DisableIconReg() {
    WCHAR key[MAX_PATH] = {};
    const bool byPrinter = m_szPrinterName[0] != 0;
    if (GetTargetPrnKey(TargetName(), byPrinter ? FALSE : TRUE, key, MAX_PATH) != 0) {
        return FALSE;
    }
    CRegistryKey user;
    if (!user.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS)) {
        return FALSE;
    }
    return user.SetDword(u"TrayIconEnable", 0);
}

std::u16string CMainFrame::MenuKeyPath() const {
    return std::u16string(kDriverKeyRoot) + std::u16string(ikw::WideView(m_szDriverName)) + u"\\Menu";
}

// Values are named by the command id in decimal: id 950 is read from the value "950". AddExMenu
// and OnUniAux take an empty result as an item that does not exist.
std::u16string CMainFrame::MenuValue(int id) const {
    const CDatReader reader;
    const std::u16string key = MenuKeyPath();
    const std::u16string name = Number(id);
    return m_szPrinterName[0] == 0
               ? reader.GetPrivateRegStringByDriver(m_szDriverName, key.c_str(), name.c_str())
               : reader.GetPrivateRegString(m_szPrinterName, key.c_str(), name.c_str());
}

// Takes what follows the last backslash, in capitals: "C:\Ink\Order.exe" gives "ORDER.EXE". A
// value without a backslash gives an empty name and still TRUE; IsInkOrderMenu then finds no
// match. FALSE means that the value cannot be read or that the name does not fit with its
// terminator.
BOOL CMainFrame::GetDepExeName(LPWSTR out, DWORD size) {
    WCHAR value[MAX_PATH] = {};
    if (out == nullptr || size == 0) {
        return FALSE;
    }
    out[0] = 0;
    if (!GetDriverKeyString(value, MAX_PATH, u"DepExe", m_szDriverName, m_szModelID, m_szPrinterName)) {
        return FALSE;
    }
    const std::u16string_view path = ikw::WideView(value);
    const std::size_t slash = path.find_last_of(u'\\');
    const std::u16string name =
        slash == std::u16string_view::npos ? u"" : Upper(std::u16string(path.substr(slash + 1)));
    if (name.size() >= size) {
        return FALSE;
    }
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return TRUE;
}

// Only the existence of the key counts; no value is read. The second look, through the redirected
// registry, is taken only when g_bRegistryRedirect is set, and its handle goes back through the
// matching close function.
BOOL CMainFrame::IsEnableInkOrder() {
    const std::u16string key = ikw::Format(u"Software\\NORVA\\%s IO_URL", m_szDriverName);
    CRegistryKey direct;
    if (direct.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_READ)) {
        return TRUE;
    }
    HKEY redirected = nullptr;
    if (g_bRegistryRedirect &&
        DrvRegOpenKeyEx(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &redirected) == 0) {
        DrvRegCloseKey(redirected);
        return TRUE;
    }
    return FALSE;
}

// The value must hold both the program name and the word MENU. It is put in capitals before the
// search, so programName has to arrive in capitals, as GetDepExeName delivers it.
BOOL CMainFrame::IsInkOrderMenu(int id, LPCWSTR programName) {
    if (programName == nullptr || programName[0] == 0) {
        return FALSE;
    }
    std::u16string value;
    CRegistryKey machine;
    // If the key opens but lacks the value, the item simply does not match; MenuValue is asked
    // only when the key cannot be opened.
    if (machine.Open(HKEY_LOCAL_MACHINE, MenuKeyPath().c_str(), KEY_READ)) {
        value = machine.QueryString(Number(id).c_str(), u"");
    } else {
        value = MenuValue(id);
    }
    value = Upper(value);
    return value.find(ikw::WideView(programName)) != std::u16string::npos &&
                   value.find(u"MENU") != std::u16string::npos
               ? TRUE
               : FALSE;
}

// Cuts the path after its last separator, so the folder keeps it: "C:\Upd\setup.exe" gives
// "C:\Upd\" and "SETUP.EXE", a bare "setup.exe" an empty folder. Nothing is copied unless both
// parts fit, so the buffers hold empty strings after a failed lookup. folderOut may be null when
// only the name is wanted.
BOOL CMainFrame::GetDriverUpdateExeName(LPWSTR nameOut, DWORD nameSize, LPWSTR folderOut, DWORD folderSize) {
    if (nameOut == nullptr || nameSize == 0) {
        return FALSE;
    }
    nameOut[0] = 0;
    if (folderOut != nullptr && folderSize > 0) {
        folderOut[0] = 0;
    }
    WCHAR value[MAX_PATH] = {};
    if (!GetDriverKeyString(value, MAX_PATH, u"DriverUpdateName", m_szDriverName, m_szModelID,
                            m_szPrinterName)) {
        return FALSE;
    }
    const std::u16string_view path = ikw::WideView(value);
    const std::size_t slash = path.find_last_of(u"\\/:");
    const std::size_t cut = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::u16string name = Upper(std::u16string(path.substr(cut)));
    const std::u16string folder(path.substr(0, cut));
    if (name.size() >= nameSize || (folderOut != nullptr && folder.size() >= folderSize)) {
        return FALSE;
    }
    std::copy(name.begin(), name.end(), nameOut);
    nameOut[name.size()] = 0;
    if (folderOut != nullptr) {
        std::copy(folder.begin(), folder.end(), folderOut);
        folderOut[folder.size()] = 0;
    }
    return TRUE;
}

BOOL CMainFrame::IsDriverUpdateMenu(int id, LPCWSTR programName) {
    // An empty name would be found in every value and make each item a driver update, so it is
    // refused first.
    if (programName == nullptr || programName[0] == 0) {
        return FALSE;
    }
    return Upper(MenuValue(id)).find(ikw::WideView(programName)) != std::u16string::npos ? TRUE : FALSE;
}

int CMainFrame::IsDriverUpdateItem(int id) {
    WCHAR name[MAX_PATH] = {};
    return GetDriverUpdateExeName(name, MAX_PATH, nullptr, 0) && IsDriverUpdateMenu(id, name) ? 1 : 0;
}

// Adds an owner-drawn item for each declared id that has a text in the language library. It must
// run between LoadResDll and FreeResDll, as texts and pictures come from the libraries; the
// records keep both for as long as the menu lives.
BOOL CMainFrame::AddExMenu(HMENU popup) {
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    WCHAR depExe[MAX_PATH] = {};
    GetDepExeName(depExe, MAX_PATH);
    const BOOL inkOrderEnabled = IsEnableInkOrder();
    int inkOrderId = 0;
    // The first id whose value names the ink order program is taken; the search then stops.
    for (int id = ID_EXMENU_FIRST; id <= ID_EXMENU_LAST && inkOrderId == 0; ++id) {
        if (IsInkOrderMenu(id, depExe)) {
            inkOrderId = id;
        }
    }
    const CDatReader reader;
    const std::u16string key = MenuKeyPath();
    const std::u16string separators =
        m_szPrinterName[0] == 0
            ? reader.GetPrivateRegStringByDriver(m_szDriverName, key.c_str(), u"Separators")
            : reader.GetPrivateRegString(m_szPrinterName, key.c_str(), u"Separators");
    if (separators.size() >= MAX_PATH) {
        return FALSE;
    }
    // Each number names the shown item that gets a line above it: "3,5" puts lines before the
    // third and the fifth.
    std::vector<int> positions;
    // At most 79 entries are taken. Since start may equal the size, a trailing comma yields one
    // more, empty entry: "3," gives 3 and 0. An empty list is left out, or it would give a 0 too.
    for (std::size_t start = 0; start <= separators.size() && positions.size() < 79 && !separators.empty();) {
        std::size_t comma = separators.find(u',', start);
        if (comma == std::u16string::npos) {
            comma = separators.size();
        }
        const std::u16string entry = Trim(std::u16string_view(separators).substr(start, comma - start));
        long long number = 0;
        bool negative = false;
        std::size_t i = 0;
        if (i < entry.size() && (entry[i] == u'-' || entry[i] == u'+')) {
            negative = entry[i] == u'-';
            ++i;
        }
        bool overflow = false;
        // Reading stops at the first character that is no digit, so "4x" gives 4 and "x" gives 0.
        // A 0 matches no item, as the count is at least 1 when it is compared.
        for (; i < entry.size() && entry[i] >= u'0' && entry[i] <= u'9'; ++i) {
            number = number * 10 + (entry[i] - u'0');
            // 2147483648 may pass here because it is valid after a minus sign; without one the
            // test below turns it into 0. Leaving at the first larger value also keeps number
            // itself from overflowing on a long row of digits.
            if (number > 0x7FFFFFFFLL + 1) {
                overflow = true;
                break;
            }
        }
        number = negative ? -number : number;
        if (overflow || number > 0x7FFFFFFFLL || number < -0x7FFFFFFFLL - 1) {
            number = 0;
        }
        positions.push_back(static_cast<int>(number));
        start = comma + 1;
    }
    std::size_t nextSeparator = 0;
    int count = 0;
    for (int id = ID_EXMENU_FIRST; id <= ID_EXMENU_LAST; ++id) {
        if (MenuValue(id).empty()) {
            continue;
        }
        WCHAR text[MAX_PATH] = {};
        if (LoadStringW(m_hResDll, static_cast<UINT>(id), text, MAX_PATH) <= 0) {
            text[0] = 0;
        }
        // Emptying the text hides the ink order item by the same way out as an item without a text
        // in the library.
        if (id == inkOrderId && !inkOrderEnabled) {
            text[0] = 0;
        }
        if (text[0] == 0 || m_pExMenu == nullptr) {
            continue;
        }
        // Hidden items are not counted, so the positions refer to what the user sees. Only the
        // next entry is compared, so the list has to ascend: with "5,3" the 3 is not looked at
        // until item 5 has passed and never matches.
        ++count;
        if (nextSeparator < positions.size() && positions[nextSeparator] == count) {
            AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
            ++nextSeparator;
        }
        // The menu item is given a pointer to the record's text, and the measure and draw handlers
        // find the record by the same offset. The array must therefore stay where it is while the
        // menu exists.
        CExMenuItem& item = m_pExMenu[id - ID_EXMENU_FIRST];
        // With sizes of 0 and no flags the bitmap keeps its own size and is not shared, so it
        // stays valid after the library is freed and has to be deleted by the destructor.
        item.m_hBitmap =
            static_cast<HBITMAP>(LoadImageW(m_hBmpDll, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
        item.m_nID = id;
        std::copy_n(text, MAX_PATH, item.m_szText);
        AppendMenuW(popup, MF_OWNERDRAW, static_cast<UINT_PTR>(id), reinterpret_cast<LPCWSTR>(item.m_szText));
    }
    return TRUE;
}

// Judges by the text of the preferences item, so by the language of the loaded library and not by
// a system setting. An empty text counts as left to right.
int CMainFrame::IsRtlOS(HMENU popup) {
    WCHAR text[MAX_PATH] = {};
    GetMenuStringW(popup, ID_PREFERENCES, text, MAX_PATH, MF_BYCOMMAND);
    const int rtl = text[0] != 0 && HasRightToLeftText(text) ? 1 : 0;
    WriteHelperLogString(u"RtlReading", rtl != 0 ? u"TRUE" : u"FALSE");
    return rtl;
}

// WM_DESTROY calls this before DestroyWindow, whose ChkDelPrn returns without a look at the
// printer while CheckUtyCall still gives 0.
void CMainFrame::CheckUtyCall() {
    m_UtyCall.CheckUtyCall(1);
    m_UtyCall.ReleaseAfterWait();
}

// Returns 0 when the printer is gone and its entries were cleaned up, 1 when it stays or the
// question is left open; timer and click handlers close the program on 0. DestroyWindow then calls
// it again, so the clean-up runs twice for one printer and must put up with entries already
// removed.
int CMainFrame::ChkDelPrn() {
    WriteHelperLog(u"CMainFrame::ChkDelPrn : start");
    WriteHelperLogString(u"PrinterName", m_szPrinterName);
    if (m_UtyCall.CheckUtyCall(0) == 0) {
        return 1;
    }
    WriteHelperLog(u"enter : NV_OpenPrinter");
    HANDLE printer = nullptr;
    const BOOL opened = OpenPrinterForUse(m_szPrinterName, &printer, nullptr);
    // The error is fetched before the next log call, which might replace it.
    const DWORD error = opened ? 0 : GetLastError();
    WriteHelperLogInt(u"exit : NV_OpenPrinter", opened);
    if (opened) {
        ClosePrinter(printer);
        return 1;
    }
    // Only the spooler's word that it does not know the printer counts as "gone": a spooler
    // that is busy or not yet up must not cost the user the start-up entry and settings.
    if (!IsPrinterGoneError(error)) {
        WriteHelperLogInt(u"OpenPrinter error, printer kept", static_cast<int>(error));
        return 1;
    }
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, IDT_PRINTER_CHECK);
    }
    WriteHelperLog(u"Delete Reg HKCU\\run");
    const LPCWSTR runName = TargetName();
    CTrayIconApp::DelOldIconRegFile(HKEY_CURRENT_USER, kRunKey, runName);
    {
        CRegistryKey run;
        if (run.Open(HKEY_CURRENT_USER, kRunKey, KEY_ALL_ACCESS)) {
            run.DeleteValue(runName);
        }
    }
    // GetTargetPrnKey must be told whether runName is a port, as in DisableIconReg; the key tree
    // is deleted only if it finds a key.
    WCHAR key[MAX_PATH] = {};
    if (GetTargetPrnKey(runName, m_szPrinterName[0] == 0 ? TRUE : FALSE, key, MAX_PATH) == 0) {
        DeleteUserKeyTree(key);
    }
    WriteHelperLog(u"get smart ordiva dll name");
    WCHAR library[MAX_PATH] = {};
    // The result is settled from here on: a driver that names no such library, or one that does
    // not load, still returns 0, because the printer is gone and the registry is done.
    if (!GetDriverKeyString(library, MAX_PATH, u"SMRT_ORDIVA", m_szDriverName, m_szModelID, nullptr)) {
        return 0;
    }
    const HMODULE module = LoadLibraryW(library);
    WriteHelperLogString(u"load smart ordiva dll", library);
    WriteHelperLogInt(u"load smart ordiva dll", module != nullptr ? 0 : static_cast<int>(GetLastError()));
    if (module == nullptr) {
        return 0;
    }
    using OrdivaCloseEx = int (*)(LPCWSTR);
    if (const auto close = reinterpret_cast<OrdivaCloseEx>(GetProcAddress(module, "FY07OrdivaCloseExW"))) {
        // The driver's library must not take the clean-up down with it.
        WriteHelperLogInt(u"call smart ordiva api", ikw::GuardedCall(-99, close, m_szPrinterName));
    }
    FreeLibrary(module);
    return 0;
}

// Runs on WM_DESTROY, and each handle or flag is cleared once it is released. ChkDelPrn comes last
// and runs on every close, so a printer deleted meanwhile is cleaned up even when the program ends
// for another reason.
int CMainFrame::DestroyWindow() {
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, IDT_MASK_CHECK);
    }
    if (m_hMapFile != nullptr) {
        // The release works with the mapping handle, so it has to come before the handle is
        // closed.
        ReleaseMapPrinter(m_hMapFile, m_szPrinterName, m_szPortName, MAP_KIND_TRAY);
        CloseHandle(m_hMapFile);
        m_hMapFile = nullptr;
    }
    if (m_bIconAdded) {
        Shell_NotifyIconW(NIM_DELETE, &m_nid);
        m_bIconAdded = FALSE;
    }
    if (m_hMenu != nullptr) {
        // Destroying the menu takes its submenu along, so m_hPopup is only cleared.
        DestroyMenu(m_hMenu);
        m_hMenu = nullptr;
        m_hPopup = nullptr;
    }
    if (m_hWnd != nullptr) {
        KillTimer(m_hWnd, IDT_PRINTER_CHECK);
    }
    ChkDelPrn();
    return 0;
}

BOOL CMainFrame::WriteOptionFile(const std::u16string& text, CTempFile& file) {
    DWORD written = 0;
    // The terminator is written as well: a text of 5 characters makes 12 bytes.
    return file.Write(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)), &written);
}

BOOL CMainFrame::StartExe(LPCWSTR commandLine) {
    return RunProgram(commandLine);
}

// Hands the printer's names to the launcher in an option file. Each name is preceded by its
// length, for example /P8 "Inkjet A", so a quote inside a name need not end it. A preferences
// value other than 0 adds /E as the last line.
BOOL CMainFrame::StartIKWExe(LPCWSTR launcherPath, int preferences) {
    CCmdLineInfo fresh;
    fresh.m_szPrinterName = m_szPrinterName;
    // The port is looked up again by printer name, as it may have changed since the start. If the
    // lookup does not return 1, the port already held is used; one that does not fit stops the
    // launch.
    if (fresh.FillPrinterInfo() == 1 && !Copy(m_szPortName, fresh.m_szPortName)) {
        return FALSE;
    }
    const std::u16string_view printer = ikw::WideView(m_szPrinterName);
    const std::u16string_view port = ikw::WideView(m_szPortName);
    const std::u16string_view model = ikw::WideView(m_szModelID);
    const std::u16string text =
        ikw::Format(u"/P%d \"%s\"\n/O%d \"%s\"\n/M%d \"%s\"\n%s", static_cast<int>(printer.size()),
                    m_szPrinterName, static_cast<int>(port.size()), m_szPortName,
                    static_cast<int>(model.size()), m_szModelID, preferences != 0 ? u"/E" : u"");
    CTempFile file;
    if (!WriteOptionFile(text, file)) {
        return FALSE;
    }
    const std::u16string command = ikw::Format(u"\"%s\" /FU \"%s\"", launcherPath, file.GetPath());
    // The command line carries only the path of the file, so the launcher depends on the file
    // being there. It is removed here only when the launch failed.
    if (!StartExe(command.c_str())) {
        file.Remove();
        return FALSE;
    }
    return TRUE;
}

void CMainFrame::OnPrinterStatus() {
    WCHAR launcher[MAX_PATH] = {};
    if (!GetRunProgramPath(launcher, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName) ||
        !StartIKWExe(launcher, 0)) {
        ShowMessageBox(m_hWnd, m_szStatusFailed, m_szCaption, MB_OK);
    }
}

void CMainFrame::OnPreferences() {
    WCHAR launcher[MAX_PATH] = {};
    if (!GetRunProgramPath(launcher, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName) ||
        !StartIKWExe(launcher, 1)) {
        ShowMessageBox(m_hWnd, m_szPreferencesFailed, m_szCaption, MB_OK);
    }
}

// The kinds of item are tried in a fixed order and the first match ends the method: shell items by
// their id, the utility, the driver update, a program without arguments, and last a program that
// gets an option file.
void CMainFrame::OnUniAux(int id) {
    const std::u16string value = MenuValue(id);
    if (value.empty()) {
        return;
    }
    if (id >= ID_EXMENU_SHELL) {
        WriteHelperLog(u"over ID:950 param");
        std::size_t cut = value.find(u'|');
        std::u16string program;
        std::u16string parameters;
        // A bar divides program and parameters and is dropped; without one the first slash starts
        // the parameters and stays with them. So "a.exe | b" gives "a.exe" and "b", while "a.exe
        // /x" gives "a.exe" and "/x".
        if (cut != std::u16string::npos) {
            program = Trim(std::u16string_view(value).substr(0, cut));
            parameters = Trim(std::u16string_view(value).substr(cut + 1));
        } else if ((cut = value.find(u'/')) != std::u16string::npos) {
            program = Trim(std::u16string_view(value).substr(0, cut));
            parameters = Trim(std::u16string_view(value).substr(cut));
        } else {
            program = Trim(value);
        }
        ShellExecuteW(m_hWnd, u"open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      nullptr, SW_SHOWNORMAL);
        return;
    }
    if (m_UtyCall.IsUtyCallMenu(m_szDriverName, m_szPrinterName, m_szModelID, value.c_str())) {
        WCHAR folder[MAX_PATH] = {};
        GetInstallPath(folder, MAX_PATH, m_szDriverName, m_szModelID, m_szPrinterName);
        m_UtyCall.SetDriverFolder(folder);
        m_UtyCall.StartUtyCall(m_szPrinterName, value.c_str());
        return;
    }
    WCHAR updateName[MAX_PATH] = {};
    WCHAR updateFolder[MAX_PATH] = {};
    if (GetDriverUpdateExeName(updateName, MAX_PATH, updateFolder, MAX_PATH) && updateName[0] != 0 &&
        value.find(ikw::WideView(updateName)) != std::u16string::npos) {
        // The value comes from the driver: its "%s" is replaced as text, never by printf.
        const std::u16string filled = FillTemplate(value, {ikw::WideView(updateFolder)});
        // With the folder "C:\Upd\", the value "%sSETUP.EXE /s" is filled to "C:\Upd\SETUP.EXE /s"
        // and split into the program and "/s". The blank before the slash must go, or it would
        // count as part of the program's name. Without a slash the whole text is the program.
        const std::size_t slash = filled.find(u'/');
        std::u16string program = filled.substr(0, slash);
        while (!program.empty() && IsBlank(program.back())) {
            program.pop_back();
        }
        const std::u16string parameters = slash == std::u16string::npos ? u"" : filled.substr(slash);
        WriteHelperLogString(u"DriverUpdate(Unicode)", filled.c_str());
        ShellExecuteW(m_hWnd, u"open", program.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      nullptr, SW_SHOWNORMAL);
        return;
    }
    const std::size_t blank = value.find(u' ');
    // A value without a blank is started as it stands and gets no option file. Otherwise what
    // follows the first blank becomes the first line of the file: "order.exe /A" starts order.exe
    // with /A above the printer's names.
    if (blank == std::u16string::npos) {
        StartExe(value.c_str());
        return;
    }
    CCmdLineInfo fresh;
    fresh.m_szPrinterName = m_szPrinterName;
    if (fresh.FillPrinterInfo() == 1 && !Copy(m_szPortName, fresh.m_szPortName)) {
        return;
    }
    // The started program reads this format without lengths, so a value holding a quote
    // could not be read back as written: such a program is not started.
    for (LPCWSTR field : {m_szPrinterName, m_szModelID, m_szDriverName, m_szPortName}) {
        if (ikw::WideView(field).find(u'"') != std::u16string_view::npos) {
            WriteHelperLogString(u"not started, a name holds a quote", field);
            return;
        }
    }
    const std::u16string program = value.substr(0, blank);
    const std::u16string firstLine = value.substr(blank + 1);
    const std::u16string text =
        ikw::Format(u"%s\n/P \"%s\"\n/M \"%s\"\n/D \"%s\"\n/O \"%s\"", firstLine.c_str(), m_szPrinterName,
                    m_szModelID, m_szDriverName, m_szPortName);
    CTempFile file;
    if (!WriteOptionFile(text, file)) {
        return;
    }
    const std::u16string command = ikw::Format(u"\"%s\" /FU \"%s\"", program.c_str(), file.GetPath());
    StartExe(command.c_str());
}

void CMainFrame::OnMeasureItem(WPARAM, MEASUREITEMSTRUCT* item) {
    // The id becomes an index into m_pExMenu, so ids outside the range are turned away first.
    if (item == nullptr || item->CtlType != ODT_MENU || static_cast<int>(item->itemID) < ID_EXMENU_FIRST ||
        static_cast<int>(item->itemID) > ID_EXMENU_LAST || m_pExMenu == nullptr) {
        return;
    }
    const CExMenuItem& record = m_pExMenu[item->itemID - ID_EXMENU_FIRST];
    const HDC dc = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
    SIZE extent{};
    // Without a context the extent stays 0, and the item still gets the width of a check mark and
    // the usual menu height.
    if (dc != nullptr) {
        GetTextExtentPoint32W(dc, record.m_szText, static_cast<int>(ikw::WideLength(record.m_szText)),
                              &extent);
        DeleteDC(dc);
    }
    item->itemWidth = static_cast<UINT>(extent.cx + GetSystemMetrics(SM_CXMENUCHECK));
    item->itemHeight = static_cast<UINT>(GetSystemMetrics(SM_CYMENU));
}

// Paints the whole item on each call: background, picture, then text. The picture's width decides
// where the text begins.
void CMainFrame::OnDrawItem(WPARAM, const DRAWITEMSTRUCT* item) {
    if (item == nullptr || item->CtlType != ODT_MENU || static_cast<int>(item->itemID) < ID_EXMENU_FIRST ||
        static_cast<int>(item->itemID) > ID_EXMENU_LAST || m_pExMenu == nullptr) {
        return;
    }
    const int id = static_cast<int>(item->itemID);
    const CExMenuItem& record = m_pExMenu[id - ID_EXMENU_FIRST];
    const HDC dc = item->hDC;
    const RECT& r = item->rcItem;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    const COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    const HBRUSH brush = CreateSolidBrush(back);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    // A picture 16 pixels wide also leads to 20, as 16 + 4, so texts with and without such a
    // picture line up 30 pixels from the edge.
    int offset = 20;
    if (record.m_hBitmap != nullptr) {
        BITMAP bm{};
        GetObjectW(record.m_hBitmap, sizeof(bm), &bm);
        // Right to left mirrors the place: with the right edge at 200, a picture 16 wide starts at
        // 180. The height is centred, so in a row of 22 a picture 16 high begins 3 below the top.
        const int x = m_fRtl != 0 ? r.right - 4 - bm.bmWidth : r.left + 4;
        const int y = r.top + ((r.bottom - r.top) - bm.bmHeight) / 2;
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, record.m_hBitmap);
        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
        // A bitmap still selected into a context cannot be deleted, so the former object goes back
        // in before the context ends.
        SelectObject(memory, old);
        DeleteDC(memory);
        // This reads the driver's values anew on each paint of an item with a picture. The stock
        // icon gets the same place and size as the picture, so it must be drawn after it.
        if (IsDriverUpdateItem(id)) {
            Nv_SHGetStockSmallIconInfo(dc, x, y, bm.bmWidth, bm.bmHeight);
        }
        offset = bm.bmWidth + 4;
    }
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    SetBkColor(dc, back);
    SIZE extent{};
    const int length = static_cast<int>(ikw::WideLength(record.m_szText));
    GetTextExtentPoint32W(dc, record.m_szText, length, &extent);
    const int y = r.top + ((r.bottom - r.top) - extent.cy) / 2;
    if (m_fRtl != 0) {
        // With TA_RIGHT the x passed to TextOutW is the right edge of the text. The context is the
        // caller's, so its former alignment is put back, unless the change failed and there is
        // none to restore.
        const UINT previous = SetTextAlign(dc, TA_RIGHT | TA_RTLREADING);
        if (previous == GDI_ERROR) {
            WriteHelperLog(u"GDI Error");
        }
        TextOutW(dc, r.right - offset - 10, y, record.m_szText, length);
        if (previous != GDI_ERROR) {
            SetTextAlign(dc, previous);
        }
    } else {
        TextOutW(dc, r.left + offset + 10, y, record.m_szText, length);
    }
}

void CMainFrame::OnTimer(UINT_PTR id) {
    // While the utility runs the tick is dropped but the timer stays set, so the check comes round
    // again after the next period.
    if (m_UtyCall.CheckUtyCall(0) == 0) {
        WriteHelperLog(u"return utility executing");
        return;
    }
    if (id == IDT_MASK_CHECK) {
        // The timer rests during the check and is set again only if the program goes on, so it
        // brings no further tick once closing has been asked for.
        KillTimer(m_hWnd, IDT_MASK_CHECK);
        if (IsIkwSettingSet(m_szPrinterName)) {
            // The result is not needed: with monitoring off the program closes whether or not the
            // printer still exists.
            ChkDelPrn();
            WriteHelperLog(u"Post WM_CLOSE(1)");
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        } else {
            m_nMaskCheckTimer = SetTimer(m_hWnd, IDT_MASK_CHECK, kMaskCheckPeriod, nullptr);
        }
    } else if (id == IDT_PRINTER_CHECK) {
        KillTimer(m_hWnd, IDT_PRINTER_CHECK);
        // While m_fIconInstall is not 0 the printer is not checked at all, so this timer cannot
        // close the program.
        if (m_fIconInstall != 0 || ChkDelPrn() != 0) {
            m_nPrinterCheckTimer = SetTimer(m_hWnd, IDT_PRINTER_CHECK, m_dwTrayIconEndTime, nullptr);
        } else {
            WriteHelperLog(u"Post WM_CLOSE(2)");
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        }
    }
}

// The second parameter carries the mouse message itself. Both clicks check the printer before
// doing their work, so a click on the icon of a deleted printer closes the program instead of
// opening something for it.
void CMainFrame::OnTrayNotify(WPARAM, LPARAM mouseMessage) {
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        if (m_fIconInstall != 0 || ChkDelPrn() != 0) {
            OnPrinterStatus();
        } else {
            WriteHelperLog(u"Post WM_CLOSE(1)");
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        }
    } else if (mouseMessage == WM_RBUTTONDOWN) {
        if (m_fIconInstall == 0 && ChkDelPrn() == 0) {
            WriteHelperLog(u"Post WM_CLOSE(2)");
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return;
        }
        // The window must be in the foreground before the popup opens; otherwise the menu would
        // stay open when the user clicks elsewhere.
        SetForegroundWindow(m_hWnd);
        SetFocus(m_hWnd);
        // Holding Ctrl, Shift and Space during the right click closes the program instead of
        // opening the menu. The high bit says that the key is down at this moment.
        if ((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0 && (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0 &&
            (GetAsyncKeyState(VK_SPACE) & 0x8000) != 0) {
            WriteHelperLog(u"Post WM_CLOSE(3)");
            PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            return;
        }
        POINT cursor{};
        GetCursorPos(&cursor);
        // The chosen entry arrives at m_hWnd as WM_COMMAND; the return value is not used.
        TrackPopupMenu(m_hPopup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
    }
}

// Reached when a second start for the same printer finds this one running. The key name is the one
// LoadRegSet stored, so this works only after it has run.
void CMainFrame::OnReloadIcon(WPARAM, LPARAM) {
    CRegistryKey user;
    if (user.Open(HKEY_CURRENT_USER, m_szUserKey, KEY_READ)) {
        // 0xFFFFFFFF stands for a missing value, because 0 is a valid choice. The icon then stays
        // as it is.
        const DWORD selected = user.QueryDword(u"TrayIconSelected", 0xFFFFFFFF);
        if (selected != 0xFFFFFFFF) {
            m_dwTrayIconSelected = selected;
            SetTrayIcon(m_dwTrayIconSelected, FALSE);
        }
    }
    UpdateWindow(m_hWnd);
}

// Messages go on to DefWindowProcW even when handled here. For WM_CLOSE that is what destroys the
// window, which brings WM_DESTROY and with it the clean-up and the end of the message loop.
LRESULT CALLBACK TrayIconWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CMainFrame* frame = g_pMainFrame;
    if (frame != nullptr && frame->m_hWnd == hwnd) {
        switch (msg) {
        case WM_DESTROY:
            WriteHelperLog(u"WM_DESTROY");
            frame->CheckUtyCall();
            frame->DestroyWindow();
            PostQuitMessage(0);
            break;
        case WM_CLOSE:
            WriteHelperLog(u"WM_CLOSE");
            break;
        case WM_MEASUREITEM:
            frame->OnMeasureItem(wParam, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            break;
        case WM_DRAWITEM:
            frame->OnDrawItem(wParam, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            break;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == static_cast<int>(ID_PRINTER_STATUS)) {
                frame->OnPrinterStatus();
            } else if (id == static_cast<int>(ID_PREFERENCES)) {
                frame->OnPreferences();
            } else if (id >= ID_EXMENU_FIRST && id <= 999) {
                // Ids without a driver value end in OnUniAux without effect, so the range here may
                // be wider than the items in the menu.
                frame->OnUniAux(id);
            }
            break;
        }
        case WM_TIMER:
            frame->OnTimer(wParam);
            break;
        case WM_TRAYICON_NOTIFY:
            frame->OnTrayNotify(wParam, lParam);
            break;
        case WM_TRAYICON_RELOAD:
            frame->OnReloadIcon(wParam, lParam);
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
