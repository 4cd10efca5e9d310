/*
 * Polls a printer on a worker thread and posts each outcome as a small result code with Notify.
 * Each round first tests for a running print job: with one, the ComStatus value tells whether a
 * new status is ready; without one, the printer's model is confirmed and the status is read
 * directly and written to the registry. The flag m_bPrinting, set at the start of each round,
 * steers both the source of the status and the wait before the next round. Initialize has to come
 * before the thread starts, since it refuses while the thread runs.
 */
#include "engine/CDetailTwStatus.h"

#include <algorithm>

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/ProcessHeap.h"
#include "foundation/SharedStatusValues.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/time.h"

namespace {

constexpr DWORD kKeyPathSize = 260;

// Going through INT_PTR keeps the sign at pointer width, so a posted -2 can be cast back to -2 by
// the receiver.
WPARAM AsWParam(int value) {
    return static_cast<WPARAM>(static_cast<INT_PTR>(value));
}

} // namespace

CDetailTwStatus::CDetailTwStatus(int nameKind, LPCWSTR name) : CTwStatChannel(nameKind, name) {}

CDetailTwStatus::~CDetailTwStatus() {
    // The thread runs this object's operations: it must end before the object is taken apart.
    EndStatusThread(1);
}

DWORD CDetailTwStatus::EnumChannel(int index) {
    return CTwApiChannel::EnumStatusChannel(index);
}

BOOL CDetailTwStatus::Initialize(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR mapSuffix) {
    CTraceLog trace(u"CDetailTwStatus::Initialize");
    // The polling thread reads these strings without a lock, so they may change only while it is
    // not running.
    if (IsRunning()) {
        return FALSE;
    }
    if (printerName != nullptr) {
        m_strPrinterName = printerName;
    }
    if (portName != nullptr) {
        m_strPortName = portName;
    }
    if (modelId != nullptr) {
        m_strModelID = modelId;
    }
    if (mapSuffix != nullptr) {
        m_strMapName = MakeMutexName(u"IKWPRN_", mapSuffix);
    }
    trace.Print(u"MonitorMapFile = %s\n", m_strMapName.c_str());
    return TRUE;
}

// Both values are atomic, so they can be set while the thread runs. A wait already begun keeps its
// length; the new value counts from the next GetNextInterval.
void CDetailTwStatus::SetIntervals(int localTicks, int networkTicks) {
    if (localTicks != 0) {
        m_nLocalInterval = localTicks;
    }
    if (networkTicks != 0) {
        m_nNetworkInterval = networkTicks;
    }
}

BOOL CDetailTwStatus::IsPrinting() const {
    if (m_strMapName.empty()) {
        return FALSE;
    }
    const HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, m_strMapName.c_str());
    if (mapping == nullptr) {
        return FALSE;
    }
    // Closed at once: a named mapping lives as long as a handle to it is open, so one kept here
    // would make the job seem to go on after its end.
    CloseHandle(mapping);
    return TRUE;
}

// COMSTATUS_TAKEN has no case of its own and falls to 0, so a status the poller has already marked
// as taken is not announced a second time.
int CDetailTwStatus::GetComStatusResult() const {
    switch (ReadComStatus(PrinterName(), PortName())) {
    case COMSTATUS_COMM_ERROR:
        return -1;
    case COMSTATUS_STORED:
        return 1;
    case COMSTATUS_OTHER_DEVICE:
        return -2;
    case COMSTATUS_COMM_ERROR_ASKED:
        return -3;
    case COMSTATUS_OFFLINE:
        return -4;
    default:
        return 0;
    }
}

int CDetailTwStatus::GetPrintingStatus() const {
    return m_bPrinting.load() ? GetComStatusResult() : 0;
}

int CDetailTwStatus::CheckModelIDFromTWAPI() {
    // The port name serves only when no printer name was given.
    const BOOL byPort = m_strPrinterName.empty() ? TRUE : FALSE;
    const std::u16string deviceId =
        TWGetDeviceID(byPort ? TW_NAME_PORT : TW_NAME_PRINTER, byPort ? PortName() : PrinterName());
    std::u16string model;
    if (!GetDeviceIdModel(deviceId, &model)) {
        return -1;
    }
    return EqualAsciiNoCase(model, m_strModelID) ? 1 : -2;
}

int CDetailTwStatus::GetNextInterval() const {
    if (m_bPrinting.load()) {
        return 1;
    }
    // A closed channel counts as local, so with the default values a failed opening is tried again
    // after 5 seconds, not 30.
    return IsChannelOpen() && IsNetworkChannel() ? m_nNetworkInterval.load() : m_nLocalInterval.load();
}

int CDetailTwStatus::GetPrinterStatus() {
    CTraceLog trace(u"CDetailTwStatus::GetPrinterStatus");
    if (m_bPrinting.load()) {
        trace.Print(u"from Registry\n");
        return ReadStoredStatus();
    }
    trace.Print(u"from TWGetStatus\n");
    return ReadAndStoreStatus();
}

// The job side has stored the status: it only has to be there, the window reads it itself.
int CDetailTwStatus::ReadStoredStatus() const {
    std::u16string path;
    if (!FindStatusTargetKey(PrinterName(), PortName(), path)) {
        return -1;
    }
    const CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_READ);
    if (!key.IsOpen()) {
        return -1;
    }
    const LPBYTE bytes = key.QueryBinary(u"Status");
    if (bytes == nullptr) {
        return -1;
    }
    HeapFreeBlock(bytes);
    return 1;
}

int CDetailTwStatus::ReadAndStoreStatus() {
    if (!IsChannelOpen()) {
        return -1;
    }
    const StatusRead read = ReadStatusReply();
    // The library's codes are folded into a few: 0 stays 0, -17 gives -2 like the memory shortage
    // below, and other results give -1.
    if (!read.bSized) {
        return read.nFirst == 0 ? 0 : read.nFirst == -17 ? -2 : -1;
    }
    if (read.bNoMemory) {
        return -2;
    }
    if (read.nSecond <= 0) {
        return read.nSecond == 0 ? 0 : -1;
    }
    WCHAR key[kKeyPathSize + 1] = {};
    // Without a key for this user and printer the reply has nowhere to go, so nothing is
    // announced.
    if (GetCurrentUserKey(PrinterName(), PortName(), m_strModelID.c_str(), nullptr, key, kKeyPathSize + 1,
                          nullptr) != 0) {
        return 0;
    }
    // A reply that cannot be stored is not announced: the window would read an older one.
    return WritePrinterStatus(PrinterName(), PortName(), read.pReply.get(), static_cast<DWORD>(read.nLength),
                              GetSelectedChannel()) == 0
               ? 1
               : 0;
}

void CDetailTwStatus::TwStatusThreadMain() {
    CTraceLog trace(u"CDetailTwStatus::TwStatusThreadMain");
    WaitWhileRunning(500);
    trace.Print(u"Status loop start\n");
    // Kept across rounds: once TRUE, the device ID is not asked for again; while FALSE, each round
    // without a job asks anew.
    BOOL modelConfirmed = FALSE;
    // The ticks of one second up to the next poll are slept at once, on the thread's stop: the
    // polls come when the ticks would bring them, and a stop is seen at once.
    int interval = 0;
    while (IsRunning()) {
        trace.Print(u"Status loop head\n");
        m_bPrinting = IsPrinting();
        trace.Print(u"Printing = %s\n", m_bPrinting.load() ? u"TRUE" : u"FALSE");
        int check = 0;
        if (m_bPrinting.load()) {
            check = GetComStatusResult();
            if (check == 1) {
                // A status from the job side counts as proof of the model, so no device ID is
                // needed once the job ends.
                modelConfirmed = TRUE;
                // Marked before the status is read: one stored in between sets the value again and
                // is picked up in the next round, while marking afterwards would overwrite that
                // news.
                WriteComStatus(PrinterName(), PortName(), COMSTATUS_TAKEN);
            }
        } else {
            check = modelConfirmed ? 1 : CheckModelIDFromTWAPI();
            modelConfirmed = check == 1 ? TRUE : FALSE;
        }
        // A stop requested during the check above ends the thread before a channel is opened or a
        // message posted.
        if (!IsRunning()) {
            break;
        }
        if (check < 0) {
            trace.Print(u"Error deviceID process\n");
            Notify(WM_RESULT_TWDEVICEID, AsWParam(check));
        } else {
            const int opened = IsChannelOpen() ? 1 : OpenStatusChannel();
            if (opened == 1) {
                if (!IsRunning()) {
                    break;
                }
                // During a job without a new status, check is 0: the channel is held open, but
                // nothing is read or posted.
                if (check == 1) {
                    const int result = GetPrinterStatus();
                    trace.Print(u"Before PostMessage(WM_RESULT_TWSTATUS), iResult = %d\n", result);
                    Notify(WM_RESULT_TWSTATUS, AsWParam(result));
                    trace.Print(u"After PostMessage(WM_RESULT_TWSTATUS), iResult = %d\n", result);
                }
            } else {
                if (opened == -1) {
                    check = -1;
                    trace.Print(u"Error:GetChannel(), Result : %d\n", opened);
                }
                trace.Print(u"Error status channel process\n");
                Notify(WM_RESULT_TWSTCHANNEL, AsWParam(check));
            }
        }
        interval = GetNextInterval();
        // An interval of 5 waits 5000 ms. The lower bound of 1 keeps a negative setting from
        // turning into a huge DWORD.
        if (!WaitWhileRunning(static_cast<DWORD>(std::max(interval, 1)) * 1000)) {
            break;
        }
    }
    trace.Print(u"Exit CDetailTwStatus::TwStatusThreadMain\n");
}
