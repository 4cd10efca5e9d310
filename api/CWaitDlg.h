// The small wait dialog (template 111) shown while the print-server agent is switched on or
// off for shared-printer monitoring. The switch goes through the driver's agent control library
// on its worker thread when the library could be bound, else through the two-way library's
// setup program in another process; either reports with a posted message, and the dialog ends
// with that message or after 10 seconds.
#pragma once

#include "engine/AgentControl.h"
#include "win/types.h"
#include "win/window.h"

// Posted by the setup program when it has finished; its parameters are not used.
inline constexpr UINT WM_TWAPISETUP_DONE = WM_USER + 10;

class CWaitDlg {
public:
    // The agent control library is not bound: the switch can only go through the setup program.
    CWaitDlg(LPCWSTR resourceLibrary, HWND owner);
    CWaitDlg(LPCWSTR driverName, LPCWSTR printerName, LPCWSTR resourceLibrary, HWND owner);
    // Frees the resource library; the agent control object waits for a worker the dialog did
    // not give up on.
    virtual ~CWaitDlg();
    CWaitDlg(const CWaitDlg&) = delete;
    CWaitDlg& operator=(const CWaitDlg&) = delete;

    // Mode 1 switches the agent on, 0 off. 1 when the switch was started, else 0 (also without
    // a resource library, which switches nothing). Without template 111 the switch runs with no
    // dialog.
    int DoModal(int mode);
    // 1 when the switch was started, else 0.
    int SetSAgentEx(int mode);
    // Starts the setup program for on (1) or off (0): TRUE when it was started, FALSE when the
    // program's folder is not known, the path or command line is too long or it does not start.
    BOOL RunSetupProgram(int on);

    static INT_PTR DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    static constexpr UINT kTemplateId = 111;
    static constexpr int kTextId = 222;
    static constexpr UINT kCaptionStringId = 1360;
    static constexpr UINT kTextStringId = 3003;
    static constexpr UINT_PTR kStartTimerId = 1;
    static constexpr UINT kStartDelayMs = 100;
    static constexpr UINT_PTR kWaitTimerId = 10;
    static constexpr UINT kWaitTimeoutMs = 10000;

    HWND m_hWnd{nullptr};

protected:
    virtual INT_PTR OnInitDialog();
    void OnTimer(UINT_PTR id);
    INT_PTR OnTWAPISetupMessage(WPARAM wParam, LPARAM lParam);
    INT_PTR OnAgentControlMessage(WPARAM wParam, LPARAM lParam);
    void KillWaitTimer();
    // After the time-out: the agent control library may never answer, so its worker is left to
    // finish on its own and the caller goes on at once.
    void LeaveWorker();

    HWND m_hOwner{nullptr};
    HMODULE m_hResource{nullptr};
    int m_nResult{0};
    UINT_PTR m_uTimer{0};
    int m_bStartPending{0};
    int m_nMode{0};
    BOOL m_bGaveUp{FALSE}; // the time-out ended the dialog
    std::u16string m_strDriverName;
    std::u16string m_strPrinterName;
    AgentControl m_AgentControl;
};
