/*
 * Queues printer commands from the owner's thread and sends them one at a time on a worker thread.
 * The worker opens a channel if none is open, peeks at the send queue, sends, files the reply,
 * notifies by message or callback and only then removes the command. The queueing methods choose a
 * command's form from the channel and print-server type known at that moment, so the same call can
 * queue different bytes before and after the open. Each queue has its own lock, the running flag
 * and queue channel are atomic, and one event wakes the worker for a new command or a stop.
 */
#include "engine/CTwCmdChnl.h"

#include <algorithm>
#include <iterator>

#include "engine/PrinterCommands.h"
#include "foundation/CTraceLog.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/sysinfo.h"
#include "win/thread.h"
#include "win/time.h"

namespace {

// The worker's first send comes no earlier than this after its start.
constexpr DWORD kStartDelay = 500;
constexpr int kInkInfoMinCartridges = 4;
constexpr int kInkInfoMaxCartridges = 9;

// Each queue under its own lock; no code holds both at once.
void PushLocked(CCriticalSectionLock& lock, CmdRecordList& list, CmdRecord record) {
    CCriticalSectionHold hold(lock);
    list.Push(std::move(record));
}

int PeekLocked(CCriticalSectionLock& lock, const CmdRecordList& list, CmdRecord* out) {
    CCriticalSectionHold hold(lock);
    return list.Peek(out) ? 1 : 0;
}

void PopLocked(CCriticalSectionLock& lock, CmdRecordList& list) {
    CCriticalSectionHold hold(lock);
    list.Pop();
}

void ClearLocked(CCriticalSectionLock& lock, CmdRecordList& list) {
    CCriticalSectionHold hold(lock);
    list.Clear();
}

} // namespace

CTwCmdChnl::CTwCmdChnl(int nameKind, LPCWSTR name, DWORD channelId) : CTwApiEx2(nameKind, name, channelId) {
    m_csSend.Initialize();
    m_csReply.Initialize();
    // Auto-reset and unset at first: a signal set while the worker is busy is kept until its next
    // wait, which uses it up. If the event cannot be created, the worker falls back to plain
    // sleeps.
    m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CTwCmdChnl::~CTwCmdChnl() {
    // The worker uses the locks, the queues and the event, so it has to end before they go. A
    // derived class whose own TwBlockingThreadMain uses its members must stop the worker in its
    // own destructor, as those members are gone by now.
    EndBlockingThread(1);
    m_csSend.Delete();
    m_csReply.Delete();
    m_ChannelIds.clear();
    if (m_hWakeEvent != nullptr) {
        CloseHandle(m_hWakeEvent);
    }
}

int CTwCmdChnl::StartBlockingThread(HWND hNotifyWnd, DWORD dwInterval, TwNotifyProc pfnNotify,
                                    void* pUserData) {
    CTraceLog trace(u"CTwCmdChnl::StartBlockingThread");
    if (m_bRunning) {
        return 0;
    }
    // A worker that ended by itself is waited for, and what its run left is dropped.
    EndBlockingThread(1);
    if (m_hWakeEvent != nullptr) {
        // The stop just above left the event set; the new worker is not to start with that old
        // signal.
        ResetEvent(m_hWakeEvent);
    }
    // The worker reads these fields without a lock, so they are all set before ResumeThread.
    m_hNotifyWnd = hNotifyWnd;
    m_dwInterval = dwInterval;
    m_pfnNotify = pfnNotify;
    m_pUserData = pUserData;
    // Stored before the running flag, because GetQueueChannel answers from this copy as soon as
    // the flag is set.
    m_dwQueueChannel = IsChannelOpen() ? GetSelectedChannel() : 0;
    m_bRunning = TRUE;
    // Started once its handle is stored: a callback on the worker asks for it to tell whether it
    // runs on the worker itself.
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTwCmdChnl::TwBlockingThreadProc, this, CREATE_SUSPENDED, nullptr));
    if (m_hThread == nullptr) {
        m_bRunning = FALSE;
        trace.Print(u"_beginthreadex failed\n");
        return 0;
    }
    ResumeThread(m_hThread);
    return 1;
}

int CTwCmdChnl::StartBlockingThread(HWND hNotifyWnd, const DWORD* pChannelIds, UINT byteCount,
                                    DWORD dwInterval, TwNotifyProc pfnNotify, void* pUserData) {
    // Checked before the list is touched, as the worker walks it without a lock. Ids of earlier
    // starts stay in front of the new ones, a null pointer adds none, and a byteCount of 12 adds
    // three.
    if (m_bRunning) {
        return 0;
    }
    for (UINT i = 0; pChannelIds != nullptr && i < byteCount / sizeof(DWORD); ++i) {
        m_ChannelIds.push_back(pChannelIds[i]);
    }
    return StartBlockingThread(hNotifyWnd, dwInterval, pfnNotify, pUserData);
}

void CTwCmdChnl::EndBlockingThread(int bWait) {
    // The flag is cleared before the event is set, so that a woken worker finds it FALSE instead
    // of going back to its wait.
    m_bRunning = FALSE;
    if (m_hWakeEvent != nullptr) {
        SetEvent(m_hWakeEvent);
    }
    // The worker itself never waits for its own end.
    if (bWait == 1 && m_hThread != nullptr && GetThreadId(m_hThread) != GetCurrentThreadId()) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    // Emptied after the wait, since a worker still in a send files its reply when the send
    // returns.
    ClearLocked(m_csSend, m_SendQueue);
    ClearLocked(m_csReply, m_ReplyQueue);
}

BOOL CTwCmdChnl::IsCallbackMode(HANDLE* phThread) const {
    if (phThread != nullptr) {
        *phThread = m_hThread;
    }
    // Only the window decides: the answer is also TRUE when neither a window nor a callback was
    // given.
    return m_hNotifyWnd == nullptr ? TRUE : FALSE;
}

void CTwCmdChnl::QueueCommand(const char* bytes, int length) {
    CmdRecord record;
    record.SetCommand(bytes, length);
    // The record goes in before the event is set, so that the worker it wakes finds it.
    PushLocked(m_csSend, m_SendQueue, std::move(record));
    if (m_hWakeEvent != nullptr) {
        SetEvent(m_hWakeEvent);
    }
}

int CTwCmdChnl::PeekCommand(CmdRecord* out) {
    return PeekLocked(m_csSend, m_SendQueue, out);
}

void CTwCmdChnl::PopCommand() {
    PopLocked(m_csSend, m_SendQueue);
}

void CTwCmdChnl::PushReply(const char* command, int commandLen, const char* reply, int replyLen) {
    CmdRecord record;
    record.SetCommand(command, commandLen);
    record.SetReply(reply, replyLen);
    // The worker passes the send's result as the length, so a send without a reply or with a
    // failure leaves a record too, and its result tells which.
    record.result = replyLen;
    PushLocked(m_csReply, m_ReplyQueue, std::move(record));
}

int CTwCmdChnl::PeekReply(CmdRecord* out) {
    return PeekLocked(m_csReply, m_ReplyQueue, out);
}

void CTwCmdChnl::PopReply() {
    PopLocked(m_csReply, m_ReplyQueue);
}

void CTwCmdChnl::QueuePeCommand() {
    QueueCommand(kCmdPe, sizeof kCmdPe);
}

void CTwCmdChnl::QueuePjCommand() {
    QueueCommand(kCmdPj, sizeof kCmdPj);
}

void CTwCmdChnl::QueueRsCommand() {
    QueueCommand(kCmdRs, sizeof kCmdRs);
}

DWORD CTwCmdChnl::GetQueueChannel() const {
    // Without a worker the owner's thread has the channel to itself.
    if (!m_bRunning) {
        return IsChannelOpen() ? GetSelectedChannel() : 0;
    }
    return m_dwQueueChannel.load();
}

void CTwCmdChnl::QueueFramed(const char* bytes, int length, BOOL bTunnel) {
    if (!bTunnel) {
        QueueCommand(bytes, length);
        return;
    }
    BYTE packet[kCommandBufferSize];
    const int n = WrapCommand(bytes, length, packet, sizeof packet);
    QueueCommand(reinterpret_cast<const char*>(packet), n);
}

BOOL CTwCmdChnl::QueueVornReplacementReset() {
    const DWORD channel = GetQueueChannel();
    // The tunnel needs both the network channel and a print server that answered the probe. Until
    // the probe has run the type is kServerUnknown, and a reset on the network channel is refused.
    const BOOL bTunnel = channel == kSnmpChannel && GetPrintServerType() == kServerD4 ? TRUE : FALSE;
    if (!bTunnel && channel != kChipResetChannel) {
        CTraceLog trace(u"CTwCmdChnl::QueueVornReplacementReset");
        trace.Print(u"no chip reset on channel %#x, Print Server Type = %d\n", static_cast<unsigned>(channel),
                    GetPrintServerType());
        return FALSE;
    }
    QueueFramed(kCmdEx, sizeof kCmdEx, bTunnel);
    return TRUE;
}

int CTwCmdChnl::QueueInkInfoCommand(int type, int index) {
    char command[sizeof kCmdIiLong];
    int length = sizeof kCmdIiLong;
    // The template is copied because its last byte may be changed below. The buffer has the size
    // of the long form, so the short form must never be the longer of the two.
    std::copy(std::begin(kCmdIiLong), std::end(kCmdIiLong), command);
    if (type == 2) {
        length = sizeof kCmdIiShort;
        std::copy(std::begin(kCmdIiShort), std::end(kCmdIiShort), command);
    } else if (type >= kInkInfoMinCartridges && type <= kInkInfoMaxCartridges && index >= 0 && index < type) {
        // The index counts from 0 but the command's last byte from 1: type 6 with index 2 sends 3.
        // Index 6 with type 6 fails the test above and is refused below.
        command[length - 1] = static_cast<char>(index + 1);
    } else if (type != 1) {
        CTraceLog trace(u"CTwCmdChnl::QueueInkInfoCommand");
        trace.Print(u"type = %d, index = %d refused\n", type, index);
        return 0;
    }
    QueueFramed(command, length, GetQueueChannel() == kSnmpChannel && GetPrintServerType() == kServerD4);
    return 1;
}

BOOL CTwCmdChnl::ResetPrinterRJ(DWORD flags, BYTE kind, const char* data, int dataLength) {
    CTraceLog trace(u"CTwCmdChnl::ResetPrinterRJ");
    trace.Print(u"JobName table size = %d\n", dataLength);
    trace.Print(u"JobNameType = %d\n", kind);
    BYTE command[kCommandBufferSize];
    int length = 0;
    const BOOL bNetwork = GetQueueChannel() == kSnmpChannel;
    // Read once, so that both tests below see the same type. A network channel whose type is still
    // unknown gets the local form.
    const int type = GetPrintServerType();
    BOOL built = FALSE;
    if (bNetwork && type == kServerD4) {
        built = BuildNetWkRJcommandMibD4(flags, kind, data, dataLength, command, sizeof command, &length);
    } else if (bNetwork && type == kServerInterface) {
        built = BuildNetWkRJcommand(flags, kind, data, dataLength, command, sizeof command, &length);
    } else {
        built = BuildLocalRJcommand(flags, kind, data, dataLength, command, sizeof command, &length);
    }
    if (!built) {
        trace.Print(u"rj command refused : data length = %d\n", dataLength);
        return FALSE;
    }
    trace.Print(u"rj command length = %d\n", length);
    trace.DumpBinary(command, length, u"rj command : ");
    // The builders return the finished request, tunnel included, so it is queued directly and not
    // through QueueFramed, which would wrap it a second time.
    QueueCommand(reinterpret_cast<const char*>(command), length);
    return TRUE;
}

unsigned CTwCmdChnl::TwBlockingThreadProc(void* pThis) {
    static_cast<CTwCmdChnl*>(pThis)->TwBlockingThreadMain();
    return 0;
}

BOOL CTwCmdChnl::OpenListedChannel() {
    CTraceLog trace(u"CTwCmdChnl::OpenListedChannel");
    if (m_ChannelIds.empty()) {
        trace.Print(u"Channel selected table NULL\n");
        return FALSE;
    }
    for (const DWORD id : m_ChannelIds) {
        if (id == 0) {
            break;
        }
        if (SelectChannel(id, TW_MODE_COMMAND) == 1 && OpenChannel() > 0) {
            // The probe comes before the channel is published below, so that a thread which reads
            // the network channel from GetQueueChannel does so after the probe. Its result is not
            // looked at: the channel stays open either way.
            if (id == kSnmpChannel) {
                CheckPrintServer();
            }
            // The form of later commands follows the channel and, on the network, the type.
            m_dwQueueChannel = id;
            return TRUE;
        }
    }
    trace.Print(u"Channel select error\n");
    return FALSE;
}

BOOL CTwCmdChnl::WaitUntil(DWORD until) {
    for (;;) {
        if (!m_bRunning) {
            return FALSE;
        }
        // Unsigned subtraction holds across the wrap of the tick count: until 0x10 at tick
        // 0xFFFFFFF0 leaves 0x20, or 32 ms. A deadline more than 0x7FFFFFFF ms ahead counts as
        // already past.
        const DWORD left = until - GetTickCount();
        // Past the tick (the difference wraps to a large number) or at it.
        if (left == 0 || left > 0x7FFFFFFF) {
            return TRUE;
        }
        if (m_hWakeEvent == nullptr) {
            Sleep(left);
            return m_bRunning ? TRUE : FALSE;
        }
        // A command queued meanwhile waits for the cycle, as it would in a sleep.
        WaitForSingleObject(m_hWakeEvent, left);
    }
}

BOOL CTwCmdChnl::WaitForCommand(DWORD lastPeek) {
    if (m_hWakeEvent == nullptr) {
        return WaitUntil(lastPeek + m_dwInterval);
    }
    // A command queued between the worker's peek and this wait has left the event set, so the wait
    // returns at once. A leftover signal of a command already sent costs one more peek at an empty
    // queue.
    WaitForSingleObject(m_hWakeEvent, INFINITE);
    if (!m_bRunning) {
        return FALSE;
    }
    // An interval of 0 would divide by zero below.
    const DWORD interval = m_dwInterval != 0 ? m_dwInterval : 1;
    // Rounded up to whole intervals since the last peek: with a peek at 10000, an interval of 1000
    // and a wake at 12300, (2300 + 999) / 1000 gives 3 and the worker goes on at 13000. A wake in
    // the same tick as the peek gives 0, which is raised to 1.
    const DWORD cycles = (GetTickCount() - lastPeek + interval - 1) / interval;
    return WaitUntil(lastPeek + (cycles != 0 ? cycles : 1) * interval);
}

void CTwCmdChnl::TwBlockingThreadMain() {
    CTraceLog trace(u"CTwCmdChnl::TwBlockingThreadMain");
    WaitUntil(GetTickCount() + kStartDelay);
    while (m_bRunning) {
        if (!IsChannelOpen() && !OpenListedChannel()) {
            WaitUntil(GetTickCount() + m_dwInterval);
            continue;
        }
        CmdRecord record;
        const DWORD peeked = GetTickCount();
        if (!PeekCommand(&record)) {
            // An empty queue is not looked at again until a command comes.
            WaitForCommand(peeked);
            continue;
        }
        trace.Print(u"send request is found !!\n");
        trace.DumpBinary(record.command.get(), record.commandLen, u"command : ");
        if (!m_bRunning) {
            break;
        }
        char* reply = nullptr;
        const int result = CommonTWSend(record.command.get(), record.commandLen, &reply);
        // Filed before the notification, so that the owner finds the reply when it is told, and
        // before FreeReply, as the record is made from that buffer.
        PushReply(record.command.get(), record.commandLen, reply, result);
        FreeReply(reply);
        // After a stop the owner is told nothing more, and the command is not popped here because
        // EndBlockingThread empties the queue.
        if (!m_bRunning) {
            break;
        }
        const auto wParam = static_cast<WPARAM>(GetChannelHandle());
        const auto lParam = static_cast<LPARAM>(result);
        if (m_hNotifyWnd != nullptr) {
            PostMessageW(m_hNotifyWnd, WM_TWSENDREV, wParam, lParam);
        } else if (m_pfnNotify != nullptr) {
            m_pfnNotify(m_pUserData, WM_TWSENDREV, wParam, lParam);
        }
        // The command stays at the head of the queue during its send and a callback. It is removed
        // whatever the result, so a failed command is not sent again.
        PopCommand();
        // The pause counts from here, so the time taken by the send and a callback comes on top of
        // the interval.
        WaitUntil(GetTickCount() + m_dwInterval);
    }
    trace.Print(u"Exit CTwCmdChnl::TwBlockingThreadMain\n");
}
