// A second process for the window system's tests: one top-level window ("IkwPeerClass",
// "Peer Window") that answers messages from the test process.
//   WM_USER+1 (posted, wParam = a window): posts WM_USER+2 back to that window, with what
//     InSendMessageEx told of the post as its wParam.
//   WM_USER+3 (sent): returns lParam * 2.
//   WM_USER+4 (sent, wParam = a window): sends WM_USER+5 to it and returns its answer + 1.
//   WM_USER+6 (sent): returns how many WM_COPYDATA blocks arrived.
//   WM_USER+7 (sent): shows the window under the caption "Peer Shown".
//   WM_USER+8 (sent): returns what InSendMessageEx tells of the send.
//   WM_USER+9 (sent): waits for the root's event "IkwPeerRelease" (made by the sender), then
//     returns 9.
//   WM_COPYDATA: returns dwData + the byte sum of the block + 1000 * cbData.
//   WM_CLOSE: ends the process.
#include "win/windows.h"

namespace {

int g_copies = 0;

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_USER + 1:
        PostMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 2, InSendMessageEx(nullptr), 77);
        return 0;
    case WM_USER + 3:
        return lParam * 2;
    case WM_USER + 4:
        return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 5, 0, 0) + 1;
    case WM_USER + 6:
        return g_copies;
    case WM_USER + 8:
        return static_cast<LRESULT>(InSendMessageEx(nullptr));
    case WM_USER + 9: {
        HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, u"IkwPeerRelease");
        if (release != nullptr) {
            WaitForSingleObject(release, INFINITE);
            CloseHandle(release);
        }
        return 9;
    }
    case WM_USER + 7:
        SetWindowTextW(hwnd, u"Peer Shown");
        ShowWindow(hwnd, SW_SHOW);
        return 1;
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        ++g_copies;
        LRESULT sum = static_cast<LRESULT>(cds->dwData) + 1000 * static_cast<LRESULT>(cds->cbData);
        for (DWORD i = 0; i < cds->cbData; ++i) {
            sum += static_cast<const BYTE*>(cds->lpData)[i];
        }
        return sum;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

int main() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    wc.lpszClassName = u"IkwPeerClass";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, u"IkwPeerClass", u"Peer Window", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
    if (hwnd == nullptr) {
        return 1;
    }
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}
