// The cross-process window namespace takes bytes from every process of the root: message frames
// with their WM_COPYDATA blocks (up to 16 MiB) on the listener, and the records of the shared
// window table. Input: a mode byte, then a frame (mode 0 as it is, mode 1 with its block made
// as long as the frame announces, from the bytes after the frame) or (mode 2) a table image.
// The target window (0x00010002) holds a list view (0x00010003, two items) and a rich edit
// (0x00010004), so that frames reach the controls' own messages too.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "FuzzRoot.h"
#include "ikw/windowtest.h"
#include "win/controls.h"
#include "win/windows.h"

namespace {

constexpr std::size_t kFrameSize = 48;
constexpr std::uint32_t kMaxBlock = 16u << 20;

constexpr DWORD kPage = 4096;
volatile std::uint32_t g_sum = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // The block is readable to its end: its first and last bytes and one byte of every page
        // between are read (the whole block would cost more than the layer's own work).
        const auto* bytes = static_cast<const std::uint8_t*>(cds->lpData);
        if (cds->cbData > 0) {
            std::uint32_t sum = bytes[cds->cbData - 1];
            for (DWORD at = 0; at < cds->cbData; at += kPage) {
                sum += bytes[at];
            }
            g_sum = sum;
        }
        return TRUE;
    }
    // The window stays for the next input: what would end it is taken here.
    if (msg == WM_CLOSE || msg == WM_DESTROY || msg == WM_NCDESTROY || msg == WM_QUIT) {
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND Window() {
    static HWND hwnd = [] {
        (void)fuzzroot::OwnRoot("window-namespace");
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"IkwFuzzTarget";
        RegisterClassW(&wc);
        HWND top = CreateWindowExW(0, u"IkwFuzzTarget", u"Fuzz", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
        InitCommonControls();
        HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 90, 40, top, nullptr,
                                    nullptr, nullptr);
        HWND rich = CreateWindowExW(0, u"RichEdit", u"text", WS_CHILD | WS_VISIBLE, 0, 40, 90, 40, top,
                                    nullptr, nullptr, nullptr);
        if (list == nullptr || rich == nullptr) {
            std::abort();
        }
        for (const char16_t* text : {u"first", u"second"}) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = 99;
            item.pszText = const_cast<LPWSTR>(text);
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        return top;
    }();
    return hwnd;
}

void DrainQueue() {
    MSG m;
    for (int i = 0; i < 64 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        DispatchMessageW(&m);
    }
}

void ServeFrame(const std::uint8_t* data, std::size_t size, bool fillBlock) {
    std::vector<std::uint8_t> stream(data, data + size);
    if (fillBlock && size >= kFrameSize) {
        std::uint32_t announced = 0;
        std::memcpy(&announced, data + 40, 4);
        const std::vector<std::uint8_t> tail(data + kFrameSize, data + size);
        stream.resize(kFrameSize);
        if (!tail.empty() && announced <= kMaxBlock) {
            // The tail repeated, by doubling what is there.
            stream.resize(kFrameSize + announced);
            std::size_t filled = std::min<std::size_t>(tail.size(), announced);
            std::memcpy(stream.data() + kFrameSize, tail.data(), filled);
            while (filled < announced) {
                const std::size_t n = std::min<std::size_t>(filled, announced - filled);
                std::memcpy(stream.data() + kFrameSize + filled, stream.data() + kFrameSize, n);
                filled += n;
            }
        }
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        std::abort();
    }
    std::thread writer([&] {
        std::size_t at = 0;
        while (at < stream.size()) {
            const ssize_t n = ::send(fds[0], stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            at += static_cast<std::size_t>(n);
        }
        ::shutdown(fds[0], SHUT_WR);
    });
    ikw::windowtest::ServeMessageConnection(fds[1]); // closes its end
    writer.join();
    ::close(fds[0]);
    DrainQueue();
}

void UseTable(const std::uint8_t* data, std::size_t size) {
    std::size_t tableSize = 0;
    auto* table = static_cast<std::uint8_t*>(ikw::windowtest::WindowTableBytes(tableSize));
    if (table == nullptr) {
        std::abort();
    }
    const std::vector<std::uint8_t> saved(table, table + tableSize);
    std::memcpy(table, data, std::min(size, tableSize));
    std::uint32_t handle = 0;
    std::memcpy(&handle, data, std::min<std::size_t>(size, 4));
    DWORD pid = 0;
    (void)IsWindow(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)));
    (void)GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)), &pid);
    (void)FindWindowW(u"IkwFuzzTarget", nullptr);
    (void)FindWindowW(nullptr, u"Fuzz");
    HWND other = CreateWindowExW(0, u"IkwFuzzTarget", u"Other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    if (other != nullptr) {
        DestroyWindow(other);
    }
    std::memcpy(table, saved.data(), tableSize);
}

} // namespace

// The font library keeps match results and patterns it never frees, as the tests' suppressions
// say; the controls' texts are measured and drawn through it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Window() == nullptr) {
        std::abort();
    }
    if (size < 1) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
        ServeFrame(data + 1, size - 1, false);
        break;
    case 1:
        ServeFrame(data + 1, size - 1, true);
        break;
    default:
        UseTable(data + 1, size - 1);
        break;
    }
    return 0;
}
