/*
 * Runs the preferences dialog of one printer's monitor: tray icon, sound, the list of
 * notifications and shared monitoring. The caller names the printer with SetPrinter, loads the
 * libraries with Initialize and then calls DoModal. OnInitDialog first registers the window for
 * its printer and closes it again if that fails; otherwise it reads the per-user registry key,
 * with the profile's values in place of missing ones, and fills the controls. UpdateControls
 * carries the check boxes to the members or back. OnOK stores the choice in one registry
 * transaction and then switches the agent if shared monitoring was changed.
 */
#include "api/CIkwEnvDlg.h"

#include <algorithm>
#include <vector>

#include "api/CWaitDlg.h"
#include "api/NotifyItem.h"
#include "api/StatusValues.h"
#include "engine/CCheckBid.h"
#include "foundation/CDatReader.h"
#include "foundation/CDriverSettingsLib.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/menu.h"
#include "win/messagebox.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/string.h"
#include "win/sysinfo.h"

namespace {

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}
// Only exactly 1 counts as on; 2 or 0xFFFFFFFF becomes 0.
int ZeroOrOne(DWORD value) {
    return value == 1 ? 1 : 0;
}

} // namespace

CIkwEnvDlg::CIkwEnvDlg(HWND owner) : m_hOwner(owner) {}

// Also covers a dialog that was initialized but never shown. After a shown one, OnDestroy has
// already cleared the notification array and the mapping handle, so those steps find nothing left
// to do.
CIkwEnvDlg::~CIkwEnvDlg() {
    for (HBITMAP& bitmap : m_hPreview) {
        if (bitmap != nullptr) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    for (HICON* icon : {&m_hTraySymbol, &m_hSoundIcon}) {
        if (*icon != nullptr) {
            DestroyIcon(*icon);
            *icon = nullptr;
        }
    }
    delete[] m_pNotifyItems;
    // The saved module is put back only while the context still holds this dialog's library; a
    // module set by other code since then stays.
    CMonitorContext* context = GetMonitorContext();
    // The context gets back the modules it had before, so it never keeps a freed library.
    if (context->GetResourceInstance() == m_hResource) {
        context->SetResourceInstance(m_hSavedResource);
    }
    // Without an image library of its own, m_hImage is the resource library again. m_bImageLoaded
    // keeps that one library from being freed twice.
    if (m_bImageLoaded && m_hImage != nullptr) {
        FreeLibrary(m_hImage);
    }
    if (m_hResource != nullptr) {
        FreeLibrary(m_hResource);
    }
    if (m_hMapFile != nullptr) {
        CloseHandle(m_hMapFile);
    }
}

// Has to run before Initialize, which loads the library named here and looks up the image library
// by driver, model and printer. NULL arguments become empty strings.
void CIkwEnvDlg::SetPrinter(LPCWSTR printer, LPCWSTR driver, LPCWSTR port, LPCWSTR modelId, LPCWSTR profile,
                            LPCWSTR resourceLibrary) {
    const CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    m_strPrinterName = printer != nullptr ? printer : u"";
    m_strDriverName = driver != nullptr ? driver : u"";
    m_strPortName = port != nullptr ? port : u"";
    m_strModelID = modelId != nullptr ? modelId : u"";
    // Without a profile or library of the caller's, the printer's own.
    m_strProfileName = !IsEmpty(profile) ? std::u16string(profile) : info.m_strProfileName;
    m_strResourceName = !IsEmpty(resourceLibrary) ? std::u16string(resourceLibrary) : info.m_strResourceName;
}

// If the resource library does not load, the user is told and the method returns before it touches
// the context or sets m_bInitialized.
void CIkwEnvDlg::Initialize() {
    CTraceLog trace(u"CIkwEnvDlg::Initialize");
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version)) {
        m_dwPlatformId = version.dwPlatformId;
        m_dwMajorVersion = version.dwMajorVersion;
        m_dwMinorVersion = version.dwMinorVersion;
    }
    m_hResource = m_strResourceName.empty() ? nullptr : LoadLibraryW(m_strResourceName.c_str());
    if (m_hResource == nullptr) {
        trace.Print(u"Error LoadLibrary(%s)\n", m_strResourceName.c_str());
        ShowMessageBox(nullptr, u"Cannot link Resource Dll", u"NORVA Inkwatch 3", MB_OK | MB_ICONSTOP);
        return;
    }
    CMonitorContext* context = GetMonitorContext();
    // Noted before the next line replaces it, so that the destructor can give it back.
    m_hSavedResource = context->GetResourceInstance();
    context->SetResourceInstance(m_hResource);
    WCHAR bmp[MAX_PATH]{};
    if (GetBmpDllPath(bmp, MAX_PATH, m_strDriverName.c_str(), m_strModelID.c_str(),
                      m_strPrinterName.c_str())) {
        m_hImage = LoadLibraryW(bmp);
    }
    // Has to be worked out before the fallback below, after which m_hImage is no longer NULL and
    // would not show where it came from.
    m_bImageLoaded = m_hImage != nullptr;
    if (m_hImage == nullptr) {
        m_hImage = m_hResource;
    }
    m_NotifyList.SetModules(m_hResource, m_hImage);
    m_strServiceName = CDatReader().GetPrivateRegString(m_strPrinterName.c_str(), DriverKey().c_str(),
                                                        u"IKWSRV_INTERNALNAME");
    trace.Print(u"ServiceName : %s\n", m_strServiceName.c_str());
    m_bInitialized = TRUE;
}

INT_PTR CIkwEnvDlg::DoModal() {
    return RunModal(TemplateId());
}

// The object travels to DialogProc in the lParam of WM_INITDIALOG. The template comes from
// m_hResource, so Initialize has to have loaded it. The result is the value given to EndDialog,
// such as 1 from OnOK.
INT_PTR CIkwEnvDlg::RunModal(UINT templateId) {
    return DialogBoxParamW(m_hResource, MAKEINTRESOURCEW(templateId), m_hOwner, &CIkwEnvDlg::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

// A string that is missing gives an empty text, and a longer one is cut to 1023 characters.
std::u16string CIkwEnvDlg::LoadText(UINT id) const {
    WCHAR text[1024]{};
    LoadStringW(m_hResource, id, text, 1024);
    return text;
}

// The profile has a section per model, named by the model ID; the two Model readers look only in
// the section of this printer's model.
std::u16string CIkwEnvDlg::ModelString(LPCWSTR key, LPCWSTR fallback) const {
    WCHAR text[MAX_PATH]{};
    GetPrivateProfileStringW(m_strModelID.c_str(), key, fallback, text, MAX_PATH, m_strProfileName.c_str());
    return text;
}

int CIkwEnvDlg::ModelInt(LPCWSTR key, int fallback) const {
    return static_cast<int>(
        GetPrivateProfileIntW(m_strModelID.c_str(), key, fallback, m_strProfileName.c_str()));
}

std::u16string CIkwEnvDlg::DriverKey() const {
    return u"Software\\NORVA\\IKW3\\Driver\\" + m_strDriverName;
}

BOOL CIkwEnvDlg::IsNtFamily() const {
    return m_dwPlatformId == VER_PLATFORM_WIN32_NT ? TRUE : FALSE;
}

BOOL CIkwEnvDlg::IsChm() const {
    return !m_strHelpPath.empty() && IsChmFile(m_strHelpPath.c_str()) ? TRUE : FALSE;
}

// Messages that come before WM_INITDIALOG find no object in DWLP_USER and are left to the default
// handling. From then on each message is passed to the object stored there.
INT_PTR CALLBACK CIkwEnvDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CIkwEnvDlg* dialog = nullptr;
    if (msg == WM_INITDIALOG) {
        dialog = reinterpret_cast<CIkwEnvDlg*>(lParam);
        if (dialog == nullptr) {
            return FALSE;
        }
        dialog->m_hWnd = hwnd;
        HWND icons = GetDlgItem(hwnd, 205);
        if (icons != nullptr) {
            // The list object's address is put into the control before its window procedure is
            // replaced, so it is already there for the first message the new procedure gets. The
            // procedure it replaces is handed to the list object.
            SetWindowLongPtrW(icons, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog->m_TrayIconList));
            dialog->m_TrayIconList.SetPreviousProc(reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(icons, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TrayIconListWndProc))));
        }
        // Stored before OnInitDialog, because filling the controls there can send notifications
        // back through this procedure, and they need the object.
        SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(dialog));
        CenterWindowOnScreen(hwnd);
        return dialog->OnInitDialog();
    }
    dialog = reinterpret_cast<CIkwEnvDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (dialog == nullptr) {
        return FALSE;
    }
    dialog->m_hWnd = hwnd;
    return dialog->HandleMessage(msg, wParam, lParam);
}

// FALSE leaves a message to the dialog manager's own handling; TRUE says it has been dealt with.
INT_PTR CIkwEnvDlg::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        BeginPaint(m_hWnd, &ps);
        EndPaint(m_hWnd, &ps);
        return FALSE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr) {
            return FALSE;
        }
        if (header->idFrom == 200) {
            if (header->code == static_cast<UINT>(NM_CLICK)) {
                m_NotifyList.OnClick(header);
                return FALSE;
            }
            if (header->code == static_cast<UINT>(LVN_KEYDOWN)) {
                // A dialog procedure's return value only says whether the message was handled. The
                // list's real answer has to go through DWLP_MSGRESULT and takes effect only
                // together with TRUE.
                LRESULT result = 0;
                m_NotifyList.OnKeyDown(header, &result);
                SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
                return TRUE;
            }
        } else if (header->idFrom == 205) {
            if (header->code == static_cast<UINT>(LVN_ITEMCHANGED)) {
                return OnTrayIconItemChanged(reinterpret_cast<const NMLISTVIEW*>(lParam));
            }
            if (header->code == static_cast<UINT>(NM_SETFOCUS)) {
                m_TrayIconList.OnSetFocus();
            } else if (header->code == static_cast<UINT>(NM_KILLFOCUS)) {
                m_TrayIconList.OnKillFocus();
            }
        }
        return FALSE;
    }
    case WM_HELP:
        return OnHelpInfo(reinterpret_cast<const HELPINFO*>(lParam));
    case WM_CONTEXTMENU:
        // Signed coordinates: a screen left of or above the primary one has negative ones.
        OnContextMenu(reinterpret_cast<HWND>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return TRUE;
    // Comes from the close box, and also from OnInitDialog, which posts it to a dialog that could
    // not be registered.
    case WM_CLOSE:
        OnCancel();
        return TRUE;
    case WM_COMMAND:
        // 1, 2 and 9 are the standard IDOK, IDCANCEL and IDHELP, so Enter and Escape arrive here
        // as well; the others are the dialog's own controls.
        switch (LOWORD(wParam)) {
        case 1:
            OnOK();
            return TRUE;
        case 2:
            OnCancel();
            return TRUE;
        case 9:
            OnHelp();
            return TRUE;
        case 202:
            UpdateControls(1);
            return TRUE;
        case 203:
            OnDefault();
            return TRUE;
        case 206:
            OnTrayIconCheck();
            return TRUE;
        case 208:
            OnSharedCheck();
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// The order matters: registration comes first, the settings are read before the lists that show
// them are filled, and the check boxes are set again at the end.
BOOL CIkwEnvDlg::OnInitDialog() {
    CTraceLog trace(u"CIkwEnvDlg::OnInitDialog");
    HWND running = nullptr;
    const int check = MultiExecuteCheck(m_strPrinterName.c_str(), m_strPortName.c_str(), MAP_KIND_PREFERENCES,
                                        m_hWnd, &running, &m_hMapFile);
    // Anything but a fresh registration ends this dialog. If another one is already open for the
    // printer, it is brought to the front.
    if (check != MAP_CHECK_REGISTERED) {
        if (check == MAP_CHECK_RUNNING && running != nullptr) {
            trace.Print(u"Dialog has already opened.\n");
            SetForegroundWindow(running);
        }
        m_bDuplicate = TRUE;
        // Posted, not sent, so the dialog closes only after its initialization has returned. It
        // ends through OnCancel with the result 2.
        PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
        return TRUE;
    }
    m_bSmartEdition = ikw::EqualNoCase(ModelString(u"NVWTYPE", u"").substr(0, 31), u"SMART") ? TRUE : FALSE;
    // True for 5.1 and for everything from 6.0 on, but not for 4.0 or 5.0. On those later systems
    // the shared monitoring box is hidden unless the profile sets ShowSharedChk, and clearing
    // m_bSharedCheckShown stops UpdateControls from reading the hidden box as a choice.
    const bool laterNt =
        IsNtFamily() && ((m_dwMajorVersion > 4 && m_dwMinorVersion != 0) || m_dwMajorVersion > 5);
    if (ModelInt(u"ShowSharedChk", 0) == 0 && laterNt) {
        ShowWindow(GetDlgItem(m_hWnd, 208), SW_HIDE);
        m_bSharedCheckShown = FALSE;
    }
    m_TrayIconList.SetHwnd(GetDlgItem(m_hWnd, 205));
    WCHAR help[MAX_PATH]{};
    DWORD size = sizeof(help);
    if (GetLanguageString(u"HelpFile", help, &size, m_strProfileName.c_str()) == 0 && help[0] != 0) {
        WCHAR install[MAX_PATH]{};
        if (GetInstallPath(install, MAX_PATH, m_strDriverName.c_str(), m_strModelID.c_str(),
                           m_strPrinterName.c_str())) {
            m_strHelpPath = std::u16string(install) + help;
        }
    }
    // Reached when the profile names no help file or the install folder is not found; the driver
    // settings library is asked instead.
    if (m_strHelpPath.empty()) {
        m_strHelpPath = CDriverSettingsLib(m_strDriverName.c_str(), m_strModelID.c_str(),
                                           m_strPrinterName.c_str(), m_strPortName.c_str())
                            .GetHelpFilePath(m_strProfileName.c_str());
    }
    // Adds the question mark button to the title bar; clicks on a control made with it arrive as
    // WM_HELP.
    SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
    SetWindowContextHelpId(m_hWnd, kDialogHelpId);
    const std::u16string caption =
        LoadText(kCaptionStringId) + u" : " + (m_strPrinterName.empty() ? m_strPortName : m_strPrinterName);
    SetWindowTextW(m_hWnd, caption.c_str());
    // Has to be known before GetFromReg, which forces the sound setting to 0 when there is no
    // sound.
    m_bNoSound = GetCurLangInt(u"SOUND", 0, m_strProfileName.c_str()) == 0 ? TRUE : FALSE;

    // Also finds m_strUserKey, which CreateNtfyList needs, and the tray icon values handed to the
    // icon list below.
    GetFromReg();
    m_NotifyList.SetHwnd(GetDlgItem(m_hWnd, 200));
    m_NotifyList.Initialize();
    CreateNtfyList();
    m_NotifyList.AdjustColumns();
    m_TrayIconList.SetEnabled(m_nTrayIconEnable);
    m_TrayIconList.SetSelected(m_nTrayIconSelected);
    UpdateControls(0);
    m_TrayIconList.Initialize(m_hImage);
    // Three bitmaps with consecutive ids, one for each tray icon choice from 0 to 2. Slot 3 holds
    // the picture for a tray icon that is switched off.
    for (int i = 0; i < 3; ++i) {
        m_hPreview[i] = LoadBitmapW(m_hImage, MAKEINTRESOURCEW(kPreviewFirstBitmapId + i));
    }
    m_hPreview[3] = LoadBitmapW(m_hImage, MAKEINTRESOURCEW(kPreviewOffBitmapId));
    ShowPreview();
    m_hTraySymbol =
        static_cast<HICON>(LoadImageW(m_hImage, MAKEINTRESOURCEW(kTraySymbolIconId), IMAGE_ICON, 16, 16, 0));
    SendDlgItemMessageW(m_hWnd, 204, STM_SETICON, reinterpret_cast<WPARAM>(m_hTraySymbol), 0);
    if (m_bNoSound) {
        ShowWindow(GetDlgItem(m_hWnd, 202), SW_HIDE);
        ShowWindow(GetDlgItem(m_hWnd, 201), SW_HIDE);
    } else {
        m_hSoundIcon =
            static_cast<HICON>(LoadImageW(m_hImage, MAKEINTRESOURCEW(kSoundIconId), IMAGE_ICON, 16, 16, 0));
        SendDlgItemMessageW(m_hWnd, 201, STM_SETICON, reinterpret_cast<WPARAM>(m_hSoundIcon), 0);
    }
    InitSharedCheck();
    // HTML Help fills in the cookie, and OnDestroy has to hand the same one back.
    HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&m_dwHelpCookie));
    if (IsChm()) {
        HH_WINTYPEW* kept = nullptr;
        // HTML Help takes a window type as the help file's path, a > sign and the type's name.
        const std::u16string name = m_strHelpPath + u">" + kHelpWinType;
        const HWND got =
            HtmlHelpW(nullptr, name.c_str(), HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&kept));
        // Only -1 counts as failure. A NULL handle still passes as long as a definition was
        // returned.
        if (got != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && kept != nullptr) {
            KeepHelpWinType(*kept);
        }
    }
    UpdateControls(0);
    // FALSE keeps the dialog manager from setting the keyboard focus itself.
    return FALSE;
}

// The clamp keeps the index within the three icon pictures. The static control does not take the
// bitmap over, so the destructor still has to delete it.
void CIkwEnvDlg::ShowPreview() {
    HBITMAP shown =
        m_nTrayIconEnable == 1 ? m_hPreview[std::clamp(m_nTrayIconSelected, 0, 2)] : m_hPreview[3];
    SendDlgItemMessageW(m_hWnd, 207, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
}

// When no path is filled in, m_strUserKey ends up empty. The other methods read that as having no
// place to store anything, and Save tries this again.
void CIkwEnvDlg::FindUserKey() {
    WCHAR path[MAX_PATH]{};
    BOOL network = FALSE;
    GetCurrentUserKey(m_strPrinterName.c_str(), m_strPortName.c_str(), m_strModelID.c_str(), &network, path,
                      MAX_PATH, nullptr);
    m_strUserKey = path;
}

// Without a usable key the members take the profile's values and nothing is written. That way out
// also leaves the generation and the shared monitoring state unread.
BOOL CIkwEnvDlg::GetFromReg() {
    CTraceLog trace(u"CIkwEnvDlg::GetFromReg");
    FindUserKey();
    CRegistryKey key;
    if (m_strUserKey.empty() || !key.Open(HKEY_CURRENT_USER, m_strUserKey.c_str(), KEY_ALL_ACCESS)) {
        trace.Print(u"Error RegOpenKeyEx(%s)\n", m_strUserKey.c_str());
        // The dialog shows the profile's defaults.
        m_nSoundNotifyEnable =
            m_bNoSound ? 0 : ZeroOrOne(static_cast<DWORD>(ModelInt(u"SoundNotifyEnable", 0)));
        m_nTrayIconEnable = ZeroOrOne(static_cast<DWORD>(ModelInt(u"TrayIconEnable", 0)));
        const int selected = ModelInt(u"TrayIconSelected", 0);
        m_nTrayIconSelected = selected >= 0 && selected <= 2 ? selected : 0;
        return FALSE;
    }
    // A missing value takes the profile's and is written back.
    auto read = [&](LPCWSTR name) {
        // 0xFFFFFFFF alone does not prove that the value is missing, since it could be stored as
        // such. Only a size of 0 as well lets the profile's value be written, so an existing entry
        // is not replaced.
        DWORD value = key.QueryDwordNoDefault(name);
        if (value == 0xFFFFFFFF && key.QueryValueSize(name) == 0) {
            value = static_cast<DWORD>(ModelInt(name, 0));
            key.SetDword(name, value);
        }
        return value;
    };
    // Without sound the value is not read at all, so no profile default is written for it either.
    m_nSoundNotifyEnable = m_bNoSound ? 0 : ZeroOrOne(read(u"SoundNotifyEnable"));
    m_nTrayIconEnable = ZeroOrOne(read(u"TrayIconEnable"));
    const DWORD selected = read(u"TrayIconSelected");
    // The value is unsigned, so this one comparison also turns 0xFFFFFFFF into 0.
    m_nTrayIconSelected = selected <= 2 ? static_cast<int>(selected) : 0;
    key.Close();
    const CCheckBid bid(m_strDriverName.c_str(), m_strPrinterName.c_str());
    m_nGeneration = bid.GetGeneration();
    m_nSharedMonitoring = bid.IsAgentMonitoringAllowed() ? 1 : 0;
    // Kept so that OnOK can tell whether the user changed the setting.
    m_bSharedAtStart = m_nSharedMonitoring;
    UpdateControls(0);
    return TRUE;
}

// With 1 the check boxes are read into the members; any other value writes the members to the
// boxes. A handler that changes a member reads first and writes last, so choices not yet saved
// survive. The selected tray icon is not covered: OnTrayIconItemChanged keeps that member up to
// date.
void CIkwEnvDlg::UpdateControls(int save) {
    if (m_hWnd == nullptr) {
        return;
    }
    if (save == 1) {
        m_nTrayIconEnable = IsDlgButtonChecked(m_hWnd, 206) == BST_CHECKED ? 1 : 0;
        m_nSoundNotifyEnable = IsDlgButtonChecked(m_hWnd, 202) == BST_CHECKED ? 1 : 0;
        if (m_bSharedCheckShown) {
            m_nSharedMonitoring = IsDlgButtonChecked(m_hWnd, 208) == BST_CHECKED ? 1 : 0;
        }
    } else {
        CheckDlgButton(m_hWnd, 206, m_nTrayIconEnable == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(m_hWnd, 202, m_nSoundNotifyEnable == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(m_hWnd, 208, m_nSharedMonitoring == 1 ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Enumerates the language library's items twice, first to count them and then to fill an array of
// that size. m_strUserKey must have been looked up before; if it is empty, the states come from
// the profile alone.
int CIkwEnvDlg::CreateNtfyList() {
    CTraceLog trace(u"CIkwEnvDlg::CreateNtfyList");
    ImportNotifySettings(m_strUserKey.c_str(), m_strModelID.c_str(), m_strProfileName.c_str());
    CRegistryKey notify;
    if (!m_strUserKey.empty()) {
        notify.Create(HKEY_CURRENT_USER, (m_strUserKey + u"\\Notify").c_str(), nullptr, KEY_ALL_ACCESS);
    }
    int index = 0;
    int count = 0;
    // EnumNotifyItem moves the index on by itself, so it has to be set back to 0 before the second
    // pass.
    while (EnumNotifyItem(m_hResource, &index, nullptr, nullptr) == 0) {
        ++count;
    }
    delete[] m_pNotifyItems;
    m_pNotifyItems = new NotifyItem[static_cast<std::size_t>(count) + 1];
    m_nNotifyItems = 0;
    index = 0;
    WCHAR text[NotifyItem::kTextChars + 1]{};
    int number = 0;
    // The bound keeps the second pass inside the array even if the enumeration were to give more
    // items than the first time.
    while (m_nNotifyItems < count && EnumNotifyItem(m_hResource, &index, text, &number) == 0) {
        NotifyItem& item = m_pNotifyItems[m_nNotifyItems];
        lstrcpynW(item.m_szText, text, NotifyItem::kTextChars);
        item.m_nNotifyNo = number;
        // Notification 7 is stored under the value name 007, and its default is read from the
        // profile key ITEM007.
        lstrcpynW(item.m_szValueName, ikw::Format(u"%03d", number).c_str(), NotifyItem::kTextChars);
        DWORD state = 0;
        if (notify.IsOpen()) {
            state = notify.QueryDwordNoDefault(item.m_szValueName);
            // As in GetFromReg, only a value that is really absent gets the profile's default and
            // is written back.
            if (state == 0xFFFFFFFF && notify.QueryValueSize(item.m_szValueName) == 0) {
                state = static_cast<DWORD>(ModelInt(ikw::Format(u"ITEM%03d", number).c_str(), 0));
                notify.SetDword(item.m_szValueName, state);
            }
        } else {
            state = static_cast<DWORD>(ModelInt(ikw::Format(u"ITEM%03d", number).c_str(), 0));
        }
        item.m_nState = ZeroOrOne(state);
        ++m_nNotifyItems;
    }
    notify.Close();
    // Each item goes to the top of the list: adding them last first leaves them in the order
    // the language library gives. A sort would not keep it (its comparison always answers 1).
    for (int i = m_nNotifyItems - 1; i >= 0; --i) {
        m_NotifyList.AddItem(m_pNotifyItems[i].m_szText, m_pNotifyItems[i].m_nState,
                             m_pNotifyItems[i].m_nNotifyNo);
    }
    return 1;
}

// Stops at the first value that cannot be written, so earlier ones may already be set; it relies
// on Save to run it inside a transaction. The outcome is left in m_lSaveError, which is what Save
// looks at.
BOOL CIkwEnvDlg::SetToReg() {
    CTraceLog trace(u"CIkwEnvDlg::SetToReg");
    // Cleared first, so that the error of an earlier attempt does not make this one count as
    // failed.
    m_lSaveError = ERROR_SUCCESS;
    if (m_strUserKey.empty()) {
        // Neither found nor made: none of the choice can be stored.
        m_lSaveError = ERROR_CANTWRITE;
        trace.Print(u"no per-user key : the choice was not stored : %d\n", static_cast<int>(m_lSaveError));
        return FALSE;
    }
    CRegistryKey key;
    if (!key.Open(HKEY_CURRENT_USER, m_strUserKey.c_str(), KEY_ALL_ACCESS)) {
        trace.Print(u"Error RegOpenKeyEx(%s)\n", m_strUserKey.c_str());
        return SaveFailed(key);
    }
    UpdateControls(1);
    if (!key.SetDword(u"SoundNotifyEnable", static_cast<DWORD>(m_nSoundNotifyEnable)) ||
        !key.SetDword(u"TrayIconEnable", static_cast<DWORD>(m_nTrayIconEnable)) ||
        !key.SetDword(u"TrayIconSelected", static_cast<DWORD>(m_nTrayIconSelected))) {
        return SaveFailed(key);
    }
    CRegistryKey notify;
    notify.Create(key.GetHandle(), u"Notify", nullptr, KEY_ALL_ACCESS);
    if (!notify.IsOpen()) {
        return SaveFailed(notify);
    }
    HWND list = m_NotifyList.GetHwnd();
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE | LVIF_PARAM;
        item.iItem = i;
        if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) {
            continue;
        }
        // Rows are matched to records by the notification number in lParam, not by position, so
        // the order of the list does not matter. Image 1 is the checked state, and the record
        // supplies the name of the registry value.
        for (int r = 0; r < m_nNotifyItems; ++r) {
            NotifyItem& record = m_pNotifyItems[r];
            if (record.m_nNotifyNo == static_cast<int>(item.lParam)) {
                record.m_nState = item.iImage == 1 ? 1 : 0;
                if (!notify.SetDword(record.m_szValueName, static_cast<DWORD>(record.m_nState))) {
                    return SaveFailed(notify);
                }
            }
        }
    }
    return TRUE;
}

// Always leaves an error in m_lSaveError. If the key reports success although the step failed,
// ERROR_CANTWRITE takes its place; otherwise Save would go on to commit half a choice.
BOOL CIkwEnvDlg::SaveFailed(const CRegistryKey& key) {
    m_lSaveError = key.GetLastStatus() != ERROR_SUCCESS ? key.GetLastStatus() : ERROR_CANTWRITE;
    CTraceLog trace;
    trace.Print(u"the choice was not stored : %d\n", static_cast<int>(m_lSaveError));
    return FALSE;
}

BOOL CIkwEnvDlg::Save() {
    // A key that could be neither found nor made when the dialog opened is looked for again, as
    // then: a save refused while the registry could not be written stores once it can.
    if (m_strUserKey.empty()) {
        FindUserKey();
    }
    // All of the choice or none of it: a save that fails halfway would leave values that do not
    // go together (a tray icon switched off with its start-up entry and program still there).
    // One transaction also meets a hive another process holds only once, not at every value.
    ikw::registry::Transaction save;
    SetToReg();
    // Commit is tried only when every write succeeded, and its own status then decides the result.
    // A failed commit is therefore reported just like a failed write.
    if (m_lSaveError == ERROR_SUCCESS) {
        m_lSaveError = save.Commit();
    }
    return m_lSaveError == ERROR_SUCCESS ? TRUE : FALSE;
}

// System messages can hold placeholders such as %1, and no arguments are passed for them, so
// inserts have to be ignored. Without a text for the error, its number is shown.
void CIkwEnvDlg::ShowSaveError() {
    WCHAR text[512]{};
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(m_lSaveError), 0, text, 512, nullptr) == 0) {
        swprintf_s(text, 512, u"%d", static_cast<int>(m_lSaveError));
    }
    ShowMessageBox(m_hWnd, text, LoadText(kMessageCaptionStringId).c_str(), MB_OK | MB_ICONSTOP);
}

// The settings are stored first. Only after that is the agent switched, and only if shared
// monitoring differs from what it was when the dialog opened.
void CIkwEnvDlg::OnOK() {
    CTraceLog trace(u"CIkwEnvDlg::OnOK");
    UpdateControls(1);
    if (!Save()) {
        // The dialog stays with the user's choice, to be saved again or given up.
        m_bSaveFailed = TRUE;
        ShowSaveError();
        return;
    }
    m_bSaveFailed = FALSE;
    // From 0 to 1 makes on true, from 1 to 0 makes off true. An unchanged setting makes neither
    // true, and the dialog closes at once with 1.
    const bool on = !m_bSharedAtStart && m_nSharedMonitoring == 1;
    const bool off = m_bSharedAtStart && m_nSharedMonitoring == 0;
    if (!on && !off) {
        EndDialog(m_hWnd, 1);
        return;
    }
    int switched = 0;
    {
        // The enclosing braces destroy the waiting dialog before the agent's state is looked at
        // again below.
        CWaitDlg wait(m_strDriverName.c_str(), m_strPrinterName.c_str(), m_strResourceName.c_str(), m_hWnd);
        switched = wait.DoModal(on ? 1 : 0);
    }
    trace.Print(u"Agent switch result = %d\n", switched);
    if (IsNtFamily()) {
        // Asked anew with a fresh object, because the switch may have changed the answer
        // GetFromReg got when the dialog opened.
        const BOOL allowed =
            CCheckBid(m_strDriverName.c_str(), m_strPrinterName.c_str()).IsAgentMonitoringAllowed();
        const int service = ChkSRP();
        // An answer of -1 can only lead to SetSRP(TRUE), any other only to SetSRP(FALSE). After
        // -1, a successful switch to on is enough even if monitoring is not reported as allowed;
        // after another answer, so is a successful switch to off even if it still is.
        if (service == -1) {
            if ((switched == 1 && on) || allowed) {
                SetSRP(TRUE);
            }
        } else if (!allowed || (switched == 1 && off)) {
            SetSRP(FALSE);
        }
    }
    EndDialog(m_hWnd, 1);
}

// After a failed save the dialog ends with a result of its own, so the caller can tell it from a
// plain cancel. A later save that succeeds clears the flag.
void CIkwEnvDlg::OnCancel() {
    EndDialog(m_hWnd, m_bSaveFailed ? kSaveFailedResult : 2);
}

// Resets the sound and the notification list to the profile's values. The tray icon and shared
// monitoring keep what the user has set, which is why the boxes are read first. Nothing reaches
// the registry until OnOK.
void CIkwEnvDlg::OnDefault() {
    UpdateControls(1);
    m_nSoundNotifyEnable = m_bNoSound ? 0 : ZeroOrOne(static_cast<DWORD>(ModelInt(u"SoundNotifyEnable", 0)));
    HWND list = m_NotifyList.GetHwnd();
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        if (SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) {
            continue;
        }
        // The row's lParam is the notification number, so the default is found whatever the row's
        // position.
        const std::u16string profileKey = ikw::Format(u"ITEM%03d", static_cast<int>(item.lParam));
        m_NotifyList.SetItemState(i, ZeroOrOne(static_cast<DWORD>(ModelInt(profileKey.c_str(), 0))));
    }
    UpdateControls(0);
}

// The click has already changed the box, so reading it first gives the new state, which then goes
// to the icon list and the preview.
void CIkwEnvDlg::OnTrayIconCheck() {
    UpdateControls(1);
    m_TrayIconList.SetEnabled(m_nTrayIconEnable);
    m_TrayIconList.SetSelected(m_nTrayIconSelected);
    ShowPreview();
    if (m_nTrayIconEnable == 1) {
        m_TrayIconList.Enable();
    } else {
        m_TrayIconList.Disable();
    }
    UpdateControls(0);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Acts only when an item goes from not selected to selected. Moving from one icon to another
// reports both the item that loses the selection and the one that gains it, and only the second
// gets past this test.
LRESULT CIkwEnvDlg::OnTrayIconItemChanged(const NMLISTVIEW* change) {
    if (change == nullptr || (change->uChanged & LVIF_STATE) == 0 ||
        (change->uNewState & LVIS_SELECTED) == 0 || (change->uOldState & LVIS_SELECTED) != 0) {
        return 0;
    }
    UpdateControls(1);
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = change->iItem;
    // The choice is the item's image index, not its row. An index outside 0 to 2 is ignored, so
    // the previous choice stays.
    if (SendMessageW(m_TrayIconList.GetHwnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) != FALSE &&
        item.iImage >= 0 && item.iImage <= 2) {
        m_nTrayIconSelected = item.iImage;
    }
    ShowPreview();
    m_TrayIconList.SetEnabled(m_nTrayIconEnable);
    m_TrayIconList.SetSelected(m_nTrayIconSelected);
    UpdateControls(0);
    return 0;
}

// Gives up what belongs to the window while the object itself lives on. Each member is cleared
// after its release, so the destructor does not release it a second time.
void CIkwEnvDlg::OnDestroy() {
    delete[] m_pNotifyItems;
    m_pNotifyItems = nullptr;
    m_nNotifyItems = 0;
    // A dialog closed as a duplicate never held the slot: it belongs to the one that is open.
    if (!m_bDuplicate && m_hMapFile != nullptr) {
        // Has to come before the handle is closed, since the slot is released through this
        // mapping.
        ReleaseMapPrinter(m_hMapFile, m_strPrinterName.c_str(), m_strPortName.c_str(), MAP_KIND_PREFERENCES);
    }
    if (m_hMapFile != nullptr) {
        CloseHandle(m_hMapFile);
        m_hMapFile = nullptr;
    }
    if (m_dwHelpCookie != 0) {
        HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, m_dwHelpCookie);
        m_dwHelpCookie = 0;
    }
}

// Centres on the primary screen: a window of 400 by 300 on a screen of 1920 by 1080 goes to 760,
// 390. The size arguments of 0 are ignored because of SWP_NOSIZE. A NULL window or one without a
// rectangle is left alone.
void CenterWindowOnScreen(HWND window) {
    RECT r{};
    if (window == nullptr || !GetWindowRect(window, &r)) {
        return;
    }
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}
