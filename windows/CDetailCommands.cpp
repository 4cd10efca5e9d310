// The status window's buttons and printer commands: OK, the job's stop, cancel and pause, the reset
// command, the offline cancel, troubleshooting, support, where to buy, tips, the utility and the
// driver's common errors.
#include "windows/CDetail.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "engine/CDetailTwStatus.h"
#include "engine/CPrinterStatus.h"
#include "engine/CTwCmdChnl.h"
#include "engine/NotifySettings.h"
#include "foundation/CBaseInfo.h"
#include "foundation/CDriverSettingsLib.h"
#include "foundation/CDriverUtility.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRedirectRegKey.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CSoundPlayer.h"
#include "foundation/CTempFile.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/DriverPaths.h"
#include "foundation/IcJpKey.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/RunProgram.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/help.h"
#include "win/messagebox.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/thread.h"
#include "win/window.h"
#include "windows/CInkOrder.h"
#include "windows/CTroubleShootDlg.h"
#include "windows/ChipReply.h"
#include "windows/DetailText.h"

namespace {

using statuswindow::Text;

// The host information's job name field.
constexpr BYTE kHostNameBytes = 32;
// Where the valid flag lies in the host information the meter hands out.
constexpr std::size_t kHostValidAt =
    offsetof(ProgressData, bHostInfoValid) - offsetof(ProgressData, HostInfo);
// The texts of the support button's question and failure, and of the driver's common errors.
constexpr UINT kOpenFailedText = 1225;
constexpr UINT kSupportFailedCaption = 1609;
constexpr UINT kSupportQuestionText = 1610;
constexpr UINT kSupportQuestionCaption = 1611;
// Pairs a registry value of the common error key with the string id of its message.
// ShowCommonErrors walks the table from top to bottom, so the order of the rows is the order of
// the boxes, and a new row needs no other change because the loops take their size from the table.
struct CommonError {
    LPCWSTR value;
    UINT text;
};
constexpr CommonError kCommonErrors[] = {
    {u"RST_FREPLACE", 1233}, {u"ERR_TWAPIINUSE", 1234}, {u"ERR_OTHERS", 1235}};
constexpr WCHAR kCommonErrorKey[] = u"Software\\NORVA\\IKW3\\IKWCommon";
constexpr WCHAR kServiceCallKey[] = u"Software\\NORVA\\IKW3\\IKWData";
// The offline cancel opens the printer to delete jobs; a user who may not administer it can
// still delete the jobs of its own.
constexpr ACCESS_MASK kCancelAccess = PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER;

} // namespace

// The same control carries different orders from layout to layout, so the id of the first button's
// text decides what a press means, not the control. Every named case leaves the window open and
// returns; only the default branch can end or hide it.
void CDetail::OnOK() {
    CTraceLog trace(u"CDetail::OnOK");
    const BOOL popup = GetDialogType() == IKW_DLGTYPE_POPUP;
    switch (m_DialogView.GetFirstButtonId()) {
    case IDS_STOP:
        trace.Print(u"ButtonType : IDS_STOP\n");
        // The buttons go dead before the order is given, so a second click cannot give it again.
        // They are not enabled again in this method.
        m_DialogView.EnableContinueOKButtons(FALSE);
        if (popup) {
            CancelShownJob();
        }
        return;
    case IDS_DISCHARGE_PAPER:
        trace.Print(u"ButtonType : IDS_DISCHARGE_PAPER\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        // The worker channels are stopped when the window ends, so a command is queued only while
        // m_bEnding is unset and the channel exists. The same pair of tests stands before every
        // queued command of the two button handlers.
        if (!m_bEnding && m_pCmdChnl != nullptr) {
            m_pCmdChnl->QueuePjCommand();
        }
        return;
    case IDS_INK_CANCEL:
    case IDS_INK_STOPRESET:
        trace.Print(m_DialogView.GetFirstButtonId() == IDS_INK_CANCEL ? u"ButtonType : IDS_INK_CANCEL\n"
                                                                      : u"ButtonType : IDS_INK_STOPRESET\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        // A popup whose status reports a reset takes the reset channel, with the job check skipped
        // because the user pressed the button for this very job. In every other case the RS
        // command goes through the ordinary command channel. The popup's job is then cancelled
        // whichever way was taken.
        if (popup && m_pPrinterStatus != nullptr && m_pPrinterStatus->IsReset()) {
            SendResetCommand(1);
        } else if (!m_bEnding && m_pCmdChnl != nullptr) {
            m_pCmdChnl->QueueRsCommand();
        }
        if (popup) {
            CancelShownJob();
        }
        return;
    default:
        trace.Print(u"ButtonType : IDS_OK (%d)\n", m_DialogView.GetFirstButtonId());
        break;
    }
    // Both conditions must hold to end with code 1: no job in the meter and no open help window.
    // With 0 jobs but the help still open, or with 2 jobs and no help, the window only hides. A
    // null help handle counts as closed, since IsWindow gives FALSE for it.
    if (m_ProgressMeter.GetJobCount() == 0 && IsWindow(m_hHelpWnd) == FALSE) {
        EndWith(1);
        return;
    }
    // Jobs remain: the window hides and keeps following them.
    m_bAutoOpen = TRUE;
    m_DialogView.ChangeDialogType(IKW_DLGTYPE_HIDEPROGRESS);
}

// The record is zeroed before the pane is asked, so callers that ignore the result, as
// CancelShownJob does, never work with leftover stack contents.
BOOL CDetail::ShownJob(ProgressData* out) {
    *out = ProgressData{};
    return m_ProgressInfo.GetProgressData(out, 1);
}

// Shared by OnOK and CancelPrintingData. OnPrnStopBtn and OnPrnCancelBtn carry out the same steps
// themselves with the same second argument to CancelJob, so a change to how a shown job is
// cancelled has to be made in all three places.
void CDetail::CancelShownJob() {
    CTraceLog(u"CDetail::OnOK").Print(u"Job Cancel\n");
    m_ProgressInfo.SetEnable(FALSE);
    ProgressData shown;
    ShownJob(&shown);
    m_ProgressMeter.CancelJob(shown.dwJobId, 0x10000);
}

// The counterpart of OnOK for the second button, told apart by its text id in the same way. No
// choice here closes the window, and an id without a case does nothing.
void CDetail::OnSubBtn() {
    CTraceLog trace(u"CDetail::OnSubBtn");
    switch (m_DialogView.GetSecondButtonId()) {
    case IDS_DISCHARGE_PAPER:
        trace.Print(u"ButtonType : IDS_DISCHARGE_PAPER\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        if (!m_bEnding && m_pCmdChnl != nullptr) {
            m_pCmdChnl->QueuePjCommand();
        }
        break;
    case IDS_INK_RETURN:
        trace.Print(u"ButtonType : IDS_INK_RETURN\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        if (!m_bEnding && m_pCmdChnl != nullptr) {
            m_pCmdChnl->QueuePeCommand();
        }
        break;
    case IDS_INK_OFFLINE_CANCEL:
        trace.Print(u"ButtonType : IDS_INK_OFFLINE_CANCEL\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        CancelOfflineJobs();
        // The offline cancel runs to its end on this thread, so the buttons can come back at once.
        // The two queued commands above have merely been handed over at this point, which is why
        // their cases leave the buttons disabled.
        m_DialogView.EnableContinueOKButtons(TRUE);
        break;
    default:
        break;
    }
}

void CDetail::OnPrnStopBtn() {
    m_DialogView.EnableStopButton(FALSE);
    m_DialogView.EnablePauseButton(FALSE);
    m_ProgressInfo.SetEnable(FALSE);
    // The reset goes out before the spooler job is cancelled, because SendResetCommand takes the
    // job id and the host information from the shown job or the meter and needs the job to be
    // there still. The cancel below follows even when no reset could be sent.
    SendResetCommand(1);
    ProgressData shown;
    ShownJob(&shown);
    m_ProgressMeter.CancelJob(shown.dwJobId, 0x10000);
}

// Differs from the stop button in one point: the printer gets no reset command, and only the job
// itself is cancelled through the meter.
void CDetail::OnPrnCancelBtn() {
    m_DialogView.EnableStopButton(FALSE);
    m_DialogView.EnablePauseButton(FALSE);
    m_ProgressInfo.SetEnable(FALSE);
    ProgressData shown;
    ShownJob(&shown);
    m_ProgressMeter.CancelJob(shown.dwJobId, 0x10000);
}

void CDetail::OnPrnPauseBtn() {
    m_DialogView.EnablePauseButton(FALSE);
    ProgressData shown;
    ShownJob(&shown);
    // One button works both ways. The direction is read from the shown job's record at each press,
    // so there is no separate pause flag that could disagree with the job.
    if ((shown.dwJobStatus & 0x10) != 0) {
        m_ProgressMeter.ResumeJob(shown.dwJobId);
    } else {
        m_ProgressMeter.PauseJob(shown.dwJobId);
    }
}

// Works in three stages: collect the job id and host information, refuse what is invalid, and,
// unless the check is skipped, compare the job with the one in the shown status. TRUE means the
// command was handed to the reset channel, not that the printer has carried it out.
BOOL CDetail::SendResetCommand(int skipCheck) {
    CTraceLog trace(u"CDetail::SendResetCommand");
    if (m_bEnding || m_pResetChnl == nullptr || m_pResetChnl->GetChannelHandle() == 0) {
        return FALSE;
    }
    ProgressData shown;
    DWORD jobId = 0;
    // Both sources fill this buffer in one layout, so the code below parses them alike: the length
    // at byte 0, m1 at byte 1, the name from byte 2 and the valid flag at kHostValidAt. The flag
    // is a member of its own in ProgressData and therefore needs its own copy.
    BYTE host[PROGRESS_HOSTINFO_SPAN] = {};
    if (ShownJob(&shown)) {
        jobId = shown.dwJobId;
        std::memcpy(host, shown.HostInfo, PROGRESS_HOSTINFO_BYTES);
        std::memcpy(host + kHostValidAt, &shown.bHostInfoValid, sizeof shown.bHostInfoValid);
    } else {
        // Without a shown job the meter's current job stands in, so a reset is still possible
        // while the progress pane is empty.
        trace.Print(u"JobInfo from ProgressIFTask\n");
        jobId = m_ProgressMeter.GetJobId();
        m_ProgressMeter.GetJobHostInfo(host);
    }
    const BYTE length = host[0];
    const BYTE m1 = host[1];
    const char* data = reinterpret_cast<const char*>(host + 2);
    DWORD valid = 0;
    // The flag is copied out rather than read through a cast pointer, as a byte array gives no
    // promise of DWORD alignment.
    std::memcpy(&valid, host + kHostValidAt, sizeof valid);
    trace.Print(u"*** Host infomation from Sorrel ***\n");
    trace.Print(u"m1 : %d, length : %d\n", m1, length);
    trace.DumpBinary(data, kHostNameBytes, u"host data");
    if (valid == 0) {
        trace.Print(u"HostInfo is invalid\n");
        return FALSE;
    }
    // The agent's length byte is outside input: the name field holds 32 bytes.
    if (length > kHostNameBytes) {
        trace.Print(u"host information length %d above %d\n", length, kHostNameBytes);
        return FALSE;
    }
    // CancelPrintingData passes 0, since there the printer asked for the cancel and the reset must
    // not hit another job. The buttons pass 1, as the user chose the shown job. With the check on,
    // a missing status, status buffer or job id is a refusal.
    if (skipCheck != 1) {
        StatusBuff buff;
        DWORD statusJob = 0;
        if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) == 0 ||
            !m_pPrinterStatus->GetStatusJobID(&statusJob)) {
            trace.Print(u"Disable\n");
            return FALSE;
        }
        BOOL checkName = FALSE;
        // Decides whether the names must match as well as the ids. With bit 0x8000 clear they need
        // not; with it set, channel 4 always compares them, and any other channel does so only for
        // a job that is not EMF spooled. The id comparison further down applies in all of these
        // cases.
        if ((m_pResetChnl->GetSelectedMode() & 0x8000) == 0) {
            checkName = FALSE;
        } else if (m_pResetChnl->GetSelectedChannel() == 4) {
            checkName = TRUE;
        } else {
            checkName = !CPrinterStatus::IsEMFSpool(jobId, m_strPrinterName.c_str(), m_strPortName.c_str());
        }
        if (checkName) {
            // With m1 equal to 1 exactly `length` bytes count, zeros included; otherwise the names
            // are compared as text up to the first zero or 32 bytes. For "abc" with length 3
            // against "abcd", the first way finds them equal and the second does not.
            const bool same = m1 == 1 ? std::memcmp(data, buff.szJobName, length) == 0
                                      : std::strncmp(data, buff.szJobName, kHostNameBytes) == 0;
            trace.Print(same ? u"Enable\n" : u"Disable\n");
            if (!same) {
                return FALSE;
            }
        }
        const bool sameJob = statusJob == jobId;
        trace.Print(sameJob ? u"Enable\n" : u"Disable\n");
        if (!sameJob) {
            return FALSE;
        }
    }
    trace.Print(u"Send command !!\n");
    m_pResetChnl->ResetPrinterRJ(jobId, m1, data, length);
    // Counts commands handed over; the refusals above return before it and leave the counter
    // alone.
    ++m_nResetRetry;
    return TRUE;
}

// ---- The printer's cancel request, the offline cancel and the other buttons ----

void CDetail::CancelPrintingData(int dialogType) {
    CTraceLog trace(u"CDetail::CancelPrintingData");
    // The order of the two tests matters: with no job in the meter no reset is sent at all. When
    // the reset is refused, the job is not cancelled either and the buttons stay usable, so the
    // user can still act.
    if (m_ProgressMeter.GetJobCount() == 0 || !SendResetCommand(0)) {
        return;
    }
    // Each layout has its own buttons to disable: stop and pause for the progress layout, continue
    // and OK for the popup. Other types have none to disable here, but their job is cancelled all
    // the same.
    if (dialogType == IKW_DLGTYPE_PROGRESS) {
        m_DialogView.EnableStopButton(FALSE);
        m_DialogView.EnablePauseButton(FALSE);
        m_ProgressInfo.SetEnable(FALSE);
    } else if (dialogType == IKW_DLGTYPE_POPUP) {
        m_DialogView.EnableContinueOKButtons(FALSE);
    }
    CancelShownJob();
}

namespace {

// The printer opened to delete jobs: for administration when the user may, else for use only.
HANDLE OpenPrinterToCancel(const std::u16string& printerName, CTraceLog& trace) {
    // The handle belongs to the caller, who must close it with ClosePrinter; null means both
    // attempts failed. Each error is logged before the next call can overwrite it.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, kCancelAccess};
    HANDLE printer = nullptr;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, &defaults)) {
        return printer;
    }
    trace.Print(u"OpenPrinter for administration : error %d\n", static_cast<int>(GetLastError()));
    defaults.DesiredAccess = PRINTER_ACCESS_USE;
    if (OpenPrinterW(const_cast<LPWSTR>(printerName.c_str()), &printer, &defaults)) {
        return printer;
    }
    trace.Print(u"OpenPrinter : error %d\n", static_cast<int>(GetLastError()));
    return nullptr;
}

// The spooler's jobs of the printer at level 2; empty when it cannot tell.
std::vector<DWORD> SpoolerJobIds(HANDLE printer) {
    DWORD needed = 0;
    DWORD returned = 0;
    // This call only asks for the size. Success without a buffer means there are no jobs, and a
    // failure that names no size leaves nothing to allocate; both give an empty list.
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &returned) || needed == 0) {
        return {};
    }
    // Whole records: the strings the spooler packs behind them are pointed at from inside.
    std::vector<JOB_INFO_2W> records(needed / sizeof(JOB_INFO_2W) + 1);
    // The division rounds down and the extra record makes up for it: with records of 100 bytes and
    // 250 needed, 250 / 100 + 1 gives 3 records, or 300 bytes. If new jobs outgrow the buffer
    // between the two calls, this one fails and the list is empty.
    if (!EnumJobsW(printer, 0, 0xFFFFFFFF, 2, reinterpret_cast<LPBYTE>(records.data()),
                   static_cast<DWORD>(records.size() * sizeof(JOB_INFO_2W)), &needed, &returned)) {
        return {};
    }
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < returned && i < records.size(); ++i) {
        ids.push_back(records[i].JobId);
    }
    return ids;
}

} // namespace

// Each pass opens the printer, lists the jobs afresh, tries one of them and closes the printer
// again. Three deletable jobs thus take three passes, and the loop ends when the meter's count
// reaches 0.
void CDetail::CancelOfflineJobs() {
    CTraceLog trace(u"CDetail::CancelOfflineJobs");
    while (m_ProgressMeter.GetJobCount() > 0) {
        HANDLE printer = OpenPrinterToCancel(m_strPrinterName, trace);
        if (printer == nullptr) {
            return;
        }
        BOOL deleted = FALSE;
        for (const DWORD id : SpoolerJobIds(printer)) {
            // A negative index means the meter does not follow this job, so it is left in the
            // spooler untouched.
            if (m_ProgressMeter.FindJob(id) < 0) {
                continue;
            }
            if (SetJobW(printer, id, 0, nullptr, JOB_CONTROL_DELETE)) {
                trace.Print(u"job %d deleted\n", static_cast<int>(id));
                // The meter has to drop the job too, since the loop condition counts the meter's
                // jobs and not the spooler's.
                m_ProgressMeter.DeleteJob(id);
                deleted = TRUE;
            } else {
                trace.Print(u"job %d not deleted : error %d\n", static_cast<int>(id),
                            static_cast<int>(GetLastError()));
            }
            // One attempt ends the pass, whether it worked or not. A refused deletion leaves
            // `deleted` FALSE, so the whole cancel stops there and jobs further down the list are
            // not tried.
            break;
        }
        ClosePrinter(printer);
        // A meter job the spooler no longer lists, or one it refuses to delete, would keep the
        // passes going for ever.
        if (!deleted) {
            trace.Print(u"nothing deleted\n");
            return;
        }
    }
}

void CDetail::OnTroubleShootBtn() {
    CTraceLog trace(u"CDetail::OnTroubleShootBtn");
    TsInfo ts;
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetTsInfo(&ts) == TROUBLESHOOT_TYPE_NONE) {
        return;
    }
    const BOOL autoOpen = m_bAutoOpen;
    // The hold is set and automatic opening switched off while the help runs, and both are put
    // back at the end. Every case must therefore leave by break: a return from inside the switch
    // would keep the window in this state.
    m_bHold = TRUE;
    m_bAutoOpen = FALSE;
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    switch (ts.dwType) {
    case TROUBLESHOOT_TYPE_FILE:
        ShellExecuteW(m_hWnd, u"open", ts.strFile.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        break;
    case TROUBLESHOOT_TYPE_WIZARD: {
        // Owned by the window, so the window takes no input while the wizard runs; the window
        // may still end under the wizard's loop, which then ends first.
        HWND button = GetDlgItem(m_hWnd, IDC_TROUBLE_SHOOT_BTN);
        ::EnableWindow(button, FALSE);
        CTroubleShootDlg(m_hWnd).DoModal(ts.hResource);
        ::EnableWindow(button, TRUE);
        break;
    }
    case TROUBLESHOOT_TYPE_UTILITY:
    case TROUBLESHOOT_TYPE_WINDOW:
    case TROUBLESHOOT_TYPE_SETUP:
    case TROUBLESHOOT_TYPE_PAPERJAM: {
        const CDriverUtility utility(info.m_strUtilityDllName.c_str());
        const LPCWSTR names[] = {info.m_strPrinterName.c_str(), info.m_strDriverName.c_str(),
                                 info.m_strPortName.c_str(), info.m_strModelID.c_str()};
        // The window entry takes ts.dwParam as a fifth argument, so it has its own function type
        // and call. The other three kinds share one signature and differ only in the name looked
        // up; a new kind must go where its signature fits.
        if (ts.dwType == TROUBLESHOOT_TYPE_WINDOW) {
            if (const auto fn = utility.GetEntryAs<PFN_WndInkReplacementW>(WND_INKREPLACEMENT)) {
                ikw::GuardedCall(FALSE, fn, names[0], names[1], names[2], names[3], ts.dwParam);
            }
            break;
        }
        const char* entry = ts.dwType == TROUBLESHOOT_TYPE_UTILITY ? UT_INKREPLACEMENT
                            : ts.dwType == TROUBLESHOOT_TYPE_SETUP ? UT_SETUPFROMIKW
                                                                   : WND_METHODPAPERJAM;
        if (const auto fn = utility.GetEntryAs<PFN_UtTroubleshootW>(entry)) {
            ikw::GuardedCall(FALSE, fn, names[0], names[1], names[2], names[3]);
        } else {
            trace.Print(u"no utility entry\n");
        }
        break;
    }
    default:
        trace.Print(u"TsInfo type %d not handled\n", static_cast<int>(ts.dwType));
        break;
    }
    m_bAutoOpen = autoOpen;
    m_bHold = FALSE;
    // Posted rather than called, so the status is handled after this handler has returned and with
    // both flags already restored.
    PostMessageW(m_hWnd, WM_RESULT_TWSTATUS, 1, 0);
}

namespace {

// A value of the key or of its sub-keys: "E" first, then every sub-key in order, until one
// gives a text that `accept` takes.
template <class Accept>
std::u16string FindSupportValue(const std::u16string& keyPath, LPCWSTR valueName, Accept accept) {
    CRegistryKey root(HKEY_LOCAL_MACHINE, keyPath.c_str(), FALSE, KEY_READ);
    if (!root.IsOpen()) {
        return {};
    }
    const auto valueOf = [&](const std::u16string& subKey) -> std::u16string {
        const std::u16string path = keyPath + u"\\" + subKey;
        CRegistryKey key(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
        std::u16string text = key.IsOpen() ? key.QueryString(valueName, u"", MAX_PATH) : std::u16string();
        // A text of MAX_PATH characters or more counts as missing, and `accept` is asked last, so
        // it sees only non-empty texts of usable length. A rejected text looks the same as an
        // absent one, which lets the search go on to the next sub-key.
        return text.size() < MAX_PATH && !text.empty() && accept(text) ? text : std::u16string();
    };
    if (std::u16string found = valueOf(u"E"); !found.empty()) {
        return found;
    }
    // An empty name from EnumKey marks the end of the list. "E" may come up again here, which
    // changes nothing, as it has already failed.
    for (DWORD i = 0;; ++i) {
        const std::u16string subKey = root.EnumKey(i);
        if (subKey.empty()) {
            return {};
        }
        if (std::u16string found = valueOf(subKey); !found.empty()) {
            return found;
        }
    }
}

} // namespace

// A support file wins over an address, but only if it exists on disk. The address is taken as it
// stands, and OnSupportBtn examines it before opening. A null driver name is treated as empty.
int CDetail::GetSupportFile(LPCWSTR driverName, std::u16string* target) {
    const std::u16string base =
        u"software\\NORVA\\" + std::u16string(driverName != nullptr ? driverName : u"");
    *target = FindSupportValue(base + u" VIdidov", u"KeyFile", [](const std::u16string& file) {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(file.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return false;
        }
        FindClose(search);
        return true;
    });
    if (!target->empty()) {
        return SUPPORT_FILE;
    }
    *target = FindSupportValue(base + u" TS_URL", u"TSupportURL", [](const std::u16string&) { return true; });
    return target->empty() ? SUPPORT_NONE : SUPPORT_URL;
}

void CDetail::SetSupportButton() {
    m_nSupportKind = GetSupportFile(g_MonitorContext.m_BaseInfo.m_strDriverName.c_str(), &m_strSupportTarget);
    // A browser for ".HTM" opens the support page.
    CRegistryKey htm(HKEY_CLASSES_ROOT, u".HTM", FALSE, KEY_READ);
    m_DialogView.SetSupportInfo(htm.IsOpen(), m_nSupportKind != SUPPORT_NONE);
}

void CDetail::OnSupportBtn() {
    CTraceLog trace(u"CDetail::OnSupportBtn");
    if (m_nSupportKind == SUPPORT_NONE) {
        return;
    }
    const BOOL address = m_nSupportKind == SUPPORT_URL;
    HINSTANCE opened = nullptr;
    if (address && !IsWebAddress(m_strSupportTarget)) {
        // Only a web page is handed to the shell: the driver's key could name any program.
        trace.Print(u"not a web address\n");
    } else {
        // Only addresses lead to the question, and only when the model's section of the profile
        // sets SupportDialog to 1; without that entry the page opens unasked. Any answer but Yes
        // returns here, so declining brings no failure message.
        if (address &&
            GetPrivateProfileIntW(m_strModelID.c_str(), u"SupportDialog", 0, m_strProfilePath.c_str()) == 1 &&
            ShowMessageBox(m_hWnd, Text(kSupportQuestionText).c_str(), Text(kSupportQuestionCaption).c_str(),
                           MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        opened = ShellExecuteW(m_hWnd, nullptr, m_strSupportTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    // ShellExecuteW reports success with a value above 32. A refused address never reached it and
    // leaves `opened` null, so it lands in the same message. The number at the end of the text
    // tells the two apart: 4 for an address, 3 for a file.
    if (reinterpret_cast<INT_PTR>(opened) <= 32) {
        const std::u16string text = Text(kOpenFailedText) + (address ? u" 4" : u" 3");
        ShowMessageBox(m_hWnd, text.c_str(), Text(kSupportFailedCaption).c_str(), MB_OK);
    }
}

void CDetail::SetWhereToBuyMode() {
    m_DialogView.SetWhereToBuyMode(
        CInkOrder::IsIoUrlKeyPresent(g_MonitorContext.m_BaseInfo.m_strDriverName.c_str()));
}

void CDetail::SetWhereToBuyText() {
    const std::u16string text =
        CInkOrder::GetCustomBtnWhereToBuy(g_MonitorContext.m_BaseInfo.m_strDriverName.c_str());
    if (!text.empty()) {
        m_DialogView.SetWhereToBuyText(text.c_str());
    }
}

void CDetail::OnWhereToBuyBtn() {
    CTraceLog trace(u"CDetail::OnWhereToBuyBtn");
    // The address carries the shown inks; a status made without a reply has none to give.
    StatusBuff buff;
    // Any result but 1 counts as no reply, and the buffer is then cleared, so OpenBuyURL gets
    // zeros rather than half-filled ink data.
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1) {
        std::memset(static_cast<void*>(&buff), 0, sizeof buff);
    }
    if (!InkOrder().OpenBuyURL(&buff)) {
        trace.Print(u"ordering address not opened\n");
    }
}

void CDetail::OnTipBtn() {
    m_DialogView.SetDisplayTips(!m_DialogView.m_TipView.IsDisplayTips());
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    // Showing the tips can push the window past the bottom of the primary screen's work area,
    // which is roughly these two heights added. With a limit of 1040, a window from 700 to 1100 is
    // 400 high and moves up to 640. One taller than the limit starts at 0.
    const int workBottom = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    if (rc.bottom > workBottom) {
        const int top = std::max(0, workBottom - static_cast<int>(rc.bottom - rc.top));
        SetWindowPos(m_hWnd, nullptr, rc.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CDetail::OnTipHelpBtn() {
    CTraceLog trace(u"CDetail::OnTipHelpBtn");
    // The tips pane gives 0 while it shows no tip.
    const int context = static_cast<int>(m_DialogView.m_TipView.GetTipHelpId());
    if (context <= 0) {
        return;
    }
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    const CDriverSettingsLib settings(info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                                      info.m_strPrinterName.c_str(), info.m_strPortName.c_str());
    const std::u16string file = settings.GetHelpFilePath(m_strProfilePath.c_str());
    trace.Print(u"help file : %s, context : %d\n", file.c_str(), context);
    if (file.empty()) {
        return;
    }
    constexpr std::u16string_view kCompiled = u".chm";
    // The length is tested first because for a name shorter than four characters the unsigned
    // subtraction would wrap and substr would throw. The ending is compared without regard to
    // case.
    const bool compiled =
        file.size() >= kCompiled.size() &&
        EqualAsciiNoCase(std::u16string_view(file).substr(file.size() - kCompiled.size()), kCompiled);
    if (compiled) {
        // The handle is kept because OnOK does not end the window while this help window exists.
        // WinHelpW returns no window handle, so help of the older kind does not hold the status
        // window open.
        m_hHelpWnd =
            HtmlHelpW(GetDesktopWindow(), file.c_str(), HH_HELP_CONTEXT, static_cast<DWORD_PTR>(context));
    } else {
        WinHelpW(GetDesktopWindow(), file.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(context));
    }
}

void CDetail::OnVornInfoBtn() {
    if (m_DialogView.IsInkInfoOpen()) {
        return;
    }
    m_DialogView.m_InkInfoDlg.DoModal(m_strProfilePath.c_str(), m_strPrinterName.c_str(), nullptr);
}

void CDetail::OnUtilityBtn() {
    CTraceLog trace(u"CDetail::OnUtilityBtn");
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    WCHAR launcher[MAX_PATH] = {};
    // The path is later put between quotation marks on the command line, where a quotation mark of
    // its own would end it early, so such a path is refused like a missing one.
    if (!GetRunProgramPath(launcher, MAX_PATH, info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                           info.m_strPrinterName.c_str()) ||
        std::u16string_view(launcher).find(u'"') != std::u16string_view::npos) {
        trace.Print(u"no launcher\n");
        return;
    }
    const std::u16string window =
        ikw::Format(u"%u", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hWnd)));
    // The names travel in an option file, not on the command line. Each is preceded by its length
    // in UTF-16 units, so a printer called "Abc" gives /P3 "Abc".
    const std::u16string options =
        ikw::Format(u"/P%d \"%s\"\n/D%d \"%s\"\n/M%d \"%s\"\n/HWND \"%s\"\n/SPL",
                    static_cast<int>(info.m_strPrinterName.size()), info.m_strPrinterName.c_str(),
                    static_cast<int>(info.m_strDriverName.size()), info.m_strDriverName.c_str(),
                    static_cast<int>(info.m_strModelID.size()), info.m_strModelID.c_str(), window.c_str());
    CTempFile file;
    DWORD written = 0;
    // The terminating zero is written as well: 50 characters make 51 * 2 = 102 bytes.
    if (!file.Write(options.c_str(), static_cast<DWORD>((options.size() + 1) * sizeof(WCHAR)), &written)) {
        trace.Print(u"option file not written\n");
        return;
    }
    const std::u16string line = ikw::Format(u"\"%s\" /FU \"%s\"", launcher, file.GetPath());
    trace.Print(u"szCmdLine = %s\n", line.c_str());
    if (!RunProgram(line.c_str())) {
        trace.Print(u"launcher not started\n");
        // Removed here only when no launcher started. Otherwise the file is left for the launcher,
        // which runs on its own and gets the path on its command line.
        file.Remove();
    }
}

void CDetail::OnServiceCallError() {
    // The value is named after the printer, or after the port when there is no printer name. With
    // both empty nothing is read, since an empty name would mean the key's default value.
    const std::u16string& name = m_strPrinterName.empty() ? m_strPortName : m_strPrinterName;
    CRegistryKey key(HKEY_CURRENT_USER, kServiceCallKey, FALSE, KEY_READ);
    if (!key.IsOpen() || name.empty()) {
        return;
    }
    // A text longer than its 260 characters is not read at all.
    const std::u16string text = key.QueryString(name.c_str(), u"", MAX_PATH);
    if (!text.empty() && text.size() < MAX_PATH) {
        ShowMessageBox(m_hWnd, text.c_str(), u"Service Call Error!", MB_OK | MB_ICONINFORMATION);
    }
}

void CDetail::NoteFirstFailure(int result) {
    if (result == -1 && !m_bFirstFailure) {
        // Set before the boxes appear: they run a nested message loop, in which another failed
        // read could arrive and start a second round.
        m_bFirstFailure = TRUE;
        ShowCommonErrors();
    }
}

int CDetail::ShowCommonErrors() {
    CTraceLog trace(u"CDetail::ShowCommonErrors");
    CRedirectRegKey key(HKEY_LOCAL_MACHINE, kCommonErrorKey, FALSE, KEY_READ);
    if (!key.IsOpen()) {
        trace.Print(u"no common error key\n");
        return 0;
    }
    // The key's values are read before any box: a box runs a nested loop.
    DWORD due[std::size(kCommonErrors)] = {};
    for (std::size_t i = 0; i < std::size(kCommonErrors); ++i) {
        due[i] = key.QueryDword(kCommonErrors[i].value, 0);
    }
    key.Close();
    int shown = 0;
    for (std::size_t i = 0; i < std::size(kCommonErrors); ++i) {
        // Only the exact value 1 is due; a missing value was read as 0. Several may be due at
        // once, and each gets its own box, one after the other.
        if (due[i] == 1) {
            trace.Print(u"%s\n", kCommonErrors[i].value);
            ShowMessageBox(m_hWnd, Text(kCommonErrors[i].text).c_str(),
                           Text(CDialogView::kCaptionStringId).c_str(), MB_OK);
            ++shown;
        }
    }
    // The result is not a count: two boxes shown give 0, and so does a key that could not be
    // opened. Only an open key with nothing due gives 1.
    return shown == 0 ? 1 : 0;
}
