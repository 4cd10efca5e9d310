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
#include "foundation/CDatReader.h"
#include "foundation/CDataBlockReader.h"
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
#include "foundation/ProcessHeap.h"
#include "foundation/RunProgram.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/help.h"
#include "win/messagebox.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/resource.h"
#include "win/shell.h"
#include "win/spooler.h"
#include "win/sysinfo.h"
#include "win/thread.h"
#include "win/time.h"
#include "win/window.h"
#include "windows/CAboutDlg.h"
#include "windows/CBkInkSaveDlg.h"
#include "windows/CDoubleSidesDlg.h"
#include "windows/CInkMonitor.h"
#include "windows/CInkOrder.h"
#include "windows/CTroubleShootDlg.h"
#include "windows/CVornWaitDialog.h"
#include "windows/ChipReply.h"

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

namespace {

constexpr UINT kOutOfMemoryText = 1202;
constexpr UINT kNoPrinterInfoText = 1223;
constexpr UINT kAboutText = 1131;
constexpr UINT kDefaultLocalInterval = 1340;
constexpr WORD kWindowIcon = 621;
constexpr int kWatchDogPeriod = 45;
constexpr DWORD kChannelInterval = 1000;
constexpr COLORREF kWhereToBuyColour = 0x00CCFF;
constexpr DWORD kUnsetPosition = 0x70000000;
// The host information's job name field.
constexpr BYTE kHostNameBytes = 32;
// Reset commands sent in a row while the printer answers it cannot take one.
constexpr int kMaxResets = 3;
// Where the valid flag lies in the host information the meter hands out.
constexpr std::size_t kHostValidAt =
    offsetof(ProgressData, bHostInfoValid) - offsetof(ProgressData, HostInfo);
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
// The command and cartridge-remain channels take the local command channel; the reset channel
// the print server's tunnel first. Each list ends with a 0 id.
constexpr DWORD kCommandChannels[] = {0x10000005, 0};
constexpr DWORD kResetChannels[] = {4, 0x10000005, 0};
// The texts of the support button's question and failure, and of the driver's common errors.
constexpr UINT kOpenFailedText = 1225;
constexpr UINT kSupportFailedCaption = 1609;
constexpr UINT kSupportQuestionText = 1610;
constexpr UINT kSupportQuestionCaption = 1611;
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
// Statics drawn on white.
constexpr int kWhiteStatics[] = {384, 307,   212, 311, 30602, 359, 360, 361, 362, 363,
                                 364, 30601, 300, 302, 301,   306, 318, 241, 319};

std::u16string Text(UINT id) {
    return LoadResourceText(g_MonitorContext.GetResourceInstance(), id, 260);
}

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

void EmergencyProc() {
    if (CDetail* detail = g_pRunningDetail.load()) {
        detail->Emergency();
    }
}

CDetail::CDetail() : CModelessDialogBase(kTemplateId, nullptr) {}

CDetail::~CDetail() {
    if (m_hWhereToBuyBrush != nullptr) {
        DeleteObject(m_hWhereToBuyBrush);
    }
    // A loop that failed before the window's end still leaves what the start made.
    EndProc();
}

int CDetail::DoModal(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR profilePath,
                     DWORD reserved, int viewType, const void* jobRequest, DWORD jobRequestSize,
                     HINSTANCE resModule) {
    CTraceLog trace(u"CDetail::DoModal");
    m_iDialogType = viewType;
    m_hResModule = resModule;
    m_pJobRequest = nullptr;
    m_dwJobRequestSize = 0;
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
        m_strPrinterKey = GetTargetPrnKey(name.c_str(), m_bByPort, key, MAX_PATH) == 0 ? key : u"";
    }
    g_strIkwDriverKey = info.m_strIkwDriverKey;
    if (g_strIkwDriverKey.empty()) {
        ShowTextBox(kNoPrinterInfoText, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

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
    return m_pTwStatus != nullptr && m_pCmdChnl != nullptr && m_pRemainChnl != nullptr &&
           m_pResetChnl != nullptr;
}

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
        if (auto* rc = reinterpret_cast<RECT*>(lParam)) {
            rc->right = rc->left + m_DialogView.GetWidth();
            rc->bottom = rc->top + m_DialogView.GetHeight();
        }
        return 1;
    case WM_WINDOWPOSCHANGING:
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
        m_ProgressMeter.AddPMJob(static_cast<DWORD>(lParam), static_cast<DWORD>(wParam));
        return 1;
    case WM_USERDETAIL:
        OnUserDetail();
        return 1;
    case WM_TWSENDREV:
        OnTwSendRev(static_cast<int>(wParam), static_cast<int>(lParam));
        return 1;
    case WM_PROGRESSIF_STATUS:
        OnProgressIFStatus(static_cast<int>(wParam), static_cast<DWORD>(lParam));
        return 1;
    case WM_PROGRESSIF_WAIT:
        if (!m_bEnding) {
            OnProgressIFWait(static_cast<DWORD>(lParam));
        }
        return 1;
    case WM_RESULT_TWDEVICEID:
        OnResultTWDeviceID(static_cast<int>(wParam));
        return 1;
    case WM_RESULT_TWSTCHANNEL:
        OnResultTWStChannel(static_cast<int>(wParam));
        return 1;
    case WM_RESULT_TWSTATUS:
        OnResultTWStatus(static_cast<int>(wParam));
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

BOOL CDetail::StartWindow() {
    CTraceLog trace(u"CDetail::StartWindow");
    CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    HWND running = nullptr;
    const int check = MultiExecuteCheck(m_strPrinterName.c_str(), m_strPortName.c_str(), MAP_KIND_STATUS,
                                        m_hWnd, &running, &info.m_hMapFile);
    if (check == MAP_CHECK_ERROR) {
        ShowTextBox(kOutOfMemoryText, MB_OK);
        return FALSE;
    }
    if (check == MAP_CHECK_RUNNING) {
        trace.Print(u"Dialog has already opened.\n");
        HandOver(running);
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
    if (m_pSoundPlayer != nullptr && m_pSoundPlayer->GetSoundModule() == nullptr) {
        delete m_pSoundPlayer;
        m_pSoundPlayer = nullptr;
    }

    HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
    const std::u16string about = Text(kAboutText);
    if (!about.empty()) {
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
    caption += u" : ";
    caption += m_bByPort ? m_strPortName : m_strPrinterName;
    SetWindowText(caption.c_str());

    m_StatusInfo.SetTroubleFile(m_strProfilePath.c_str());
    m_ProgressMeter.SetParameter(1, reinterpret_cast<DWORD_PTR>(m_hWnd));
    m_ProgressMeter.SetParameter(2, g_MonitorContext.m_nLanguage != 0 ? ~DWORD{5} : ~DWORD{37});

    const ViewNames names{m_strProfilePath.c_str(), m_strModelID.c_str()};
    if (!m_DialogView.Initialize(m_hWnd, m_hResModule, &names)) {
        trace.Print(u"CDialogView::Initialize failed\n");
        return FALSE;
    }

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

    m_DialogView.ShowWindow(SW_HIDE);
    m_DialogView.SetViewStatus(m_pPrinterStatus, &m_ProgressInfo);
    SetSoundStatus(m_pPrinterStatus);
    m_DialogView.ChangeDialogType(m_iDialogType);
    RestorePosition();
    m_DialogView.ShowWindow(SW_SHOW);
    m_DialogView.ShowByType(0);

    ReadIntervals();

    const int grace = g_MonitorContext.m_nCommErrDisableTime;
    if (m_iDialogType == IKW_DLGTYPE_DETAIL && grace > 0) {
        m_bGraceOver = FALSE;
        m_nGraceTimer = SetTimer(m_hWnd, IDT_COMMERR_GRACE, static_cast<UINT>(grace), nullptr);
    } else {
        m_bGraceOver = TRUE;
    }

    {
        CInkOrder order;
        order.CreateOrderLevels(m_strPrinterKey.c_str());
        order.SetDisableState(m_strPrinterKey.c_str(), 0);
    }

    m_bDispWaitDlg = FALSE;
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
        if (!reader.Load(m_pJobRequest, m_dwJobRequestSize)) {
            trace.Print(u"job request refused\n");
            break;
        }
        const DWORD declared = static_cast<const JobRequestData*>(m_pJobRequest)->dwTotalSize;
        COPYDATASTRUCT cds{0, std::min(declared, m_dwJobRequestSize), const_cast<void*>(m_pJobRequest)};
        SendMessageW(running, WM_COPYDATA, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(&cds));
        break;
    }
    default:
        break;
    }
}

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
            if (reader.GetEntryInfo(i, &entrySize, &type) != 1 || !reader.GetEntryNumber(i, &value)) {
                continue;
            }
            if (type == JOBREQ_ENTRY_JOBID) {
                jobId = value;
            } else if (type == JOBREQ_ENTRY_OPTION) {
                option = value;
            }
        }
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
    const int workHeight = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    const int type = GetDialogType();
    const bool progress = type == IKW_DLGTYPE_PROGRESS || type == IKW_DLGTYPE_HIDEPROGRESS;
    const int fallbackX = progress ? workWidth - width : (workWidth - width) / 2;
    const int fallbackY = progress ? workHeight - height : (workHeight - height) / 2;
    // 64 bits: a stored edge may be anything another program wrote.
    const bool takeX = storedX <= workWidth && static_cast<long long>(storedX) + width >= 0;
    const bool takeY = storedY <= workHeight && static_cast<long long>(storedY) + height >= 0;
    const int x = takeX ? storedX : fallbackX;
    const int y = takeY ? storedY : fallbackY;
    if ((!takeX || !takeY) && key.IsOpen()) {
        key.SetDword(u"PopupPOSX", static_cast<DWORD>(x));
        key.SetDword(u"PopupPOSY", static_cast<DWORD>(y));
    }
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, kPlaceOnly);
}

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
    const UINT state = GetMenuState(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    if ((state & (MF_GRAYED | MF_DISABLED)) != 0) {
        return;
    }
    EndWith(2);
}

void CDetail::OnOK() {
    CTraceLog trace(u"CDetail::OnOK");
    const BOOL popup = GetDialogType() == IKW_DLGTYPE_POPUP;
    switch (m_DialogView.GetFirstButtonId()) {
    case IDS_STOP:
        trace.Print(u"ButtonType : IDS_STOP\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        if (popup) {
            CancelShownJob();
        }
        return;
    case IDS_DISCHARGE_PAPER:
        trace.Print(u"ButtonType : IDS_DISCHARGE_PAPER\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
        if (!m_bEnding && m_pCmdChnl != nullptr) {
            m_pCmdChnl->QueuePjCommand();
        }
        return;
    case IDS_INK_CANCEL:
    case IDS_INK_STOPRESET:
        trace.Print(m_DialogView.GetFirstButtonId() == IDS_INK_CANCEL ? u"ButtonType : IDS_INK_CANCEL\n"
                                                                      : u"ButtonType : IDS_INK_STOPRESET\n");
        m_DialogView.EnableContinueOKButtons(FALSE);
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
    if (m_ProgressMeter.GetJobCount() == 0 && IsWindow(m_hHelpWnd) == FALSE) {
        EndWith(1);
        return;
    }
    // Jobs remain: the window hides and keeps following them.
    m_bAutoOpen = TRUE;
    m_DialogView.ChangeDialogType(IKW_DLGTYPE_HIDEPROGRESS);
}

BOOL CDetail::ShownJob(ProgressData* out) {
    *out = ProgressData{};
    return m_ProgressInfo.GetProgressData(out, 1);
}

void CDetail::CancelShownJob() {
    CTraceLog(u"CDetail::OnOK").Print(u"Job Cancel\n");
    m_ProgressInfo.SetEnable(FALSE);
    ProgressData shown;
    ShownJob(&shown);
    m_ProgressMeter.CancelJob(shown.dwJobId, 0x10000);
}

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
    SendResetCommand(1);
    ProgressData shown;
    ShownJob(&shown);
    m_ProgressMeter.CancelJob(shown.dwJobId, 0x10000);
}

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
    if ((shown.dwJobStatus & 0x10) != 0) {
        m_ProgressMeter.ResumeJob(shown.dwJobId);
    } else {
        m_ProgressMeter.PauseJob(shown.dwJobId);
    }
}

BOOL CDetail::SendResetCommand(int skipCheck) {
    CTraceLog trace(u"CDetail::SendResetCommand");
    if (m_bEnding || m_pResetChnl == nullptr || m_pResetChnl->GetChannelHandle() == 0) {
        return FALSE;
    }
    ProgressData shown;
    DWORD jobId = 0;
    BYTE host[PROGRESS_HOSTINFO_SPAN] = {};
    if (ShownJob(&shown)) {
        jobId = shown.dwJobId;
        std::memcpy(host, shown.HostInfo, PROGRESS_HOSTINFO_BYTES);
        std::memcpy(host + kHostValidAt, &shown.bHostInfoValid, sizeof shown.bHostInfoValid);
    } else {
        trace.Print(u"JobInfo from ProgressIFTask\n");
        jobId = m_ProgressMeter.GetJobId();
        m_ProgressMeter.GetJobHostInfo(host);
    }
    const BYTE length = host[0];
    const BYTE m1 = host[1];
    const char* data = reinterpret_cast<const char*>(host + 2);
    DWORD valid = 0;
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
    if (skipCheck != 1) {
        StatusBuff buff;
        DWORD statusJob = 0;
        if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) == 0 ||
            !m_pPrinterStatus->GetStatusJobID(&statusJob)) {
            trace.Print(u"Disable\n");
            return FALSE;
        }
        BOOL checkName = FALSE;
        if ((m_pResetChnl->GetSelectedMode() & 0x8000) == 0) {
            checkName = FALSE;
        } else if (m_pResetChnl->GetSelectedChannel() == 4) {
            checkName = TRUE;
        } else {
            checkName = !CPrinterStatus::IsEMFSpool(jobId, m_strPrinterName.c_str(), m_strPortName.c_str());
        }
        if (checkName) {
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
    ++m_nResetRetry;
    return TRUE;
}

void CDetail::OnTimer(UINT_PTR id) {
    if (m_nGraceTimer != 0 && id == m_nGraceTimer) {
        EndGrace();
    } else if (m_hWaitTimer != 0 && id == m_hWaitTimer) {
        PostMessageW(m_hWnd, WM_PROGRESSIF_WAIT, 0, static_cast<LPARAM>(m_dwSavedWaitJobId));
        KillTimerIf(m_hWaitTimer);
        m_dwSavedWaitJobId = 0;
    } else if (m_nProgressTimer != 0 && id == m_nProgressTimer) {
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
    m_ProgressMeter.Destroy();
    EndProc();
}

LRESULT CDetail::OnPowerBroadcast(WPARAM event) {
    if (event != PBT_APMSUSPEND) {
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

void CDetail::Emergency() {
    PostMessageW(m_hWnd, WM_USERUPDATESTATUS, 1, 0);
}

void CDetail::EndWith(int code) {
    EndProc();
    EndDialog(code);
}

void CDetail::EndProc() {
    if (m_bEnding) {
        return;
    }
    CTraceLog trace(u"CDetail::EndProc");
    m_bEnding = TRUE;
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
    const int localTicks = IntervalOf(local);
    const int networkTicks = IntervalOf(network);
    if (!m_strPrinterKey.empty()) {
        CRegistryKey target(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), FALSE, KEY_ALL_ACCESS);
        target.SetDword(u"Timer", static_cast<DWORD>(localTicks));
    }
    m_pTwStatus->SetIntervals(localTicks, networkTicks);
}

// ---- From the workers' results to the shown status ----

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

void CDetail::OnResultTWStatus(int result) {
    if (m_bEnding || m_bHold) {
        return;
    }
    UpdateStatus(4, result);
}

void CDetail::UpdateStatus(int reason, int result) {
    CTraceLog trace(u"CDetail::UpdateStatus");
    trace.Print(u"CallReason = %d, iStatusResult = %d\n", reason, result);
    StatusProc(reason, result);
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

void CDetail::StatusProc(int reason, int result) {
    CTraceLog trace(u"CDetail::StatusProc");
    if (reason == 1) {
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

int CDetail::OfflineChoice() const {
    if (CStatusInfo::CheckPrinterOffline(m_strPrinterName.c_str()) == 1) {
        return STATUS_NO_OFFLINE;
    }
    return EnableGetStatusErr > 0 ? STATUS_NO_COMM_ERROR2 : STATUS_NO_COMM_ERROR;
}

void CDetail::ShowFallbackStatus(int statusNo) {
    if (statusNo == STATUS_NO_COMM_ERROR && !m_bGraceOver) {
        ShowForcedStatus(STATUS_NO_SEARCHING, 0);
        return;
    }
    ShowForcedStatus(statusNo, m_pTwStatus != nullptr ? m_pTwStatus->GetSelectedChannel() : 0);
}

BOOL CDetail::ShowForcedStatus(int statusNo, DWORD channelId) {
    BOOL remote = FALSE;
    if (channelId == 0 && statusNo != STATUS_NO_SEARCHING) {
        channelId = CTwApiChannel::EnumStatusChannel(0);
    } else if (channelId != 0 && m_pTwStatus != nullptr) {
        remote = (m_pTwStatus->GetSelectedMode() & 0x8000) != 0 ? TRUE : FALSE;
    }
    CPrinterStatus* made = m_StatusInfo.CreateStatusObject(channelId, nullptr, 0, statusNo, remote, FALSE);
    if (made == nullptr) {
        return FALSE;
    }
    delete m_pPrinterStatus;
    m_pPrinterStatus = made;
    return TRUE;
}

int CDetail::GetStatus(int result) {
    CTraceLog trace(u"CDetail::GetStatus");
    LPBYTE reply = nullptr;
    DWORD size = 0;
    DWORD channel = 0;
    if (result == 1) {
        trace.Print(u"from Registry\n");
        CRegistryKey key;
        if (!m_strPrinterKey.empty()) {
            key.Open(HKEY_CURRENT_USER, m_strPrinterKey.c_str(), KEY_ALL_ACCESS);
        }
        reply = key.QueryBinary(u"Status", &size);
        channel = key.QueryDword(u"Channel", 0);
        if (reply == nullptr || size == 0) {
            result = -1;
        }
    }
    m_WatchDog.IncrementCounter();
    if (result != 1) {
        HeapFreeBlock(reply);
        trace.Print(u"error : %d\n", result);
        if (result == 0 || result == -2) {
            return result;
        }
        ShowFallbackStatus(OfflineChoice());
        return result;
    }
    if (EnableGetStatusErr == -1) {
        EnableGetStatusErr = static_cast<int>(
            GetPrivateProfileIntW(m_strModelID.c_str(), u"EnableGetStatusErr", 0, m_strProfilePath.c_str()));
    }
    const BOOL reset = m_pResetChnl != nullptr && m_pResetChnl->GetSelectedChannel() == 4 &&
                       m_pResetChnl->GetPrintServerType() == 1;
    if (channel == 0 && m_pTwStatus != nullptr) {
        channel = m_pTwStatus->GetSelectedChannel();
    }
    const BOOL remote = m_pTwStatus != nullptr && (m_pTwStatus->GetSelectedMode() & 0x8000) != 0;
    CPrinterStatus* made = m_StatusInfo.CreateStatusObject(channel, reinterpret_cast<const char*>(reply),
                                                           static_cast<int>(size), 0, remote, reset);
    HeapFreeBlock(reply);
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
    EndGrace();
    StatusBuff buff{};
    const BOOL hasBuff = parsed && m_pPrinterStatus->GetStatusBuff(&buff) == 1;
    if (hasBuff && buff.dwCancelRequest == 1) {
        trace.Print(u"Request DataCancel\n");
        CancelPrintingData(GetDialogType());
    }
    if (parsed) {
        PopupInkOrder();
    }
    if (m_DialogView.IsInkInfoOpen()) {
        const int number = m_pPrinterStatus != nullptr ? m_pPrinterStatus->GetStatusNo() : 0;
        const bool noInks = !hasBuff || number == STATUS_NO_OTHER_DEVICE || number == STATUS_NO_COMM_ERROR ||
                            number == STATUS_NO_COMM_ERROR2;
        trace.Print(u"cartridge icons follow the status : %d\n", noInks ? 0 : 1);
        m_DialogView.m_InkInfoDlg.SetInkIcon(noInks ? nullptr : buff.wInkCode);
    }
    return 1;
}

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

void CDetail::OnTwSendRev(int channelHandle, int result) {
    if (m_bEnding) {
        CTraceLog(u"CDetail::OnTwSendRev").Print(u"process thread end:return 0\n");
        return;
    }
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
            if (m_pResetChnl->GetPrintServerType() != 1 || result <= 0) {
                m_nResetRetry = 0;
            } else if (begins(record, "rj:OK;")) {
                m_nResetRetry = 0;
            } else if ((begins(record, "rj:NA;") || begins(record, "rj:BUSY;")) &&
                       m_nResetRetry < kMaxResets) {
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
            if (ParseVornRemainReply(record.reply.get(), record.replyLen, &black, &color) != 1) {
                black = -1;
                color = -1;
            }
            m_DialogView.m_InkTankView.ChangeTankVornRemain(black, color);
        }
        m_pRemainChnl->PopReply();
    }
}

void CDetail::OnProgressIFStatus(int source, DWORD jobId) {
    CTraceLog trace(u"CDetail::OnProgressIFStatus");
    trace.Print(u"Enter CDetail::OnProgressIFStatus source = %d, lParam = %#x\n", source, jobId);
    if (g_bStopProgress.load() || m_bEnding) {
        trace.Print(u"progress meter thread end or primary thread end:return 0\n");
        return;
    }
    if (m_bDispWaitDlg) {
        trace.Print(u"m_bDispWaitDlg == TRUE\n");
        return;
    }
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
        if (m_hWaitTimer == 0) {
            m_hWaitTimer = SetTimer(m_hWnd, IDT_WAIT, 100, nullptr);
        }
        return;
    }
    m_bDispWaitDlg = TRUE;
    if (IsIconic(m_hWnd)) {
        ::ShowWindow(m_hWnd, SW_RESTORE);
    }
    DWORD reason = 0;
    // The dialogs run nested loops: a window that ended meanwhile has let its workers go.
    while (!m_bEnding && m_ProgressMeter.GetWaitReason(&reason)) {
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
            m_ProgressMeter.SendInkSaveCommand(jobId, static_cast<DWORD>(answer));
            break;
        }
        default:
            break;
        }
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
        m_ProgressMeter.ClearWaitReason(reason);
    }
    m_bDispWaitDlg = FALSE;
    trace.Print(u"SendMessage(WM_PROGRESSIF_STATUS) : start\n");
    SendMessageW(m_hWnd, WM_PROGRESSIF_STATUS, 2, 0);
    trace.Print(u"SendMessage(WM_PROGRESSIF_STATUS) : end\n");
    trace.Print(u"Exit CDetail::OnProgressIFWait\n");
}

BOOL CDetail::RunDoubleSidesDlg(CTraceLog& trace, DWORD reason, DWORD jobId, int* result) {
    if (g_bDoubleSidesRunning.exchange(TRUE)) {
        trace.Print(u"WaitDialog is running. return 0\n");
        return FALSE;
    }
    trace.Print(u"*** double side printing dialog start ***\n");
    if (IsWaitInterruptStatus(m_pPrinterStatus)) {
        // The error comes first; the wait is asked for again once the status lets it.
        trace.Print(u"Reserve processing (error status)\n");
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
    if (GetNotifySetting(status, &soundOn, &soundNo)) {
        trace.Print(u"Status is error\n");
        state = COND_STATUS_ERROR;
    } else {
        trace.Print(u"Status is normal\n");
        state = COND_STATUS_NORMAL;
    }
    ProgressData shown{};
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
            PostMessageW(m_hWnd, WM_PROGRESSIF_WAIT, 0, static_cast<LPARAM>(job));
            m_dwSavedWaitJobId = 0;
        }
    } else if (IsWaitInterruptStatus(status)) {
        trace.Print(u"Send error message to WaitDialog.\n");
        SendMessageW(m_hWaitDlg, WM_USERWAITERROR, 0, 0);
    }

    g_nPrevStatusNo = statusNo;
    if (next == IKW_DLGTYPE_CLOSE) {
        trace.Print(u"InkMonitor Disable Clear 3\n");
        CInkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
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
    return GetDialogType();
}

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

BOOL CDetail::SetSoundStatus(const CPrinterStatus* status) {
    if (m_pTwStatus == nullptr || !m_pTwStatus->GetPrintingFlag() || m_pSoundPlayer == nullptr ||
        status == nullptr) {
        m_nLastSoundNo = -1;
        return FALSE;
    }
    BOOL soundOn = FALSE;
    int soundNo = 0;
    GetNotifySetting(status, &soundOn, &soundNo);
    if (soundNo == m_nLastSoundNo) {
        return FALSE;
    }
    BOOL played = FALSE;
    const int soundId = status->GetStatusInfo().SoundResId;
    if (soundOn && soundId != 0) {
        CTraceLog(u"CDetail::SetSoundStatus").Print(u"PlaySound : No.%d\n", soundNo);
        played = m_pSoundPlayer->Play(static_cast<UINT>(soundId));
    }
    m_nLastSoundNo = soundNo;
    return played;
}

void CDetail::ProgressTimer() {
    CTraceLog trace(u"CDetail::ProgressTimer");
    ProgressData shown{};
    m_ProgressInfo.GetProgressData(&shown, 1);
    const DWORD shownJob = m_ProgressInfo.IsValid() ? shown.dwJobId : 0;
    const bool running =
        m_ProgressInfo.IsValid() && !m_ProgressInfo.IsFinished() && m_ProgressInfo.GetEnable();
    ProgressData meter{};
    if (!m_ProgressMeter.GetJobStatus(&meter) || meter.dwParam == 0) {
        if (running) {
            m_ProgressInfo.SetFinished();
        } else {
            m_ProgressInfo.Clear();
        }
    } else if (running && shownJob != meter.dwJobId) {
        // The next job started before this one was seen to end: it ends first.
        m_ProgressInfo.SetFinished();
        trace.Print(u"InkMonitor Disable Clear 1\n");
        CInkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
        m_dwLastJobId = meter.dwJobId;
    } else {
        m_ProgressInfo.SetProgressData(meter);
        if (meter.dwJobId != shownJob) {
            m_ProgressInfo.SetEnable(TRUE);
            m_DialogView.EnableContinueOKButtons(TRUE);
        }
        if (m_dwLastJobId != 0 && m_dwLastJobId != meter.dwJobId) {
            trace.Print(u"InkMonitor Disable Clear 2\n");
            CInkOrder().SetDisableState(m_strPrinterKey.c_str(), 0);
        }
        m_dwLastJobId = meter.dwJobId;
    }
    PopupInkMonitor();
    trace.Print(u"CDetail::ProgressTimer : exit\n");
}

// ---- The printer's cancel request, the offline cancel and the other buttons ----

void CDetail::CancelPrintingData(int dialogType) {
    CTraceLog trace(u"CDetail::CancelPrintingData");
    if (m_ProgressMeter.GetJobCount() == 0 || !SendResetCommand(0)) {
        return;
    }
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
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 2, nullptr, 0, &needed, &returned) || needed == 0) {
        return {};
    }
    // Whole records: the strings the spooler packs behind them are pointed at from inside.
    std::vector<JOB_INFO_2W> records(needed / sizeof(JOB_INFO_2W) + 1);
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

void CDetail::CancelOfflineJobs() {
    CTraceLog trace(u"CDetail::CancelOfflineJobs");
    while (m_ProgressMeter.GetJobCount() > 0) {
        HANDLE printer = OpenPrinterToCancel(m_strPrinterName, trace);
        if (printer == nullptr) {
            return;
        }
        BOOL deleted = FALSE;
        for (const DWORD id : SpoolerJobIds(printer)) {
            if (m_ProgressMeter.FindJob(id) < 0) {
                continue;
            }
            if (SetJobW(printer, id, 0, nullptr, JOB_CONTROL_DELETE)) {
                trace.Print(u"job %d deleted\n", static_cast<int>(id));
                m_ProgressMeter.DeleteJob(id);
                deleted = TRUE;
            } else {
                trace.Print(u"job %d not deleted : error %d\n", static_cast<int>(id),
                            static_cast<int>(GetLastError()));
            }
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
        return text.size() < MAX_PATH && !text.empty() && accept(text) ? text : std::u16string();
    };
    if (std::u16string found = valueOf(u"E"); !found.empty()) {
        return found;
    }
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
        if (address &&
            GetPrivateProfileIntW(m_strModelID.c_str(), u"SupportDialog", 0, m_strProfilePath.c_str()) == 1 &&
            ShowMessageBox(m_hWnd, Text(kSupportQuestionText).c_str(), Text(kSupportQuestionCaption).c_str(),
                           MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        opened = ShellExecuteW(m_hWnd, nullptr, m_strSupportTarget.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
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
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1) {
        std::memset(static_cast<void*>(&buff), 0, sizeof buff);
    }
    if (!CInkOrder().OpenBuyURL(&buff)) {
        trace.Print(u"ordering address not opened\n");
    }
}

void CDetail::OnTipBtn() {
    m_DialogView.SetDisplayTips(!m_DialogView.m_TipView.IsDisplayTips());
    RECT rc{};
    GetWindowRect(m_hWnd, &rc);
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
    const bool compiled =
        file.size() >= kCompiled.size() &&
        EqualAsciiNoCase(std::u16string_view(file).substr(file.size() - kCompiled.size()), kCompiled);
    if (compiled) {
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
    if (!GetRunProgramPath(launcher, MAX_PATH, info.m_strDriverName.c_str(), info.m_strModelID.c_str(),
                           info.m_strPrinterName.c_str()) ||
        std::u16string_view(launcher).find(u'"') != std::u16string_view::npos) {
        trace.Print(u"no launcher\n");
        return;
    }
    const std::u16string window =
        ikw::Format(u"%u", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(m_hWnd)));
    const std::u16string options =
        ikw::Format(u"/P%d \"%s\"\n/D%d \"%s\"\n/M%d \"%s\"\n/HWND \"%s\"\n/SPL",
                    static_cast<int>(info.m_strPrinterName.size()), info.m_strPrinterName.c_str(),
                    static_cast<int>(info.m_strDriverName.size()), info.m_strDriverName.c_str(),
                    static_cast<int>(info.m_strModelID.size()), info.m_strModelID.c_str(), window.c_str());
    CTempFile file;
    DWORD written = 0;
    if (!file.Write(options.c_str(), static_cast<DWORD>((options.size() + 1) * sizeof(WCHAR)), &written)) {
        trace.Print(u"option file not written\n");
        return;
    }
    const std::u16string line = ikw::Format(u"\"%s\" /FU \"%s\"", launcher, file.GetPath());
    trace.Print(u"szCmdLine = %s\n", line.c_str());
    if (!RunProgram(line.c_str())) {
        trace.Print(u"launcher not started\n");
        file.Remove();
    }
}

void CDetail::OnServiceCallError() {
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
        if (due[i] == 1) {
            trace.Print(u"%s\n", kCommonErrors[i].value);
            ShowMessageBox(m_hWnd, Text(kCommonErrors[i].text).c_str(),
                           Text(CDialogView::kCaptionStringId).c_str(), MB_OK);
            ++shown;
        }
    }
    return shown == 0 ? 1 : 0;
}

// ---- Ink reminders ----

namespace {

// The ink-order values of the first inks: the level last seen of each.
constexpr int kOrderInks = 4;
constexpr LPCWSTR kInkOrderLast[kOrderInks] = {u"InkOrderLast_1", u"InkOrderLast_2", u"InkOrderLast_3",
                                               u"InkOrderLast_4"};

// The colour text an ink slot's key keeps for the ink code in the slot.
struct InkColorText {
    WORD wInkCode;
    LPCWSTR text;
};
constexpr InkColorText kInkColorTexts[] = {{5, u"Y"},  {1, u"BK"}, {6, u"LC"},
                                           {7, u"LM"}, {4, u"M"},  {3, u"C"}};

LPCWSTR FindInkColorText(WORD inkCode) {
    for (const InkColorText& row : kInkColorTexts) {
        if (row.wInkCode == inkCode) {
            return row.text;
        }
    }
    return nullptr;
}

// The highest level byte that is a level; above it lie the cartridge marks.
constexpr BYTE kLastInkRemain = 252;
constexpr BYTE kInkOutError = 5;
constexpr BYTE kInkLowWarning = 0x10;
// The sub-key's "Color" text is read up to this many characters.
constexpr DWORD kColorChars = 260;

} // namespace

void CDetail::PopupInkOrder() {
    CTraceLog trace(u"CDetail::PopupInkOrder");
    CInkOrder order;
    if (order.IsPopupEnabled() != TRUE) {
        trace.Print(u"EnablePopup is 0\n");
        return;
    }
    StatusBuff buff{};
    // A reply without inks has no lowest level: its zero would read as an empty ink.
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1 || buff.bInkCount == 0) {
        trace.Print(u"no inks in the status\n");
        return;
    }
    const int inks = std::min<int>(buff.bInkCount, STATUSBUFF_MAX_INKS);
    LPCWSTR key = m_strPrinterKey.c_str();
    const int firstInks = std::min(inks, kOrderInks);
    BOOL replaced = FALSE;
    for (int i = 0; i < firstInks && !replaced; ++i) {
        replaced = buff.bInkLevel[i] > order.ReadLevelValue(key, kInkOrderLast[i]) ? TRUE : FALSE;
    }
    DWORD lowest = buff.bInkLevel[0];
    for (int i = 1; i < inks; ++i) {
        lowest = std::min<DWORD>(lowest, buff.bInkLevel[i]);
    }
    if (replaced) {
        trace.Print(u"an ink was replaced : lowest level %d\n", lowest);
        order.SetOrderLevels(key, lowest);
    }
    const DWORD stored = order.GetMinOrderLevel(key);
    DWORD border = CInkOrder::kNoBorder;
    if (lowest == 0) {
        border = 0;
    } else if (lowest < stored) {
        // No threshold above the level: nothing to remind of.
        border = order.GetBorder(lowest);
    }
    trace.Print(u"lowest level : %d, stored level : %d, border : %d\n", lowest, static_cast<int>(stored),
                static_cast<int>(border));
    if (border != CInkOrder::kNoBorder) {
        if (order.GetDisableState(key) == 1) {
            trace.Print(u"reminders switched off\n");
        } else if (order.CheckPopupState(key) == TRUE) {
            trace.Print(u"the order popup is open\n");
        } else {
            order.CallInkOrder(buff, border);
        }
    }
    // Written when they changed only: this runs for every status. A missing value reads as 100.
    for (int i = 0; i < firstInks; ++i) {
        if (order.ReadLevelValue(key, kInkOrderLast[i]) != buff.bInkLevel[i]) {
            order.WriteLevelValue(key, kInkOrderLast[i], buff.bInkLevel[i]);
        }
    }
}

void CDetail::PopupInkMonitor() {
    CTraceLog trace(u"CDetail::PopupInkMonitor");
    const CBaseInfo& info = g_MonitorContext.m_BaseInfo;
    if (info.m_strDriverName.empty()) {
        return;
    }
    if (info.m_strCurrentUserKey.empty()) {
        // Without the printer's own key the path would name a key at the root of the hive.
        trace.Print(u"Open error : HKCU IC_JP\n");
        return;
    }
    const std::u16string icjpPath = info.m_strCurrentUserKey + u"\\IC_JP";
    CRegistryKey icjp(HKEY_CURRENT_USER, icjpPath.c_str(), FALSE, KEY_READ);
    if (!icjp.IsOpen()) {
        if (!MakeUserIcJpKey(info.m_strDriverName.c_str(), icjpPath, FALSE, trace)) {
            return;
        }
        icjp.Open(HKEY_CURRENT_USER, icjpPath.c_str(), KEY_READ);
    } else {
        trace.Print(u"HKCU IC_JP already exist\n");
    }
    const DWORD disable = icjp.QueryDword(u"Disable", 0);
    if (disable == 1) {
        trace.Print(u"InkMonitorPopup Disable    = %d\n", disable);
        return;
    }
    StatusBuff buff{};
    if (m_pPrinterStatus == nullptr || m_pPrinterStatus->GetStatusBuff(&buff) != 1) {
        trace.Print(u"Don't Get Status\n");
        return;
    }
    // The status has room for ten inks, whatever the profile claims.
    const int slots = std::clamp(g_MonitorContext.m_nInkColorNum, 0, STATUSBUFF_MAX_INKS);
    for (int slot = 0; slot < slots; ++slot) {
        const LPCWSTR color = FindInkColorText(buff.wInkCode[slot]);
        if (color == nullptr) {
            trace.Print(u"ink code %d of slot %d unknown\n", buff.wInkCode[slot], slot);
            return;
        }
        const std::u16string inkPath = ikw::Format(u"%s\\PopupInk%.2d", icjpPath.c_str(), slot);
        CRegistryKey ink(HKEY_CURRENT_USER, inkPath.c_str(), TRUE, KEY_ALL_ACCESS);
        if (!ink.IsOpen()) {
            trace.Print(u"Open error : %s\n", inkPath.c_str());
            return;
        }
        // Another cartridge kind in the slot starts its state afresh.
        if (ink.QueryString(u"Color", u"", kColorChars * sizeof(char16_t)) != color) {
            ink.SetDword(u"Popup", 0);
            ink.SetDword(u"InkRemain", 100);
            ink.SetDword(u"IsPopup", 0);
            ink.SetString(u"Color", color);
        }
        const BYTE level = buff.bInkLevel[slot];
        if (level <= kLastInkRemain) {
            // More ink than last seen: refilled, so its popups may come again. The level is
            // written when it changed only: this runs for every job update.
            const DWORD remain = ink.QueryDwordNoDefault(u"InkRemain");
            if ((remain == 0xFFFFFFFF ? 0 : remain) < level) {
                ink.SetDword(u"Popup", 0);
            }
            if (remain != level) {
                ink.SetDword(u"InkRemain", level);
            }
        }
    }
    trace.Print(u"InkStatus Write Registry Complete\n");

    const std::u16string& driver = info.m_strDriverName;
    if (buff.bError == kInkOutError) {
        for (int slot = 0; slot < slots; ++slot) {
            if (buff.bInkLevel[slot] == 0) {
                CInkMonitor().InkMonitorExec(m_strPrinterName.c_str(), driver.c_str(), m_strPortName.c_str(),
                                             m_strModelID.c_str(), u"E", slot);
            }
        }
    }
    const int warnings = std::min<int>(buff.bWarningCount, STATUSBUFF_MAX_WARNINGS);
    for (int i = 0; i < warnings; ++i) {
        for (int slot = 0; slot < slots; ++slot) {
            if (buff.bWarning[i] == kInkLowWarning + slot) {
                CInkMonitor().InkMonitorExec(m_strPrinterName.c_str(), driver.c_str(), m_strPortName.c_str(),
                                             m_strModelID.c_str(), u"L", slot);
            }
        }
    }
}
