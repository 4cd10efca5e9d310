/*
 * Fills the About dialog with version texts gathered from the driver's profile, from version
 * resources of files and from the registry. OnInitDialog runs the steps in turn and reads the
 * two-way library's name once, passing it to the steps that depend on it. A source that gives
 * nothing leaves its control's text as it was, while lines that do not apply are hidden together
 * with their labels. The driver, model and printer names used for the lookups come from the shared
 * g_MonitorContext.
 */
#include "windows/CAboutDlg.h"

#include <iterator>
#include <vector>

#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/TextHelpers.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/version.h"
#include "win/window.h"

namespace {

constexpr DWORD kTextSize = MAX_PATH;
constexpr char16_t kDefaultTwApi[] = u"TWAPI.DLL";
constexpr char16_t kTwApi2[] = u"TWAPI2.DLL";
constexpr char16_t kTwApi3[] = u"TWAPI3.DLL";
constexpr char16_t kTwApi4[] = u"TWAPI4.DLL";
constexpr char16_t kNoProductVersion[] = u"N/A";

std::u16string DriverKeyPath() {
    return u"Software\\NORVA\\IKW3\\Driver\\" + g_MonitorContext.m_BaseInfo.m_strDriverName;
}

std::u16string Versioned(const std::u16string& version) {
    return u"Ver. " + version;
}

// A value of the two-way library's information key, at most 260 characters.
std::u16string InfoString(const CRegistryKey& key, LPCWSTR name) {
    std::u16string value = key.QueryString(name, nullptr);
    // A value of 260 characters or more is treated like a missing one, not cut, so the longest
    // text that gets through has 259.
    if (value.size() >= kTextSize) {
        value.clear();
    }
    return value;
}

} // namespace

BOOL GetFileVersionString(LPCWSTR file, std::u16string& out) {
    out.clear();
    if (file == nullptr || file[0] == u'\0') {
        return FALSE;
    }
    DWORD handle = 0;
    // The size comes first because the caller supplies the block; 0 means that the file has no
    // version information or cannot be read.
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) {
        return FALSE;
    }
    std::vector<BYTE> block(size, 0);
    if (!GetFileVersionInfoW(file, handle, size, block.data())) {
        return FALSE;
    }
    WORD* translation = nullptr;
    UINT length = 0;
    // The pointer received here points into block, so nothing is freed and block must outlive it.
    // Two words are needed, the language and the code page, hence the check on the length in
    // bytes.
    if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                        &length) ||
        translation == nullptr || length < 2 * sizeof(WORD)) {
        return FALSE;
    }
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string path = u"\\StringFileInfo\\";
    // Each word becomes four upper-case hex digits, highest first. A language of 0x0409 with code
    // page 0x04B0 gives "\StringFileInfo\040904B0\ProductVersion".
    for (const WORD word : {translation[0], translation[1]}) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            path.push_back(kHex[(word >> shift) & 0xF]);
        }
    }
    path += u"\\ProductVersion";
    LPCWSTR value = nullptr;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<LPVOID*>(const_cast<LPWSTR*>(&value)),
                        &length) ||
        value == nullptr || length == 0) {
        return FALSE;
    }
    // The length counts the terminating zero; a value may end before it.
    out.assign(value, length);
    // Cuts the text at its first zero: "1.2" stored with its terminator has length 4 and ends up
    // with 3 characters. A value that starts with a zero becomes empty and counts as a failure.
    out.resize(std::u16string(out.c_str()).size());
    return out.empty() ? FALSE : TRUE;
}

BOOL HasAddNetworkName() {
    const CRegistryKey key(HKEY_LOCAL_MACHINE, DriverKeyPath().c_str(), FALSE);
    return key.IsOpen() && !key.QueryString(u"ADDNETWORK_NAME", nullptr).empty();
}

BOOL HasTwGetEnvInfo(LPCWSTR libraryName) {
    HMODULE library = LoadLibraryW(libraryName);
    if (library == nullptr) {
        // A library that cannot be loaded counts as having the function, which keeps
        // ShowNoticeLines from showing the notices for it.
        return TRUE;
    }
    const BOOL found = GetProcAddress(library, "TWGetEnvInfo") != nullptr;
    FreeLibrary(library);
    return found;
}

CAboutDlg::CAboutDlg() : CModelessDialogBase(kTemplateId, nullptr) {}

void CAboutDlg::AttachControls(HWND hwnd) {
    CWindowBase* const controls[] = {&m_Product, &m_CommonModule, &m_UserInterface,
                                     &m_TwApi,   &m_Receiver,     &m_Notice1,
                                     &m_Notice2, &m_TwApiLabel,   &m_ReceiverLabel};
    // The ids follow one another from kProductId, so the array order must match the id order in
    // the header: index 3 is 292, the two-way library's value. A control inserted in one place
    // only would shift all those after it.
    for (int i = 0; i < static_cast<int>(std::size(controls)); ++i) {
        controls[i]->m_hWnd = GetDlgItem(hwnd, kProductId + i);
    }
}

INT_PTR CAboutDlg::DialogProc(HWND /*hwnd*/, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            EndDialog(1);
            return 1;
        }
        return 0;
    case WM_CLOSE:
        EndDialog(2);
        return 1;
    default:
        return 0;
    }
}

BOOL CAboutDlg::OnInitDialog() {
    CTraceLog trace(u"CAboutDlg::OnInitDialog");
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    ShowProductVersion();

    // The common module's version is read from the program file itself, so its line is filled only
    // when the path can be found.
    WCHAR path[MAX_PATH] = {};
    if (GetEnvProgramPath(path, MAX_PATH, info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                          info.m_strPrinterName.c_str())) {
        ShowFileVersion(m_CommonModule, path);
    }
    WCHAR self[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_MonitorContext.GetInstance(), self, MAX_PATH);
    // A length equal to MAX_PATH means that the path was cut, and a cut path would name another
    // file or none.
    if (length > 0 && length < MAX_PATH) {
        ShowFileVersion(m_UserInterface, self);
    }

    const std::u16string library = GetTwApiDllName();
    trace.Print(u"TwApi : %s\n", library.c_str());
    ShowTwApiVersion(library);
    ShowReceiverVersion(library);
    // Both notice lines share one condition and appear or disappear together.
    const int notices = ShowNoticeLines(library) ? SW_SHOW : SW_HIDE;
    m_Notice1.ShowWindow(notices);
    m_Notice2.ShowWindow(notices);
    ::ShowWindow(m_hWnd, SW_SHOW);
    return 1;
}

void CAboutDlg::ShowProductVersion() {
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    WCHAR profile[MAX_PATH] = {};
    if (!GetProfilePath(profile, MAX_PATH, info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                        info.m_strPrinterName.c_str())) {
        return;
    }
    WCHAR version[MAX_PATH] = {};
    // The section is the model ID. The default "N/A" stands for a missing entry, so a profile that
    // holds "N/A" itself is handled the same way and the control keeps its text.
    GetPrivateProfileStringW(info.m_strModelID.c_str(), u"NVWVER", kNoProductVersion, version, MAX_PATH,
                             profile);
    // An empty value names no version either.
    if (version[0] != u'\0' && std::u16string(version) != kNoProductVersion) {
        m_Product.SetWindowText(Versioned(version).c_str());
    }
}

void CAboutDlg::ShowFileVersion(CWindowBase& control, const std::u16string& file) {
    std::u16string version;
    if (GetFileVersionString(file.c_str(), version)) {
        control.SetWindowText(Versioned(version).c_str());
    }
}

std::u16string CAboutDlg::GetTwApiDllName() const {
    const CRegistryKey key(HKEY_LOCAL_MACHINE, DriverKeyPath().c_str(), FALSE);
    std::u16string name = key.QueryString(u"TWAPI32", nullptr);
    return name.empty() ? std::u16string(kDefaultTwApi) : name;
}

BOOL CAboutDlg::IsTwVersionShown(const std::u16string& library, DWORD generation) {
    // Reset on every call, because ShowTwApiVersion reads the flag right after this method and
    // must not see an earlier answer.
    m_bTwVersionAlways = FALSE;
    // The library's name decides only while generation is 0; any other number outranks it. With
    // generation 0, "TWAPI3.DLL" hides the line, "TWAPI4.DLL" goes on to the agent check below,
    // and other names show the line. With generation 2 the line shows whatever the name is.
    const BOOL isTwApi3 = EqualAsciiNoCase(library, kTwApi3);
    const BOOL isTwApi4 = EqualAsciiNoCase(library, kTwApi4);
    if (generation == 3 || (generation == 0 && isTwApi3)) {
        return FALSE;
    }
    if (generation == 1 || generation == 2 || (generation == 0 && !isTwApi4)) {
        m_bTwVersionAlways = TRUE;
        return TRUE;
    }
    // The fourth generation and later: a printer shared through the agent shows its line only
    // where the driver adds network printers.
    const CRegistryKey key(HKEY_LOCAL_MACHINE, DriverKeyPath().c_str(), FALSE);
    // Without the key, or with "SAgentType" missing or 0, the printer is not treated as shared
    // through the agent and the line shows unconditionally.
    if (!key.IsOpen() || key.QueryDword(u"SAgentType", 0) == 0) {
        m_bTwVersionAlways = TRUE;
        return TRUE;
    }
    // The flag stays FALSE on this path, so a TRUE answer still lets the caller hide the line when
    // no common version is found.
    return HasAddNetworkName();
}

BOOL CAboutDlg::ShowNoticeLines(const std::u16string& library) {
    return EqualAsciiNoCase(library, kDefaultTwApi) && !HasTwGetEnvInfo(library.c_str());
}

void CAboutDlg::ShowTwApiVersion(const std::u16string& library) {
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    const DWORD generation = GetTwApiVersion(info.m_strDriverName.c_str(), info.m_strPrinterName.c_str());
    const CRegistryKey key(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\TWAPIInfo", FALSE);
    // IsTwVersionShown must run before m_bTwVersionAlways is used below. A missing information key
    // hides the line whatever it answers.
    if (!IsTwVersionShown(library, generation) || !key.IsOpen()) {
        m_TwApi.ShowWindow(SW_HIDE);
        m_TwApiLabel.ShowWindow(SW_HIDE);
        return;
    }
    std::u16string version = InfoString(key, u"TWAPIVersion");
    // "TWAPIVersion" is preferred and "Version" is the fallback when it is missing, empty or too
    // long.
    if (version.empty()) {
        version = InfoString(key, u"Version");
    }
    if (version.empty() && !m_bTwVersionAlways) {
        m_TwApi.ShowWindow(SW_HIDE);
        m_TwApiLabel.ShowWindow(SW_HIDE);
        return;
    }
    // Stays null for generations 1 and 3 and for other library names under generation 0; the
    // common version is then shown alone.
    LPCWSTR generationValue = nullptr;
    if (generation >= 4 || (generation == 0 && EqualAsciiNoCase(library, kTwApi4))) {
        generationValue = u"TWAPI4Version";
    } else if (generation == 2 || (generation == 0 && EqualAsciiNoCase(library, kTwApi2))) {
        generationValue = u"TWAPI2Version";
    }
    std::u16string text = version;
    if (generationValue != nullptr) {
        // With an own version "4.1" and a common version "2.0", a driver that adds network
        // printers shows "Ver. 4.1 / 2.0" and any other shows "Ver. 4.1". Without an own version
        // the first shows "Ver. 2.0", and the second clears the text so that the common version is
        // not taken for the generation's own.
        const BOOL network = HasAddNetworkName();
        const std::u16string own = InfoString(key, generationValue);
        if (!own.empty()) {
            text = network && !version.empty() ? own + u" / " + version : own;
        } else if (!network) {
            text.clear();
        }
    }
    if (!text.empty()) {
        m_TwApi.SetWindowText(Versioned(text).c_str());
    }
}

void CAboutDlg::ShowReceiverVersion(const std::u16string& library) {
    // This library has no receiver line, so the value and its label are both hidden before any
    // path is looked up.
    if (EqualAsciiNoCase(library, kTwApi3)) {
        m_Receiver.ShowWindow(SW_HIDE);
        m_ReceiverLabel.ShowWindow(SW_HIDE);
        return;
    }
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    WCHAR path[MAX_PATH] = {};
    if (GetDriverFilePath(path, MAX_PATH, u"IKWRCV", nullptr, info.m_strDriverName.c_str(),
                          info.m_strModelID.c_str(), info.m_strPrinterName.c_str())) {
        ShowFileVersion(m_Receiver, path);
    }
}
