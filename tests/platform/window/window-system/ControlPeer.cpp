// A second process with one window of each class the layer registers and one of a class of its
// own that declares its pointer messages, for the test of messages from another process. It
// writes "<name> <handle in hexadecimal>" for each window (host, static, button, edit, rich,
// list, declared), then "ready", and serves them until its host is closed. The list holds two
// items, so that a sort would call its comparison.
//   The declared class ("IkwDeclaredPeer"): WM_USER+1 reads the int lParam points at (7 for a
//   null lParam), WM_USER+2 and WM_USER+3 the one wParam points at (declared as addresses);
//   WM_USER+4 returns lParam * 2 (values).
#include <cstdio>

#include "ikw/pointermessages.h"
#include "win/controls.h"
#include "win/windows.h"

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK DeclaredProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_USER + 1:
        return lParam == 0 ? 7 : *reinterpret_cast<const int*>(lParam);
    case WM_USER + 2:
    case WM_USER + 3:
        return wParam == 0 ? 7 : *reinterpret_cast<const int*>(wParam);
    case WM_USER + 4:
        return lParam * 2;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void Tell(const char* name, HWND hwnd) {
    std::printf("%s %lx\n", name, static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hwnd)));
}

} // namespace

int main() {
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"IkwControlPeer";
    RegisterClassW(&wc);
    wc.lpfnWndProc = DeclaredProc;
    wc.lpszClassName = u"IkwDeclaredPeer";
    RegisterClassW(&wc);
    if (!ikw::DeclarePointerMessages(u"IkwDeclaredPeer",
                                     {{WM_USER + 1, WM_USER + 1, ikw::PointerParameters::LParam},
                                      {WM_USER + 2, WM_USER + 3, ikw::PointerParameters::WParam}})) {
        return 2;
    }
    HWND host = CreateWindowExW(0, u"IkwControlPeer", u"Control Peer", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
    const auto child = [host](LPCWSTR cls, LPCWSTR text, int y) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE, 10, y, 300, 30, host, nullptr, nullptr,
                               nullptr);
    };
    HWND stat = child(u"Static", u"static text", 0);
    HWND button = child(u"Button", u"button", 30);
    HWND edit = child(u"Edit", u"edit text", 60);
    HWND rich = child(u"RichEdit", u"rich text", 90);
    HWND list = child(WC_LISTVIEWW, u"", 120);
    HWND declared = child(u"IkwDeclaredPeer", u"", 150);
    if (host == nullptr || stat == nullptr || button == nullptr || edit == nullptr || rich == nullptr ||
        list == nullptr || declared == nullptr) {
        return 1;
    }
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 100;
    column.pszText = const_cast<LPWSTR>(u"name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (const char16_t* text : {u"first", u"second"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 99;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    Tell("host", host);
    Tell("static", stat);
    Tell("button", button);
    Tell("edit", edit);
    Tell("rich", rich);
    Tell("list", list);
    Tell("declared", declared);
    std::printf("ready\n");
    std::fflush(stdout);
    MSG m{};
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        DispatchMessageW(&m);
    }
    return 0;
}
