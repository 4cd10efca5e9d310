// The preferences' shared check: whether printers shared through a print server may be
// monitored, and the server program it installs in a folder for administrators only, kept as new
// as the driver's copy.
#include "api/CIkwEnvDlg.h"

#include <algorithm>
#include <vector>

#include "api/CWaitDlg.h"
#include "api/StatusValues.h"
#include "engine/CCheckBid.h"
#include "foundation/CDatReader.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/LanguageChoice.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/RunProgram.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/heap.h"
#include "win/messagebox.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/security.h"
#include "win/service.h"
#include "win/shell.h"
#include "win/string.h"
#include "win/sysinfo.h"
#include "win/time.h"

namespace {

// Only administrators and the system may write to the server program's folder: the program
// in it runs as a service.
constexpr LPCWSTR kAdminsOnlyFolder = u"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;GRGX;;;BU)";
// Starts with a backslash because it is appended to the common application data path. It has two
// levels, and CreateDirectoryW makes one at a time, so GetSRPFolder sees to the parent first.
constexpr LPCWSTR kSrpFolderName = u"\\NORVA\\NVW!3 SSRP";
// The folder's descriptor grants writing to administrators and the system only.
bool IsAdminsOnly(const std::u16string& folder) {
    // The first call has no buffer and is expected to fail; it is made for the size. A size still
    // 0 means the descriptor cannot be read, and the folder then counts as unprotected.
    DWORD needed = 0;
    GetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) {
        return false;
    }
    std::vector<BYTE> buffer(needed);
    if (!GetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed)) {
        return false;
    }
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1,
                                                              DACL_SECURITY_INFORMATION, &text, nullptr)) {
        return false;
    }
    const bool same = std::u16string(text) == kAdminsOnlyFolder;
    // The converter allocated the text with LocalAlloc, so it is freed here, after the comparison
    // has used it.
    LocalFree(text);
    return same;
}
// Creates one folder for administrators only; an existing folder counts only when it is
// protected the same way (a folder a standard user made beforehand is not used).
bool MakeAdminsOnlyFolder(const std::u16string& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminsOnlyFolder, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const BOOL made = CreateDirectoryW(folder.c_str(), &attributes);
    // The error is read before LocalFree, which could replace it, and the descriptor is freed
    // after CreateDirectoryW has used it.
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (made) {
        return true;
    }
    return error == ERROR_ALREADY_EXISTS && IsAdminsOnly(folder);
}

} // namespace

// UpdateControls(1) runs before the setting is tested and UpdateControls(0) after it may have been
// reset, so keep the test between the two calls.
void CIkwEnvDlg::OnSharedCheck() {
    UpdateControls(1);
    // The IPX conflict concerns the Windows 95 family alone. There the user is warned and the
    // setting goes back to 0.
    if (m_nSharedMonitoring == 1 && m_dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
        IsIpxTransportInstalled()) {
        ShowMessageBox(m_hWnd, LoadText(kIpxWarningStringId).c_str(),
                       LoadText(kMessageCaptionStringId).c_str(), MB_OK);
        m_nSharedMonitoring = 0;
    }
    UpdateControls(0);
}

// Decides whether the shared box can be used and, on the NT family, brings the service in line
// with what is allowed. The tests run from the most general to the most specific, and each early
// return leaves the service untouched. The result is 1 on every path.
int CIkwEnvDlg::InitSharedCheck() {
    CTraceLog trace(u"CIkwEnvDlg::InitSharedCheck");
    HWND box = GetDlgItem(m_hWnd, 208);
    if (!m_bSharedCheckShown) {
        return 1;
    }
    const CCheckBid bid(m_strDriverName.c_str(), m_strPrinterName.c_str());
    if (!bid.IsSharedMonitoring()) {
        EnableWindow(box, FALSE);
        m_bSharedCheckDisabled = TRUE;
        return 1;
    }
    m_bSharedCheckAllowed = IsEnableSharedCheck();
    // A missing permission disables the box in the smart edition alone; elsewhere it is just kept
    // in m_bSharedCheckAllowed.
    if (m_bSmartEdition && !m_bSharedCheckAllowed) {
        EnableWindow(box, FALSE);
        m_bSharedCheckDisabled = TRUE;
        return 1;
    }
    if (IsNtFamily()) {
        // Unlike the tests above this one does not return, so the service is still checked below
        // for a user who is not an administrator.
        if (!IsUserAdmin()) {
            EnableWindow(box, FALSE);
            m_bSharedCheckDisabled = TRUE;
        }
        const BOOL allowed = bid.IsAgentMonitoringAllowed();
        // When monitoring is allowed, a missing service (-1) is installed and an existing one (1
        // or 2) is brought up to date. When it is not allowed, an existing one is removed. The
        // results 0 and -2 tell nothing certain about the service, so nothing is changed.
        const int service = ChkSRP();
        if (service == -1) {
            if (allowed) {
                SetSRP(TRUE);
            }
        } else if (service == 1 || service == 2) {
            if (allowed) {
                UpdateSRP();
            } else {
                SetSRP(FALSE);
            }
        }
    } else if (IsIpxTransportInstalled() && m_nSharedMonitoring == 1) {
        ShowMessageBox(m_hWnd, LoadText(kIpxWarningStringId).c_str(),
                       LoadText(kMessageCaptionStringId).c_str(), MB_OK);
        // This branch is for systems outside the NT family: the setup program runs first, then the
        // setting and its starting value are both cleared before the controls are refreshed.
        CWaitDlg setup(m_strResourceName.c_str(), m_hWnd);
        setup.RunSetupProgram(0);
        m_nSharedMonitoring = 0;
        m_bSharedAtStart = 0;
        UpdateControls(0);
    }
    return 1;
}

// Any SAgentType other than 0 under the printer's driver key allows the shared check. A key path
// of MAX_PATH characters or more is refused before it is read.
BOOL CIkwEnvDlg::IsEnableSharedCheck() {
    CTraceLog trace(u"CIkwEnvDlg::IsEnableSharedCheck");
    const std::u16string driverKey = DriverKey();
    if (driverKey.size() >= MAX_PATH) {
        return FALSE;
    }
    const DWORD type =
        CDatReader().GetPrivateRegDword(m_strPrinterName.c_str(), driverKey.c_str(), u"SAgentType");
    if (type == 0) {
        trace.Print(u"0 == SAgentType\n");
        return FALSE;
    }
    return TRUE;
}

// Whether the key opens is the whole test; no value is read. From generation 2 on the answer is 0
// without looking in the registry.
int CIkwEnvDlg::IsIpxTransportInstalled() {
    if (m_nGeneration >= 2) {
        return 0;
    }
    CRegistryKey key;
    return key.Open(HKEY_LOCAL_MACHINE, u"Enum\\Network\\NWLINK", KEY_READ) ? 1 : 0;
}

// Gives -2 without the service manager, -1 when the service does not open, 0 when its state cannot
// be read, 1 when it is installed but not running and 2 when it runs. UpdateSRP's wait relies on
// negative results meaning that no service was found.
int CIkwEnvDlg::ChkSRP() {
    CTraceLog trace(u"CIkwEnvDlg::ChkSRP");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return -2;
    }
    const std::u16string name =
        m_strServiceName.empty() ? std::u16string(kDefaultServiceName) : m_strServiceName;
    trace.Print(u"ServiceName : %s\n", name.c_str());
    // Asks for no more than the right to query the state, since a wider request could be refused
    // and the service would then look missing.
    SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        CloseServiceHandle(manager);
        return -1;
    }
    SERVICE_STATUS status{};
    int result = 0;
    if (QueryServiceStatus(service, &status)) {
        // Starting, stopping and paused states all count as 1, not just stopped.
        result = status.dwCurrentState == SERVICE_RUNNING ? 2 : 1;
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}

// Chooses the folder for the server program and may create it, although the method is const. The
// system directory serves when no service name is set, when the common folder cannot be found, or
// when the program's own folder cannot be made or is not protected as required.
BOOL CIkwEnvDlg::GetSRPFolder(std::u16string& folder) const {
    folder.clear();
    if (!m_strServiceName.empty()) {
        WCHAR common[MAX_PATH]{};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                                       SHGFP_TYPE_CURRENT, common)) &&
            common[0] != 0) {
            const std::u16string norva = std::u16string(common) + u"\\NORVA";
            const std::u16string own = std::u16string(common) + kSrpFolderName;
            // The parent may be shared with other programs; the server program's own folder
            // is the one that must be protected.
            const DWORD attributes = GetFileAttributesW(norva.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                // The parent gets default protection. If it cannot be made, the next step fails
                // too and the system directory is used.
                CreateDirectoryW(norva.c_str(), nullptr);
            }
            if (MakeAdminsOnlyFolder(own)) {
                folder = own;
            }
        }
    }
    if (folder.empty()) {
        WCHAR system[MAX_PATH]{};
        if (GetSystemDirectoryW(system, MAX_PATH) == 0) {
            return FALSE;
        }
        folder = system;
    }
    return folder.empty() ? FALSE : TRUE;
}

BOOL CIkwEnvDlg::GetSRPDestination(const std::u16string& source, std::u16string& destination) const {
    std::u16string folder;
    if (!GetSRPFolder(folder)) {
        return FALSE;
    }
    const auto slash = source.rfind(u'\\');
    // Keeps the file name alone, so C:\Drv\srv.exe becomes the chosen folder plus \srv.exe. A
    // source without a backslash is taken whole.
    destination = folder + u"\\" + (slash == std::u16string::npos ? source : source.substr(slash + 1));
    // MAX_PATH counts the ending zero, so 259 characters pass and 260 do not.
    return destination.size() < MAX_PATH ? TRUE : FALSE;
}

// Installs or removes the service by running the server program's copy with /IS or /R. It gives -1
// when a path cannot be formed, -2 when the source cannot be opened and 1 once the program was
// asked to run.
int CIkwEnvDlg::SetSRP(BOOL install) {
    CTraceLog trace(u"CIkwEnvDlg::SetSRP");
    WCHAR source[MAX_PATH]{};
    GetServerProgramPath(source, MAX_PATH, m_strDriverName.c_str(), m_strModelID.c_str(),
                         m_strPrinterName.c_str());
    if (source[0] == 0) {
        return -1;
    }
    trace.Print(u"Source ServiceName : %s\n", source);
    // The handle is closed unread; opening it shows that the source exists and can be read.
    HANDLE file = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -2;
    }
    CloseHandle(file);
    std::u16string destination;
    if (!GetSRPDestination(source, destination)) {
        return -1;
    }
    trace.Print(u"Destination ServiceName : %s\n", destination.c_str());
    // Removal copies nothing: it runs the copy that is already in the folder.
    if (install) {
        CopyFileW(source, destination.c_str(), FALSE);
    }
    // The program runs with administrator rights: its path is quoted so that a folder name with
    // blanks cannot start another program.
    const std::u16string command = u"\"" + destination + u"\"" + (install ? u" /IS" : u" /R");
    // A failed start is traced but not reported, so callers learn the outcome from ChkSRP and not
    // from the result 1.
    if (!RunProgram(command.c_str())) {
        trace.Print(u"Error RunProgram(%s)\n", command.c_str());
    }
    return 1;
}

// Gives 1 when the copy is missing or older than the source, 0 when it is up to date, -1 for bad
// arguments or paths and -3 when the source cannot be read. The copy's path is in out for the
// results 0 and 1, and UpdateSRP uses it from there.
int CIkwEnvDlg::CompareSRPFileTime(LPCWSTR source, LPWSTR out, DWORD size) {
    if (source == nullptr || source[0] == 0 || out == nullptr || size == 0) {
        return -1;
    }
    std::u16string destination;
    // The size includes the ending zero, so a path that would be cut short by lstrcpynW is refused
    // here.
    if (!GetSRPDestination(source, destination) || destination.size() >= size) {
        return -1;
    }
    // Share mode 0 asks for the source alone, so the result is also -3 while another program has
    // it open for reading or writing.
    HANDLE from = CreateFileW(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (from == INVALID_HANDLE_VALUE) {
        return -3;
    }
    FILETIME fromWrite{};
    const BOOL fromTimes = GetFileTime(from, nullptr, nullptr, &fromWrite);
    CloseHandle(from);
    if (!fromTimes) {
        return -3;
    }
    lstrcpynW(out, destination.c_str(), static_cast<int>(size));
    HANDLE to =
        CreateFileW(destination.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        return 1;
    }
    FILETIME toWrite{};
    const BOOL toTimes = GetFileTime(to, nullptr, nullptr, &toWrite);
    CloseHandle(to);
    // The copy is renewed when the program itself is newer; reading the program (which changes
    // its last-access time) is no reason.
    return toTimes && CompareFileTime(&fromWrite, &toWrite) <= 0 ? 0 : 1;
}

// Replaces an outdated server program by removing the service, waiting, copying and installing
// again. A comparison of 0 or less is returned as it is, with nothing changed.
int CIkwEnvDlg::UpdateSRP() {
    CTraceLog trace(u"CIkwEnvDlg::UpdateSRP");
    WCHAR source[MAX_PATH]{};
    GetServerProgramPath(source, MAX_PATH, m_strDriverName.c_str(), m_strModelID.c_str(),
                         m_strPrinterName.c_str());
    if (source[0] == 0) {
        return -1;
    }
    WCHAR destination[MAX_PATH]{};
    const int compare = CompareSRPFileTime(source, destination, MAX_PATH);
    if (compare <= 0) {
        return compare;
    }
    // Removal runs the old copy, so it has to come before that file is overwritten.
    SetSRP(FALSE);
    // Waits up to 20 times 500 ms, ten seconds in all, and stops early once ChkSRP turns negative.
    // Windows does not let the file of a running program be overwritten, so copying at once could
    // fail.
    for (int i = 0; i < 20 && ChkSRP() >= 0; ++i) {
        Sleep(500);
    }
    CopyFileW(source, destination, FALSE);
    SetSRP(TRUE);
    return 1;
}

BOOL IsUserAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Builds the well-known SID S-1-5-32-544 of the built-in Administrators group, which does not
    // depend on the group's name in the system's language.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &admins)) {
        return FALSE;
    }
    // Without a token of its own the check takes the thread's token when it impersonates, else
    // the process's; only an enabled membership counts (a limited token keeps the group for
    // denial only).
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, admins, &member)) {
        // A failed check counts as not being an administrator, and the SID is still freed below.
        member = FALSE;
    }
    FreeSid(admins);
    return member;
}
