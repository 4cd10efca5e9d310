// Thread queues: posting, sending (also across threads, serving incoming sends while waiting),
// the order in which GetMessageW hands messages out, timers on the layer's clock, the quit state
// and message-filter hooks.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "WindowImpl.h"
#include "ikw/clock.h"
#include "ikw/gdiobjects.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "ikw/threads.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/handle.h"

namespace ikw::win {
namespace {

struct QueueRegistry {
    std::mutex mutex;
    std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

QueueRegistry& Registry() {
    static auto* registry = new QueueRegistry;
    return *registry;
}

// Ends a thread's queue: pending sends to it complete with 0 and its windows are taken out of
// the tables without running their procedures (whose objects are gone).
void EndQueue(const std::shared_ptr<ThreadQueue>& queue) {
    std::vector<WindowPtr> mine;
    {
        Guard lock(WindowLock());
        for (const auto& [h, w] : AllWindows()) {
            if (!w->destroyed && w->tid == queue->tid) {
                mine.push_back(w);
            }
        }
        for (const WindowPtr& w : mine) {
            w->destroyed = true;
            auto& top = TopLevelOrder();
            top.erase(std::remove(top.begin(), top.end(), w->Hwnd()), top.end());
            UnpublishWindow(w->handle);
            w->control.reset();
        }
    }
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> q(queue->mutex);
        queue->alive = false;
        pending.swap(queue->incoming);
        queue->posted.clear();
    }
    for (auto& s : pending) {
        std::lock_guard<std::mutex> q(s->sender->mutex);
        s->done = true;
        s->sender->Notify();
    }
    std::lock_guard<std::mutex> r(Registry().mutex);
    Registry().queues.erase(queue->tid);
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) {
            EndQueue(queue);
        }
    }
};

thread_local QueueHolder t_holder;

// A fresh machine numbers its threads anew, so the calling thread's queue, kept under the old
// machine's id, ends with that machine; the next call makes one under the new id.
void EndCurrentQueue() {
    if (t_holder.queue) {
        EndQueue(t_holder.queue);
        t_holder.queue.reset();
    }
}

[[maybe_unused]] const bool g_resetQueue = (AddMachineReset(&EndCurrentQueue), true);

// Where the mouse rests when the program starts: IKW_CURSOR "x,y" (a program started to be
// clicked at, say over the notification area), else the screen's corner.
DWORD InitialCursor() {
    const std::string s = Setting("IKW_CURSOR");
    int x = 0;
    int y = 0;
    if (std::sscanf(s.c_str(), "%d,%d", &x, &y) != 2) {
        return 0;
    }
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
}

std::atomic<DWORD> g_cursorPos{InitialCursor()};

bool InFilter(const MSG& m, HWND filter, UINT minMsg, UINT maxMsg) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd != nullptr) {
            return false;
        }
    } else if (filter != nullptr && m.hwnd != filter && IsChild(filter, m.hwnd) == FALSE) {
        return false;
    }
    if (minMsg == 0 && maxMsg == 0) {
        return true;
    }
    return m.message >= minMsg && m.message <= maxMsg;
}

MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, msg, wParam, lParam, TickCount(), {}, 0};
    const DWORD pos = g_cursorPos.load();
    m.pt = POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    return m;
}

} // namespace

DWORD CurrentTid() {
    return WinThreadId();
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_holder.queue) {
        auto q = std::make_shared<ThreadQueue>();
        q->tid = CurrentTid();
        t_holder.queue = q;
        std::lock_guard<std::mutex> r(Registry().mutex);
        Registry().queues[q->tid] = q;
    }
    return t_holder.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid) {
    if (tid == CurrentTid()) {
        return CurrentQueue();
    }
    std::lock_guard<std::mutex> r(Registry().mutex);
    const auto it = Registry().queues.find(tid);
    return it == Registry().queues.end() ? nullptr : it->second.lock();
}

ThreadQueue::~ThreadQueue() {
    if (wakeFd >= 0) {
        ::close(wakeFd);
    }
}

void ThreadQueue::Notify() {
    ++notified;
    changed.notify_all();
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter is readable already; nothing is lost when this write fails.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }
}

int ThreadQueue::WakeDescriptor() {
    if (wakeFd < 0) {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return wakeFd;
}

void Wake(ThreadQueue& queue) {
    std::lock_guard<std::mutex> q(queue.mutex);
    queue.Notify();
}

LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (proc == nullptr) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return proc(hwnd, msg, wParam, lParam);
}

namespace {

// Runs a window procedure for a message that starts on this thread: the send it serves for
// another thread or process (`send`), a message another process posted, or (neither) one of the
// thread's own. InSendMessageEx and ReplyMessage speak of it while it runs, and of the outer
// message again once it returns.
LRESULT CallProcFor(ThreadQueue& queue, const std::shared_ptr<SentMessage>& send, bool postedByOtherProcess,
                    WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto previous = queue.current;
    const bool previousPosted = queue.currentPostedByOtherProcess;
    queue.current = send;
    queue.currentPostedByOtherProcess = postedByOtherProcess;
    const LRESULT result = CallProc(proc, hwnd, msg, wParam, lParam);
    queue.current = previous;
    queue.currentPostedByOtherProcess = previousPosted;
    return result;
}

void WaitUntil(ThreadQueue& queue, std::unique_lock<std::mutex>& lock,
               std::chrono::steady_clock::time_point deadline) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        queue.changed.wait(lock);
    } else {
        queue.changed.wait_until(lock, deadline);
    }
}

std::uint64_t NotifyCount(ThreadQueue& queue) {
    std::lock_guard<std::mutex> q(queue.mutex);
    return queue.notified;
}

void WaitForChange(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, std::uint64_t seen,
                   std::chrono::steady_clock::time_point deadline) {
    while (queue.notified == seen && std::chrono::steady_clock::now() < deadline) {
        WaitUntil(queue, lock, deadline);
    }
}

std::chrono::steady_clock::time_point NextTimerDue(const ThreadQueue& queue) {
    if (queue.timers.empty()) {
        return std::chrono::steady_clock::time_point::max();
    }
    ULONGLONG next = ~0ull;
    for (const Timer& t : queue.timers) {
        next = std::min(next, t.due);
    }
    const ULONGLONG now = VirtualMilliseconds();
    const ULONGLONG wait = next > now ? std::min<ULONGLONG>(next - now, 0x7FFFFFFF) : 0;
    // One millisecond more: the virtual clock counts whole milliseconds, so the timer is due when
    // the thread wakes rather than a fraction before.
    return std::chrono::steady_clock::now() + RealDuration(static_cast<DWORD>(wait + 1));
}

} // namespace

bool ServeIncoming(ThreadQueue& queue) {
    std::shared_ptr<SentMessage> s;
    {
        std::lock_guard<std::mutex> q(queue.mutex);
        if (queue.incoming.empty()) {
            return false;
        }
        s = queue.incoming.front();
        queue.incoming.pop_front();
    }
    LRESULT result = 0;
    if (WindowPtr w = Lookup(s->hwnd)) {
        WNDPROC proc = nullptr;
        {
            Guard lock(WindowLock());
            proc = w->proc;
        }
        result = CallProcFor(queue, s, false, proc, s->hwnd, s->msg, s->wParam, s->lParam);
    }
    std::lock_guard<std::mutex> q(s->sender->mutex);
    if (!s->done) {
        s->result = result;
        s->done = true;
    }
    s->sender->Notify();
    return true;
}

namespace {

// Sends to a window of another thread of this process: the message runs on the owner's thread
// while this one waits and keeps serving what other threads send to it.
bool SendToThread(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                  LRESULT& result, bool fromOtherProcess = false) {
    std::shared_ptr<ThreadQueue> target;
    {
        Guard lock(WindowLock());
        target = w->queue;
    }
    auto me = CurrentQueue();
    auto s = std::make_shared<SentMessage>();
    s->hwnd = w->Hwnd();
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    s->fromOtherProcess = fromOtherProcess;
    s->sender = me;
    {
        std::lock_guard<std::mutex> q(target->mutex);
        if (!target->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->incoming.push_back(s);
        target->Notify();
    }
    const auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        while (ServeIncoming(*me)) {
        }
        std::unique_lock<std::mutex> q(me->mutex);
        if (s->done) {
            result = s->result;
            return true;
        }
        if (!me->incoming.empty()) {
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            s->done = true; // a late reply is dropped
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        // The reply and every send to this thread notify it; nothing else can end the wait.
        WaitUntil(*me, q, deadline);
    }
}

} // namespace

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        // Perhaps a window of another process, which tells its own failure.
        LRESULT result = 0;
        const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
        if (value == 0 || value >= 0xFFFFFFFFu) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return RemoteSend(static_cast<DWORD>(value), msg, wParam, lParam, result, INFINITE) ? result : 0;
    }
    if (w->tid == CurrentTid()) {
        WNDPROC proc = nullptr;
        {
            Guard lock(WindowLock());
            proc = w->proc;
        }
        return CallProcFor(*CurrentQueue(), nullptr, false, proc, hwnd, msg, wParam, lParam);
    }
    LRESULT result = 0;
    SendToThread(w, msg, wParam, lParam, INFINITE, result);
    return result;
}

LRESULT SendFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The listener's threads own no windows, so the window's procedure runs on its own thread.
    WindowPtr w = Lookup(hwnd);
    LRESULT result = 0;
    if (w && w->tid != CurrentTid()) {
        SendToThread(w, msg, wParam, lParam, INFINITE, result, true);
    }
    return result;
}

bool PostTo(const std::shared_ptr<ThreadQueue>& queue, const MSG& m) {
    std::lock_guard<std::mutex> q(queue->mutex);
    if (!queue->alive) {
        return false;
    }
    queue->posted.push_back(m);
    queue->Notify();
    return true;
}

BOOL PostFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return FALSE;
    }
    std::shared_ptr<ThreadQueue> queue;
    {
        Guard lock(WindowLock());
        queue = w->queue;
    }
    MSG m = MakeMsg(hwnd, msg, wParam, lParam);
    m.lPrivate = kPostedByOtherProcess;
    return PostTo(queue, m) ? TRUE : FALSE;
}

void ForgetTimersOf(HWND hwnd) {
    Guard lock(WindowLock());
    WindowPtr w;
    {
        const auto it = AllWindows().find(IkwHandleValue(hwnd));
        if (it != AllWindows().end()) {
            w = it->second;
        }
    }
    if (!w || !w->queue) {
        return;
    }
    std::lock_guard<std::mutex> q(w->queue->mutex);
    auto& timers = w->queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    auto& posted = w->queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                 posted.end());
}

namespace {

enum class Take { Remove, Keep };

// Marks queued keyboard input whose window is the focus at the time it is taken.
const HWND kInputTarget = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(1));

// One message for GetMessageW/PeekMessageW in the order: sent (served on the spot), posted,
// quit, paint, timers. False when there is none.
bool NextMessage(ThreadQueue& queue, MSG& out, HWND filter, UINT minMsg, UINT maxMsg, Take take) {
    while (ServeIncoming(queue)) {
    }
    HWND focus = nullptr;
    {
        Guard lock(WindowLock());
        focus = Lookup(queue.focus) ? queue.focus : (Lookup(queue.active) ? queue.active : nullptr);
    }
    {
        std::lock_guard<std::mutex> q(queue.mutex);
        // Input goes to the focus as it is when the input is taken; input with nowhere to go is
        // lost.
        while (!queue.posted.empty() && queue.posted.front().hwnd == kInputTarget && focus == nullptr) {
            queue.posted.pop_front();
        }
        for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
            MSG candidate = *it;
            if (candidate.hwnd == kInputTarget) {
                if (focus == nullptr) {
                    continue;
                }
                candidate.hwnd = focus;
            }
            if (InFilter(candidate, filter, minMsg, maxMsg)) {
                out = candidate;
                if (take == Take::Remove) {
                    queue.posted.erase(it);
                }
                return true;
            }
        }
        if (queue.quit && queue.posted.empty()) {
            out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
            if (take == Take::Remove) {
                queue.quit = false;
            }
            return true;
        }
    }
    if ((minMsg == 0 && maxMsg == 0) || (WM_PAINT >= minMsg && WM_PAINT <= maxMsg)) {
        const HWND paint =
            FindPaintWindow(queue.tid, filter == reinterpret_cast<HWND>(-1) ? nullptr : filter);
        if (paint != nullptr && filter != reinterpret_cast<HWND>(-1)) {
            out = MakeMsg(paint, WM_PAINT, 0, 0);
            return true;
        }
    }
    if ((minMsg == 0 && maxMsg == 0) || (WM_TIMER >= minMsg && WM_TIMER <= maxMsg)) {
        std::lock_guard<std::mutex> q(queue.mutex);
        const ULONGLONG now = VirtualMilliseconds();
        for (Timer& t : queue.timers) {
            MSG m = MakeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            if (t.due <= now && InFilter(m, filter, minMsg, maxMsg)) {
                if (take == Take::Remove) {
                    t.due = now + std::max<UINT>(t.period, 1);
                }
                out = m;
                return true;
            }
        }
    }
    return false;
}

// Waits until something may have arrived or the next timer falls due. Everything that gives the
// thread work (a post, a send, a reply, a quit, a timer set, a window invalidated, a dialog ended)
// notifies the queue, so an idle thread sleeps until then or its own next timer.
void WaitForMessage(ThreadQueue& queue, std::uint64_t seen) {
    gdi::FlushDrawnWindows(DrawnWindowText);
    PresentWindows();
    // The X server's pointer and keys come on its own connection: with a display open the wait
    // watches that connection beside the queue's own wake-up descriptor.
    const int display = PresenterDescriptor();
    std::unique_lock<std::mutex> q(queue.mutex);
    const auto deadline = NextTimerDue(queue);
    if (display < 0) {
        queue.idle = true;
        WaitForChange(queue, q, seen, deadline);
        queue.idle = false;
        return;
    }
    const int wake = queue.WakeDescriptor();
    if (wake < 0) {
        // No descriptor to be woken by: look at the connection now and then.
        queue.idle = true;
        WaitForChange(queue, q, seen,
                      std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
        queue.idle = false;
        return;
    }
    // Wake-ups counted before this look are spent: every Notify from now on makes it readable.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
    if (queue.notified != seen) {
        return;
    }
    queue.idle = true;
    q.unlock();
    int ms = -1;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
    }
    pollfd watched[2] = {{display, POLLIN, 0}, {wake, POLLIN, 0}};
    [[maybe_unused]] const int ready = ::poll(watched, 2, ms);
    q.lock();
    queue.idle = false;
}

// A thread whose messages never let it wait (a slow machine under a fast clock) still writes
// what it drew now and then, as it would once idle.
void FlushWhileBusy() {
    thread_local auto last = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(250)) {
        last = now;
        gdi::FlushDrawnWindows(DrawnWindowText);
    }
}

void RecordMessage(ThreadQueue& queue, const MSG& m) {
    // The key state follows the key messages as the thread takes them.
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        SetKeyDown(static_cast<int>(m.wParam), true);
    } else if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) {
        SetKeyDown(static_cast<int>(m.wParam), false);
    }
    Guard lock(WindowLock());
    queue.lastMessage = m;
    queue.lastPos = static_cast<DWORD>(MAKELONG(static_cast<WORD>(m.pt.x), static_cast<WORD>(m.pt.y)));
}

} // namespace

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(-1) && !Lookup(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = CurrentQueue();
    for (;;) {
        const std::uint64_t seen = NotifyCount(*queue);
        if (NextMessage(*queue, *msg, hwnd, minMsg, maxMsg, Take::Remove)) {
            FlushWhileBusy();
            RecordMessage(*queue, *msg);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForMessage(*queue, seen);
    }
}

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg) {
    return GetMessageW(msg, hwnd, minMsg, maxMsg);
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT remove) {
    if (msg == nullptr) {
        return FALSE;
    }
    auto queue = CurrentQueue();
    if (!NextMessage(*queue, *msg, hwnd, minMsg, maxMsg,
                     (remove & PM_REMOVE) != 0 ? Take::Remove : Take::Keep)) {
        // Nothing left: the windows are drawn as they stand.
        gdi::FlushDrawnWindows(DrawnWindowText);
        PresentWindows();
        return FALSE;
    }
    RecordMessage(*queue, *msg);
    return TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT remove) {
    return PeekMessageW(msg, hwnd, minMsg, maxMsg, remove);
}

BOOL WaitMessage() {
    auto queue = CurrentQueue();
    const std::uint64_t seen = NotifyCount(*queue);
    MSG m{};
    if (!NextMessage(*queue, m, nullptr, 0, 0, Take::Keep)) {
        WaitForMessage(*queue, seen);
    }
    return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
    auto queue = CurrentQueue();
    DWORD status = 0;
    {
        std::lock_guard<std::mutex> q(queue->mutex);
        if (!queue->posted.empty()) {
            status |= QS_POSTMESSAGE;
        }
        if (!queue->incoming.empty()) {
            status |= QS_SENDMESSAGE;
        }
        const ULONGLONG now = VirtualMilliseconds();
        for (const Timer& t : queue->timers) {
            if (t.due <= now) {
                status |= QS_TIMER;
            }
        }
    }
    if (FindPaintWindow(queue->tid, nullptr) != nullptr) {
        status |= QS_PAINT;
    }
    return (status & flags) | ((status & flags) << 16);
}

BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) {
        return FALSE;
    }
    const auto vk = static_cast<int>(msg->wParam);
    char16_t c = 0;
    const bool shift = IsKeyDown(VK_SHIFT);
    if (vk >= 'A' && vk <= 'Z') {
        c = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
    } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
        c = static_cast<char16_t>(vk);
    } else if (vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) {
        c = static_cast<char16_t>(vk);
    }
    if (c == 0) {
        return FALSE;
    }
    const UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto queue = CurrentQueue();
    std::lock_guard<std::mutex> q(queue->mutex);
    // The character comes next, ahead of whatever else was posted.
    queue->posted.push_front(MakeMsg(msg->hwnd, charMsg, c, msg->lParam));
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) {
        return 0;
    }
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, TickCount());
        return 0;
    }
    if (msg->hwnd == nullptr) {
        return 0;
    }
    WindowPtr w = Lookup(msg->hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->tid != CurrentTid()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    WNDPROC proc = nullptr;
    {
        Guard lock(WindowLock());
        proc = w->proc;
        if (msg->message == WM_PAINT) {
            // A paint that the procedure leaves unvalidated comes again, as on Windows.
            w->internalPaint = false;
        }
    }
    return CallProcFor(*CurrentQueue(), nullptr, msg->lPrivate == kPostedByOtherProcess, proc, msg->hwnd,
                       msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) {
    return DispatchMessageW(msg);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) {
        return PostThreadMessageW(CurrentTid(), msg, wParam, lParam);
    }
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : ChildrenOf(nullptr)) {
            PostMessageW(top, msg, wParam, lParam);
        }
        return TRUE;
    }
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
        if (value == 0 || value >= 0xFFFFFFFFu) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return RemotePost(static_cast<DWORD>(value), msg, wParam, lParam) ? TRUE : FALSE;
    }
    std::shared_ptr<ThreadQueue> queue;
    {
        Guard lock(WindowLock());
        queue = w->queue;
    }
    if (!PostTo(queue, MakeMsg(hwnd, msg, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD tid, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto queue = QueueOfThread(tid);
    if (!queue || !PostTo(queue, MakeMsg(nullptr, msg, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND top : ChildrenOf(nullptr)) {
            SendMessageW(top, msg, wParam, lParam);
        }
        return 0;
    }
    return Send(hwnd, msg, wParam, lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Text messages carry narrow text; everything else, WM_USER messages included, goes as it is.
    if (msg == WM_SETTEXT && lParam != 0) {
        const std::u16string wide = FromUtf8(reinterpret_cast<const char*>(lParam));
        return SendMessageW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    if (msg == WM_GETTEXT && lParam != 0 && wParam > 0) {
        std::u16string wide(wParam, u'\0');
        SendMessageW(hwnd, WM_GETTEXT, wParam, reinterpret_cast<LPARAM>(wide.data()));
        const std::string narrow = ToUtf8(WideView(wide.c_str()));
        const std::size_t n = std::min<std::size_t>(narrow.size(), wParam - 1);
        std::copy_n(narrow.data(), n, reinterpret_cast<char*>(lParam));
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    return SendMessageW(hwnd, msg, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            PDWORD_PTR result) {
    LRESULT r = 0;
    WindowPtr w = Lookup(hwnd);
    bool ok = false;
    if (!w) {
        const auto value = reinterpret_cast<ULONG_PTR>(hwnd);
        if (value == 0 || value >= 0xFFFFFFFFu) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        } else {
            ok = RemoteSend(static_cast<DWORD>(value), msg, wParam, lParam, r, timeout);
        }
    } else if (w->tid == CurrentTid()) {
        r = Send(hwnd, msg, wParam, lParam);
        ok = true;
    } else {
        ok = SendToThread(w, msg, wParam, lParam, timeout, r);
    }
    if (result != nullptr) {
        *result = static_cast<DWORD_PTR>(r);
    }
    return ok ? 1 : 0;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowPtr w = Lookup(hwnd);
    if (w && w->tid == CurrentTid()) {
        Send(hwnd, msg, wParam, lParam);
        return TRUE;
    }
    return PostMessageW(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int code) {
    auto queue = CurrentQueue();
    std::lock_guard<std::mutex> q(queue->mutex);
    queue->quit = true;
    queue->quitCode = code;
    queue->Notify();
}

// A message from another thread or process: sent by it (replied once ReplyMessage answered it),
// or posted by another process, whose parameters are that process's as a send's are. The
// thread's own messages and the posts of this process are not sent.
BOOL InSendMessage() {
    return InSendMessageEx(nullptr) != ISMEX_NOSEND ? TRUE : FALSE;
}
DWORD InSendMessageEx(LPVOID) {
    auto queue = CurrentQueue();
    if (queue->currentPostedByOtherProcess) {
        return ISMEX_SEND;
    }
    const auto& s = queue->current;
    if (!s) {
        return ISMEX_NOSEND;
    }
    std::lock_guard<std::mutex> q(s->sender->mutex);
    return ISMEX_SEND | (s->replied ? ISMEX_REPLIED : 0);
}

BOOL ReplyMessage(LRESULT result) {
    auto queue = CurrentQueue();
    auto s = queue->current;
    if (!s) {
        return FALSE;
    }
    std::lock_guard<std::mutex> q(s->sender->mutex);
    if (!s->done) {
        s->result = result;
        s->done = true;
        s->sender->Notify();
    }
    s->replied = true;
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
    const auto deadline = DeadlineAfter(ms);
    auto queue = CurrentQueue();
    for (;;) {
        const std::uint64_t seen = NotifyCount(*queue);
        if (count > 0) {
            const DWORD r = WaitForMultipleObjects(count, handles, waitAll, 0);
            if (r != WAIT_TIMEOUT) {
                return r;
            }
        }
        if ((GetQueueStatus(wakeMask) & 0xFFFF) != 0) {
            return WAIT_OBJECT_0 + count;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        }
        std::unique_lock<std::mutex> q(queue->mutex);
        auto until = deadline;
        if ((wakeMask & QS_TIMER) != 0) {
            until = std::min(until, NextTimerDue(*queue));
        }
        if (count > 0) {
            // The kernel objects do not notify a queue: look at them again soon.
            until = std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        }
        WaitForChange(*queue, q, seen, until);
    }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd != nullptr) {
        WindowPtr w = LookupOrFail(hwnd);
        if (!w) {
            return 0;
        }
        Guard lock(WindowLock());
        queue = w->queue;
    } else {
        queue = CurrentQueue();
    }
    // Windows clamps the period to at least 10 ms.
    const UINT period = std::max<UINT>(elapse, 10);
    std::lock_guard<std::mutex> q(queue->mutex);
    if (hwnd == nullptr) {
        static std::atomic<UINT_PTR> nextId{0x7FF0};
        id = ++nextId;
    }
    for (Timer& t : queue->timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = period;
            t.due = VirtualMilliseconds() + period;
            t.proc = proc;
            queue->Notify();
            return hwnd == nullptr ? id : (id != 0 ? id : 1);
        }
    }
    queue->timers.push_back(Timer{hwnd, id, period, VirtualMilliseconds() + period, proc});
    queue->Notify();
    return hwnd == nullptr ? id : (id != 0 ? id : 1);
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd != nullptr) {
        WindowPtr w = Lookup(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        Guard lock(WindowLock());
        queue = w->queue;
    } else {
        queue = CurrentQueue();
    }
    std::lock_guard<std::mutex> q(queue->mutex);
    auto& timers = queue->timers;
    const auto it = std::find_if(timers.begin(), timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == timers.end()) {
        return FALSE;
    }
    timers.erase(it);
    // A WM_TIMER already taken is gone with the timer.
    return TRUE;
}

UINT RegisterWindowMessageW(LPCWSTR name);

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD tid) {
    if (proc == nullptr ||
        (kind != WH_MSGFILTER && kind != WH_GETMESSAGE && kind != WH_KEYBOARD && kind != WH_CALLWNDPROC)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto queue = tid == 0 || tid == CurrentTid() ? CurrentQueue() : QueueOfThread(tid);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return nullptr;
    }
    static std::atomic<ULONG_PTR> next{0x100};
    const auto handle = reinterpret_cast<HHOOK>(next.fetch_add(4));
    Guard lock(WindowLock());
    // The newest hook is called first.
    queue->hooks.insert(queue->hooks.begin(), Hook{handle, kind, proc});
    return handle;
}

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE instance, DWORD tid) {
    return SetWindowsHookExW(kind, proc, instance, tid);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    auto& hooks = queue->hooks;
    const auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto queue = CurrentQueue();
    HOOKPROC next = nullptr;
    {
        Guard lock(WindowLock());
        auto& hooks = queue->hooks;
        auto it = std::find_if(hooks.begin(), hooks.end(), [&](const Hook& h) { return h.handle == hook; });
        if (it != hooks.end()) {
            const int kind = it->kind;
            for (++it; it != hooks.end(); ++it) {
                if (it->kind == kind) {
                    next = it->proc;
                    break;
                }
            }
        }
    }
    return next != nullptr ? next(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(LPMSG msg, int code) {
    auto queue = CurrentQueue();
    HOOKPROC first = nullptr;
    {
        Guard lock(WindowLock());
        for (const Hook& h : queue->hooks) {
            if (h.kind == WH_MSGFILTER) {
                first = h.proc;
                break;
            }
        }
    }
    return first != nullptr && first(code, 0, reinterpret_cast<LPARAM>(msg)) != 0 ? TRUE : FALSE;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (pt == nullptr) {
        return FALSE;
    }
    const DWORD pos = g_cursorPos.load();
    *pt = POINT{static_cast<SHORT>(LOWORD(pos)), static_cast<SHORT>(HIWORD(pos))};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    g_cursorPos.store(static_cast<DWORD>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y))));
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    return cursor;
}

DWORD GetMessagePos() {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    return queue->lastPos;
}

LONG GetMessageTime() {
    auto queue = CurrentQueue();
    Guard lock(WindowLock());
    return static_cast<LONG>(queue->lastMessage.time);
}

BOOL MessageBeep(UINT) {
    return TRUE;
}

namespace ikw::windowtest {

bool PostInput(HWND windowOfThread, UINT msg, WPARAM wParam, LPARAM lParam) {
    win::WindowPtr w = win::Lookup(windowOfThread);
    if (!w) {
        return false;
    }
    std::shared_ptr<win::ThreadQueue> queue;
    {
        win::Guard lock(win::WindowLock());
        queue = w->queue;
    }
    return win::PostTo(queue, win::MakeMsg(win::kInputTarget, msg, wParam, lParam));
}

} // namespace ikw::windowtest
