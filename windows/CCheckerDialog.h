// What the two cartridge checkers share: each is a hidden modeless dialog on template 107 that
// takes its channel worker's reports, and without a window the same object takes them by callback
// on the worker while the caller waits for the worker to end. A checker runs its step through
// RunCheck and keeps its own channel, start and reports.
#pragma once

#include "foundation/CModelessDialogBase.h"
#include "windows/ChannelNotifyThunk.h"

class CTraceLog;

class CCheckerDialog : public CModelessDialogBase, public CChannelNotifySink {
public:
    static constexpr UINT kTemplateId = 107;
    static constexpr int kCartridges = 4;

    using CModelessDialogBase::DoModal;
    // 0: no window; the reports come by callback.
    void SetWindowMode(int mode) { m_nWindowMode = mode; }
    // Copies the four result words only when out is not null and size is 16.
    void GetResultFlags(int* out, int size) const;

protected:
    explicit CCheckerDialog(HWND parent);
    ~CCheckerDialog() override = default;

    // Opens the channel and starts its worker, with the window or without one; FALSE when the
    // check cannot go on.
    virtual BOOL OnInitDialog() = 0;
    // The worker's thread; null without one.
    virtual HANDLE GetWorkerThread() const = 0;

    // Runs the hidden window's loop; without a window, or when none can be made (traced with
    // noWindowTrace and the mode turned to 0), starts the check and waits for the worker to end.
    // FALSE when the window existed but its loop ended with a code other than 1 or 2.
    BOOL RunCheck(CTraceLog& trace, const char16_t* noWindowTrace);
    // WM_INITDIALOG: the window exists and its loop runs.
    void OnWindowMade();
    // The worker's own thread, reporting by callback, cannot wait for its own end.
    BOOL OnWorkerThread() const;
    // Ends the dialog when its window still runs its loop.
    void EndIfWindow(int code);

    // One word a cartridge slot: 1 when the check found the cartridge is not the maker's.
    int m_nResult[kCartridges]{};
    int m_nWindowMode{1};

private:
    // The hidden window ran its loop and takes no further end.
    BOOL m_bLoopRunning{FALSE};
    BOOL m_bWindowMade{FALSE};
};
