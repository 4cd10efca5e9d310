/*
 * Switches an agent on or off while a modal dialog keeps the user waiting. DoModal passes the
 * object to DialogProc, OnInitDialog sets a short timer, and the first OnTimer starts the switch
 * through SetSAgentEx. A second timer then limits the wait. A completion message, a failed start
 * or the time-out each lead to WM_CLOSE, which ends the dialog. m_nResult records only that the
 * switch was started, not how it ended.
 */
#include "api/CWaitDlg.h"

#include <iterator>
#include <string>

#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/RunProgram.h"
#include "ikw/text.h"
#include "win/dialog.h"
#include "win/format.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

constexpr WCHAR kTwApiInfoKey[] = u"Software\\NORVA\\TWAPIInfo";
constexpr WCHAR kSetupProgram[] = u"twapiset.exe";
constexpr std::size_t kMaxFolderChars = 259;
constexpr std::size_t kMaxPathChars = 260;
constexpr std::size_t kMaxCommandChars = 520;

HMODULE LoadResourceLibrary(LPCWSTR file) {
    if (file == nullptr || file[0] == 0) {
        return nullptr;
    }
    return LoadLibraryW(file);
}

} // namespace

CWaitDlg::CWaitDlg(LPCWSTR resourceLibrary, HWND owner)
    : m_hOwner(owner), m_hResource(LoadResourceLibrary(resourceLibrary)) {
    CTraceLog trace(u"CWaitDlg::CWaitDlg");
}

CWaitDlg::CWaitDlg(LPCWSTR driverName, LPCWSTR printerName, LPCWSTR resourceLibrary, HWND owner)
    : m_hOwner(owner), m_hResource(LoadResourceLibrary(resourceLibrary)),
      m_strDriverName(ikw::WideView(driverName)), m_strPrinterName(ikw::WideView(printerName)) {
    CTraceLog trace(u"CWaitDlg::CWaitDlg");
    // The outcome is not looked at here; SetSAgentEx asks IsInitialized and takes the setup
    // program when the binding failed.
    m_AgentControl.Initialize(driverName, printerName);
}

CWaitDlg::~CWaitDlg() {
    if (m_hResource != nullptr) {
        FreeLibrary(m_hResource);
    }
}

int CWaitDlg::DoModal(int mode) {
    CTraceLog trace(u"CWaitDlg::DoModal");
    if (m_hResource == nullptr) {
        return m_nResult;
    }
    m_nMode = mode;
    // The template is looked up beforehand because a failing DialogBoxParamW would go unnoticed
    // and the switch would never start.
    if (FindResourceW(m_hResource, MAKEINTRESOURCEW(kTemplateId), RT_DIALOG) != nullptr) {
        DialogBoxParamW(m_hResource, MAKEINTRESOURCEW(kTemplateId), m_hOwner, &CWaitDlg::DialogProc,
                        reinterpret_cast<LPARAM>(this));
        // Set only by the time-out. The worker is detached after the dialog has gone and before
        // the destructor of m_AgentControl could wait for it.
        if (m_bGaveUp) {
            LeaveWorker();
        }
    } else {
        trace.Print(u"no dialog %u\n", kTemplateId);
        m_nResult = SetSAgentEx(mode);
    }
    return m_nResult;
}

INT_PTR CWaitDlg::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CWaitDlg*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        if (self == nullptr) {
            return 1;
        }
        self->m_hWnd = hwnd;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<CWaitDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is stored yet; they
    // get the default handling.
    if (self == nullptr) {
        return 0;
    }
    switch (msg) {
    case WM_TIMER:
        self->OnTimer(wParam);
        return 1;
    case WM_TWAPISETUP_DONE:
        self->OnTWAPISetupMessage(wParam, lParam);
        return 1;
    case WM_AGENTCONTROL_DONE:
        self->OnAgentControlMessage(wParam, lParam);
        return 1;
    case WM_DESTROY:
        self->KillWaitTimer();
        return 1;
    case WM_CLOSE:
        // Disabling SC_CLOSE in the system menu does not stop the WM_CLOSE that the handlers send
        // themselves. DoModal ignores the value 2 and returns m_nResult.
        EndDialog(hwnd, 2);
        return 0;
    default:
        return 0;
    }
}

INT_PTR CWaitDlg::OnInitDialog() {
    CTraceLog trace(u"CWaitDlg::OnInitDialog");
    // The switch must not be cut short: no close, no minimize while it runs.
    HMENU system = GetSystemMenu(m_hWnd, FALSE);
    if (system != nullptr) {
        EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_DISABLED);
        EnableMenuItem(system, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    SetWindowLongW(m_hWnd, GWL_STYLE, GetWindowLongW(m_hWnd, GWL_STYLE) & ~static_cast<LONG>(WS_MINIMIZEBOX));
    WCHAR text[256] = {};
    if (LoadStringW(m_hResource, kCaptionStringId, text, static_cast<int>(std::size(text))) > 0) {
        SetWindowTextW(m_hWnd, text);
    }
    if (HWND label = GetDlgItem(m_hWnd, kTextId); label != nullptr) {
        // The buffer still holds the caption; without the reset, a missing text string could put
        // the caption in the label.
        text[0] = 0;
        LoadStringW(m_hResource, kTextStringId, text, static_cast<int>(std::size(text)));
        SetWindowTextW(label, text);
    }
    // The dialog becomes visible only after WM_INITDIALOG returns. SetSAgentEx runs on this
    // thread, so calling it here would delay the display; the timer lets the window appear first.
    m_bStartPending = 1;
    m_uTimer = SetTimer(m_hWnd, kStartTimerId, kStartDelayMs, nullptr);
    return 1;
}

void CWaitDlg::KillWaitTimer() {
    // Zero means no timer is running, so the completion handlers and WM_DESTROY can each call
    // this.
    if (m_uTimer != 0) {
        KillTimer(m_hWnd, m_uTimer);
        m_uTimer = 0;
    }
}

void CWaitDlg::OnTimer(UINT_PTR id) {
    if (id != kStartTimerId && id != kWaitTimerId) {
        return;
    }
    CTraceLog trace(u"CWaitDlg::OnTimer");
    // Windows timers repeat, so the one that fired is stopped before anything else.
    // m_bStartPending, not the id, then tells the start from the time-out.
    KillWaitTimer();
    if (m_bStartPending != 0) {
        m_bStartPending = 0;
        m_nResult = SetSAgentEx(m_nMode);
        if (m_nResult == 1) {
            m_uTimer = SetTimer(m_hWnd, kWaitTimerId, kWaitTimeoutMs, nullptr);
            // Without a wait timer nothing would limit the wait, so the dialog closes at once and
            // keeps the result 1.
            if (m_uTimer != 0) {
                return;
            }
        }
    } else {
        trace.Print(u"no completion message\n");
        m_bGaveUp = TRUE;
    }
    SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

INT_PTR CWaitDlg::OnTWAPISetupMessage(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    CTraceLog trace(u"CWaitDlg::OnTWAPISetupMessage");
    // Stopping the timer first keeps a late time-out from setting m_bGaveUp for a switch that has
    // reported.
    KillWaitTimer();
    SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

INT_PTR CWaitDlg::OnAgentControlMessage(WPARAM /*wParam*/, LPARAM /*lParam*/) {
    CTraceLog trace(u"CWaitDlg::OnAgentControlMessage");
    KillWaitTimer();
    SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
    return 0;
}

void CWaitDlg::LeaveWorker() {
    CTraceLog trace(u"CWaitDlg::LeaveWorker");
    if (!m_AgentControl.DetachWorker()) {
        return;
    }
    // The worker comes back into this library when the agent control library answers, maybe
    // long after the caller is done with the preferences and has freed it: its code stays
    // loaded for the process.
    HMODULE self = GetMonitorContext()->GetInstance();
    WCHAR path[MAX_PATH] = {};
    if (self != nullptr && GetModuleFileNameW(self, path, MAX_PATH) > 0) {
        // Loading the library by its own path adds a reference. The handle is dropped on purpose
        // and never freed, so the caller's FreeLibrary cannot bring the count to zero.
        LoadLibraryW(path);
    }
}

int CWaitDlg::SetSAgentEx(int mode) {
    CTraceLog trace(u"CWaitDlg::SetSAgentEx");
    trace.Print(u"Mode : %d\n", mode);
    if (m_AgentControl.IsInitialized()) {
        trace.Print(u"Call Agent Control DLL\n");
        // Modes other than 1 and 0 install without starting; the setup program below has no such
        // choice and refuses them.
        const int op = mode == 1 ? AGENT_OP_INSTALL_START : mode == 0 ? AGENT_OP_UNINSTALL : AGENT_OP_INSTALL;
        const int result = m_AgentControl.RunAsync(op, m_hWnd, m_hWnd != nullptr ? WM_AGENTCONTROL_DONE : 0);
        trace.Print(u"Result : %d\n", result);
        // 0: the worker reports later; 1: the switch already ran here, with no window to tell.
        return result == 0 || result == 1 ? 1 : 0;
    }
    trace.Print(u"Call Sdk\n");
    if (mode == 1 || mode == 0) {
        return RunSetupProgram(mode) ? 1 : 0;
    }
    return 0;
}

BOOL CWaitDlg::RunSetupProgram(int on) {
    CTraceLog trace(u"CWaitDlg::RunSetupProgram");
    const CRegistryKey key(HKEY_LOCAL_MACHINE, kTwApiInfoKey, FALSE);
    std::u16string folder = key.QueryString(u"InstallDir", nullptr);
    if (folder.empty() || folder.size() > kMaxFolderChars) {
        trace.Print(u"InstallDir : %s\n", folder.c_str());
        return FALSE;
    }
    if (folder.back() != u'\\') {
        folder.push_back(u'\\');
    }
    const std::u16string program = folder + kSetupProgram;
    // The name takes 12 characters, so a folder of up to 247, separator included, passes (259 in
    // all). A longer one can pass the folder check above and still fail here.
    if (program.size() >= kMaxPathChars) {
        trace.Print(u"path too long\n");
        return FALSE;
    }
    WCHAR command[kMaxCommandChars] = {};
    // The program path is quoted: the two-way library's folder holds blanks.
    const int n = swprintf_s(command, kMaxCommandChars, u"\"%s\" /Act=Ch /TWP=A:NC /Ret=WM:%x;%x %s",
                             program.c_str(), static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hWnd)),
                             static_cast<unsigned>(WM_TWAPISETUP_DONE), on != 0 ? u" /Agt=On" : u" /Agt=Off");
    if (n <= 0) {
        return FALSE;
    }
    trace.Print(u"%s\n", command);
    // TRUE means only that the process started; its end is reported by WM_TWAPISETUP_DONE.
    const BOOL started = RunProgram(command);
    trace.Print(u"CreateProcess : %d\n", started);
    return started;
}
