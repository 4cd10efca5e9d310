/*
 * Follows print jobs on a worker thread and keeps the latest progress record for a status window.
 * AddPMJob lists a job and starts the worker when none is needed already; ProgressMain then loads
 * the agent, opens it on a listed job, waits out any wait reasons, polls status until the job ends
 * and takes it off the list. The two threads meet in fields guarded by m_Lock: the job list, the
 * progress record, the wait bits and a single command slot. The worker reports by posting
 * messages, and the window answers by filling the slot or clearing bits. Initialize has to run
 * before the first job, because the worker copies the names once at its start.
 */
#include "engine/CProgressMeter.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/ProgressMeterAgent.h"
#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/spooler.h"
#include "win/thread.h"
#include "win/time.h"

// One flag for the process, not one per object. The constructor clears it, Destroy sets it, and
// the worker tests it between steps, so a stop takes effect only after the current sleep or agent
// call has returned.
std::atomic<BOOL> g_bStopProgress{FALSE};

namespace {

// Used when neither the driver key nor the vif names an interface, and again by ProgressMain when
// the named one does not load. It goes with interface level 1.
constexpr const char16_t* kDefaultInterface = u"nvipgi10.dll";
constexpr const char16_t* kDriverKeyPrefix = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr const char16_t* kDebugKey = u"Software\\Norva\\IKW3\\Debug";
constexpr DWORD kTextBytes = 130; // 65 characters: the agent's texts need not end inside
constexpr DWORD kLongPause = 1000;
constexpr DWORD kShortPause = 10;

// GetWaitReason's order: the first of these that is set, then the lowest other bit.
constexpr DWORD kWaitPriority[] = {0x1,  0x4000, 0x8000, 0x40,  0x80, 0x100, 0x20,  0x20000,
                                   0x10, 0x200,  0x8,    0x400, 0x2,  0x4,   0x2000};

// Serves the log only: SendJobCommand looks a code up here to print it, and a code without a row
// is still handled.
struct CommandName {
    DWORD command;
    const char16_t* name;
};
constexpr CommandName kCommandNames[] = {
    {NVM_COMMAND_PAUSE, u"NVM_COMMAND_PAUSE"},
    {NVM_COMMAND_RESUME, u"NVM_COMMAND_RESUME"},
    {NVM_COMMAND_DELETE, u"NVM_COMMAND_DELETE"},
    {NVM_COMMAND_BKSAVE, u"NVM_COMMAND_BKSAVE"},
    {NVM_COMMAND_CONTIN_MSGON, u"NVM_COMMAND_CONTIN_MSGON"},
    {NVM_COMMAND_CONTIN_MSGOFF, u"NVM_COMMAND_CONTIN_MSGOFF"},
    {NVM_COMMAND_CLSAVE, u"NVM_COMMAND_CLSAVE"},
    {NVM_COMMAND_CLCONT_MSGON, u"NVM_COMMAND_CLCONT_MSGON"},
    {NVM_COMMAND_CLCONT_MSGOFF, u"NVM_COMMAND_CLCONT_MSGOFF"},
};

using Hold = CCriticalSectionHold;

// Characters before the first NUL within `max`.
std::size_t BoundedLength(const WCHAR* s, std::size_t max) {
    std::size_t n = 0;
    // The bound is tested before the character, so s[max] is never read when the text has no NUL.
    while (n < max && s[n] != 0) {
        ++n;
    }
    return n;
}

bool Stopped() {
    return g_bStopProgress.load() != FALSE;
}

} // namespace

CProgressMeter::CProgressMeter() {
    g_bStopProgress = FALSE;
    m_Lock.Initialize();
}

// The worker uses both the list and the lock, so it is joined first and the lock goes last.
CProgressMeter::~CProgressMeter() {
    Destroy();
    m_JobArray.RemoveAll();
    m_Lock.Delete();
}

// Returns -1 without a working lock, 0 when a printer or port name is already held, and 1 after a
// full set-up. The names are stored first because GetVifString reads m_strPrinter back under its
// own hold. The registry and driver reads run without the lock.
int CProgressMeter::Initialize(LPCWSTR printerName, LPCWSTR portName) {
    if (!m_Lock.IsInitialized()) {
        return -1;
    }
    CTraceLog log(u"CProgressMeter::Initialize");
    {
        Hold hold(m_Lock);
        if (!m_strPrinter.empty() || !m_strPort.empty()) {
            return 0;
        }
        m_strPrinter = printerName != nullptr ? printerName : u"";
        m_strPort = portName != nullptr ? portName : u"";
    }
    const std::u16string printer = printerName != nullptr ? printerName : u"";
    const std::u16string key = kDriverKeyPrefix + g_MonitorContext.m_BaseInfo.m_strDriverName;
    const CDatReader reader;
    std::u16string name = reader.GetPrivateRegString(printer.c_str(), key.c_str(), u"ProgressDllName");
    // Level 2 goes with an interface named by the driver key or, failing that, by the vif; level 1
    // goes with the default. ProgressMain passes the level on to NVMA_Open.
    int level = 2;
    if (!name.empty()) {
        log.Print(u"ProgressDllName(from driver key) = %s\n", name.c_str());
    } else {
        name = GetVifString(u"User Mode Printer Driver Information", u"ProgressMeterI");
        log.Print(u"ProgressDllName(from vif) = %s\n", name.c_str());
    }
    if (name.empty()) {
        log.Print(u"I/F name not found\n");
        name = kDefaultInterface;
        level = 1;
    }
    log.Print(u"I/F level = %d\n", level);
    const std::u16string service =
        reader.GetPrivateRegString(printer.c_str(), key.c_str(), u"IKWSRV_INTERNALNAME");
    BOOL enable = FALSE;
    HKEY debug = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDebugKey, 0, KEY_READ, &debug) == ERROR_SUCCESS) {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        // Only a full-sized REG_DWORD other than zero turns this on. A missing key, another type
        // or a zero leaves FALSE, and IsJobRemaining then checks the listed jobs against the
        // spooler.
        if (RegQueryValueExW(debug, u"EnableProgress", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value && value != 0) {
            enable = TRUE;
        }
        RegCloseKey(debug);
    }
    // Name, level, service and flag are published in one hold, so a worker copying them cannot
    // pair a new name with an old level.
    Hold hold(m_Lock);
    m_strProgressIFName = name;
    m_nProgressIFLevel = level;
    m_strServiceName = service;
    m_bEnableProgress = enable;
    return 1;
}

// Reads one value from the printer driver's data file, treated as an INI file. Any failure on the
// way, from an empty printer name to a missing data file, gives an empty string, which Initialize
// takes as "not named". Takes m_Lock itself for the printer name.
std::u16string CProgressMeter::GetVifString(LPCWSTR section, LPCWSTR key) {
    CTraceLog log(u"CProgressMeter::GetVifString");
    std::u16string printer;
    {
        Hold hold(m_Lock);
        printer = m_strPrinter;
    }
    HANDLE h = nullptr;
    if (printer.empty() || !OpenPrinterW(printer.data(), &h, nullptr)) {
        return {};
    }
    DWORD needed = 0;
    // This call has no buffer and is expected to fail; it only reports the size needed. If it
    // cannot, needed stays 0 and the size test below skips the second call.
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::u16string path;
    if (needed >= sizeof(DRIVER_INFO_2W)) {
        std::vector<BYTE> buffer(needed);
        if (GetPrinterDriverW(h, nullptr, 2, buffer.data(), needed, &needed)) {
            const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
            if (info->pDataFile != nullptr) {
                // pDataFile points into buffer, so the text is copied before the vector is freed
                // at the end of the block.
                path = info->pDataFile;
            }
        }
    }
    ClosePrinter(h);
    if (path.empty()) {
        return {};
    }
    log.Print(u"VIF path = %s\n", path.c_str());
    WCHAR value[260] = {};
    GetPrivateProfileStringW(section, key, u"", value, 260, path.c_str());
    return value;
}

// Type 1 sets the window that gets the posted messages, type 2 the wait bits that CheckWaitReason
// clears without asking the window. Other types are ignored.
void CProgressMeter::SetParameter(int type, DWORD_PTR value) {
    Hold hold(m_Lock);
    if (type == 1) {
        m_hNoticeWnd = reinterpret_cast<HWND>(value);
    } else if (type == 2) {
        dwAutoClearFlag = static_cast<DWORD>(value);
    }
}

int CProgressMeter::GetParameter(int type, DWORD_PTR* out) {
    Hold hold(m_Lock);
    if (type == 1) {
        if (out != nullptr) {
            *out = reinterpret_cast<DWORD_PTR>(m_hNoticeWnd);
        }
        return 1;
    }
    if (type == 2) {
        if (out != nullptr) {
            *out = dwAutoClearFlag;
        }
        return 0; // callers take the bits and ignore the result
    }
    return 0;
}

// Returns FALSE only for a job that is already listed. The call can block while an earlier worker
// runs out, so the caller must not hold m_Lock, which that worker needs to finish.
BOOL CProgressMeter::AddPMJob(DWORD winJobId, DWORD option) {
    bool start = false;
    {
        Hold hold(m_Lock);
        for (int i = 0; i < m_JobArray.GetCount(); ++i) {
            DWORD listed = 0;
            if (m_JobArray.GetAt(i, &listed, nullptr) && listed == winJobId) {
                return FALSE;
            }
        }
        // An empty list alone does not mean the worker is done: it may have removed its last job
        // and not yet looked again. m_bJobRemaining stays TRUE until IsJobRemaining sees the empty
        // list, so a job added in that gap is left to the running worker instead of starting a
        // second one.
        start = m_JobArray.GetCount() == 0 && !m_bJobRemaining;
        m_JobArray.Add(winJobId, option);
    }
    if (!start) {
        return TRUE;
    }
    if (m_hThread != nullptr) {
        // Waits until the earlier worker has closed and freed its agent, so that two workers never
        // share m_hProgMeterIF and m_dwJobId.
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    {
        Hold hold(m_Lock);
        // Must be set before the thread is created, since the worker reads it once at its start
        // for NVMA_Load.
        m_dwStartJob = winJobId;
    }
    unsigned id = 0;
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CProgressMeter::ProgressThreadProc, this, 0, &id));
    return TRUE;
}

unsigned CProgressMeter::ProgressThreadProc(void* self) {
    static_cast<CProgressMeter*>(self)->ProgressMain();
    // _endthreadex ends the thread without running destructors still pending in this frame, so
    // anything that needs clean-up belongs in ProgressMain, which has returned by now.
    _endthreadex(0);
    return 0;
}

// Does nothing when no worker was started. The wait has no time limit and the worker needs m_Lock
// to leave its loops, so calling this with the lock held would hang.
int CProgressMeter::Destroy() {
    if (m_hThread != nullptr) {
        g_bStopProgress = TRUE;
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    return 1;
}

void CProgressMeter::DropAllJobs() {
    Hold hold(m_Lock);
    m_JobArray.RemoveAll();
}

// The worker's whole life: copy the settings, load the agent, then repeat open, poll and close
// until no job remains or a stop is asked. Two job numbers run through it: winJob is the Windows
// number used in the list and in messages, m_dwJobId the agent's own number used in agent calls.
void CProgressMeter::ProgressMain() {
    CTraceLog log(u"CProgressMeter::ProgressMain");
    auto* agent = new (std::nothrow) ProgressMeterAgent();
    if (agent == nullptr) {
        return;
    }
    std::u16string interfaceName;
    std::u16string printer;
    std::u16string port;
    std::u16string service;
    DWORD startJob = 0;
    int level = 1;
    {
        Hold hold(m_Lock);
        interfaceName = m_strProgressIFName;
        printer = m_strPrinter;
        port = m_strPort;
        service = m_strServiceName;
        startJob = m_dwStartJob;
        level = m_nProgressIFLevel;
    }
    const auto load = [&] {
        log.Print(u"enter : NVMA_Load : ProgressIFName = %s, PrinterName = %s, StartWinJobID = 0x%08x, "
                  u"ServiceName = %s\n",
                  interfaceName.c_str(), printer.c_str(), startJob, service.c_str());
        const int result = agent->NVMA_Load(interfaceName.c_str(), printer.c_str(), startJob,
                                            service.empty() ? nullptr : service.c_str());
        log.Print(u"exit : NVMA_Load : result = 0x%x\n", result);
        return result;
    };
    int loaded = load();
    // A named interface that does not load gets one more try with the default at level 1. The
    // change is written back to the members, so the next worker starts with the default directly.
    if (loaded == 0 && level == 2) {
        interfaceName = kDefaultInterface;
        level = 1;
        {
            Hold hold(m_Lock);
            m_strProgressIFName = interfaceName;
            m_nProgressIFLevel = level;
        }
        loaded = load();
    }
    if (loaded == 0) {
        // Every listed job goes, so that the next job added starts a new attempt.
        log.Print(u"*** Error *** : NVMA_Load\n");
        DropAllJobs();
        delete agent;
        return;
    }

    while (IsJobRemaining() && !Stopped()) {
        // Tries the listed jobs in order until one yields a handle. The count is read again on
        // each pass because the window may remove jobs in between.
        for (int i = 0; i < GetJobCount(); ++i) {
            DWORD winJob = 0;
            if (!GetJobAt(i, &winJob, nullptr)) {
                continue; // removed by the window meanwhile
            }
            log.Print(u"enter : NVMA_Open : PrinterName = %s, PortName = %s, ProgressIFLevel = %d, OpenJobID "
                      u"= 0x%08x\n",
                      printer.c_str(), port.c_str(), level, winJob);
            m_hProgMeterIF = agent->NVMA_Open(printer.c_str(), port.c_str(), static_cast<DWORD>(level),
                                              &winJob, sizeof winJob);
            log.Print(u"exit : NVMA_Open : m_hProgMeterIF = 0x%x\n", m_hProgMeterIF);
            if (m_hProgMeterIF != 0) {
                break;
            }
        }
        if (m_hProgMeterIF == 0) {
            log.Print(u"*** Error *** : NVMA_Open : m_hProgMeterIF == NULL\n");
        } else {
            while (agent->NVMA_Test(OpenHandle()) && !Stopped()) {
                // The agent, not the list, decides which job is current. Its number is turned into
                // the Windows number below, and a job that is not listed is passed over until the
                // next look a second later.
                m_dwJobId = static_cast<DWORD>(agent->NVMA_GetCurrentJob(OpenHandle()));
                DWORD winJob = 0;
                DWORD got = 0;
                if (!agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WINJOBID, &winJob,
                                            sizeof winJob, &got)) {
                    log.Print(u"*** Error *** : NVMA_GetJobInfo\n");
                } else {
                    DWORD option = 0;
                    if (LookUpJob(winJob, &option)) {
                        {
                            Hold hold(m_Lock);
                            // Wiping the record keeps the previous job's texts and counts from
                            // showing under the new number. The empty document name also makes
                            // ReceiveJobStatus ask for it again if the first read fails.
                            std::memset(&m_ProgressData, 0, sizeof m_ProgressData);
                            m_ProgressData.dwJobId = winJob;
                            m_ProgressData.dwParam = option;
                        }
                        SetJobHostInfo(agent);
                        DWORD wait = 0;
                        if (!agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &wait,
                                                    sizeof wait, &got)) {
                            wait = 0;
                        }
                        if ((wait & NVM_WAIT_JOBNOTICE) != 0) {
                            // Posted: the window's thread may be joining this worker right now.
                            PostToNoticeWindow(WM_PROGRESSIF_NOTICE, 0);
                        }
                        log.Print(u"CheckWaitReason[1st]\n");
                        // FALSE means the job left the agent or a stop was asked while waiting.
                        // Progress is then skipped, but without a stop the job is still reported
                        // and taken off the list below.
                        if (CheckWaitReason(agent, winJob)) {
                            ProgressMeterProc(agent, winJob);
                        }
                        if (Stopped()) {
                            break;
                        }
                        // This last notice follows the end of ProgressMeterProc, which has cleared
                        // m_bStatusValid. A GetJobStatus call made in answer returns FALSE until a
                        // later job stores its status.
                        NotifyReceiveStatus(winJob);
                        RemoveJob(winJob);
                        m_dwJobId = 0;
                    }
                }
                Sleep(kLongPause);
            }
            log.Print(u"Finish : NVMA_Test\n");
            {
                // The command slot is emptied along with the record, so a request that was not
                // picked up in this session is not carried into the next.
                Hold hold(m_Lock);
                std::memset(&m_ProgressData, 0, sizeof m_ProgressData);
                dwTargetJob = 0;
                m_dwCommand = 0;
                m_dwDelReason = 0;
            }
            agent->NVMA_Close(OpenHandle());
            // A round in which no job could be fetched never assigns the handle. Were it not
            // zeroed here, the test after the loop would take the closed handle for an open one.
            m_hProgMeterIF = 0;
        }
        if (Stopped()) {
            break;
        }
        // Jobs stay listed after a failed open, so this pause sets the retry pace at one round a
        // second for as long as IsJobRemaining finds a job.
        Sleep(kLongPause);
    }
    // The int from NVMA_Load is the module to release. Going through INT_PTR widens it to pointer
    // size with its sign kept.
    agent->NVMA_Free(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(loaded)));
    delete agent;
}

// Tells the worker whether to go on. With m_bEnableProgress off, it first drops the jobs the
// spooler no longer knows; if the printer cannot be opened, nothing is dropped. m_bJobRemaining is
// set in the same hold as the count is read, which AddPMJob's start test depends on.
BOOL CProgressMeter::IsJobRemaining() {
    CTraceLog log(u"CProgressMeter::IsJobRemaining");
    Hold hold(m_Lock);
    if (!m_bEnableProgress) {
        log.Print(u"m_strPrinter = %s\n", m_strPrinter.c_str());
        HANDLE h = nullptr;
        const BOOL opened = OpenPrinterW(m_strPrinter.data(), &h, nullptr);
        log.Print(u"hPrinter = %x, dwLastError = %d, by OpenPrinter()\n",
                  static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(h)), opened ? 0 : GetLastError());
        if (opened) {
            // Every listed job is asked once; the ones the spooler no longer has go.
            for (int i = 0; i < m_JobArray.GetCount();) {
                DWORD job = 0;
                m_JobArray.GetAt(i, &job, nullptr);
                BYTE one[1];
                DWORD needed = 0;
                SetLastError(ERROR_SUCCESS);
                // The one-byte buffer is too small for any job, so a live job fails too but
                // reports the size it needs. A needed of 0 or ERROR_INVALID_PARAMETER marks a job
                // that is gone. The last error is reset beforehand so that an older one is not
                // taken for this call's.
                GetJobW(h, job, 1, one, sizeof one, &needed);
                const DWORD error = GetLastError();
                log.Print(u"m_JobArray[%d].dwJobId = 0x%x, Needed = %d, dwLastError = %d\n", i, job, needed,
                          error);
                if (needed == 0 || error == ERROR_INVALID_PARAMETER) {
                    // The index stays put because the next job moves into this place. With jobs 5,
                    // 6, 7 and 6 gone, 7 moves to index 1 and is asked next.
                    m_JobArray.RemoveAt(i);
                } else {
                    ++i;
                }
            }
            ClosePrinter(h);
        }
    }
    m_bJobRemaining = m_JobArray.GetCount() != 0;
    if (!m_bJobRemaining) {
        log.Print(u"size of m_JobArray = 0\n");
    }
    return m_bJobRemaining;
}

// Polls one job between NVMA_StartProgress and NVMA_EndProgress. The job is tested before the
// first round and after each pause, so one that ends early is not polled for status. It ends when
// the agent no longer knows the job or a stop is asked.
void CProgressMeter::ProgressMeterProc(ProgressMeterAgent* agent, DWORD winJobId) {
    CTraceLog log(u"CProgressMeter::ProgressMeterProc");
    agent->NVMA_StartProgress(OpenHandle(), m_dwJobId);
    ReceiveJobInfo(agent, winJobId);
    if (agent->NVMA_TestJob(OpenHandle(), m_dwJobId)) {
        while (!Stopped()) {
            SetJobHostInfo(agent);
            DWORD pause = kShortPause;
            if (CheckWaitReason(agent, winJobId)) {
                if (ReceiveJobStatus(agent)) {
                    NotifyReceiveStatus(winJobId);
                    // A good round, with or without a command, waits 1000 ms. A command that was
                    // refused or failed, or a status that could not be read, is followed by
                    // another round after only 10 ms.
                    pause = SendJobCommand(agent, winJobId) ? kLongPause : kShortPause;
                } else {
                    log.Print(u"error ReceiveJobStatus\n");
                }
            }
            Sleep(pause);
            if (!agent->NVMA_TestJob(OpenHandle(), m_dwJobId)) {
                break;
            }
        }
    }
    agent->NVMA_EndProgress(OpenHandle(), m_dwJobId);
    Hold hold(m_Lock);
    // Only the flag is cleared; the record keeps its data. GetJobStatus refuses from here on,
    // while GetJobId and GetJobHostInfo still answer from the last job.
    m_bStatusValid = FALSE;
}

void CProgressMeter::StoreName(const WCHAR* document) {
    // Under the lock. A name that does not fit with its terminator leaves the field empty.
    std::memset(m_ProgressData.szDocument, 0, sizeof m_ProgressData.szDocument);
    // Scanning stops at the first NUL, so the u"" passed by ReceiveJobInfo is not read past its
    // end. The terminator of a stored name is left over from the memset.
    const std::size_t n = BoundedLength(document, kTextBytes / 2);
    if (n < PROGRESS_TEXT_CHARS) {
        std::memcpy(m_ProgressData.szDocument, document, n * sizeof(WCHAR));
    }
}

// Wipes all texts and numbers first, so a string that cannot be read ends up empty instead of
// keeping an older value. The ids come in the order source, media type, size. The agent is called
// with the lock held, so window calls into the meter wait meanwhile.
void CProgressMeter::StorePaper(const WORD ids[3], BOOL read, ProgressMeterAgent* agent) {
    // Under the lock.
    CTraceLog log(u"CProgressMeter::StorePaper");
    std::memset(m_ProgressData.szPaperSource, 0, sizeof m_ProgressData.szPaperSource);
    std::memset(m_ProgressData.szMediaType, 0, sizeof m_ProgressData.szMediaType);
    std::memset(m_ProgressData.szPaperSize, 0, sizeof m_ProgressData.szPaperSize);
    m_ProgressData.wPaperSourceId = read ? ids[0] : 0;
    m_ProgressData.wMediaTypeId = read ? ids[1] : 0;
    m_ProgressData.wPaperSizeId = read ? ids[2] : 0;
    if (read) {
        GetJobInfoString(agent, OpenHandle(), m_dwJobId, NVM_JOBINFO_PAPERSOURCE,
                         m_ProgressData.szPaperSource, PROGRESS_TEXT_CHARS);
        GetJobInfoString(agent, OpenHandle(), m_dwJobId, NVM_JOBINFO_MEDIATYPE, m_ProgressData.szMediaType,
                         PROGRESS_TEXT_CHARS);
        GetJobInfoString(agent, OpenHandle(), m_dwJobId, NVM_JOBINFO_PAPERSIZE, m_ProgressData.szPaperSize,
                         PROGRESS_TEXT_CHARS);
    }
    log.Print(u"szDocument = %s\n", m_ProgressData.szDocument);
    log.Print(u"PaperSource = %s\n", m_ProgressData.szPaperSource);
    log.Print(u"MediaType = %s\n", m_ProgressData.szMediaType);
    log.Print(u"PaperSize = %s\n", m_ProgressData.szPaperSize);
}

// Fills in the name and paper data once before polling starts. ProgressMeterProc ignores the
// result, since ReceiveJobStatus asks for the paper data in each round and for the name while it
// is empty.
BOOL CProgressMeter::ReceiveJobInfo(ProgressMeterAgent* agent, DWORD winJobId) {
    CTraceLog log(u"CProgressMeter::ReceiveJobInfo");
    // Holds one character more than the agent is told it may write. A text that uses all 65
    // characters therefore still ends in the zero set here.
    WCHAR document[kTextBytes / 2 + 1] = {};
    WORD ids[3] = {};
    DWORD got = 0;
    const BOOL nameRead = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_DOCUMENT, document,
                                                 kTextBytes, &got) != 0;
    const BOOL idsRead =
        agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_PAPERID, ids, sizeof ids, &got) != 0;
    Hold hold(m_Lock);
    m_ProgressData.dwJobId = winJobId;
    StoreName(nameRead ? document : u"");
    StorePaper(ids, idsRead, agent);
    const BOOL ok = nameRead && idsRead;
    log.Print(ok ? u"success Doc and Property\n" : u"error Doc/Property\n");
    return ok;
}

// Reads everything into locals and then stores it in one hold. Sheets, progress and job status are
// required: if one is missing, the record and m_bStatusValid stay as they were. Name, paper data
// and remaining time are optional.
BOOL CProgressMeter::ReceiveJobStatus(ProgressMeterAgent* agent) {
    CTraceLog log(u"CProgressMeter::ReceiveJobStatus");
    bool nameEmpty = false;
    {
        Hold hold(m_Lock);
        nameEmpty = m_ProgressData.szDocument[0] == 0;
    }
    DWORD got = 0;
    WCHAR document[kTextBytes / 2 + 1] = {};
    const BOOL nameRead = nameEmpty && agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_DOCUMENT,
                                                              document, kTextBytes, &got) != 0;
    WORD ids[3] = {};
    const BOOL idsRead =
        agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_PAPERID, ids, sizeof ids, &got) != 0;
    DWORD sheets[2] = {};
    DWORD progress[2] = {};
    DWORD remain = 0;
    DWORD status = 0;
    const bool sheetsRead =
        agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_SHEETS, sheets, sizeof sheets, &got) != 0;
    const bool progressRead = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_PROGRESS, progress,
                                                     sizeof progress, &got) != 0;
    const bool remainRead = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_REMAINTIME, &remain,
                                                   sizeof remain, &got) != 0;
    const bool statusRead = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_JOBSTATUS, &status,
                                                   sizeof status, &got) != 0;
    if (!sheetsRead) {
        log.Print(u"error NVM_JOBINFO_SHEETS\n");
    }
    if (!progressRead) {
        log.Print(u"error NVM_JOBINFO_PROGRESS\n");
    }
    if (!statusRead) {
        log.Print(u"error NVM_JOBINFO_JOBSTATUS\n");
    }
    if (!sheetsRead || !progressRead || !statusRead) {
        return FALSE;
    }
    Hold hold(m_Lock);
    if (nameRead) {
        StoreName(document);
    }
    if (idsRead) {
        StorePaper(ids, TRUE, agent);
    }
    m_ProgressData.dwJobStatus = status;
    m_ProgressData.dwSheetsCurrent = sheets[0];
    m_ProgressData.dwSheetsTotal = sheets[1];
    m_ProgressData.dwProgressCurrent = progress[0];
    m_ProgressData.dwProgressTotal = progress[1];
    // A missing time is flagged and stored as 0, so an old estimate does not stay beside new
    // counts.
    m_ProgressData.bRemainTimeValid = remainRead ? 1 : 0;
    m_ProgressData.dwRemainTime = remainRead ? remain : 0;
    m_bStatusValid = TRUE;
    return TRUE;
}

// Leaves out untouched when it returns FALSE, so the caller has to preset it, as StorePaper does.
// Takes no lock and can be called under one.
BOOL CProgressMeter::GetJobInfoString(ProgressMeterAgent* agent, HANDLE handle, DWORD jobId, DWORD infoId,
                                      WCHAR* out, int chars) {
    CTraceLog log(u"CProgressMeter::GetJobInfoString");
    if (agent == nullptr || handle == nullptr || out == nullptr || chars <= 0) {
        return FALSE;
    }
    WCHAR text[kTextBytes / 2 + 1] = {};
    DWORD got = 0;
    if (!agent->NVMA_GetJobInfo(handle, jobId, infoId, text, kTextBytes, &got)) {
        log.Print(u"Failed to get string from sorrel\n");
        return FALSE;
    }
    // One place is kept for the terminator and longer text is cut, whereas StoreName drops a name
    // that is too long. With chars = 10 and a 12-character text, n is 9 and the zero goes to
    // out[9].
    const std::size_t n = BoundedLength(text, static_cast<std::size_t>(chars) - 1);
    std::memcpy(out, text, n * sizeof(WCHAR));
    out[n] = 0;
    log.Print(u"Success to get string from sorrel\n");
    return TRUE;
}

// The agent writes straight into the shared record, so the lock is held across the call. The block
// is zeroed first, and bHostInfoValid takes the agent's result as it is.
void CProgressMeter::SetJobHostInfo(ProgressMeterAgent* agent) {
    CTraceLog log(u"CProgressMeter::SetJobHostInfo");
    Hold hold(m_Lock);
    std::memset(m_ProgressData.HostInfo, 0, sizeof m_ProgressData.HostInfo);
    DWORD got = 0;
    const int result = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_HOSTINFO,
                                              m_ProgressData.HostInfo, sizeof m_ProgressData.HostInfo, &got);
    m_ProgressData.bHostInfoValid = static_cast<DWORD>(result);
    log.Print(u"Get HostInfo result = %d\n", result);
    log.Print(u"Host infomation m1 = %#x\n", m_ProgressData.HostInfo[1]);
    log.Print(u"Host infomation Length = %#x\n", m_ProgressData.HostInfo[0]);
    log.DumpBinary(m_ProgressData.HostInfo + 2, 32, u"Binary_Data:");
}

BOOL CProgressMeter::SetCommandInfo(ProgressMeterAgent* agent, DWORD infoId, DWORD value) {
    CTraceLog log(u"CProgressMeter::SetCommandInfo");
    // Only the log text depends on this: an id other than NVM_JOBINFO_COMMAND is shown as the
    // delete reason.
    const char16_t* name = infoId == NVM_JOBINFO_COMMAND ? u"NVM_JOBINFO_COMMAND" : u"NVM_JOBINFO_DELREASON";
    log.Print(u"enter : NVMA_SetJobInfo(%s)\n", name);
    log.Print(u"m_dwJobId = 0x%08x, command = 0x%08x\n", m_dwJobId, value);
    const BOOL ok = agent->NVMA_SetJobInfo(OpenHandle(), m_dwJobId, infoId, &value) != 0;
    log.Print(u"exit : NVMA_SetJobInfo(%s) : Result %s\n", name, ok ? u"TRUE" : u"FALSE");
    return ok;
}

// Holds the worker until the job has no wait reasons left. Some bits are settled here and the rest
// are shown to the window, which clears them through ClearWaitReason or sends a command. Returns
// TRUE when none remain or they could not be read, FALSE when the job is gone or a stop was asked.
BOOL CProgressMeter::CheckWaitReason(ProgressMeterAgent* agent, DWORD winJobId) {
    CTraceLog log(u"CProgressMeter::CheckWaitReason");
    DWORD bits = 0;
    DWORD got = 0;
    if (!agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &bits, sizeof bits, &got)) {
        log.Print(u"WaitReason Not Found\n");
        bits = 0;
    }
    if (bits != 0) {
        log.Print(u"WaitReason Found[1st] : dwWaitFlag = 0x%08x\n", bits);
        // This bit is dropped locally and at the agent, so the window never sees it. Setting
        // NVM_JOBINFO_WAITREASON passes the bits to clear, not the ones to keep.
        if ((bits & NVM_WAIT_BIT31) != 0) {
            bits &= ~NVM_WAIT_BIT31;
            DWORD clear = NVM_WAIT_BIT31;
            agent->NVMA_SetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &clear);
        }
        DWORD autoClear = 0;
        {
            Hold hold(m_Lock);
            // Only bits both present and marked for auto-clearing count. With flags 0x6 and
            // reasons 0x5, 0x4 is cleared and 0x1 goes on to the window.
            autoClear = dwAutoClearFlag & bits;
        }
        if (autoClear != 0) {
            log.Print(u"AutoClear : dwAutoClearFlag = 0x%08x\n", autoClear);
            agent->NVMA_SetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &autoClear);
            bits &= ~autoClear;
        }
        if ((bits & NVM_WAIT_INKSET) != 0) {
            log.Print(u"Get Inkset data\n");
            m_InkSetID = {0xFFFF, {}};
            const int result = agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_INKSET,
                                                      &m_InkSetID, sizeof m_InkSetID, &got);
            log.Print(u"Get Inkset data : Result = %d\n", result);
            if (result != 0) {
                log.Print(u"data : iSize = %d, m_InkSetID.wICNum = %d\n", 31, m_InkSetID.wICNum);
                for (int i = 0; i < 31; ++i) {
                    log.Print(u"m_InkSetID.wOPIC[%d] = %x\n", i, m_InkSetID.wOPIC[i]);
                }
            } else {
                // Without the ink data there is nothing to show for this reason, so it is cleared
                // at the agent and not passed to the window.
                DWORD clear = NVM_WAIT_INKSET;
                agent->NVMA_SetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &clear);
                bits &= ~NVM_WAIT_INKSET;
            }
        }
        if (bits != 0) {
            log.Print(u"WaitReason Found[2nd] : dwWaitFlag = 0x%08x\n", bits);
            {
                Hold hold(m_Lock);
                // Stored before the message is posted, so that a window answering at once finds
                // the bits through GetWaitReason.
                m_dwWaitReason = bits;
            }
            PostToNoticeWindow(WM_PROGRESSIF_WAIT, static_cast<LPARAM>(winJobId));
            log.Print(u"PostMessage(WM_PROGRESSIF_WAIT), dwWinJobId = 0x%08x\n", winJobId);
            while (bits != 0) {
                log.Print(u"WaitReason Found[3rd] : dwWaitFlag = 0x%08x, m_dwJobId = 0x%08x\n", bits,
                          m_dwJobId);
                if (!agent->NVMA_TestJob(OpenHandle(), m_dwJobId)) {
                    log.Print(u"*** Error *** : NVMA_TestJob\n");
                    Hold hold(m_Lock);
                    m_dwWaitReason = 0;
                    return FALSE;
                }
                Sleep(kLongPause);
                bool pending = false;
                {
                    Hold hold(m_Lock);
                    pending = m_dwCommand != NVM_COMMAND_NONE;
                }
                if (pending) {
                    log.Print(u"Sorrel notify command flag on\n");
                    // ProgressMeterProc does not reach its own SendJobCommand while this loop
                    // waits, so commands must be sent from here. After a delete, the wait ends
                    // once NVMA_TestJob no longer finds the job.
                    SendJobCommand(agent, winJobId);
                } else {
                    log.Print(u"Sorrel notify command flag off\n");
                    DWORD now = 0;
                    {
                        Hold hold(m_Lock);
                        now = m_dwWaitReason;
                    }
                    if (now != bits) {
                        // What the window cleared; the agent is told unless it clears those itself.
                        DWORD cleared = bits ^ now;
                        if (cleared != 0x20 && cleared != 0x20000) {
                            agent->NVMA_SetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_WAITREASON, &cleared);
                        }
                        bits = now;
                        log.Print(u"Remainder WaitReason : dwRemainsReason = 0x%08x\n", bits);
                    }
                }
                if (Stopped()) {
                    return FALSE;
                }
            }
        }
        log.Print(u"Complete : CheckWaitReason\n");
    }
    Hold hold(m_Lock);
    m_dwWaitReason = 0;
    return TRUE;
}

// Takes the waiting command and passes it to the agent. Returns TRUE when it was accepted, when
// there was nothing to send or when it was dropped as not applicable; FALSE when the agent call
// failed or the job is already in the asked state.
BOOL CProgressMeter::SendJobCommand(ProgressMeterAgent* agent, DWORD winJobId) {
    CTraceLog log(u"CProgressMeter::SendJobCommand");
    DWORD target = 0;
    DWORD command = 0;
    DWORD reason = 0;
    {
        Hold hold(m_Lock);
        // Reading and emptying the slot in one hold means each command is tried once, and a newer
        // one set meanwhile is not wiped.
        target = std::exchange(dwTargetJob, 0);
        command = std::exchange(m_dwCommand, NVM_COMMAND_NONE);
        reason = std::exchange(m_dwDelReason, 0);
    }
    if (command == NVM_COMMAND_NONE) {
        return TRUE;
    }
    if (target != winJobId) {
        return TRUE; // meant for another job: dropped
    }
    log.Print(u"dwTargetJob : 0x%08x, dwWinJobId : 0x%08x\n", target, winJobId);
    for (const auto& row : kCommandNames) {
        if (row.command == command) {
            log.Print(u"%s\n", row.name);
        }
    }
    DWORD status = 0;
    DWORD got = 0;
    switch (command) {
    case NVM_COMMAND_PAUSE:
    case NVM_COMMAND_RESUME:
        if (!agent->NVMA_GetJobInfo(OpenHandle(), m_dwJobId, NVM_JOBINFO_JOBSTATUS, &status, sizeof status,
                                    &got)) {
            return FALSE;
        }
        // A busy job gets neither pause nor resume. The slot is already empty, so the request is
        // not repeated later.
        if ((status & NVM_JOBSTATUS_BUSY) != 0) {
            return TRUE;
        }
        // For a paused job, PAUSE gives true != false and is refused, while RESUME gives true !=
        // true and goes on. For a running job it is the other way round.
        if (((status & NVM_JOBSTATUS_PAUSED) != 0) != (command == NVM_COMMAND_RESUME)) {
            return FALSE; // already in the asked state
        }
        return SetCommandInfo(agent, NVM_JOBINFO_COMMAND, command);
    case NVM_COMMAND_DELETE:
        // The reason goes first, so that it is in place when the agent gets the delete command.
        // Its result is ignored and the delete is sent either way.
        SetCommandInfo(agent, NVM_JOBINFO_DELREASON, reason);
        return SetCommandInfo(agent, NVM_JOBINFO_COMMAND, command);
    default:
        // Relies on the save and continue codes being numbered without gaps between these two, as
        // SendInkSaveCommand also does.
        if (command >= NVM_COMMAND_BKSAVE && command <= NVM_COMMAND_CLCONT_MSGOFF) {
            return SetCommandInfo(agent, NVM_JOBINFO_COMMAND, command);
        }
        return TRUE;
    }
}

// The message is dropped when no window is set or it no longer exists. The caller must not hold
// the lock, because it is taken here.
void CProgressMeter::PostToNoticeWindow(UINT message, LPARAM lParam) {
    HWND window = nullptr;
    {
        Hold hold(m_Lock);
        window = m_hNoticeWnd;
    }
    if (window != nullptr && IsWindow(window)) {
        PostMessageW(window, message, 0, lParam);
    }
}

// Names the window that will call TakeStatusNotice for each status message. Resetting the waiting
// flag lets the next notice be posted to the new window, even if the old one never took its last.
void CProgressMeter::SetNoticeTaker(HWND window) {
    Hold hold(m_Lock);
    m_hNoticeTaker = window;
    m_bStatusNoticeWaiting = FALSE;
}

// Called with the job number that came in the message. If a notice is waiting, the newest number
// is returned in its place and the next status is posted again.
DWORD CProgressMeter::TakeStatusNotice(DWORD posted) {
    Hold hold(m_Lock);
    if (!m_bStatusNoticeWaiting) {
        return posted;
    }
    m_bStatusNoticeWaiting = FALSE;
    return m_dwStatusNoticeJob;
}

void CProgressMeter::NotifyReceiveStatus(DWORD winJobId) {
    // While the notify window is also the taker, at most one status message is outstanding. If job
    // 7 was posted and job 8 reports before it is taken, only the stored number changes, and
    // TakeStatusNotice(7) returns 8. Another window gets a message for each call.
    Hold hold(m_Lock);
    // Posted under the lock: the notify window cannot change between the test and the post.
    const BOOL coalescing = m_hNoticeTaker != nullptr && m_hNoticeWnd == m_hNoticeTaker;
    if (coalescing) {
        m_dwStatusNoticeJob = winJobId;
        if (m_bStatusNoticeWaiting) {
            return;
        }
    }
    const BOOL posted = m_hNoticeWnd != nullptr && IsWindow(m_hNoticeWnd) &&
                        PostMessageW(m_hNoticeWnd, WM_PROGRESSIF_STATUS, 0, static_cast<LPARAM>(winJobId));
    if (coalescing) {
        // A failed post leaves the flag FALSE, so the next status tries again instead of waiting
        // for a message that never went out.
        m_bStatusNoticeWaiting = posted;
    }
}

// With a null out this only tells whether a status is there. The record is copied whole under the
// lock, so its counts belong to the same round.
BOOL CProgressMeter::GetJobStatus(ProgressData* out) {
    CTraceLog log(u"CProgressMeter::GetJobStatus");
    Hold hold(m_Lock);
    if (!m_bStatusValid) {
        log.Print(u"Progress Information : Not Found\n");
        return FALSE;
    }
    log.Print(
        u"Progress Information : Found : dwJobId = 0x%08x, dwParam = %d, szDocument = %s, dwJobStatus = "
        u"0x%08x, Progress = %d/%d\n",
        m_ProgressData.dwJobId, m_ProgressData.dwParam, m_ProgressData.szDocument, m_ProgressData.dwJobStatus,
        m_ProgressData.dwProgressCurrent, m_ProgressData.dwProgressTotal);
    if (out != nullptr) {
        *out = m_ProgressData;
    }
    return TRUE;
}

BOOL CProgressMeter::GetWaitReason(DWORD* out) {
    CTraceLog log(u"CProgressMeter::GetWaitReason");
    DWORD bits = 0;
    {
        Hold hold(m_Lock);
        bits = m_dwWaitReason;
    }
    if (bits == 0 || out == nullptr) {
        return FALSE;
    }
    // The lowest bit is the fallback for reasons outside the list: 0x1800 gives 0x800. For listed
    // ones the table decides, so 0xC gives 0x8 although 0x4 is lower. Nothing is cleared here; the
    // next reason shows once this one has gone through ClearWaitReason.
    DWORD chosen = bits & (~bits + 1); // the lowest set bit
    for (DWORD bit : kWaitPriority) {
        if ((bits & bit) != 0) {
            chosen = bit;
            break;
        }
    }
    *out = chosen;
    log.Print(u"SelectReason : *lpdwWaitReason = 0x%08x\n", chosen);
    return TRUE;
}

// Changes only the shared copy. CheckWaitReason notices the difference on its next round, up to
// about a second later, and informs the agent.
void CProgressMeter::ClearWaitReason(DWORD bits) {
    Hold hold(m_Lock);
    m_dwWaitReason &= ~bits;
}

// Only fills the command slot; the worker sends it on its next round. There is one slot for all
// jobs, so a later pause, resume or save request replaces a delete not yet picked up.
void CProgressMeter::CancelJob(DWORD winJobId, DWORD reason) {
    CTraceLog log(u"CProgressMeter::CancelJob");
    log.Print(u"dwReason : 0x%08x\n", reason);
    Hold hold(m_Lock);
    dwTargetJob = winJobId;
    m_dwCommand = NVM_COMMAND_DELETE;
    m_dwDelReason = reason;
}

void CProgressMeter::PauseJob(DWORD winJobId) {
    Hold hold(m_Lock);
    dwTargetJob = winJobId;
    m_dwCommand = NVM_COMMAND_PAUSE;
    m_dwDelReason = 0;
}

void CProgressMeter::ResumeJob(DWORD winJobId) {
    Hold hold(m_Lock);
    dwTargetJob = winJobId;
    m_dwCommand = NVM_COMMAND_RESUME;
    m_dwDelReason = 0;
}

void CProgressMeter::SendInkSaveCommand(DWORD winJobId, DWORD type) {
    // The type is an offset from NVM_COMMAND_BKSAVE, so 0 is that command itself. A larger offset
    // than the last save code is ignored and leaves the slot as it was.
    if (type > NVM_COMMAND_CLCONT_MSGOFF - NVM_COMMAND_BKSAVE) {
        return;
    }
    Hold hold(m_Lock);
    dwTargetJob = winJobId;
    m_dwCommand = NVM_COMMAND_BKSAVE + type;
    m_dwDelReason = 0;
}

// The buffer must hold PROGRESS_HOSTINFO_SPAN bytes. The copy is addressed from the start of the
// record, so a change to ProgressData's layout after HostInfo must keep that span inside it.
// bHostInfoValid is not tested here.
BOOL CProgressMeter::GetJobHostInfo(void* out) {
    if (out == nullptr) {
        return FALSE;
    }
    Hold hold(m_Lock);
    std::memcpy(out, reinterpret_cast<const BYTE*>(&m_ProgressData) + offsetof(ProgressData, HostInfo),
                PROGRESS_HOSTINFO_SPAN);
    return TRUE;
}

// Gives the Windows job number in the record, not the agent's m_dwJobId. It is 0 once ProgressMain
// has wiped the record at the end of a session.
DWORD CProgressMeter::GetJobId() {
    Hold hold(m_Lock);
    return m_ProgressData.dwJobId;
}

// The count may be out of date as soon as the lock is released, so callers walking the list must
// handle a failing GetJobAt, as ProgressMain does.
int CProgressMeter::GetJobCount() {
    Hold hold(m_Lock);
    return m_JobArray.GetCount();
}

BOOL CProgressMeter::GetJobAt(int index, DWORD* winJobId, DWORD* option) {
    Hold hold(m_Lock);
    return m_JobArray.GetAt(index, winJobId, option);
}

BOOL CProgressMeter::LookUpJob(DWORD winJobId, DWORD* option) {
    Hold hold(m_Lock);
    for (int i = 0; i < m_JobArray.GetCount(); ++i) {
        DWORD job = 0;
        // option is handed to GetAt for each entry passed, so its value counts only when this
        // returns TRUE.
        if (m_JobArray.GetAt(i, &job, option) && job == winJobId) {
            return TRUE;
        }
    }
    return FALSE;
}

// The index holds only until the list next changes. To remove a job use RemoveJob, which searches
// and removes in one hold.
int CProgressMeter::FindJob(DWORD winJobId) {
    Hold hold(m_Lock);
    for (int i = 0; i < m_JobArray.GetCount(); ++i) {
        DWORD job = 0;
        if (m_JobArray.GetAt(i, &job, nullptr) && job == winJobId) {
            return i;
        }
    }
    return -1;
}

BOOL CProgressMeter::RemoveJob(DWORD winJobId) {
    Hold hold(m_Lock);
    for (int i = 0; i < m_JobArray.GetCount(); ++i) {
        DWORD job = 0;
        if (m_JobArray.GetAt(i, &job, nullptr) && job == winJobId) {
            m_JobArray.RemoveAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

void CProgressMeter::DeleteJob(DWORD winJobId) {
    RemoveJob(winJobId);
}

// Takes the job at index 0 as the oldest, which relies on AddPMJob's Add placing new jobs at the
// end.
void CProgressMeter::DeleteOldestJob() {
    CTraceLog log(u"CProgressMeter::DeleteOldestJob");
    log.Print(u"Delete Oldest Job\n");
    Hold hold(m_Lock);
    m_JobArray.RemoveAt(0);
}

// Takes effect at the worker's next IsJobRemaining. Initialize overwrites the value with the one
// from the registry, so a call made before it is lost.
void CProgressMeter::SetEnableProgress(BOOL enable) {
    Hold hold(m_Lock);
    m_bEnableProgress = enable;
}
