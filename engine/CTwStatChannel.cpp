/*
 * Reads the printer's status once per start on a worker thread and hands the result to a window or
 * a callback. The thread opens the first channel that can be selected from a fixed list, reads the
 * reply in two calls, stores it in the status buffer and passes the outcome to Notify. When
 * coalescing is on, Notify and TakeResult share a small table of posted results under one lock.
 * The status buffer has no lock, so the owner may read it only between the notification and the
 * next read.
 */
#include "engine/CTwStatChannel.h"

#include <iterator>
#include <new>

#include "foundation/CTraceLog.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/thread.h"
#include "win/time.h"

namespace {

// Tried in this order. An id of 0 cannot stand here, as it ends the search.
constexpr DWORD kStatusChannels[] = {4, 0x10000005, 0x10010003};

} // namespace

CTwStatChannel::CTwStatChannel(int nameKind, LPCWSTR name)
    : CTwApiChannel(nameKind, name, 0, TW_MODE_COMMAND) {}

CTwStatChannel::~CTwStatChannel() {
    // The thread uses the channel and the event, so it ends first. Within a destructor the virtual
    // call reaches this class's own EndStatusThread, not an override.
    EndStatusThread(1);
    CloseChannel();
    if (m_hStopEvent != nullptr) {
        CloseHandle(m_hStopEvent);
    }
}

BOOL CTwStatChannel::StartStatusThread(HWND hNotifyWnd, TwNotifyProc pNotifyProc, void* pUserData) {
    // The thread leaves the flag set when it finishes, so another start needs an EndStatusThread
    // first, with or without the wait.
    if (m_bRunning.load()) {
        return FALSE;
    }
    EndStatusThread(1);
    m_hNotifyWnd = hNotifyWnd;
    m_pNotifyProc = pNotifyProc;
    m_pNotifyData = pUserData;
    {
        std::lock_guard hold(m_ResultLock);
        // A result the old window never took would otherwise stay marked as waiting and hold back
        // later posts of its kind.
        m_WaitingResults = {};
    }
    if (m_hStopEvent == nullptr) {
        // Manual-reset: once a stop sets it, later waits also end at once, until the next start
        // resets it.
        m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } else {
        ResetEvent(m_hStopEvent);
    }
    m_bRunning = TRUE;
    unsigned id = 0;
    // Started once its handle is stored: a callback on the thread asks for it to tell whether it
    // runs on the thread itself.
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CTwStatChannel::StatusThreadProc, this, CREATE_SUSPENDED, &id));
    if (m_hThread == nullptr) {
        m_bRunning = FALSE;
        return FALSE;
    }
    ResumeThread(m_hThread);
    return TRUE;
}

void CTwStatChannel::EndStatusThread(int wait) {
    m_bRunning = FALSE;
    if (m_hStopEvent != nullptr) {
        SetEvent(m_hStopEvent);
    }
    // The callback runs on this thread, so it must not ask for the wait: the thread would wait for
    // its own end.
    if (wait == 1 && m_hThread != nullptr) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

BOOL CTwStatChannel::WaitWhileRunning(DWORD ms) const {
    if (!m_bRunning.load()) {
        return FALSE;
    }
    if (m_hStopEvent == nullptr) {
        Sleep(ms);
    } else {
        WaitForSingleObject(m_hStopEvent, ms);
    }
    // The wait ends the same way for a timeout and a stop; the flag tells them apart.
    return m_bRunning.load();
}

BOOL CTwStatChannel::IsCallbackMode(HANDLE* pThread) const {
    if (pThread != nullptr) {
        *pThread = m_hThread;
    }
    return m_hNotifyWnd == nullptr ? TRUE : FALSE;
}

int CTwStatChannel::GetStatusBuffer(char** out) const {
    // The pointer still belongs to this object, and the next successful GetPrinterStatus frees
    // what it points to. A null `out` asks for the size alone.
    if (out != nullptr) {
        *out = m_pStatusBuffer.get();
    }
    return m_nStatusSize;
}

DWORD CTwStatChannel::EnumChannel(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kStatusChannels)) ? kStatusChannels[index] : 0;
}

int CTwStatChannel::OpenStatusChannel() {
    CTraceLog trace(u"CTwStatChannel::OpenStatusChannel");
    DWORD selected = 0;
    for (int index = 0;; ++index) {
        const DWORD id = EnumChannel(index);
        if (id == 0) {
            break;
        }
        const int result = SelectChannel(id, TW_MODE_STATUS);
        if (result == 1) {
            selected = id;
            break;
        }
        // A result of -1 ends the search with nothing selected; any other result but 1 goes on to
        // the next id.
        if (result == -1) {
            break;
        }
    }
    trace.Print(u"SelChannelNo. = %#x\n", static_cast<unsigned>(selected));
    if (selected == 0) {
        return -1;
    }
    return OpenChannel() > 0 ? 1 : 0;
}

CTwStatChannel::StatusRead CTwStatChannel::ReadStatusReply() {
    StatusRead read;
    int size = 0;
    read.nFirst = CTwApi::TWGetStatus(m_hChannel, nullptr, &size);
    if (read.nFirst != TW_SIZE_GIVEN && read.nFirst <= 0) {
        return read;
    }
    read.bSized = TRUE;
    // The size comes either in `size`, announced by TW_SIZE_GIVEN, or as a positive result: a
    // result of 120 means 120 bytes.
    if (read.nFirst > 0) {
        size = read.nFirst;
    }
    if (size <= 0 || size > kMaxStatusReplySize) {
        read.bNoMemory = TRUE;
        return read;
    }
    // One zeroed byte more than the reply, so that no reader of it runs past its end.
    read.pReply.reset(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]());
    if (!read.pReply) {
        read.bNoMemory = TRUE;
        return read;
    }
    // A copy goes to the call, so that `size` still holds the buffer's bound when the length is
    // cut to it: with a size of 100, a result of 120 gives 100 and a result of 80 gives 80.
    int given = size;
    read.nSecond = CTwApi::TWGetStatus(m_hChannel, read.pReply.get(), &given);
    if (read.nSecond <= 0) {
        read.pReply.reset();
        return read;
    }
    read.nLength = read.nSecond < size ? read.nSecond : size;
    return read;
}

int CTwStatChannel::GetPrinterStatus() {
    if (!IsChannelOpen()) {
        return -1;
    }
    StatusRead read = ReadStatusReply();
    if (!read.bSized) {
        return read.nFirst;
    }
    // Tested before nSecond, which is still 0 when the buffer was refused and would be returned as
    // "no status" instead of -2.
    if (read.bNoMemory) {
        return -2;
    }
    if (read.nSecond <= 0) {
        return read.nSecond;
    }
    // Replaced only by a successful read; after a failure the buffer still holds the earlier
    // status.
    m_pStatusBuffer = std::move(read.pReply);
    m_nStatusSize = read.nLength;
    return 1;
}

namespace {

bool IsResultMessage(UINT message) {
    // The three message numbers are consecutive and also index m_WaitingResults, from 0 to 2, so a
    // further kind needs a larger array.
    return message >= WM_RESULT_TWDEVICEID && message <= WM_RESULT_TWSTATUS;
}

// A status result of 0 or -2 leaves the shown status as it is: it never hides a waiting result
// that the window has to act on (a stored status to read, an error to show).
bool KeepsShownStatus(UINT message, int value) {
    return message == WM_RESULT_TWSTATUS && (value == 0 || value == -2);
}

} // namespace

void CTwStatChannel::SetCoalescing(BOOL on) {
    std::lock_guard hold(m_ResultLock);
    m_bCoalescing = on;
    if (!on) {
        m_WaitingResults = {};
    }
}

int CTwStatChannel::TakeResult(UINT message, int posted) {
    if (!IsResultMessage(message)) {
        return posted;
    }
    std::lock_guard hold(m_ResultLock);
    // If 0 was posted and a 1 and another 0 followed before the window got to it, the entry holds
    // 1, and the window acts on 1 although its message carries 0.
    WaitingResult& waiting = m_WaitingResults[message - WM_RESULT_TWDEVICEID];
    if (!waiting.bWaiting) {
        return posted;
    }
    waiting.bWaiting = false;
    // The window may have posted a result of its own: it is not lost to a poll that changed nothing.
    return KeepsShownStatus(message, waiting.nValue) ? posted : waiting.nValue;
}

void CTwStatChannel::Notify(UINT message, WPARAM wParam) {
    if (m_hNotifyWnd != nullptr) {
        // Held across the post, so that the window's thread cannot take the result before it is
        // marked as waiting. The callback below runs without the lock and may call TakeResult or
        // SetCoalescing.
        std::lock_guard hold(m_ResultLock);
        if (!m_bCoalescing || !IsResultMessage(message)) {
            PostMessageW(m_hNotifyWnd, message, wParam, 0);
            return;
        }
        const int value = static_cast<int>(static_cast<INT_PTR>(wParam));
        WaitingResult& waiting = m_WaitingResults[message - WM_RESULT_TWDEVICEID];
        if (waiting.bWaiting) {
            if (!KeepsShownStatus(message, value)) {
                waiting.nValue = value;
            }
            return;
        }
        // A failed post leaves the entry free, so the next result is posted afresh.
        waiting.bWaiting = PostMessageW(m_hNotifyWnd, message, wParam, 0) != FALSE;
        waiting.nValue = value;
    } else if (m_pNotifyProc != nullptr) {
        m_pNotifyProc(m_pNotifyData, message, wParam, 0);
    }
}

void CTwStatChannel::TwStatusThreadMain() {
    CTraceLog trace(u"CTwStatChannel::TwStatusThreadMain");
    if (!WaitWhileRunning(500)) {
        return;
    }
    if (!IsChannelOpen()) {
        const int opened = OpenStatusChannel();
        // A failed open is reported under its own message, 0 or -1, and no status result follows.
        if (opened <= 0) {
            Notify(WM_RESULT_TWSTCHANNEL, static_cast<WPARAM>(static_cast<INT_PTR>(opened)));
            return;
        }
    }
    if (!IsRunning()) {
        return;
    }
    const int result = GetPrinterStatus();
    // A stop during the read suppresses the notification, though a status read by then is already
    // in the buffer.
    if (!IsRunning()) {
        return;
    }
    trace.Print(u"CTwStatChannel::Status loop end\n");
    Notify(WM_RESULT_TWSTATUS, static_cast<WPARAM>(static_cast<INT_PTR>(result)));
}

unsigned __stdcall CTwStatChannel::StatusThreadProc(void* self) {
    static_cast<CTwStatChannel*>(self)->TwStatusThreadMain();
    return 0;
}
