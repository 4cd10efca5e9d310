// The status window's status update: from the workers' results to the shown status, the dialog
// type the condition table decides, the status sounds and the job progress.
#include "windows/CDetail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include <strings.h>

#include "engine/CDetailTwStatus.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwApiChannel.h"
#include "engine/CTwCmdChnl.h"
#include "engine/NotifySettings.h"
#include "foundation/CBaseInfo.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CSoundPlayer.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/DriverPaths.h"
#include "foundation/IcJpKey.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/ProcessHeap.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/time.h"
#include "win/window.h"
#include "windows/CBkInkSaveDlg.h"
#include "windows/CDoubleSidesDlg.h"
#include "windows/CInkOrder.h"
#include "windows/CVornWaitDialog.h"
#include "windows/ChipReply.h"

namespace {

// Reset commands sent in a row while the printer answers it cannot take one.
constexpr int kMaxResets = 3;
// The progress agent's wait reason of a manual duplex job that waits for its sheets turned, and
// the one before its first sides.
constexpr DWORD kWaitManualDuplex = 0x4;
constexpr DWORD kWaitDuplexFront = 0x2;
// Waits whose dialog ending with 2 (the job stopped or went on) leaves the loop, the rest of
// the job's reasons kept for the next wait.
constexpr DWORD kStoppedWaits[] = {0x2, 0x4, 0x8, 0x10, 0x40, 0x80, 0x100, 0x200, 0x800, 0x4000, 0x8000};
// A double-sided dialog runs somewhere in the process: a second wait leaves the work to the
// first one's loop.
std::atomic<BOOL> g_bDoubleSidesRunning{FALSE};

} // namespace

// The message carries the result as an unsigned WPARAM, so it goes back through INT_PTR before it
// is narrowed: a posted -2 arrives as -2 and still finds its case in StatusProc. With a poller,
// its TakeResult has the last word and the posted value is only handed to it. Without one, the
// posted value stands.
int CDetail::TakePollResult(UINT message, WPARAM wParam) {
    const int posted = static_cast<int>(static_cast<INT_PTR>(wParam));
    return m_pTwStatus != nullptr ? m_pTwStatus->TakeResult(message, posted) : posted;
}

void CDetail::OnResultTWDeviceID(int result) {
    if (m_bEnding) {
        CTraceLog(u"CDetail::OnResultTWDeviceID").Print(u"process thread end:return 0\n");
        return;
    }
    NoteFirstFailure(result);
    UpdateStatus(2, result);
}

void CDetail::OnResultTWStChannel(int result) {
    if (m_bEnding) {
        CTraceLog(u"CDetail::OnResultTWStChannel").Print(u"process thread end:return 0\n");
        return;
    }
    NoteFirstFailure(result);
    UpdateStatus(3, result);
}

// Unlike the two handlers above, this one also drops results while m_bHold is set, and it does not
// note a first failure. GetStatus sorts out the failures of this kind itself.
void CDetail::OnResultTWStatus(int result) {
    if (m_bEnding || m_bHold) {
        return;
    }
    UpdateStatus(4, result);
}

// The order matters: StatusProc may replace m_pPrinterStatus, then the condition table judges the
// new status, and only then are the view and the sound brought up to it. Reason 1 is the watchdog,
// 2 and 3 are the device ID and channel results, and 4 is a status result.
void CDetail::UpdateStatus(int reason, int result) {
    CTraceLog trace(u"CDetail::UpdateStatus");
    trace.Print(u"CallReason = %d, iStatusResult = %d\n", reason, result);
    StatusProc(reason, result);
    // This call does more than ask: it can change the dialog type, post a wait and overwrite the
    // previous status number, so it runs once per update.
    if (CheckDialogCondition(m_pPrinterStatus, &m_ProgressInfo) != IKW_DLGTYPE_CLOSE) {
        m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
        SetSoundStatus(m_pPrinterStatus);
        return;
    }
    trace.Print(u"CDetail::UpdateStatus : close dialog\n");
    // The watchdog only says that the printer went quiet: that never closes the window.
    if (reason != 1) {
        EndWith(2);
    }
}

// Reasons 2 and 3 bring no reply to parse, so they end in one of the fallback statuses. Reason 4
// goes to GetStatus, which counts for the watchdog itself. Reason 1 leaves the counter alone,
// because the watchdog's own call is no sign that the poller lives.
void CDetail::StatusProc(int reason, int result) {
    CTraceLog trace(u"CDetail::StatusProc");
    if (reason == 1) {
        // For the watchdog the passed result is ignored and the poller is asked for its state.
        // Without a poller this gives 0, which shows as searching.
        result = m_pTwStatus != nullptr ? m_pTwStatus->GetPrintingStatus() : 0;
        if (result == 0) {
            trace.Print(u"CDetail::StatusProc : status is searching\n");
            ShowForcedStatus(STATUS_NO_SEARCHING, 0);
            return;
        }
        NoteFirstFailure(result);
    } else if (reason == 4) {
        GetStatus(result);
        return;
    } else {
        // Every result of the poller shows that it lives, also one without a status: else a
        // printer that answers only through these flips to searching each watchdog period.
        m_WatchDog.IncrementCounter();
    }
    switch (result) {
    case -2:
        ShowFallbackStatus(STATUS_NO_OTHER_DEVICE);
        break;
    case -3:
        ShowFallbackStatus(STATUS_NO_COMM_ERROR2);
        break;
    case -4:
        ShowFallbackStatus(STATUS_NO_OFFLINE);
        break;
    default:
        ShowFallbackStatus(OfflineChoice());
        break;
    }
}

// The spooler's offline state wins over both communication errors. As long as EnableGetStatusErr
// is still -1, because GetStatus has not yet read the profile, the plain communication error is
// chosen.
int CDetail::OfflineChoice() const {
    if (CStatusInfo::CheckPrinterOffline(m_strPrinterName.c_str()) == 1) {
        return STATUS_NO_OFFLINE;
    }
    return EnableGetStatusErr > 0 ? STATUS_NO_COMM_ERROR2 : STATUS_NO_COMM_ERROR;
}

void CDetail::ShowFallbackStatus(int statusNo) {
    // Only the plain communication error is held back as searching during the grace time. Offline,
    // another device or STATUS_NO_COMM_ERROR2 show at once. So a result of -3 is visible
    // immediately, while an unlisted result with the spooler online and EnableGetStatusErr at 0
    // still reads as searching.
    if (statusNo == STATUS_NO_COMM_ERROR && !m_bGraceOver) {
        ShowForcedStatus(STATUS_NO_SEARCHING, 0);
        return;
    }
    ShowForcedStatus(statusNo, m_pTwStatus != nullptr ? m_pTwStatus->GetSelectedChannel() : 0);
}

// Makes a status from a number alone, without a printer reply. Returns FALSE if no object could be
// made, and the status shown so far then stays in place.
BOOL CDetail::ShowForcedStatus(int statusNo, DWORD channelId) {
    BOOL remote = FALSE;
    // A zero channel is filled in from the channel enumeration, except for searching, which is
    // made on channel 0. The remote flag is taken from the poller's mode only if the caller named
    // a channel; in the other cases it stays FALSE.
    if (channelId == 0 && statusNo != STATUS_NO_SEARCHING) {
        channelId = CTwApiChannel::EnumStatusChannel(0);
    } else if (channelId != 0 && m_pTwStatus != nullptr) {
        remote = (m_pTwStatus->GetSelectedMode() & 0x8000) != 0 ? TRUE : FALSE;
    }
    CPrinterStatus* made = m_StatusInfo.CreateStatusObject(channelId, nullptr, 0, statusNo, remote, FALSE);
    if (made == nullptr) {
        return FALSE;
    }
    // The window owns the status object. The old one goes only after the new one exists, and
    // pointers to it taken before this call are dead afterwards, so callers must read
    // m_pPrinterStatus again.
    delete m_pPrinterStatus;
    m_pPrinterStatus = made;
    return TRUE;
}

// Returns 1 for a reply that was read, even if it was not recognised. Results 0 and -2 come back
// with the shown status untouched, and other failures put a fallback status in its place.
int CDetail::GetStatus(int result) {
    CTraceLog trace(u"CDetail::GetStatus");
    LPBYTE reply = nullptr;
    DWORD size = 0;
    DWORD channel = 0;
    // The message does not carry the reply. A result of 1 only says that one lies in the printer's
    // key, with the channel it came through beside it.
    if (result == 1) {
        trace.Print(u"from Registry\n");
        CRegistryKey key;
        // An empty path would name the root of the user's hive instead of a printer's key, so the
        // key then stays closed.
        if (!m_strPrinterKey.empty()) {
            key.Open(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), KEY_ALL_ACCESS);
        }
        reply = key.QueryBinary(u"Status", &size);
        channel = key.QueryDword(u"Channel", 0);
        // A missing or empty reply is turned into a failure. As -1 is neither 0 nor -2, it leads
        // to a fallback status below.
        if (reply == nullptr || size == 0) {
            result = -1;
        }
    }
    // Counted before the first return, so failed polls also show the watchdog that the poller is
    // alive.
    m_WatchDog.IncrementCounter();
    if (result != 1) {
        // The block has to be released here as well: a reply of size zero can come with a pointer.
        HeapFreeBlock(reply);
        trace.Print(u"error : %d\n", result);
        if (result == 0 || result == -2) {
            return result;
        }
        ShowFallbackStatus(OfflineChoice());
        return result;
    }
    // The value -1 stands for "not read yet", so the profile is read on the first good reply and
    // the value is kept after that. A missing entry gives 0.
    if (EnableGetStatusErr == -1) {
        EnableGetStatusErr = static_cast<int>(
            GetPrivateProfileIntW(m_strModelID.c_str(), u"EnableGetStatusErr", 0, m_strProfilePath.c_str()));
    }
    const BOOL reset = m_pResetChnl != nullptr && m_pResetChnl->GetSelectedChannel() == 4 &&
                       m_pResetChnl->GetPrintServerType() == 1;
    // The stored channel goes first, since it belongs to this reply. The poller's current channel
    // only stands in when the key has none.
    if (channel == 0 && m_pTwStatus != nullptr) {
        channel = m_pTwStatus->GetSelectedChannel();
    }
    const BOOL remote = m_pTwStatus != nullptr && (m_pTwStatus->GetSelectedMode() & 0x8000) != 0;
    CPrinterStatus* made = m_StatusInfo.CreateStatusObject(channel, reinterpret_cast<const char*>(reply),
                                                           static_cast<int>(size), 0, remote, reset);
    HeapFreeBlock(reply);
    // Settled before the second try below: a status made without the reply must not count as
    // parsed, or a cancel request and ink levels would be looked for in an object that holds none
    // from the printer.
    BOOL parsed = made != nullptr;
    if (made == nullptr) {
        // Made on the reply's own channel, so an unknown reply shows that kind's unknown status.
        trace.Print(u"reply not recognised\n");
        made = m_StatusInfo.CreateStatusObject(channel, nullptr, 0, 0, remote, reset);
    }
    if (made != nullptr) {
        delete m_pPrinterStatus;
        m_pPrinterStatus = made;
    } else {
        parsed = FALSE;
    }
    // Reached for each nonempty reply, recognised or not: that the printer answered is enough to
    // end the grace time.
    EndGrace();
    StatusBuff buff{};
    const BOOL hasBuff = parsed && m_pPrinterStatus->GetStatusBuff(&buff) == 1;
    if (hasBuff && buff.dwCancelRequest == 1) {
        trace.Print(u"Request DataCancel\n");
        // The type passed is the one on screen before this status has been judged, as the
        // condition table is consulted only after GetStatus returns.
        CancelPrintingData(GetDialogType());
    }
    // Comes after the replacement above, because PopupInkOrder reads its levels from
    // m_pPrinterStatus.
    if (parsed) {
        PopupInkOrder();
    }
    if (m_DialogView.IsInkInfoOpen()) {
        const int number = m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : 0;
        // A reply may fill the buffer and still stand for another device or a communication error.
        // Its ink codes are then not used for the icons.
        const bool noInks = !hasBuff || number == STATUS_NO_OTHER_DEVICE || number == STATUS_NO_COMM_ERROR ||
                            number == STATUS_NO_COMM_ERROR2;
        trace.Print(u"cartridge icons follow the status : %d\n", noInks ? 0 : 1);
        m_DialogView.m_InkInfoDlg.SetInkIcon(noInks ? nullptr : buff.wInkCode);
    }
    return 1;
}

// Gives the window a status before the first poll, from what is stored for the printer. Returns
// FALSE only if there is no status object at the end.
BOOL CDetail::SetDefStatus() {
    CTraceLog trace(u"CDetail::SetDefStatus");
    CRegistryKey key;
    if (!m_strPrinterKey.empty()) {
        key.Open(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), KEY_READ);
    }
    int statusNo = STATUS_NO_COMM_ERROR;
    if (!key.IsOpen()) {
        trace.Print(u"RegStatus.IsOpen() == 0\n");
    } else {
        // The first status of a popup sounds even before the poller looked for a job.
        if (m_pTwStatus != nullptr) {
            m_pTwStatus->SetPrintingFlag(TRUE);
        }
        const DWORD stored = ReadComStatus(m_strPrinterName.c_str(), m_strPortName.c_str());
        trace.Print(u"ComStatus : %d\n", stored);
        // Only a reply stored since the last look is the printer's current status: one that was
        // taken before may be of any age, so the window waits for its first poll instead.
        if (stored == COMSTATUS_STORED) {
            // If the stored reply turns out to be empty, GetStatus puts a fallback status there.
            // That is why the object is checked here and not the return value.
            GetStatus(1);
            return m_pPrinterStatus != nullptr;
        }
        if (stored == COMSTATUS_OTHER_DEVICE) {
            statusNo = STATUS_NO_OTHER_DEVICE;
        } else if (stored == COMSTATUS_COMM_ERROR_ASKED) {
            statusNo = STATUS_NO_COMM_ERROR2;
        } else if (stored == COMSTATUS_OFFLINE ||
                   CStatusInfo::CheckPrinterOffline(m_strPrinterName.c_str()) == 1) {
            statusNo = STATUS_NO_OFFLINE;
        }
    }
    if (!ShowForcedStatus(statusNo, CTwApiChannel::EnumStatusChannel(0))) {
        trace.Print(u"error : m_pPrinterStatus == NULL\n");
        return FALSE;
    }
    return TRUE;
}

// The command, reset and remain channels report through this one handler, and the handle tells
// whose reply it is. Each branch peeks at the reply, uses it and then pops it. If the peek does
// not give 1, the queue is left as it is.
void CDetail::OnTwSendRev(int channelHandle, int result) {
    if (m_bEnding) {
        CTraceLog(u"CDetail::OnTwSendRev").Print(u"process thread end:return 0\n");
        return;
    }
    // The length is compared first, so a reply shorter than the prefix does not match and is not
    // read past its end: five bytes cannot match "rj:OK;", which has six. Letter case is ignored.
    const auto begins = [](const CmdRecord& record, const char* text) {
        const std::size_t n = std::strlen(text);
        return record.reply != nullptr && static_cast<std::size_t>(record.replyLen) >= n &&
               strncasecmp(record.reply.get(), text, n) == 0;
    };
    const auto traceReply = [](LPCWSTR channel, const CmdRecord& record) {
        if (record.reply != nullptr) {
            CTraceLog(u"CDetail::OnTwSendRev")
                .Print(u"%s reply : %s\n", channel,
                       ikw::FromUtf8(
                           std::string_view(record.reply.get(), static_cast<std::size_t>(record.replyLen)))
                           .c_str());
        }
    };
    if (m_pCmdChnl != nullptr && m_pCmdChnl->GetChannelHandle() == channelHandle) {
        CmdRecord record;
        if (m_pCmdChnl->PeekReply(&record) == 1) {
            traceReply(u"command", record);
            // Only a finished paper or ink command gives the buttons back.
            if (begins(record, "pe:01:") || begins(record, "pj:01:")) {
                m_DialogView.EnableContinueOKButtons(TRUE);
            }
            // Popped whatever the reply said, so one that frees no buttons does not stay at the
            // head of the queue.
            m_pCmdChnl->PopReply();
        }
        return;
    }
    if (m_pResetChnl != nullptr && m_pResetChnl->GetChannelHandle() == channelHandle) {
        CmdRecord record;
        if (m_pResetChnl->PeekReply(&record) != 1) {
            return;
        }
        traceReply(u"reset", record);
        if (record.reply != nullptr) {
            // Only a reply with a positive result on print server type 1 is judged by its text. In
            // the other cases the retry count starts again from zero.
            if (m_pResetChnl->GetPrintServerType() != 1 || result <= 0) {
                m_nResetRetry = 0;
            } else if (begins(record, "rj:OK;")) {
                m_nResetRetry = 0;
            } else if ((begins(record, "rj:NA;") || begins(record, "rj:BUSY;")) &&
                       m_nResetRetry < kMaxResets) {
                // This path returns before the common pop below, so the refused reply is removed
                // here, ahead of the new command. The Sleep holds up the calling thread for half a
                // second to give the printer time.
                m_pResetChnl->PopReply();
                Sleep(500);
                SendResetCommand(1);
                return;
            }
        }
        m_pResetChnl->PopReply();
        return;
    }
    if (m_pRemainChnl != nullptr && m_pRemainChnl->GetChannelHandle() == channelHandle) {
        CmdRecord record;
        if (m_pRemainChnl->PeekReply(&record) != 1) {
            return;
        }
        if (result > 0 && record.reply != nullptr) {
            int black = -1;
            int color = -1;
            // A failed parse may have set one of the two values, so both go back to -1. If the
            // result itself was a failure, the tank view is not touched and the reply is only
            // popped.
            if (ParseVornRemainReply(record.reply.get(), record.replyLen, &black, &color) != 1) {
                black = -1;
                color = -1;
            }
            m_DialogView.m_InkTankView.ChangeTankVornRemain(black, color);
        }
        m_pRemainChnl->PopReply();
    }
}

// Brings the shown job up to date from the progress meter, then lets the condition table decide on
// the window. ProgressTimer must come first, as both the decision and the view use the
// m_ProgressInfo it fills.
void CDetail::OnProgressIFStatus(int source, DWORD jobId) {
    CTraceLog trace(u"CDetail::OnProgressIFStatus");
    trace.Print(u"Enter CDetail::OnProgressIFStatus source = %d, lParam = %#x\n", source, jobId);
    if (g_bStopProgress.load() || m_bEnding) {
        trace.Print(u"progress meter thread end or primary thread end:return 0\n");
        return;
    }
    // Updates dropped here are made up for: OnProgressIFWait sends one status message itself once
    // its dialogs are done.
    if (m_bDispWaitDlg) {
        trace.Print(u"m_bDispWaitDlg == TRUE\n");
        return;
    }
    // While the timer of a finished job runs, updates are ignored, so the next job does not
    // replace the complete display early.
    if (m_bUseProgressTimer) {
        trace.Print(u"m_bUseProgressTimer == TRUE\n");
        return;
    }
    ProgressTimer();
    if (CheckDialogCondition(m_pPrinterStatus, &m_ProgressInfo) == IKW_DLGTYPE_CLOSE) {
        EndWith(2);
        return;
    }
    m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
    // A finished job shows complete for a second before the decision runs without it.
    if (m_ProgressInfo.IsFinished()) {
        m_nProgressTimer = SetTimer(m_hWnd, IDT_PROGRESS, 1000, nullptr);
        m_bUseProgressTimer = TRUE;
    }
}

// Works through the wait reasons of the progress meter one at a time: fetch a reason, run its
// dialog, clear the reason, fetch the next. A dialog that ends with a stop leaves the loop early.
void CDetail::OnProgressIFWait(DWORD jobId) {
    CTraceLog trace(u"CDetail::OnProgressIFWait");
    trace.Print(u"Enter CDetail::OnProgressIFWait wParam = %d, lParam = %#x\n", 0, jobId);
    if (jobId == 0) {
        trace.Print(u"Exit CDetail::OnProgressIFWait JobID = 0\n");
        return;
    }
    if (m_bInMove) {
        // Asked again every 100 ms until the move or size is over.
        m_dwSavedWaitJobId = jobId;
        // One timer is enough: a further request during the move only replaces the saved job ID.
        if (m_hWaitTimer == 0) {
            m_hWaitTimer = SetTimer(m_hWnd, IDT_WAIT, 100, nullptr);
        }
        return;
    }
    // From here until the loop is done, OnProgressIFStatus ignores its messages, which the nested
    // loops of the dialogs would otherwise let through.
    m_bDispWaitDlg = TRUE;
    if (IsIconic(m_hWnd)) {
        ::ShowWindow(m_hWnd, SW_RESTORE);
    }
    DWORD reason = 0;
    // The dialogs run nested loops: a window that ended meanwhile has let its workers go.
    while (!m_bEnding && m_ProgressMeter.GetWaitReason(&reason)) {
        // A reason without a dialog keeps this 1, so it is simply cleared at the end of the pass
        // and does not come back for ever.
        int result = 1;
        switch (reason) {
        case NVM_WAIT_VORNCHECK:
            trace.Print(u"*** VORN check start ***\n");
            m_dwSavedWaitJobId = 0;
            result = RunVornCheck();
            trace.Print(u"*** VORN check end ***\niResult : %d\n", result);
            break;
        case kWaitDuplexFront:
        case kWaitManualDuplex:
            // FALSE means that no dialog ran, and the reason stays uncleared for a later wait.
            // m_bDispWaitDlg is not reset here: either another loop still needs it, or
            // RunDoubleSidesDlg has already reset it.
            if (!RunDoubleSidesDlg(trace, reason, jobId, &result)) {
                return;
            }
            break;
        case NVM_WAIT_BKINKSAVE: {
            trace.Print(u"*** BKINKSAVE Judgment start ***\n");
            CBkInkSaveDlg dialog(nullptr);
            dialog.m_hOwnerWnd = m_hWnd;
            dialog.m_hResModule = m_hResModule;
            const int answer = dialog.DoModal(&m_ProgressMeter);
            trace.Print(u"*** BKINKSAVE Judgment end ***\niResult : %d\n", answer);
            // The answer goes to the printer side as a command and not into result. An answer of 2
            // therefore does not end the loop, and the reason is cleared as usual.
            m_ProgressMeter.SendInkSaveCommand(jobId, static_cast<DWORD>(answer));
            break;
        }
        default:
            break;
        }
        // A cancelled check is handled as if the stop button had been pressed. The break leaves
        // the while loop, so this reason is not cleared here.
        if (reason == NVM_WAIT_VORNCHECK && result == 2) {
            trace.Print(u"*** Cancel job ***\n");
            SendMessageW(m_hWnd, WM_COMMAND, IDC_PRNSTOP_BTN, 0);
            break;
        }
        if (reason == NVM_WAIT_VORNCHECK && result == 1 && m_pResetChnl != nullptr) {
            m_pResetChnl->QueueVornReplacementReset();
        } else if (result == 2 && std::find(std::begin(kStoppedWaits), std::end(kStoppedWaits), reason) !=
                                      std::end(kStoppedWaits)) {
            // The job was stopped or went on: what it still waits for is for the next wait.
            m_ProgressInfo.SetEnable(FALSE);
            break;
        }
        // Without this GetWaitReason would report the same reason again and its dialog would
        // reopen.
        m_ProgressMeter.ClearWaitReason(reason);
    }
    // Must be reset before the message below is sent: SendMessage returns only after the handler
    // has run, and OnProgressIFStatus would drop the update while the flag is set.
    m_bDispWaitDlg = FALSE;
    trace.Print(u"SendMessage(WM_PROGRESSIF_STATUS) : start\n");
    SendMessageW(m_hWnd, WM_PROGRESSIF_STATUS, 2, 0);
    trace.Print(u"SendMessage(WM_PROGRESSIF_STATUS) : end\n");
    trace.Print(u"Exit CDetail::OnProgressIFWait\n");
}

// Returns TRUE if the dialog ran, with its answer in result. On FALSE result is left unchanged and
// the caller gives up its loop.
BOOL CDetail::RunDoubleSidesDlg(CTraceLog& trace, DWORD reason, DWORD jobId, int* result) {
    // Test and set happen in one step, so two waits cannot both find the flag clear. From here on
    // each way out has to reset it.
    if (g_bDoubleSidesRunning.exchange(TRUE)) {
        trace.Print(u"WaitDialog is running. return 0\n");
        return FALSE;
    }
    trace.Print(u"*** double side printing dialog start ***\n");
    if (IsWaitInterruptStatus(m_pPrinterStatus)) {
        // The error comes first; the wait is asked for again once the status lets it.
        trace.Print(u"Reserve processing (error status)\n");
        // The caller returns at once on FALSE and does not reach its own reset, so the flag is
        // dropped here. Otherwise progress updates would stay blocked.
        m_bDispWaitDlg = FALSE;
        g_bDoubleSidesRunning = FALSE;
        return FALSE;
    }
    m_dwSavedWaitJobId = 0;
    const int shownNo = m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : 0;
    // A warning the job prints through stays in view beside the dialog, except over the progress.
    if (!((shownNo == 20 || shownNo == 32) && GetDialogType() != IKW_DLGTYPE_PROGRESS)) {
        trace.Print(u"Main Dialog hides\n");
        m_DialogView.ShowWindow(SW_HIDE);
    }
    CDoubleSidesDlg dialog(CDoubleSidesDlg::kTemplateId, nullptr, FALSE);
    dialog.m_hOwnerWnd = m_hWnd;
    dialog.m_hResModule = m_hResModule;
    *result = dialog.DoModal(reason, &m_ProgressMeter, m_bByPort ? TW_NAME_PORT : TW_NAME_PRINTER,
                             m_bByPort ? m_strPortName.c_str() : m_strPrinterName.c_str(), jobId);
    m_DialogView.ShowWindow(SW_SHOW);
    g_bDoubleSidesRunning = FALSE;
    trace.Print(u"*** double side printing dialog end ***\n");
    return TRUE;
}

// The caller acts on two answers: 2 cancels the job and 1 queues the reset after a replacement.
// With another answer the wait reason is just cleared.
int CDetail::RunVornCheck() {
    CVornWaitDialog dialog(nullptr);
    dialog.m_hOwnerWnd = m_hWnd;
    dialog.m_hResModule = m_hResModule;
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    return dialog.DoModal(info.m_strPrinterName.c_str(), info.m_strProfileName.c_str(), &m_ProgressMeter);
}

// ---- Dialog types, sounds and the shown job ----

int CDetail::CheckDialogCondition(const CPrinterStatus* status, CProgressInfo* progress) {
    CTraceLog trace(u"CDetail::CheckDialogCondition");
    BOOL soundOn = FALSE;
    int soundNo = 0;
    DWORD state = 0;
    // "Error" here means that the user's notify setting asks for a popup for this status, not that
    // the printer has a fault. The sound values fetched along with it play no part in the
    // decision.
    if (GetNotifySetting(status, &soundOn, &soundNo)) {
        trace.Print(u"Status is error\n");
        state = COND_STATUS_ERROR;
    } else {
        trace.Print(u"Status is normal\n");
        state = COND_STATUS_NORMAL;
    }
    ProgressData shown{};
    // A job counts as printing only if the shown progress has a job ID. Otherwise the meter's job
    // count separates waiting from ready.
    if (progress != nullptr && progress->GetProgressData(&shown, 0) && shown.dwJobId != 0) {
        trace.Print(u"Job is printing\n");
        state |= COND_JOB_PRINTING;
    } else if (m_ProgressMeter.GetJobCount() == 0) {
        trace.Print(u"Job is ready\n");
        state |= COND_JOB_READY;
    } else {
        trace.Print(u"Job is waiting\n");
        state |= COND_JOB_WAITING;
    }

    const int current = GetDialogType();
    const int statusNo = status != nullptr ? status->GetStatusNo() : 0;
    int next = current;
    // The first matching row wins, so the order of the table matters; a current type of 0 ends it
    // and -1 fits any type. The low 16 bits must equal the state exactly: an error during printing
    // matches only rows with COND_STATUS_ERROR and COND_JOB_PRINTING. The COND_NEED_ flags add
    // further conditions. If no row fits, the type stays as it is.
    for (int i = 0; ConditionTable[i].nCurrentType != 0; ++i) {
        const DialogConditionRow& row = ConditionTable[i];
        if ((row.nCurrentType != -1 && row.nCurrentType != current) || (row.dwFlags & 0xFFFF) != state ||
            ((row.dwFlags & COND_NEED_AUTOOPEN) != 0 && !m_bAutoOpen) ||
            ((row.dwFlags & COND_NEED_HELPWINDOW) != 0 && IsWindow(m_hHelpWnd) == FALSE) ||
            ((row.dwFlags & COND_NEED_SAMESTATUS) != 0 && statusNo != g_nPrevStatusNo)) {
            continue;
        }
        trace.Print(u"ConditionTable[%d][1] : 0x%08x\n", i, row.dwFlags);
        next = row.nNextType;
        break;
    }

    // A manual duplex wait put off while an error showed starts once the status lets it; an
    // error that comes while one runs is told to it.
    if (m_hWaitDlg == nullptr) {
        DWORD reason = 0;
        const DWORD job = m_ProgressMeter.GetJobId();
        if (m_ProgressMeter.GetWaitReason(&reason) && reason == kWaitManualDuplex &&
            !IsWaitInterruptStatus(status) && job != 0) {
            trace.Print(u"Post WM_PROGRESSIF_WAIT message. JobID :0x%08x\n", job);
            // Posted and not sent, since the wait runs a modal dialog that would otherwise open in
            // the middle of this decision.
            PostMessageW(m_hWnd, WM_PROGRESSIF_WAIT, 0, static_cast<LPARAM>(job));
            m_dwSavedWaitJobId = 0;
        }
    } else if (IsWaitInterruptStatus(status)) {
        trace.Print(u"Send error message to WaitDialog.\n");
        SendMessageW(m_hWaitDlg, WM_USERWAITERROR, 0, 0);
    }

    // Set only after the table was searched, because COND_NEED_SAMESTATUS compares with the number
    // from the previous call.
    g_nPrevStatusNo = statusNo;
    if (next == IKW_DLGTYPE_CLOSE) {
        trace.Print(u"InkMonitor Disable Clear 3\n");
        // A closing window lifts the switch-off of the ink reminders, so that it does not carry
        // over to the next job. The view's type is not changed here; closing is up to the caller.
        InkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
        trace.Print(u"CDetail::CheckDialogCondition : exit : dialog end (return 0)\n");
        return IKW_DLGTYPE_CLOSE;
    }
    if (next != current) {
        // A warning that a wait dialog waits through shows the window beside it.
        const int shownNo = m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : 0;
        if (m_hWaitDlg != nullptr && IsWindowVisible(m_hWnd) == FALSE && next == IKW_DLGTYPE_POPUP &&
            (shownNo == 20 || shownNo == 32)) {
            m_DialogView.ShowWindow(SW_SHOW);
        }
        m_DialogView.ChangeDialogType(next);
        if (next != IKW_DLGTYPE_DETAIL) {
            EndGrace();
        }
    }
    // Read back from the view, so the caller gets the type really in effect and not just the one
    // asked for.
    return GetDialogType();
}

// The return value is the popup setting, not success. Without a status the result is FALSE, with
// the sound off and the number -1.
BOOL CDetail::GetNotifySetting(const CPrinterStatus* status, BOOL* soundOn, int* soundNo) {
    *soundOn = FALSE;
    *soundNo = -1;
    if (status == nullptr) {
        return FALSE;
    }
    const StatusInfoRow& row = status->GetStatusInfo();
    int sound = 0;
    int popup = 0;
    ::GetNotifySetting(m_strPrinterName.c_str(), m_strPortName.c_str(), row.NotifyNo, &sound, &popup,
                       m_strModelID.c_str(), m_strProfilePath.c_str());
    *soundOn = sound != 0 ? TRUE : FALSE;
    *soundNo = row.SimpleStatusNo;
    return popup != 0 ? TRUE : FALSE;
}

// Tells whether a status has to be dealt with before a duplex wait dialog may open. It must have
// its popup setting on; statuses 20 and 32 and the plain communication error are let through even
// then.
BOOL CDetail::IsWaitInterruptStatus(const CPrinterStatus* status) {
    if (status == nullptr) {
        return FALSE;
    }
    BOOL soundOn = FALSE;
    int soundNo = 0;
    if (!GetNotifySetting(status, &soundOn, &soundNo)) {
        return FALSE;
    }
    const int number = status->GetStatusNo();
    return number != 20 && number != STATUS_NO_COMM_ERROR && number != 32 ? TRUE : FALSE;
}

// Plays a sound when the simple status number changes, not on each poll. Outside printing the
// remembered number falls back to -1, so the first status of the next job can sound even if it
// equals the last one.
BOOL CDetail::SetSoundStatus(const CPrinterStatus* status) {
    if (m_pTwStatus == nullptr || !m_pTwStatus->GetPrintingFlag() || m_pSoundPlayer == nullptr ||
        status == nullptr) {
        m_nLastSoundNo = -1;
        return FALSE;
    }
    BOOL soundOn = FALSE;
    int soundNo = 0;
    GetNotifySetting(status, &soundOn, &soundNo);
    // Statuses that share a simple status number count as one here, so going from one to the other
    // stays silent.
    if (soundNo == m_nLastSoundNo) {
        return FALSE;
    }
    BOOL played = FALSE;
    const int soundId = status->GetStatusInfo().SoundResId;
    if (soundOn && soundId != 0) {
        CTraceLog(u"CDetail::SetSoundStatus").Print(u"PlaySound : No.%d\n", soundNo);
        played = m_pSoundPlayer->Play(static_cast<UINT>(soundId));
    }
    // Remembered even if nothing was played. Sound switched on while a status lasts is therefore
    // first heard at the next change.
    m_nLastSoundNo = soundNo;
    return played;
}

// Carries the meter's job over into the shown progress. A running job is marked finished before it
// is cleared or replaced, which gives OnProgressIFStatus the chance to show it complete.
void CDetail::ProgressTimer() {
    CTraceLog trace(u"CDetail::ProgressTimer");
    ProgressData shown{};
    m_ProgressInfo.GetProgressData(&shown, 1);
    const DWORD shownJob = m_ProgressInfo.IsValid() ? shown.dwJobId : 0;
    const bool running =
        m_ProgressInfo.IsValid() && !m_ProgressInfo.IsFinished() && m_ProgressInfo.GetEnable();
    ProgressData meter{};
    if (!m_ProgressMeter.GetJobStatus(&meter) || meter.dwParam == 0) {
        // The end of a job takes two passes: the first marks it finished, and the next no longer
        // finds it running and clears it. A job disabled by a stopped wait is cleared at once.
        if (running) {
            m_ProgressInfo.SetFinished();
        } else {
            m_ProgressInfo.Clear();
        }
    } else if (running && shownJob != meter.dwJobId) {
        // The next job started before this one was seen to end: it ends first.
        m_ProgressInfo.SetFinished();
        trace.Print(u"InkMonitor Disable Clear 1\n");
        InkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
        m_dwLastJobId = meter.dwJobId;
    } else {
        m_ProgressInfo.SetProgressData(meter);
        // Only a change of job enables the progress and the buttons again. Further updates of the
        // same job do not undo the SetEnable(FALSE) of a stopped wait.
        if (meter.dwJobId != shownJob) {
            m_ProgressInfo.SetEnable(TRUE);
            m_DialogView.EnableContinueOKButtons(TRUE);
        }
        // A remembered ID of 0 means that no job was seen before, so there is no earlier job whose
        // switch-off would have to be lifted.
        if (m_dwLastJobId != 0 && m_dwLastJobId != meter.dwJobId) {
            trace.Print(u"InkMonitor Disable Clear 2\n");
            InkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
        }
        m_dwLastJobId = meter.dwJobId;
    }
    PopupInkMonitor();
    trace.Print(u"CDetail::ProgressTimer : exit\n");
}
