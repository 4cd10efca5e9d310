// The root-wide window table and messages between processes. Every window is recorded in a
// shared region (<root>/objects/windows) with its process, thread, class and title, so handles
// are unique across the processes of a root and never reused, and IsWindow, FindWindowW and
// GetWindowThreadProcessId answer for windows of other processes. Each process with windows
// listens on a Unix socket; PostMessageW and SendMessageW to another process's window travel
// there and are delivered on the window's own thread. WM_COPYDATA carries its block; a message
// whose parameters point into the sender's memory is refused (PointerMessages.cpp).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <system_error>
#include <thread>

#include "WindowImpl.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/shared.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace ikw::win {
namespace {

constexpr std::uint32_t kTableMagic = 0x314E5749; // "IWN1"
constexpr std::size_t kMaxRecords = 4096;
constexpr std::size_t kClassChars = 64;
constexpr std::size_t kTitleChars = 128;
constexpr DWORD kFirstHandle = 0x00010002;
constexpr std::uint32_t kFrameMagic = 0x4D574B49; // "IKWM"
constexpr std::uint32_t kMaxPayload = 16u << 20;

struct Record {
    std::uint32_t hwnd;
    std::uint32_t used;
    ProcessIdentity process;
    std::uint32_t winPid;
    std::uint32_t tid;
    std::uint32_t parent;
    std::uint32_t style;
    char16_t cls[kClassChars];
    char16_t title[kTitleChars];
};

struct TableData {
    std::uint32_t magic;
    std::uint32_t nextHandle;
    std::uint32_t highWater;
    std::uint32_t reserved;
    Record records[kMaxRecords];
};

struct Frame {
    std::uint32_t magic;
    std::uint32_t kind; // 1 post, 2 send
    std::uint32_t hwnd;
    std::uint32_t msg;
    std::uint64_t wParam;
    std::uint64_t lParam;
    std::uint64_t copyData; // dwData of WM_COPYDATA
    std::uint32_t payload;  // bytes of the WM_COPYDATA block that follow
    std::uint32_t senderPid;
};

struct Reply {
    std::uint32_t magic;
    std::uint32_t ok; // 1 delivered, 0 not (no such window, a post that failed), kRefused
    std::int64_t result;
};
constexpr std::uint32_t kRefused = 2; // its parameters point into the sender's memory

struct Table {
    std::mutex mutex;
    std::string root;
    std::shared_ptr<SharedRegion> region;
};

Table& TheTable() {
    static auto* table = new Table;
    return *table;
}

// The region for the current root (reopened when a test points the process at a new root).
TableData* Data(std::shared_ptr<SharedRegion>& region) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    const std::string root = RootDir();
    if (!t.region || t.root != root) {
        DWORD error = 0;
        t.region = SharedRegion::Open("windows", sizeof(TableData), error);
        t.root = root;
    }
    region = t.region;
    return region ? static_cast<TableData*>(region->Data()) : nullptr;
}

bool SameProcess(const ProcessIdentity& a, const ProcessIdentity& b) {
    return a.pid == b.pid && a.startTime == b.startTime;
}

void CopyText(char16_t* out, std::size_t max, const std::u16string& text) {
    const std::size_t n = std::min(text.size(), max - 1);
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + max, u'\0');
}

std::u16string TextField(const char16_t* field, std::size_t max) {
    std::size_t n = 0;
    while (n < max && field[n] != 0) {
        ++n;
    }
    return std::u16string(field, n);
}

// The record of a live window of another process, copied out.
bool FindRecord(DWORD handle, Record& out) {
    std::shared_ptr<SharedRegion> region;
    TableData* d = Data(region);
    if (d == nullptr) {
        return false;
    }
    const ProcessIdentity me = CurrentProcessIdentity();
    {
        SharedRegionLock lock(*region);
        const std::uint32_t n = std::min<std::uint32_t>(d->highWater, kMaxRecords);
        bool found = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (d->records[i].used != 0 && d->records[i].hwnd == handle) {
                out = d->records[i];
                found = true;
                break;
            }
        }
        if (!found || SameProcess(out.process, me)) {
            return false;
        }
    }
    return IsProcessAlive(out.process);
}

std::string SocketName(std::int32_t hostPid) {
    const std::size_t rootHash = std::hash<std::string>{}(RootDir());
    return "ikw-wnd-" + std::to_string(rootHash) + "-" + std::to_string(hostPid);
}

sockaddr_un Address(const std::string& name, socklen_t& length) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An abstract name: nothing on disk, gone with the process.
    const std::size_t n = std::min(name.size(), sizeof(addr.sun_path) - 2);
    std::memcpy(addr.sun_path + 1, name.data(), n);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void ListenLoop(int listener) {
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory for a moment: the sender waits in the backlog
                // until the listener can take it again.
                ::poll(nullptr, 0, 10);
                continue;
            }
            return;
        }
        // Each message gets a thread, so a send that sends back to us meanwhile is still taken;
        // without a thread to spare it is served here.
        try {
            std::thread(windowtest::ServeMessageConnection, fd).detach();
        } catch (const std::system_error&) {
            windowtest::ServeMessageConnection(fd);
        }
    }
}

// IKW_LISTEN_HOLD names a pair of events of the root that a test made: a process about to
// listen sets "<name>.held" and waits until "<name>.go" is set, so that the test looks at the
// root while the process is not yet listening.
void HoldBeforeListening() {
    const std::string name = Setting("IKW_LISTEN_HOLD");
    if (name.empty()) {
        return;
    }
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, FromUtf8(name + ".held").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, FromUtf8(name + ".go").c_str());
    if (held != nullptr && go != nullptr) {
        SetEvent(held);
        WaitForSingleObject(go, INFINITE);
    }
    for (HANDLE h : {held, go}) {
        if (h != nullptr) {
            CloseHandle(h);
        }
    }
}

int Connect(const Record& r) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    socklen_t length = 0;
    const sockaddr_un addr = Address(SocketName(r.process.pid), length);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Milliseconds poll may sleep before the deadline; -1 for none. Without a descriptor that tells
// of sends to this thread, it looks for them every 5 ms.
int PollTimeout(std::chrono::steady_clock::time_point deadline, bool woken) {
    int ms = woken ? -1 : 5;
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int until = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
        ms = ms < 0 ? until : std::min(ms, until);
    }
    return ms;
}

bool Transact(DWORD handle, std::uint32_t kind, UINT msg, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
              LRESULT& result) {
    // A failure sets the error: no such window (or its process went meanwhile), the wait ran
    // out, a bad block, or the receiver refused the message.
    Record r{};
    if (!FindRecord(handle, r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const int fd = Connect(r);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Frame f{kFrameMagic,          kind, handle, msg, wParam, static_cast<std::uint64_t>(lParam), 0, 0,
            GetCurrentProcessId()};
    const void* block = nullptr;
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds == nullptr || (cds->cbData > 0 && cds->lpData == nullptr) || cds->cbData > kMaxPayload) {
            ::close(fd);
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        f.copyData = cds->dwData;
        f.payload = cds->cbData;
        f.lParam = 0;
        block = cds->lpData;
    }
    bool ok = WriteAll(fd, &f, sizeof f) && (f.payload == 0 || WriteAll(fd, block, f.payload));
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
    Reply reply{};
    if (ok) {
        // Wait for the answer, serving what other threads and processes send to this thread.
        const auto deadline = DeadlineAfter(timeoutMs);
        auto queue = CurrentQueue();
        int wake = -1;
        {
            std::lock_guard<std::mutex> q(queue->mutex);
            wake = queue->WakeDescriptor();
        }
        for (;;) {
            while (ServeIncoming(*queue)) {
            }
            pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            const int n = ::poll(p, wake >= 0 ? 2 : 1, PollTimeout(deadline, wake >= 0));
            if (n > 0 && p[0].revents != 0) {
                ok = ReadAll(fd, &reply, sizeof reply) && reply.magic == kFrameMagic && reply.ok == 1;
                if (!ok && reply.magic == kFrameMagic && reply.ok == kRefused) {
                    error = ERROR_ACCESS_DENIED;
                }
                break;
            }
            if (n < 0 && errno != EINTR) {
                ok = false;
                break;
            }
            if (n > 0 && (p[1].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error = ERROR_TIMEOUT;
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (ok) {
        result = static_cast<LRESULT>(reply.result);
    } else {
        SetLastError(error);
    }
    return ok;
}

} // namespace

DWORD AllocateWindowHandle() {
    std::shared_ptr<SharedRegion> region;
    TableData* d = Data(region);
    if (d == nullptr) {
        // No root to share: handles are still unique within the process.
        static std::atomic<DWORD> local{kFirstHandle};
        return local.fetch_add(1);
    }
    SharedRegionLock lock(*region);
    if (d->magic != kTableMagic) {
        d->magic = kTableMagic;
        d->nextHandle = kFirstHandle;
    }
    if (d->nextHandle >= 0xFFFFFFF0u) {
        return 0;
    }
    return d->nextHandle++;
}

void PublishWindow(const Window& w) {
    std::shared_ptr<SharedRegion> region;
    TableData* d = Data(region);
    // Another process that finds the window must be able to deliver to it: a window is recorded
    // only once its process listens.
    if (d == nullptr || !EnsureListener()) {
        return;
    }
    const ProcessIdentity me = CurrentProcessIdentity();
    SharedRegionLock lock(*region);
    Record* slot = nullptr;
    const std::uint32_t n = std::min<std::uint32_t>(d->highWater, kMaxRecords);
    for (std::uint32_t i = 0; i < n && slot == nullptr; ++i) {
        if (d->records[i].used != 0 && d->records[i].hwnd == w.handle) {
            slot = &d->records[i];
        }
    }
    for (std::uint32_t i = 0; i < n && slot == nullptr; ++i) {
        Record& r = d->records[i];
        if (r.used == 0 || (!SameProcess(r.process, me) && !IsProcessAlive(r.process))) {
            slot = &r;
        }
    }
    if (slot == nullptr) {
        if (d->highWater >= kMaxRecords) {
            return;
        }
        slot = &d->records[d->highWater++];
    }
    slot->hwnd = w.handle;
    slot->used = 1;
    slot->process = me;
    slot->winPid = GetCurrentProcessId();
    slot->tid = w.tid;
    slot->parent = (w.style & WS_CHILD) != 0 ? IkwHandleValue(w.parent) : 0;
    slot->style = w.style;
    CopyText(slot->cls, kClassChars, w.cls ? w.cls->name : u"");
    CopyText(slot->title, kTitleChars, w.title);
}

void UnpublishWindow(DWORD handle) {
    std::shared_ptr<SharedRegion> region;
    TableData* d = Data(region);
    if (d == nullptr) {
        return;
    }
    SharedRegionLock lock(*region);
    const std::uint32_t n = std::min<std::uint32_t>(d->highWater, kMaxRecords);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (d->records[i].used != 0 && d->records[i].hwnd == handle) {
            d->records[i].used = 0;
        }
    }
}

bool EnsureListener() {
    // One listener per root the process has windows in (a test process may move to a new root,
    // and back: each listener stays).
    static std::mutex mutex;
    static auto* bound = new std::set<std::string>;
    static auto* failed = new std::string;
    const std::string name = SocketName(CurrentProcessIdentity().pid);
    std::lock_guard<std::mutex> lock(mutex);
    if (bound->count(name) != 0) {
        return true;
    }
    HoldBeforeListening();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un addr = Address(name, length);
    bool listening =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 && ::listen(fd, 64) == 0;
    if (listening) {
        try {
            std::thread(ListenLoop, fd).detach();
        } catch (const std::system_error&) {
            listening = false;
        }
    }
    if (!listening) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        if (*failed != name) {
            *failed = name;
            std::fprintf(stderr,
                         "window: cannot listen for messages of other processes (%s); they do not find "
                         "this process's windows\n",
                         std::strerror(error));
        }
        return false;
    }
    bound->insert(name);
    return true;
}

bool RemoteIsWindow(DWORD handle, DWORD* pid, DWORD* tid) {
    Record r{};
    if (!FindRecord(handle, r)) {
        return false;
    }
    if (pid != nullptr) {
        *pid = r.winPid;
    }
    if (tid != nullptr) {
        *tid = r.tid;
    }
    return true;
}

bool RemoteWindowState(DWORD handle, DWORD* style, DWORD* parent, std::u16string* title) {
    Record r{};
    if (!FindRecord(handle, r)) {
        return false;
    }
    if (style != nullptr) {
        *style = r.style;
    }
    if (parent != nullptr) {
        *parent = r.parent;
    }
    if (title != nullptr) {
        *title = TextField(r.title, kTitleChars);
    }
    return true;
}

bool RemotePost(DWORD handle, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        SetLastError(ERROR_INVALID_PARAMETER); // the block must be sent, it cannot wait in a queue
        return false;
    }
    LRESULT result = 0;
    return Transact(handle, 1, msg, wParam, lParam, 10000, result);
}

bool RemoteSend(DWORD handle, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD timeoutMs) {
    return Transact(handle, 2, msg, wParam, lParam, timeoutMs, result);
}

HWND RemoteFind(const std::u16string* cls, const std::u16string* title, DWORD after) {
    std::shared_ptr<SharedRegion> region;
    TableData* d = Data(region);
    if (d == nullptr) {
        return nullptr;
    }
    const ProcessIdentity me = CurrentProcessIdentity();
    std::vector<Record> candidates;
    {
        SharedRegionLock lock(*region);
        const std::uint32_t n = std::min<std::uint32_t>(d->highWater, kMaxRecords);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Record& r = d->records[i];
            if (r.used != 0 && r.parent == 0 && !SameProcess(r.process, me)) {
                candidates.push_back(r);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Record& a, const Record& b) { return a.hwnd < b.hwnd; });
    for (const Record& r : candidates) {
        if (after != 0 && r.hwnd <= after) {
            continue;
        }
        if (cls != nullptr && !EqualNoCase(TextField(r.cls, kClassChars), *cls)) {
            continue;
        }
        if (title != nullptr && !EqualNoCase(TextField(r.title, kTitleChars), *title)) {
            continue;
        }
        if (IsProcessAlive(r.process)) {
            return ToHwnd(r.hwnd);
        }
    }
    return nullptr;
}

} // namespace ikw::win

namespace ikw::windowtest {

int ConnectToWindowProcess(HWND hwnd) {
    win::Record r{};
    if (!win::FindRecord(IkwHandleValue(hwnd), r)) {
        return -1;
    }
    return win::Connect(r);
}

void ServeMessageConnection(int fd) {
    using namespace win;
    Frame f{};
    Reply reply{kFrameMagic, 0, 0};
    std::vector<std::uint8_t> block;
    bool ok = ReadAll(fd, &f, sizeof f) && f.magic == kFrameMagic && f.payload <= kMaxPayload;
    if (ok && f.payload > 0) {
        // A frame that claims more bytes than arrive is dropped, not delivered.
        block.resize(f.payload);
        ok = ReadAll(fd, block.data(), block.size());
    }
    const HWND hwnd = ToHwnd(f.hwnd);
    WindowPtr w = ok ? Lookup(hwnd) : nullptr;
    if (w) {
        // Another process can only hand over values (WM_COPYDATA brings its block along): a
        // message whose parameters point into its memory is not delivered, and the process that
        // sent it learns that it was refused (ERROR_ACCESS_DENIED).
        std::u16string cls;
        {
            Guard lock(WindowLock());
            cls = w->cls ? w->cls->name : u"";
        }
        if (const char* why = RefusalFromOtherProcess(cls, f.msg, static_cast<WPARAM>(f.wParam),
                                                      static_cast<LPARAM>(f.lParam))) {
            reply.ok = kRefused;
            std::fprintf(stderr,
                         "window: message 0x%04X from process %u to window %08X (class \"%s\") refused: %s\n",
                         f.msg, f.senderPid, f.hwnd, ToUtf8(cls).c_str(), why);
            w = nullptr;
        }
    }
    if (w) {
        if (f.msg == WM_COPYDATA) {
            if (f.kind == 2) {
                COPYDATASTRUCT cds{static_cast<ULONG_PTR>(f.copyData), static_cast<DWORD>(block.size()),
                                   block.empty() ? nullptr : block.data()};
                reply.result = SendFromOtherProcess(hwnd, WM_COPYDATA, static_cast<WPARAM>(f.wParam),
                                                    reinterpret_cast<LPARAM>(&cds));
                reply.ok = 1;
            }
        } else if (f.kind == 1) {
            reply.ok = PostFromOtherProcess(hwnd, f.msg, static_cast<WPARAM>(f.wParam),
                                            static_cast<LPARAM>(f.lParam)) != FALSE
                           ? 1
                           : 0;
        } else if (f.kind == 2) {
            reply.result = SendFromOtherProcess(hwnd, f.msg, static_cast<WPARAM>(f.wParam),
                                                static_cast<LPARAM>(f.lParam));
            reply.ok = 1;
        }
    }
    WriteAll(fd, &reply, sizeof reply);
    ::close(fd);
}

void* WindowTableBytes(std::size_t& size) {
    std::shared_ptr<SharedRegion> region;
    win::TableData* d = win::Data(region);
    size = d != nullptr ? sizeof(win::TableData) : 0;
    return d; // the table keeps the region mapped while the root stays
}

std::vector<std::uint8_t> MessageFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                       std::uint32_t payload) {
    const win::Frame f{win::kFrameMagic,
                       2,
                       IkwHandleValue(hwnd),
                       msg,
                       wParam,
                       static_cast<std::uint64_t>(lParam),
                       0,
                       payload,
                       GetCurrentProcessId()};
    const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
    return std::vector<std::uint8_t>(p, p + sizeof f);
}

} // namespace ikw::windowtest
