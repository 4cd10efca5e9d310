/*
 * Reads one status reply from the printer and turns its logo flags into a result word for each
 * slot. Initialize prepares a fresh channel, OnInitDialog opens it and starts the status thread,
 * and the report reaches OnResultTWStatus by window message or by callback. There the reply
 * becomes a status object, which outlives the run so that GetRCCode and GetLogoResult can be asked
 * afterwards. Failures are left in m_nError, which CheckPrnStatus returns.
 */
#include "windows/VornStatusCheck.h"

#include <new>

#include "engine/CPrinterStatus.h"
#include "engine/CTwCmdChnl.h"
#include "engine/CTwStatChannel.h"
#include "foundation/CTraceLog.h"
#include "windows/VornWrDlg.h"

namespace {

// A reply this short holds no status fields.
constexpr int kMinReplyLength = 10;
constexpr int kAllSlots = 15;

} // namespace

VornStatusCheck::VornStatusCheck(HWND parent) : CCheckerDialog(parent) {}

VornStatusCheck::~VornStatusCheck() {
    DeleteStatusObject(m_pStatus);
    m_pStatus = nullptr;
    ReleaseChannel();
}

void VornStatusCheck::ReleaseChannel() {
    if (m_pStatChannel == nullptr) {
        return;
    }
    // The status thread works on this channel, so it has to end before the channel is closed and
    // deleted.
    m_pStatChannel->EndStatusThread(1);
    if (m_pStatChannel->IsChannelOpen()) {
        m_pStatChannel->ReceiveCancel();
        m_pStatChannel->CloseChannel();
    }
    delete m_pStatChannel;
    m_pStatChannel = nullptr;
}

int VornStatusCheck::CheckPrnStatus(LPCWSTR printerName, int useRcMask) {
    CTraceLog trace(u"VornStatusCheck::CheckPrnStatus");
    trace.Print(u"PrinterName = %s\n", printerName != nullptr ? printerName : u"");
    m_nError = 0;
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    m_nUseRcMask = useRcMask;
    m_nError = Initialize();
    if (m_nError != 0) {
        return m_nError;
    }
    // A failed run overrides whatever the handlers have put into m_nError.
    if (!RunCheck(trace, u"Faild to create window\n")) {
        m_nError = kLoopFailed;
    }
    return m_nError;
}

HANDLE VornStatusCheck::GetWorkerThread() const {
    HANDLE thread = nullptr;
    if (m_pStatChannel != nullptr) {
        m_pStatChannel->IsCallbackMode(&thread);
    }
    return thread;
}

int VornStatusCheck::Initialize() {
    CTraceLog trace(u"VornStatusCheck::Initialize");
    if (m_strPrinterName.empty()) {
        return kNoPrinterName;
    }
    trace.Print(u"Printer = %s\n", m_strPrinterName.c_str());
    // A second check on the same object starts from a new channel and a new reply.
    ReleaseChannel();
    DeleteStatusObject(m_pStatus);
    m_pStatus = nullptr;
    // Left at its old value, this would make OnResultTWStatus drop the report of the new check.
    m_nReplyTaken = 0;
    // A check can succeed without evaluating logo flags, and the words of an earlier check would
    // then pass for its result.
    for (int& word : m_nResult) {
        word = 0;
    }
    m_pStatChannel = new (std::nothrow) CTwStatChannel(TW_NAME_PRINTER, m_strPrinterName.c_str());
    if (m_pStatChannel == nullptr) {
        return kNoChannelObject;
    }
    if (!m_pStatChannel->IsEnable()) {
        trace.Print(u"The two-way library is not usable\n");
        return kNoLibrary;
    }
    return 0;
}

INT_PTR VornStatusCheck::DialogProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        OnWindowMade();
        if (!OnInitDialog()) {
            Finish(1);
        }
        return FALSE;
    case WM_TWSENDREV:
        return TRUE;
    case WM_RESULT_TWSTCHANNEL:
        OnChannelFailed();
        return TRUE;
    case WM_RESULT_TWSTATUS:
        OnResultTWStatus(wParam);
        return TRUE;
    default:
        break;
    }
    return FALSE;
}

void VornStatusCheck::OnChannelNotify(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_RESULT_TWSTCHANNEL) {
        OnChannelFailed();
    } else if (message == WM_RESULT_TWSTATUS) {
        OnResultTWStatus(wParam);
    }
}

// On FALSE the reason is in m_nError, but Finish has not run; DialogProc calls it.
BOOL VornStatusCheck::OnInitDialog() {
    CTraceLog trace(u"VornStatusCheck::OnInitDialog");
    m_bFinished = 0;
    if (m_pStatChannel->OpenStatusChannel() <= 0) {
        trace.Print(u"no status channel opens\n");
        m_nError = kNoChannel;
        return FALSE;
    }
    // A null window makes the thread report through ChannelNotifyThunk instead of by message.
    const HWND window = m_nWindowMode != 0 ? m_hWnd : nullptr;
    if (!m_pStatChannel->StartStatusThread(window, ChannelNotifyThunk,
                                           static_cast<CChannelNotifySink*>(this))) {
        trace.Print(u"the status thread does not start\n");
        m_nError = kNoStatus;
        return FALSE;
    }
    return TRUE;
}

void VornStatusCheck::OnChannelFailed() {
    m_nError = kNoChannel;
    Finish(1);
}

void VornStatusCheck::OnResultTWStatus(WPARAM wParam) {
    CTraceLog trace(u"VornStatusCheck::OnResultTWStatus");
    if (m_bFinished != 0) {
        Finish(1);
        return;
    }
    // One reply is enough for a check; a further report must not create a second status object
    // over the first.
    if (m_nReplyTaken != 0) {
        return;
    }
    const auto result = static_cast<int>(static_cast<INT_PTR>(wParam));
    if (result <= 0) {
        trace.Print(u"status read result = %d\n", result);
        m_nError = kNoStatus;
        Finish(1);
        return;
    }
    char* bytes = nullptr;
    const int length = m_pStatChannel->GetStatusBuffer(&bytes);
    // A reply of 10 bytes is still refused; 11 is the shortest one taken.
    if (bytes == nullptr || length <= kMinReplyLength) {
        trace.Print(u"status reply length = %d\n", length);
        m_nError = kNoStatus;
        Finish(1);
        return;
    }
    m_nReplyTaken = 2;
    const BOOL remote = (m_pStatChannel->GetSelectedMode() & TW_MODE_NETWORK) != 0 ? TRUE : FALSE;
    m_pStatus = m_StatusInfo.CreateStatusObject(m_pStatChannel->GetSelectedChannel(), bytes, length, 0,
                                                remote, FALSE);
    if (m_pStatus == nullptr) {
        trace.Print(u"no status object\n");
        m_nError = kNoStatus;
        Finish(1);
        return;
    }
    StatusBuff buff;
    m_pStatus->GetStatusBuff(&buff);
    // The result words cover a fixed number of slots, so a reply with another ink count is
    // refused. The status object stays in m_pStatus all the same.
    if (buff.bInkCount != kCartridges) {
        trace.Print(u"ink count = %d\n", buff.bInkCount);
        m_nError = kNoStatus;
        Finish(1);
        return;
    }
    const int logo = static_cast<int>(buff.dwLogoResult);
    if (logo == -1) {
        // No logo flags: no failure, and the chips decide.
        Finish(1);
        return;
    }
    // With the reply's mask in use, -1 means it is unknown and the result words stay 0. A mask of
    // 0 selects all four slots, and otherwise the low four bits count: 0x35 selects 0x05. Without
    // the mask all slots are evaluated.
    if (m_nUseRcMask == 1) {
        const int mask = static_cast<int>(buff.dwRCCode);
        if (mask != -1) {
            VornWrDlg::CheckLOGOflagErr(logo, mask == 0 ? kAllSlots : static_cast<unsigned>(mask) & 0x0Fu,
                                        m_nResult, static_cast<int>(sizeof m_nResult));
        }
    } else {
        VornWrDlg::CheckLOGOflagErr(logo, kAllSlots, m_nResult, static_cast<int>(sizeof m_nResult));
    }
    Finish(1);
    trace.Print(u"Exit VornWrDlg::OnResultTWStatus\n");
}

void VornStatusCheck::Finish(int code) {
    // Set before the thread is stopped, so that a late report takes the finished branch of
    // OnResultTWStatus.
    m_bFinished = 1;
    if (m_pStatChannel != nullptr) {
        // The status thread itself, reporting by callback, cannot wait for its own end.
        m_pStatChannel->EndStatusThread(OnWorkerThread() ? 0 : 1);
    }
    EndIfWindow(code);
}

// A value of -1 has two sources, a missing status object and a reply word of 0xFFFFFFFF, and
// callers cannot tell them apart. VornIIStatusCheck treats both as an unknown mask.
int VornStatusCheck::GetRCCode() const {
    if (m_pStatus == nullptr) {
        return -1;
    }
    StatusBuff buff;
    m_pStatus->GetStatusBuff(&buff);
    return static_cast<int>(buff.dwRCCode);
}

// Here too -1 can come from the reply itself, where OnResultTWStatus takes it to mean that there
// are no logo flags.
int VornStatusCheck::GetLogoResult() const {
    if (m_pStatus == nullptr) {
        return -1;
    }
    StatusBuff buff;
    m_pStatus->GetStatusBuff(&buff);
    return static_cast<int>(buff.dwLogoResult);
}
