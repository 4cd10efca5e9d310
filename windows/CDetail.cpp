/*
 * Runs the status window of one printer, from claiming the printer to tearing everything down.
 * DoModal stores the names and the job request and enters the dialog loop; WM_INITDIALOG leads to
 * StartWindow, which either hands the request to a window already running for that printer or
 * builds the views and starts the poller and the three command channels. The workers and the
 * progress meter then report by window messages, which DialogProc spreads over the handlers.
 * EndProc undoes the start; m_bEnding lets it run once and keeps late messages away from what it
 * has deleted.
 */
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
#include "foundation/CDatReader.h"
#include "foundation/CDataBlockReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CSoundPlayer.h"
#include "foundation/CTraceLog.h"
#include "foundation/DialogFunctions.h"
#include "foundation/DriverPaths.h"
#include "foundation/IcJpKey.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/messagebox.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/sysinfo.h"
#include "win/window.h"
#include "windows/CAboutDlg.h"
#include "windows/CInkOrder.h"
#include "windows/ChipReply.h"
#include "windows/DetailText.h"

namespace {

using statuswindow::Text;

constexpr UINT kOutOfMemoryText = 1202;
constexpr UINT kNoPrinterInfoText = 1223;
constexpr UINT kAboutText = 1131;
constexpr UINT kDefaultLocalInterval = 1340;
constexpr WORD kWindowIcon = 621;
constexpr int kWatchDogPeriod = 45;
constexpr DWORD kChannelInterval = 1000;
// A COLORREF holds blue, green, red from the high byte down, so this is red 255, green 204, blue
// 0: amber.
constexpr COLORREF kWhereToBuyColour = 0x00CCFF;
// As an int this is 1,879,048,192, far beyond a screen's width or height, so a position that was
// never stored fails the range test in RestorePosition and the fallback is used.
constexpr DWORD kUnsetPosition = 0x70000000;
// The command and cartridge-remain channels take the local command channel; the reset channel
// the print server's tunnel first. Each list ends with a 0 id.
constexpr DWORD kCommandChannels[] = {0x10000005, 0};
constexpr DWORD kResetChannels[] = {4, 0x10000005, 0};
// Statics drawn on white.
constexpr int kWhiteStatics[] = {384, 307,   212, 311, 30602, 359, 360, 361, 362, 363,
                                 364, 30601, 300, 302, 301,   306, 318, 241, 319};
void ShowTextBox(UINT textId, UINT type) {
    ShowMessageBox(nullptr, Text(textId).c_str(), Text(CDialogView::kCaptionStringId).c_str(), type);
}
// A decimal interval from the driver's text: the digits up to the first other character, 0
// when there is no positive number (the poller then keeps its own).
int IntervalOf(const std::u16string& text) {
    int value = 0;
    if (!ParseDecimal(text, &value) || value < 0) {
        return 0;
    }
    return value;
}
// Ends the worker before the channel under it is cancelled, closed and deleted. The pointer is
// taken by reference and nulled, so a second call, or one for a channel that was never made, does
// nothing.
void StopChannel(CTwCmdChnl*& channel) {
    if (channel == nullptr) {
        return;
    }
    channel->EndBlockingThread(1);
    if (channel->IsChannelOpen()) {
        channel->ReceiveCancel();
        channel->CloseChannel();
    }
    delete channel;
    channel = nullptr;
}

} // namespace

// The watchdog callback carries no argument, so EmergencyProc finds its window through this
// pointer; null means there is no window to tell.
std::atomic<CDetail*> g_pRunningDetail{nullptr};

int g_nPrevStatusNo = 0;

// First match wins; the rows without needs of the last six cover every state, so a decision
// always finds a row.
const DialogConditionRow ConditionTable[] = {
    {IKW_DLGTYPE_DETAIL, COND_NEED_AUTOOPEN | COND_JOB_WAITING | COND_STATUS_NORMAL,
     IKW_DLGTYPE_HIDEPROGRESS},
    {IKW_DLGTYPE_PROGRESS, COND_NEED_AUTOOPEN | COND_JOB_WAITING | COND_STATUS_NORMAL,
     IKW_DLGTYPE_HIDEPROGRESS},
    {IKW_DLGTYPE_HIDEPROGRESS, COND_JOB_WAITING | COND_STATUS_NORMAL, IKW_DLGTYPE_HIDEPROGRESS},
    {IKW_DLGTYPE_HIDEPROGRESS, COND_NEED_SAMESTATUS | COND_JOB_WAITING | COND_STATUS_ERROR,
     IKW_DLGTYPE_HIDEPROGRESS},
    {IKW_DLGTYPE_HIDEPROGRESS, COND_JOB_WAITING | COND_STATUS_ERROR, IKW_DLGTYPE_POPUP},
    {IKW_DLGTYPE_POPUP, COND_JOB_WAITING | COND_STATUS_ERROR, IKW_DLGTYPE_POPUP},
    {-1, COND_NEED_HELPWINDOW | COND_NEED_AUTOOPEN | COND_JOB_READY | COND_STATUS_NORMAL,
     IKW_DLGTYPE_HIDEPROGRESS},
    {-1, COND_NEED_AUTOOPEN | COND_JOB_READY | COND_STATUS_NORMAL, IKW_DLGTYPE_CLOSE},
    {-1, COND_JOB_READY | COND_STATUS_NORMAL, IKW_DLGTYPE_DETAIL},
    {-1, COND_JOB_READY | COND_STATUS_ERROR, IKW_DLGTYPE_DETAIL},
    {-1, COND_JOB_PRINTING | COND_STATUS_NORMAL, IKW_DLGTYPE_PROGRESS},
    {-1, COND_JOB_PRINTING | COND_STATUS_ERROR, IKW_DLGTYPE_POPUP},
    {-1, COND_JOB_WAITING | COND_STATUS_NORMAL, IKW_DLGTYPE_DETAIL},
    {-1, COND_JOB_WAITING | COND_STATUS_ERROR, IKW_DLGTYPE_DETAIL},
    {0, 0, 0},
};

void EmergencyProc() {
    if (CDetail* detail = g_pRunningDetail.load()) {
        detail->Emergency();
    }
}

CDetail::CDetail() : CModelessDialogBase(kTemplateId, nullptr) {}

CDetail::~CDetail() {
    // The brush is made only after StartWindow succeeds, so it is still null after a failed start
    // or a hand-over.
    if (m_hWhereToBuyBrush != nullptr) {
        DeleteObject(m_hWhereToBuyBrush);
    }
    // A loop that failed before the window's end still leaves what the start made.
    EndProc();
}

// Returns 2 before any window exists when the printer data or the meter cannot be set up;
// otherwise the loop's end code. The job request is kept as a bare pointer and read later, in
// StartWindow or HandOver, so the caller's block must stay valid until then.
int CDetail::DoModal(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR profilePath,
                     DWORD reserved, int viewType, const void* jobRequest, DWORD jobRequestSize,
                     HINSTANCE resModule) {
    CTraceLog trace(u"CDetail::DoModal");
    m_iDialogType = viewType;
    m_hResModule = resModule;
    m_pJobRequest = nullptr;
    m_dwJobRequestSize = 0;
    // Only a progress start carries a job request. A block under 4 bytes, too short for a single
    // DWORD, is dropped as if none had been given.
    if (viewType == IKW_DLGTYPE_PROGRESS && jobRequest != nullptr && jobRequestSize >= 4) {
        m_pJobRequest = jobRequest;
        m_dwJobRequestSize = jobRequestSize;
    }
    if (!SetPrinterInfo(printerName, portName, modelId, profilePath, reserved)) {
        return 2;
    }
    if (m_ProgressMeter.Initialize(m_strPrinterName.c_str(), m_strPortName.c_str()) == -1) {
        trace.Print(u"CProgressMeter::Initialize failed\n");
        return 2;
    }
    return CModelessDialogBase::DoModal();
}

// Null names are stored as empty strings. An empty printer name means the printer is known by its
// port only, and m_bByPort then steers the registry lookup, the caption and the watchdog name.
BOOL CDetail::SetPrinterInfo(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR profilePath,
                             DWORD reserved) {
    m_strPrinterName = printerName != nullptr ? printerName : u"";
    m_strPortName = portName != nullptr ? portName : u"";
    m_strModelID = modelId != nullptr ? modelId : u"";
    m_strProfilePath = profilePath != nullptr ? profilePath : u"";
    m_dwReserved = reserved;
    m_bByPort = m_strPrinterName.empty();
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    if (!info.m_strCurrentUserKey.empty()) {
        m_strPrinterKey = info.m_strCurrentUserKey;
    } else {
        WCHAR key[MAX_PATH + 1] = {};
        const std::u16string& name = m_bByPort ? m_strPortName : m_strPrinterName;
        // GetTargetPrnKey gives 0 on success. On failure the key stays empty, and OnMove,
        // RestorePosition and ReadIntervals then skip their use of the registry key instead of
        // opening a wrong one.
        m_strPrinterKey = GetTargetPrnKey(name.c_str(), m_bByPort, key, MAX_PATH) == 0 ? key : u"";
    }
    g_strIkwDriverKey = info.m_strIkwDriverKey;
    // Without the driver key the window does not start: the user gets a message box and DoModal
    // returns 2.
    if (g_strIkwDriverKey.empty()) {
        ShowTextBox(kNoPrinterInfoText, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

// Gives the poller and the three channels the same kind and name. With an empty printer name and
// the port "USB001" they all get TW_NAME_PORT and "USB001".
BOOL CDetail::InitTwapiObject(LPCWSTR printerName, LPCWSTR portName) {
    const BOOL byPort = printerName == nullptr || printerName[0] == 0;
    const int kind = byPort ? TW_NAME_PORT : TW_NAME_PRINTER;
    LPCWSTR name = byPort ? portName : printerName;
    m_pTwStatus = new (std::nothrow) CDetailTwStatus(kind, name);
    if (m_pTwStatus != nullptr) {
        m_pTwStatus->Initialize(printerName, portName, m_strModelID.c_str(), name);
    }
    m_pCmdChnl = new (std::nothrow) CTwCmdChnl(kind, name);
    m_pRemainChnl = new (std::nothrow) CTwCmdChnl(kind, name);
    m_pResetChnl = new (std::nothrow) CTwCmdChnl(kind, name);
    // With nothrow a failed allocation leaves a null pointer. Objects that were made stay in their
    // members; EndProc frees them and skips the null ones.
    return m_pTwStatus != nullptr && m_pCmdChnl != nullptr && m_pRemainChnl != nullptr &&
           m_pResetChnl != nullptr;
}

// Runs on the window's thread; a result of 0 leaves the message to the dialog manager's default
// handling. Messages that come from workers or are queued may arrive after EndProc, which is why
// some cases test m_bEnding first.
INT_PTR CDetail::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_MOVE:
        OnMove();
        return 0;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam));
        return 1;
    case WM_MOVING:
        // Keeps the drag rectangle at the view's own size, so a move cannot stretch the window.
        // With left at 100 and a view 400 wide, right is forced to 500.
        if (auto* rc = reinterpret_cast<RECT*>(lParam)) {
            rc->right = rc->left + m_DialogView.GetWidth();
            rc->bottom = rc->top + m_DialogView.GetHeight();
        }
        return 1;
    case WM_WINDOWPOSCHANGING:
        // While the type is hidden progress, a request to show the window is turned into a request
        // to hide it, whoever made it. Code that wants the window visible has to change the dialog
        // type first.
        if (auto* pos = reinterpret_cast<WINDOWPOS*>(lParam); pos != nullptr &&
                                                              GetDialogType() == IKW_DLGTYPE_HIDEPROGRESS &&
                                                              (pos->flags & SWP_SHOWWINDOW) != 0) {
            pos->flags = (pos->flags & ~static_cast<UINT>(SWP_SHOWWINDOW)) | SWP_HIDEWINDOW;
        }
        return 0;
    case WM_ENTERSIZEMOVE:
        m_bInMove = TRUE;
        return 1;
    case WM_EXITSIZEMOVE:
        m_bInMove = FALSE;
        return 1;
    case WM_ACTIVATE:
        // If the hidden main window is activated while a wait dialog is open, the foreground
        // passes to that dialog, the one the user can see.
        if (LOWORD(wParam) == WA_ACTIVE && m_hWaitDlg != nullptr && !IsWindowVisible(hwnd)) {
            SetForegroundWindow(m_hWaitDlg);
        }
        return 1;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_ENDSESSION:
        OnEndSession(static_cast<BOOL>(wParam));
        return 0;
    case WM_POWERBROADCAST:
        return OnPowerBroadcast(wParam);
    case WM_DRAWITEM:
        m_DialogView.OnDrawItem(static_cast<int>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<HWND>(lParam) == hwnd ? reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH))
                                                      : 0;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_QUERYNEWPALETTE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 1;
    case WM_COPYDATA:
        if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam)) {
            OnCopyData(cds->lpData, cds->cbData);
        }
        return 1;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            break;
        case IDC_SUB_BTN:
            OnSubBtn();
            break;
        case IDC_PRNSTOP_BTN:
            OnPrnStopBtn();
            break;
        case IDC_PRNCANCEL_BTN:
            OnPrnCancelBtn();
            break;
        case IDC_PRNPAUSE_BTN:
            OnPrnPauseBtn();
            break;
        case IDC_TROUBLE_SHOOT_BTN:
            OnTroubleShootBtn();
            break;
        case IDC_TIPS_BTN:
            OnTipBtn();
            break;
        case IDC_TIPHELP_BTN:
            OnTipHelpBtn();
            break;
        case IDC_SUPPORT_BTN:
            OnSupportBtn();
            break;
        case IDC_WHERETOBUY_BTN:
        case IDC_WHERETOBUY_BTN2:
            OnWhereToBuyBtn();
            break;
        case IDC_VORNINFO_BTN:
            OnVornInfoBtn();
            break;
        case IDC_UTILITY_BTN:
        case IDC_UTILITY_BTN2:
            OnUtilityBtn();
            break;
        case IDC_SERVICECALL_ERROR:
            OnServiceCallError();
            break;
        default:
            break;
        }
        return 1;
    case WM_SYSCOMMAND:
        // The About item; the system keeps the low four bits of a command for itself.
        if (wParam >= kAboutCommand && wParam <= kAboutCommand + 15) {
            CAboutDlg about;
            about.m_hParent = hwnd;
            about.DoModal();
        }
        return 0;
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_USERADDJOB:
        // The job id travels in lParam and the option in wParam, as OnCopyData sends them; the
        // meter takes them in the opposite order.
        m_ProgressMeter.AddPMJob(static_cast<DWORD>(lParam), static_cast<DWORD>(wParam));
        return 1;
    case WM_USERDETAIL:
        OnUserDetail();
        return 1;
    case WM_TWSENDREV:
        OnTwSendRev(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    case WM_PROGRESSIF_STATUS:
        // The meter's own notices (source 0) are taken first, so the next one is posted.
        OnProgressIFStatus(static_cast<int>(wParam),
                           wParam == 0 ? m_ProgressMeter.TakeStatusNotice(static_cast<DWORD>(lParam))
                                       : static_cast<DWORD>(lParam));
        return 1;
    case WM_PROGRESSIF_WAIT:
        // A wait notice posted before the end can still be in the queue afterwards, when the
        // objects it would work on are gone, so it is dropped.
        if (!m_bEnding) {
            OnProgressIFWait(static_cast<DWORD>(lParam));
        }
        return 1;
    case WM_RESULT_TWDEVICEID:
        // The three poll results are fetched through TakePollResult instead of reading wParam
        // directly. The poller runs with coalescing on and posts a result again only after the
        // last was taken, so a case that skipped this call would stop further reports of its kind.
        OnResultTWDeviceID(TakePollResult(msg, wParam));
        return 1;
    case WM_RESULT_TWSTCHANNEL:
        OnResultTWStChannel(TakePollResult(msg, wParam));
        return 1;
    case WM_RESULT_TWSTATUS:
        OnResultTWStatus(TakePollResult(msg, wParam));
        return 1;
    case WM_USERUPDATESTATUS:
        if (!m_bEnding) {
            UpdateStatus(static_cast<int>(wParam), static_cast<int>(lParam));
        }
        return 1;
    case WM_USERWAITDLG:
        OnUserWaitDlg(reinterpret_cast<HWND>(lParam));
        return 1;
    default:
        return 0;
    }
}

// A failed start and a hand-over both end here with code 2, after EndWith has released whatever
// StartWindow had already made.
BOOL CDetail::OnInitDialog() {
    CTraceLog trace(u"CDetail::OnInitDialog");
    if (!StartWindow()) {
        EndWith(2);
        return TRUE;
    }
    m_hWhereToBuyBrush = CreateSolidBrush(kWhereToBuyColour);
    trace.Print(u"Exit CDetail::OnInitDialog\n");
    return TRUE;
}

// The order matters: the printer is claimed before anything is built, the views are filled and
// placed before they are shown, and the workers start last, when the window can take their
// messages. FALSE at any step leaves the clean-up to the caller's EndWith.
BOOL CDetail::StartWindow() {
    CTraceLog trace(u"CDetail::StartWindow");
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    HWND running = nullptr;
    // Looks for a window already serving this printer or port. The map handle goes straight into
    // the shared base info, where EndProc finds and closes it.
    const int check = MultiExecuteCheck(m_strPrinterName.c_str(), m_strPortName.c_str(), MAP_KIND_STATUS,
                                        m_hWnd, &running, &info.m_hMapFile);
    if (check == MAP_CHECK_ERROR) {
        ShowTextBox(kOutOfMemoryText, MB_OK);
        return FALSE;
    }
    if (check == MAP_CHECK_RUNNING) {
        trace.Print(u"Dialog has already opened.\n");
        HandOver(running);
        // The map entry belongs to the running window. This flag makes EndProc close only its own
        // handle and leave the entry in place; releasing it would let a second window start for
        // the same printer.
        m_bHandedOver = TRUE;
        return FALSE;
    }
    if (!InitTwapiObject(m_strPrinterName.c_str(), m_strPortName.c_str())) {
        return FALSE;
    }
    m_bEnding = FALSE;
    m_bHold = FALSE;
    m_WatchDog.ResetCounter();
    m_WatchDog.SetPeriodSecond(kWatchDogPeriod);
    m_WatchDog.Wakeup(m_bByPort ? m_strPortName.c_str() : m_strPrinterName.c_str(), EmergencyProc);

    m_pSoundPlayer = new (std::nothrow) CSoundPlayer(m_strModelID.c_str());
    // A player without a sound module is dropped at once, so a null pointer stands for no sound
    // and later uses have to test for it.
    if (m_pSoundPlayer != nullptr && m_pSoundPlayer->GetSoundModule() == nullptr) {
        delete m_pSoundPlayer;
        m_pSoundPlayer = nullptr;
    }

    HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
    const std::u16string about = Text(kAboutText);
    if (!about.empty()) {
        // The About item and its separator are added only when the text was found, so no blank
        // entry appears. Its command comes back as WM_SYSCOMMAND.
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, kAboutCommand, about.c_str());
    }
    DeleteMenu(systemMenu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(systemMenu, SC_MAXIMIZE, MF_BYCOMMAND);

    if (HICON icon = LoadIconW(g_MonitorContext.GetImageResourceInstance(), MAKEINTRESOURCEW(kWindowIcon))) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }

    std::u16string caption;
    GetWindowText(caption);
    // Extends the template's caption: "Status" and a printer named "Office" give "Status :
    // Office"; a printer known by port shows the port name.
    caption += u" : ";
    caption += m_bByPort ? m_strPortName : m_strPrinterName;
    SetWindowText(caption.c_str());

    m_StatusInfo.SetTroubleFile(m_strProfilePath.c_str());
    m_ProgressMeter.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_hWnd));
    // ~5 has every bit set except 0 and 2; ~37 also lacks bit 5, as 37 is 32 + 4 + 1.
    m_ProgressMeter.SetParameter(2, g_MonitorContext.m_nLanguage != 0 ? ~DWORD{5} : ~DWORD{37});

    const ViewNames names{m_strProfilePath.c_str(), m_strModelID.c_str()};
    if (!m_DialogView.Initialize(m_hWnd, m_hResModule, &names)) {
        trace.Print(u"CDialogView::Initialize failed\n");
        return FALSE;
    }

    // The requested type is replaced by the one the window really starts in: popup becomes detail
    // and progress becomes hidden progress. Those requests set m_bAutoOpen and remember their
    // position; any other type is centred and does neither.
    switch (m_iDialogType) {
    case IKW_DLGTYPE_POPUP:
        m_bRememberPosition = TRUE;
        m_bAutoOpen = TRUE;
        SetDefStatus();
        // Only the dialog-type decision makes a popup start a popup.
        m_iDialogType = IKW_DLGTYPE_DETAIL;
        break;
    case IKW_DLGTYPE_PROGRESS:
    case IKW_DLGTYPE_HIDEPROGRESS:
        m_bRememberPosition = TRUE;
        m_bAutoOpen = TRUE;
        ShowForcedStatus(STATUS_NO_SEARCHING, 0);
        if (m_pJobRequest != nullptr) {
            // OnCopyData sends its messages to this same window on this thread, so they are
            // handled before it returns. A request without a job id thus reaches OnUserDetail here
            // and clears the m_bAutoOpen set just above.
            OnCopyData(m_pJobRequest, m_dwJobRequestSize);
        }
        m_iDialogType = IKW_DLGTYPE_HIDEPROGRESS;
        break;
    default:
        m_bRememberPosition = FALSE;
        m_bAutoOpen = FALSE;
        ShowForcedStatus(STATUS_NO_SEARCHING, 0);
        break;
    }

    SetSupportButton();
    SetWhereToBuyMode();
    SetWhereToBuyText();

    // Hidden while status, type and position change, so the user does not see the steps.
    // ChangeDialogType comes before RestorePosition because the position is worked out from the
    // window's current size.
    m_DialogView.ShowWindow(SW_HIDE);
    m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
    SetSoundStatus(m_pPrinterStatus);
    m_DialogView.ChangeDialogType(m_iDialogType);
    RestorePosition();
    m_DialogView.ShowWindow(SW_SHOW);
    m_DialogView.ShowByType(0);

    // Has to come after InitTwapiObject, since it uses the poller, and before StartStatusThread,
    // so the thread starts with the intervals already set.
    ReadIntervals();

    const int grace = g_MonitorContext.m_nCommErrDisableTime;
    // Only a start as detail with a positive time gets a grace period. The value is in
    // milliseconds, so 5000 keeps m_bGraceOver FALSE for five seconds, until OnTimer calls
    // EndGrace.
    if (m_iDialogType == IKW_DLGTYPE_DETAIL && grace > 0) {
        m_bGraceOver = FALSE;
        m_nGraceTimer = SetTimer(m_hWnd, IDT_COMMERR_GRACE, static_cast<UINT>(grace), nullptr);
    } else {
        m_bGraceOver = TRUE;
    }

    InkOrder().CreateOrderLevels(m_strPrinterKey.c_str());
    InkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);

    m_bDispWaitDlg = FALSE;
    // The poller and the meter post a result again only once this window took the last one:
    // a window slower than their reports would otherwise never empty its queue.
    m_pTwStatus->SetCoalescing(TRUE);
    m_ProgressMeter.SetNoticeTaker(m_hWnd);
    // The conditions run left to right and stop at the first failure, so later workers are not
    // started; those already running are ended through EndProc. The list sizes are in bytes: 8 for
    // the two command entries, 12 for the three reset entries.
    if (!m_pTwStatus->StartStatusThread(m_hWnd, nullptr, nullptr) ||
        m_pCmdChnl->StartBlockingThread(m_hWnd, kCommandChannels, sizeof kCommandChannels, kChannelInterval,
                                        nullptr, nullptr) != 1 ||
        m_pRemainChnl->StartBlockingThread(m_hWnd, kCommandChannels, sizeof kCommandChannels,
                                           kChannelInterval, nullptr, nullptr) != 1 ||
        m_pResetChnl->StartBlockingThread(m_hWnd, kResetChannels, sizeof kResetChannels, kChannelInterval,
                                          nullptr, nullptr) != 1) {
        trace.Print(u"a worker did not start\n");
        return FALSE;
    }
    return TRUE;
}

// Passes this start's request to the window that already serves the printer, possibly in another
// process, and shows nothing itself. Popup and detail bring that window to the front; a progress
// request only delivers its job.
void CDetail::HandOver(HWND running) {
    CTraceLog trace(u"CDetail::HandOver");
    switch (m_iDialogType) {
    case IKW_DLGTYPE_POPUP:
        SendMessageW(running, WM_USERPOPUP, 0, 0);
        SetForegroundWindow(running);
        break;
    case IKW_DLGTYPE_DETAIL:
        SetForegroundWindow(running);
        PostMessageW(running, WM_USERDETAIL, 0, 0);
        break;
    case IKW_DLGTYPE_PROGRESS: {
        if (m_pJobRequest == nullptr) {
            break;
        }
        // The running window is given no more than the block really holds.
        CDataBlockReader reader;
        // The block is checked before its declared size is read from it, so a malformed request is
        // refused here and not forwarded.
        if (!reader.Load(m_pJobRequest, m_dwJobRequestSize)) {
            trace.Print(u"job request refused\n");
            break;
        }
        const DWORD declared = static_cast<const JobRequestData*>(m_pJobRequest)->dwTotalSize;
        // The smaller of the two sizes counts: a block that declares 64 bytes but was given with
        // 40 is sent as 40.
        COPYDATASTRUCT cds{0, std::min(declared, m_dwJobRequestSize), const_cast<void*>(m_pJobRequest)};
        // WM_COPYDATA has to be sent, not posted: the system keeps the data available to the
        // receiver only during the call.
        SendMessageW(running, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&cds));
        break;
    }
    default:
        break;
    }
}

// Sorts a job request into 1 (do nothing), 2 (open the detail view) or 3 (add a job to the meter).
// It serves both blocks received by message and the one given at the start; FALSE means the block
// did not load.
BOOL CDetail::OnCopyData(const void* block, DWORD size) {
    CTraceLog trace(u"CDetail::OnCopyData");
    CDataBlockReader reader;
    if (!reader.Load(block, size)) {
        trace.Print(u"job request refused\n");
        return FALSE;
    }
    int request = 2;
    DWORD jobId = 0;
    DWORD option = 0;
    if (reader.HasFlag(JOBREQ_FLAG_NOACTION)) {
        request = 1;
    } else {
        for (DWORD i = 0; i < reader.GetEntryCount(); ++i) {
            DWORD entrySize = 0;
            DWORD type = 0;
            DWORD value = 0;
            // An entry that cannot be read is passed over and the rest still count. When a type
            // occurs twice, the later entry wins.
            if (reader.GetEntryInfo(i, &entrySize, &type) != 1 || !reader.GetEntryNumber(i, &value)) {
                continue;
            }
            if (type == JOBREQ_ENTRY_JOBID) {
                jobId = value;
            } else if (type == JOBREQ_ENTRY_OPTION) {
                option = value;
            }
        }
        // Job id 0 counts as no job. Entries with job id 12 and option 1 make request 3, sent with
        // wParam 1 and lParam 12; without a job id the request stays 2 and any option is ignored.
        if (jobId != 0) {
            request = 3;
        }
    }
    trace.Print(u"Request dialog : %d\n", request);
    if (request == 2) {
        SendMessageW(m_hWnd, WM_USERDETAIL, 0, 0);
    } else if (request == 3) {
        SendMessageW(m_hWnd, WM_USERADDJOB, option, static_cast<LPARAM>(jobId));
    }
    return TRUE;
}

// Serves an explicit wish to see details, so automatic opening is switched off whatever the type.
// A window already in popup or detail stays as it is, and only an open wait dialog is brought
// forward.
void CDetail::OnUserDetail() {
    m_bAutoOpen = FALSE;
    switch (GetDialogType()) {
    case IKW_DLGTYPE_POPUP:
    case IKW_DLGTYPE_DETAIL:
        if (m_hWaitDlg != nullptr) {
            SetForegroundWindow(m_hWaitDlg);
        }
        break;
    case IKW_DLGTYPE_HIDEPROGRESS:
        // Cleared before the move, so RestorePosition centres the window and the WM_MOVE this
        // causes does not overwrite the stored popup position.
        m_bRememberPosition = FALSE;
        ShowForcedStatus(STATUS_NO_SEARCHING, 0);
        m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
        m_DialogView.ChangeDialogType(IKW_DLGTYPE_DETAIL);
        RestorePosition();
        break;
    default:
        break;
    }
}

// Stores the window's corner for the next start, but only in the modes that remember it. A
// negative edge survives the cast: -8 is stored as 0xFFFFFFF8 and is -8 again when RestorePosition
// turns it back into an int.
void CDetail::OnMove() {
    if (!m_bRememberPosition || m_strPrinterKey.empty()) {
        return;
    }
    CRegistryKey key(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) {
        return;
    }
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    key.SetDword(u"PopupPOSX", static_cast<DWORD>(rc.left));
    key.SetDword(u"PopupPOSY", static_cast<DWORD>(rc.top));
}

// Moves the window without changing its size, stacking order or activation. Without a remembered
// position it is centred on the primary screen; otherwise the stored corner is tested and replaced
// where it would put the window out of sight.
void CDetail::RestorePosition() {
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    constexpr UINT kPlaceOnly = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (!m_bRememberPosition) {
        SetWindowPos(m_hWnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, kPlaceOnly);
        return;
    }
    CRegistryKey key;
    if (!m_strPrinterKey.empty()) {
        key.Open(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), KEY_ALL_ACCESS);
    }
    const int storedX = static_cast<int>(key.QueryDword(u"PopupPOSX", kUnsetPosition));
    const int storedY = static_cast<int>(key.QueryDword(u"PopupPOSY", kUnsetPosition));
    const int workWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    // SM_CYFULLSCREEN is the client height of a maximized window, so the caption height is added
    // to get the full usable height.
    const int workHeight = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    const int type = GetDialogType();
    const bool progress = type == IKW_DLGTYPE_PROGRESS || type == IKW_DLGTYPE_HIDEPROGRESS;
    // Progress windows fall back to the lower right corner, the others to the centre. With a work
    // width of 1920 and a window 400 wide, x is 1520 or 760.
    const int fallbackX = progress ? workWidth - width : (workWidth - width) / 2;
    const int fallbackY = progress ? workHeight - height : (workHeight - height) / 2;
    // 64 bits: a stored edge may be anything another program wrote.
    const bool takeX = storedX <= workWidth && static_cast<long long>(storedX) + width >= 0;
    const bool takeY = storedY <= workHeight && static_cast<long long>(storedY) + height >= 0;
    const int x = takeX ? storedX : fallbackX;
    const int y = takeY ? storedY : fallbackY;
    // Once one axis was refused, both final values are written back, so the next start reads a
    // usable position.
    if ((!takeX || !takeY) && key.IsOpen()) {
        key.SetDword(u"PopupPOSX", static_cast<DWORD>(x));
        key.SetDword(u"PopupPOSY", static_cast<DWORD>(y));
    }
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, kPlaceOnly);
}

// Keeps the system menu in step with the window state. Once restored, Minimize is offered only in
// the progress type, so a change of type shows in the menu at the next size message.
void CDetail::OnSize(UINT sizeType) {
    HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
    if (sizeType == SIZE_MINIMIZED) {
        EnableMenuItem(systemMenu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(systemMenu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    } else if (sizeType == SIZE_RESTORED) {
        EnableMenuItem(systemMenu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(systemMenu, SC_MINIMIZE,
                       MF_BYCOMMAND | (GetDialogType() == IKW_DLGTYPE_PROGRESS ? MF_ENABLED : MF_GRAYED));
    }
    m_DialogView.OnSize(sizeType);
}

void CDetail::OnClose() {
    // WM_CLOSE can arrive although the Close item is greyed, so the item's state is asked here. If
    // the item is missing, GetMenuState gives -1, whose bits also match, and the close is ignored.
    const UINT state = GetMenuState(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    if ((state & (MF_GRAYED | MF_DISABLED)) != 0) {
        return;
    }
    EndWith(2);
}

// Each timer works once: its handler kills it and zeroes its id. Testing the id for 0 first keeps
// a stopped timer from matching.
void CDetail::OnTimer(UINT_PTR id) {
    if (m_nGraceTimer != 0 && id == m_nGraceTimer) {
        EndGrace();
    } else if (m_hWaitTimer != 0 && id == m_hWaitTimer) {
        // The saved job id goes into the message before it is cleared below; the other way round
        // the wait notice would carry job 0.
        PostMessageW(m_hWnd, WM_PROGRESSIF_WAIT, 0, static_cast<LPARAM>(m_dwSavedWaitJobId));
        KillTimerIf(m_hWaitTimer);
        m_dwSavedWaitJobId = 0;
    } else if (m_nProgressTimer != 0 && id == m_nProgressTimer) {
        // The status message is sent and handled inside this call. If its handler runs a nested
        // message loop, another timer message may come in, and the flag turns it away.
        if (m_TimerFlag) {
            return;
        }
        m_TimerFlag = TRUE;
        KillTimerIf(m_nProgressTimer);
        m_bUseProgressTimer = FALSE;
        SendMessageW(m_hWnd, WM_PROGRESSIF_STATUS, 1, 0);
        m_TimerFlag = FALSE;
    }
}

void CDetail::OnEndSession(BOOL ending) {
    // A log-off that was cancelled leaves the window as it was: the session goes on.
    if (!ending) {
        return;
    }
    // EndProc does not touch the meter, so it is stopped separately, here and on suspend.
    m_ProgressMeter.Destroy();
    EndProc();
}

LRESULT CDetail::OnPowerBroadcast(WPARAM event) {
    if (event != PBT_APMSUSPEND) {
        // A dialog procedure hands its result to the sender through DWL_MSGRESULT; the returned 1
        // only says that the message was handled.
        SetWindowLongValue(m_hWnd, DWL_MSGRESULT, 1);
        return 1;
    }
    m_ProgressMeter.Destroy();
    EndWith(2);
    return 0;
}

void CDetail::OnUserWaitDlg(HWND waitDialog) {
    if (waitDialog == nullptr) {
        m_hWaitDlg = nullptr;
        return;
    }
    // The wait dialogs run nested on this thread; a window of any other thread or process
    // would be handed the foreground and the error notice.
    if (IsWindow(waitDialog) == FALSE ||
        GetWindowThreadProcessId(waitDialog, nullptr) != GetCurrentThreadId()) {
        CTraceLog trace(u"CDetail::OnUserWaitDlg");
        trace.Print(u"not a window of this thread\n");
        return;
    }
    m_hWaitDlg = waitDialog;
}

// The returned brush paints the control's background; 0 keeps the default. The stock brush needs
// no release, while the where-to-buy brush belongs to this object and goes in the destructor.
INT_PTR CDetail::OnCtlColorStatic(HDC /*dc*/, HWND control) {
    const int id = GetDlgCtrlID(control);
    if (std::find(std::begin(kWhiteStatics), std::end(kWhiteStatics), id) != std::end(kWhiteStatics)) {
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    if (id == IDC_WHERETOBUY_BTN) {
        return reinterpret_cast<INT_PTR>(m_hWhereToBuyBrush);
    }
    return 0;
}

// Posts instead of calling UpdateStatus, so the update runs on the window's own thread and the
// watchdog's caller does not wait for it.
void CDetail::Emergency() {
    PostMessageW(m_hWnd, WM_USERUPDATESTATUS, 1, 0);
}

// The clean-up comes first because it still needs the window, to hide it and to kill its timers.
void CDetail::EndWith(int code) {
    EndProc();
    EndDialog(code);
}

// Reached from EndWith, OnEndSession and the destructor; the first call does the work and later
// ones return at once. Each pointer and handle is nulled as it is released.
void CDetail::EndProc() {
    if (m_bEnding) {
        return;
    }
    CTraceLog trace(u"CDetail::EndProc");
    // Set before the teardown, so a message handled while the workers are being stopped already
    // finds the window ending.
    m_bEnding = TRUE;
    // Stopped before the slower steps, so that ending the workers is not taken for a hang.
    m_WatchDog.Shutdown();
    m_DialogView.Terminate();
    if (m_hWnd != nullptr) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    if (info.m_hMapFile != nullptr) {
        if (!m_bHandedOver) {
            ReleaseMapPrinter(info.m_hMapFile, m_strPrinterName.c_str(), m_strPortName.c_str(),
                              MAP_KIND_STATUS);
        }
        CloseHandle(info.m_hMapFile);
        info.m_hMapFile = nullptr;
    }
    if (m_pSoundPlayer != nullptr) {
        m_pSoundPlayer->Stop();
        delete m_pSoundPlayer;
        m_pSoundPlayer = nullptr;
    }
    if (m_pTwStatus != nullptr) {
        // The same order as in StopChannel: the thread has to end before its channel is closed and
        // its object deleted.
        m_pTwStatus->EndStatusThread(1);
        if (m_pTwStatus->IsChannelOpen()) {
            m_pTwStatus->ReceiveCancel();
            m_pTwStatus->CloseChannel();
        }
        delete m_pTwStatus;
        m_pTwStatus = nullptr;
    }
    KillTimerIf(m_nProgressTimer);
    m_bUseProgressTimer = FALSE;
    KillTimerIf(m_hWaitTimer);
    KillTimerIf(m_nGraceTimer);
    delete m_pPrinterStatus;
    m_pPrinterStatus = nullptr;
    StopChannel(m_pCmdChnl);
    StopChannel(m_pRemainChnl);
    StopChannel(m_pResetChnl);
}

// Takes the id by reference and zeroes it, so a timer message still in the queue no longer matches
// in OnTimer and a second call has no effect.
void CDetail::KillTimerIf(UINT_PTR& timerId) {
    if (timerId != 0) {
        KillTimer(m_hWnd, timerId);
        timerId = 0;
    }
}

void CDetail::EndGrace() {
    KillTimerIf(m_nGraceTimer);
    m_bGraceOver = TRUE;
}

// Reads the two polling intervals from the driver's settings, found by driver name for a printer
// known by port and by printer name otherwise. An empty value counts as missing: the local one
// then comes from the resource text, the network one is 30.
void CDetail::ReadIntervals() {
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    const std::u16string key = u"Software\\NORVA\\IKW3\\Driver\\" + info.m_strDriverName;
    const CDatReader reader;
    const auto read = [&](LPCWSTR value) {
        // A printer known by its port has no name to find its driver by.
        return m_bByPort
                   ? reader.GetPrivateRegStringByDriver(info.m_strDriverName.c_str(), key.c_str(), value)
                   : reader.GetPrivateRegString(m_strPrinterName.c_str(), key.c_str(), value);
    };
    std::u16string local = read(u"LocalMonitoringTimer");
    if (local.empty()) {
        local = LoadResourceText(m_hResModule, kDefaultLocalInterval, 260);
    }
    std::u16string network = read(u"NetworkMonitoringTimer");
    if (network.empty()) {
        network = u"30";
    }
    // A local text of "15" and no network value give 15 and 30. Text without a usable number
    // becomes 0 and is passed on as 0.
    const int localTicks = IntervalOf(local);
    const int networkTicks = IntervalOf(network);
    if (!m_strPrinterKey.empty()) {
        CRegistryKey target(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), FALSE, KEY_ALL_ACCESS);
        // Only the local interval is written to the user's printer key; the network one goes to
        // the poller alone.
        target.SetDword(u"Timer", static_cast<DWORD>(localTicks));
    }
    m_pTwStatus->SetIntervals(localTicks, networkTicks);
}
