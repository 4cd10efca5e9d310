/*
 * Runs the tray program from entry to exit code: wWinMain opens the log, calls InitInstance, pumps
 * messages while a window runs, and calls ExitInstance on either outcome. InitInstance turns the
 * command line into printer, port, driver and model names, hands them to one CMainFrame and lets
 * its StartUp decide whether the program stays. A refused start is told in the log and on standard
 * error, and g_startFailed carries its kind to the exit code. The driver's registry library is
 * bound before the model lookup and dropped only after the window object is deleted.
 */
#include "tray/CTrayIconApp.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/CCmdLineInfo.h"
#include "foundation/CRegistryKey.h"
#include "foundation/HelperLog.h"
#include "foundation/RegistryRedirect.h"
#include "foundation/StartupEntry.h"
#include "ikw/text.h"
#include "tray/CMainFrame.h"
#include "win/controls.h"
#include "win/file.h"
#include "win/heap.h"
#include "win/shell.h"
#include "win/thread.h"
#include "win/time.h"

CTrayIconApp g_TrayIconApp;

namespace {

// WaitPrevInstance finds another tray window by this class and title pair, so a change to either
// text would make a running program with the old texts go unnoticed.
constexpr WCHAR kTrayClass[] = u"TrayIconWClass";
constexpr WCHAR kTrayTitle[] = u"IKW3 TrayIcon";

// The program's exit code when its start failed: a script or a person at a terminal tells it
// from an end the program is made for (its icon handed to the program already showing it, "/R").
constexpr int kStartFailed = 1;
// Kept outside CMainFrame because wWinMain reads it after ExitInstance has deleted that object.
bool g_startFailed = false;

// Why the program ends without an icon, for a person who started it from a terminal (standard
// error) and in the program's log.
void TellEnd(const std::u16string& why) {
    WriteHelperLogString(u"End", why.c_str());
    std::fprintf(stderr, "IKWTRAY1: %s\n", ikw::ToUtf8(why).c_str());
}

void TellFailure(const std::u16string& why) {
    g_startFailed = true;
    TellEnd(why);
}

// A name in quotes, a quote inside it shown as \" (a value read with a length may hold the
// closing quote itself).
std::u16string Quoted(const std::u16string& name) {
    // The name a"b comes out as "a\"b". A backslash already in the name is not doubled, so the
    // result is for reading, not for parsing back.
    std::u16string out = u"\"";
    for (char16_t c : name) {
        if (c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out + u"\"";
}

bool CopyName(WCHAR (&out)[MAX_PATH], const std::u16string& name) {
    // One place is needed for the terminator, so the longest name taken has MAX_PATH - 1
    // characters. A longer one is refused whole, never cut, because a cut name could denote
    // another printer.
    if (name.size() >= MAX_PATH) {
        return false;
    }
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return true;
}

} // namespace

BOOL CTrayIconApp::InitInstance(LPCWSTR commandLine, HINSTANCE instance) {
    WriteHelperLog(u"CTrayIconApp::InitInstance");
    g_startFailed = false;
    WriteHelperLogString(u"CmdLine", commandLine != nullptr ? commandLine : u"");
    InitCommonControls();
    CCmdLineInfo options(commandLine != nullptr ? commandLine : u"");
    // A port-only tray program has no driver to bind for: not applicable, not a failure.
    if (EnableRegistryRedirect(REDIRECT_BY_DRIVER, options.m_szDriverName.c_str()) == -1) {
        TellFailure(u"the registry library of the driver " + Quoted(options.m_szDriverName) +
                    u" cannot be loaded");
        return FALSE;
    }
    options.FillModelID();
    // The message depends on what was given: with neither printer nor port it is the usage text,
    // otherwise it names the printer, or the port when there is no printer.
    if (options.m_szModelID.empty()) {
        if (options.m_szPrinterName.empty() && options.m_szPortName.empty()) {
            TellFailure(u"no printer given; start it as IKWTRAY1.EXE /P \"<printer name>\" (or /FU \"<option "
                        u"file>\", "
                        u"/O \"<port>\" /D \"<driver>\"; /R ends the program of the printer)");
        } else {
            TellFailure(u"no model known for " +
                        (options.m_szPrinterName.empty() ? u"port " + Quoted(options.m_szPortName)
                                                         : u"printer " + Quoted(options.m_szPrinterName)) +
                        u": it is not installed, or its driver has no model");
        }
        return FALSE;
    }
    WriteHelperLogString(u"cmdInfo.m_szPrinterName", options.m_szPrinterName.c_str());
    WriteHelperLogString(u"cmdInfo.m_szDriverName", options.m_szDriverName.c_str());
    WriteHelperLogString(u"cmdInfo.m_szPortName", options.m_szPortName.c_str());
    WriteHelperLogString(u"cmdInfo.m_szModelID", options.m_szModelID.c_str());
    WriteHelperLogInt(u"cmdInfo.m_IconFrom", options.m_IconFrom);
    WriteHelperLogInt(u"cmdInfo.m_fRemove", options.m_fRemove);
    WriteHelperLogInt(u"cmdInfo.m_fIconInstall", options.m_fIconInstall);
    // The wait comes before this program makes its own window, so a window found there belongs to
    // another instance.
    WaitPrevInstance(options);
    // With a printer name, FillPrinterInfo must return 1. Without one that lookup is skipped and a
    // port name is enough.
    if (!options.m_szPrinterName.empty() ? options.FillPrinterInfo() != 1 : options.m_szPortName.empty()) {
        TellFailure(options.m_szPrinterName.empty()
                        ? u"no printer or port given"
                        : u"the printer " + Quoted(options.m_szPrinterName) + u" is not installed");
        return FALSE;
    }
    auto* frame = new (std::nothrow) CMainFrame;
    if (frame == nullptr) {
        TellFailure(u"out of memory");
        return FALSE;
    }
    // Set before Create because creating a window already sends messages to its procedure, which
    // reaches the object through this pointer. The pointer also owns the object from here on: the
    // failure returns below leave it for ExitInstance to delete.
    g_pMainFrame = frame;
    if (!frame->Create(kTrayClass, kTrayTitle, WS_MINIMIZE | WS_OVERLAPPEDWINDOW, instance, nullptr)) {
        TellFailure(u"its window cannot be made");
        return FALSE;
    }
    // The names are copied because options ends with this function while the frame lives on. They
    // must be in place before StartUp is called.
    if (!CopyName(frame->m_szModelID, options.m_szModelID) ||
        !CopyName(frame->m_szPrinterName, options.m_szPrinterName) ||
        !CopyName(frame->m_szPortName, options.m_szPortName) ||
        !CopyName(frame->m_szDriverName, options.m_szDriverName)) {
        TellFailure(u"a printer, port, driver or model name is too long");
        return FALSE;
    }
    frame->m_fRemove = options.m_fRemove;
    frame->m_fIconInstall = options.m_fIconInstall;
    const int result = frame->StartUp();
    WriteHelperLogInt(u"MainFrame.StartUp() : Result", result);
    if (result == 1) {
        ShowWindow(frame->m_hWnd, SW_HIDE);
        UpdateWindow(frame->m_hWnd);
        return TRUE;
    }
    // TellEnd rather than TellFailure, since StartUp also gives no icon for ordinary ends; the
    // frame says which kind this one was.
    TellEnd(frame->EndReason());
    g_startFailed = frame->StartFailed();
    // Only -1 removes the start-up entry, the option file and the icon setting. A result of 0
    // skips this, so the program is started again at the next logon.
    if (result == -1) {
        DeleteStartupReg(options.m_szPrinterName.c_str(), options.m_szOptionFile.c_str());
        options.DeleteOptionFile(options.m_szOptionFile.c_str());
        frame->DisableIconReg();
    }
    // This is the frame's own clean-up method, not the Win32 function; the object itself stays
    // until ExitInstance.
    frame->DestroyWindow();
    return FALSE;
}

void CTrayIconApp::ExitInstance() {
    // This also runs after a refused start, where there may be no frame; deleting a null pointer
    // does nothing. The frame goes first, so its destructor still runs with the registry
    // redirection in place.
    delete g_pMainFrame;
    g_pMainFrame = nullptr;
    if (g_bRegistryRedirect) {
        DeleteDriverRegLib();
        DisableRegistryRedirect();
    }
}

void CTrayIconApp::WaitPrevInstance(const CCmdLineInfo& options) {
    // This source gets a flat two seconds without looking for a window. Other starts wait 100 ms,
    // or 1600 ms in all when another tray window exists and this is not a removal. These are
    // delays only: the start goes on even if the other window is still there.
    if (options.m_IconFrom == 2) {
        Sleep(2000);
        return;
    }
    Sleep(100);
    if (options.m_fRemove == 0 && FindWindowW(kTrayClass, kTrayTitle) != nullptr) {
        Sleep(1500);
    }
}

void CTrayIconApp::DeleteStartupReg(LPCWSTR printerName, LPCWSTR optionFilePath) {
    CRegistryKey run;
    if (!run.Open(HKEY_CURRENT_USER, kRunKey, KEY_ALL_ACCESS)) {
        return;
    }
    // A given printer name settles it: the value of that name is deleted, and the option file is
    // not tried even if there was no such value.
    if (printerName != nullptr && printerName[0] != 0) {
        run.DeleteValue(printerName);
        return;
    }
    if (optionFilePath == nullptr || optionFilePath[0] == 0) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        std::u16string name;
        const std::u16string data = run.EnumValueData(index, name);
        if (data.empty()) {
            return;
        }
        // A case-sensitive search inside the data, so the path may stand within a longer command
        // line. The walk ends after the first deletion, which would shift the indexes of the
        // values behind it.
        if (data.find(ikw::WideView(optionFilePath)) != std::u16string::npos) {
            run.DeleteValue(name.c_str());
            return;
        }
    }
}

void CTrayIconApp::DelOldIconRegFile(HKEY root, LPCWSTR keyPath, LPCWSTR valueName) {
    CRegistryKey key(root, keyPath, TRUE);
    if (!key.IsOpen() || valueName == nullptr) {
        return;
    }
    // The value is cut to MAX_PATH characters before the option file is picked out of it; a
    // missing value reads as an empty text.
    std::u16string value = key.QueryString(valueName, u"");
    if (value.size() > MAX_PATH) {
        value.resize(MAX_PATH);
    }
    const std::u16string file = OptionFileOfRunValue(value);
    // A Run value is outside input: only our own temporary option files may go.
    if (!file.empty() && IsTempOptionFile(file) &&
        GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        DeleteFileW(file.c_str());
    }
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    WCHAR path[MAX_PATH] = {};
    // Used when the common application data folder cannot be found.
    std::u16string logPath = u"C:\\IKWLOG1.LOG";
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path) == S_OK) {
        logPath = std::u16string(ikw::WideView(path)) + u"\\NORVA\\IKW3\\IKWLOG1.LOG";
    }
    InitHelperLog(logPath.c_str(), u"IKWLG");
    WriteHelperLog(u"***** LOG START ******");
    // Zeroed so that wParam, and with it the exit code, is 0 when InitInstance refuses without a
    // failure and no message is ever read.
    MSG msg{};
    if (g_TrayIconApp.InitInstance(commandLine, instance)) {
        bool compacted = false;
        for (;;) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            // GetMessageW gives 0 for WM_QUIT and -1 for an error. BOOL is an int, so a plain
            // truth test would take -1 for a message and go on looping.
            if (got == 0 || got == -1) {
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // By its first timer the program has started and shown its icon: what the start-up
            // freed goes back to the system, and the program waits on what it keeps.
            if (!compacted && msg.message == WM_TIMER) {
                HeapCompact(GetProcessHeap(), 0);
                compacted = true;
            }
        }
    }
    g_TrayIconApp.ExitInstance();
    WriteHelperLog(u"***** LOG END ******");
    CloseHelperLog();
    // After a normal run wParam is the code given to PostQuitMessage; a failed start overrides it
    // with 1.
    return g_startFailed ? kStartFailed : static_cast<int>(msg.wParam);
}
