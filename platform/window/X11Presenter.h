// What the parts of the X11 presenter share: the display library's table (loaded on first use),
// the connection and what it shows (top-level windows, the notification area's icons, pop-up
// menus), under one mutex. Include it last: the X headers define macros (None, Status, True,
// ...) that would clash with the layer's own headers.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "WindowImpl.h"
#include "ikw/windowtest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// clang-format off
#define IKW_X11_FUNCTIONS(X) \
    X(XChangeProperty) \
    X(XCloseDisplay) \
    X(XConfigureWindow) \
    X(XCreateImage) \
    X(XCreateSimpleWindow) \
    X(XCreateWindow) \
    X(XDestroyWindow) \
    X(XFlush) \
    X(XFree) \
    X(XGetSelectionOwner) \
    X(XGetWindowProperty) \
    X(XGrabKeyboard) \
    X(XGrabPointer) \
    X(XInternAtom) \
    X(XLookupString) \
    X(XMapRaised) \
    X(XMapWindow) \
    X(XMoveResizeWindow) \
    X(XNextEvent) \
    X(XOpenDisplay) \
    X(XPending) \
    X(XPutImage) \
    X(XQueryTree) \
    X(XReparentWindow) \
    X(XSelectInput) \
    X(XSendEvent) \
    X(XSetErrorHandler) \
    X(XSetSelectionOwner) \
    X(XSetWMNormalHints) \
    X(XSetWMProtocols) \
    X(XSync) \
    X(XUngrabKeyboard) \
    X(XUngrabPointer) \
    X(Xutf8SetWMProperties)
// clang-format on

namespace ikw::win {

struct X11Library {
#define IKW_X11_ENTRY(name) decltype(&::name) name{nullptr};
    IKW_X11_FUNCTIONS(IKW_X11_ENTRY)
#undef IKW_X11_ENTRY
};

// The table, or null (with a trace line once) when the library or an entry cannot be found:
// then nothing is shown, as when no display can be opened.
const X11Library* X11();

// Fills the table entry by entry, each with its name.
template <class Bind>
void BindX11(X11Library& library, Bind bind) {
#define IKW_X11_BIND(name) bind(library.name, #name);
    IKW_X11_FUNCTIONS(IKW_X11_BIND)
#undef IKW_X11_BIND
}

} // namespace ikw::win

// Only called once X11() answered a table.
#define IKW_X11_CALL(name) (::ikw::win::X11()->name)
// clang-format off
#define XChangeProperty IKW_X11_CALL(XChangeProperty)
#define XCloseDisplay IKW_X11_CALL(XCloseDisplay)
#define XConfigureWindow IKW_X11_CALL(XConfigureWindow)
#define XCreateImage IKW_X11_CALL(XCreateImage)
#define XCreateSimpleWindow IKW_X11_CALL(XCreateSimpleWindow)
#define XCreateWindow IKW_X11_CALL(XCreateWindow)
#define XDestroyWindow IKW_X11_CALL(XDestroyWindow)
#define XFlush IKW_X11_CALL(XFlush)
#define XFree IKW_X11_CALL(XFree)
#define XGetSelectionOwner IKW_X11_CALL(XGetSelectionOwner)
#define XGetWindowProperty IKW_X11_CALL(XGetWindowProperty)
#define XGrabKeyboard IKW_X11_CALL(XGrabKeyboard)
#define XGrabPointer IKW_X11_CALL(XGrabPointer)
#define XInternAtom IKW_X11_CALL(XInternAtom)
#define XLookupString IKW_X11_CALL(XLookupString)
#define XMapRaised IKW_X11_CALL(XMapRaised)
#define XMapWindow IKW_X11_CALL(XMapWindow)
#define XMoveResizeWindow IKW_X11_CALL(XMoveResizeWindow)
#define XNextEvent IKW_X11_CALL(XNextEvent)
#define XOpenDisplay IKW_X11_CALL(XOpenDisplay)
#define XPending IKW_X11_CALL(XPending)
#define XPutImage IKW_X11_CALL(XPutImage)
#define XQueryTree IKW_X11_CALL(XQueryTree)
#define XReparentWindow IKW_X11_CALL(XReparentWindow)
#define XSelectInput IKW_X11_CALL(XSelectInput)
#define XSendEvent IKW_X11_CALL(XSendEvent)
#define XSetErrorHandler IKW_X11_CALL(XSetErrorHandler)
#define XSetSelectionOwner IKW_X11_CALL(XSetSelectionOwner)
#define XSetWMNormalHints IKW_X11_CALL(XSetWMNormalHints)
#define XSetWMProtocols IKW_X11_CALL(XSetWMProtocols)
#define XSync IKW_X11_CALL(XSync)
#define XUngrabKeyboard IKW_X11_CALL(XUngrabKeyboard)
#define XUngrabPointer IKW_X11_CALL(XUngrabPointer)
#define Xutf8SetWMProperties IKW_X11_CALL(Xutf8SetWMProperties)
// clang-format on

namespace ikw::win {

struct Shown {
    ::Window xid{0};
    RECT screen{};
    DWORD tid{0};
};

// Pixels an X window shows (0x00RRGGBB, rows top down), kept to be put again when exposed.
struct Picture {
    int width{0};
    int height{0};
    std::vector<std::uint32_t> pixels;
};

// An icon of this process in the notification area as X shows it: in a window of its own docked
// into the screen's system tray or into the strip another process of the screen shows, or (xid 0)
// in the strip this process shows.
struct ShownIcon {
    windowtest::TrayIcon icon;
    ::Window xid{0};
    int width{16}; // as the system tray sized its window
    int height{16};
};

// An icon the strip this process shows holds: one of its own (guest 0), or the docked window of
// another process's icon; where it lies on the strip.
struct StripItem {
    DWORD hwnd{0};
    UINT id{0};
    ::Window guest{0};
    RECT place{};
};

struct Presenter {
    std::mutex mutex;
    Display* display{nullptr};
    bool failed{false};
    Atom wmDelete{0};
    Atom foreground{0}; // the root's "_IKW_FOREGROUND": the X window of the root's foreground window
    Atom pid{0};        // "_NET_WM_PID": the process a window belongs to
    std::map<DWORD, Shown> windows; // by window handle
    std::set<DWORD> dirty;
    std::map<::Window, Picture> pictures;

    // The notification area: this process's icons as the shared region last listed them, and how
    // they show.
    Atom traySelection{0};  // "_NET_SYSTEM_TRAY_S<screen>"
    Atom stripSelection{0}; // "_IKW_NOTIFY_STRIP_S<screen>": held by the process showing the strip
    Atom trayOpcode{0};
    Atom manager{0};
    Atom xembedInfo{0};
    Atom netWmName{0};
    Atom utf8String{0};
    // The window the icons dock into (the system tray's, or the strip of the process showing it),
    // watched for its end; 0 while this process shows the strip or nothing.
    ::Window trayOwner{0};
    std::vector<windowtest::TrayIcon> trayWanted;
    std::vector<ShownIcon> trayShown;
    ::Window strip{0};                 // the strip this process shows, owner of the strip's selection
    std::vector<StripItem> stripItems; // in the order they were added to the notification area
    // The tooltip shown for the icon under the pointer.
    ::Window tip{0};
    DWORD tipHwnd{0};
    UINT tipId{0};
    // The last press on an icon (for double clicks): its window and icon, button and time.
    DWORD pressHwnd{0};
    UINT pressId{0};
    unsigned int pressButton{0};
    Time pressTime{0};

    // The pop-up menu a thread tracks on the display (0 when none): the pointer and keys go to
    // it, whichever thread reads them from the connection.
    DWORD menuTid{0};
    std::deque<XEvent> menuInput;
    std::set<::Window> menuWindows;
};

Presenter& ThePresenter();

// With the mutex held: opens the display (false when it cannot be), and closes it when nothing
// shows on it any more.
bool OpenDisplay(Presenter& p);
void CloseWhenNothingShows(Presenter& p);
// Reads what the connection has and delivers it.
void ReadEvents(Presenter& p);
// A window the window manager leaves alone (the notification area's strip, a tooltip, a pop-up
// menu) of that window type ("_NET_WM_WINDOW_TYPE_..."), not yet mapped.
::Window OverrideRedirectWindow(Presenter& p, const RECT& screen, long events, const char* type);
// Puts pixels into an X window; ShowPicture also keeps them for its next exposure.
void PutPicture(Presenter& p, ::Window xid, const Picture& picture);
// Puts `area` of `rows` rows of `stride` pixels into an X window at its top-left corner.
void PutPixels(Presenter& p, ::Window xid, const std::uint32_t* pixels, int stride, int rows,
               const RECT& area);
void ShowPicture(Presenter& p, ::Window xid, Picture picture);
// The pixels of a memory bitmap (0x00RRGGBB).
Picture PictureOfBitmap(HBITMAP bitmap, int width, int height);

// The notification area (X11Tray.cpp): brings the icons shown in step with the shared region
// after this process changed its icons (or the system tray came or went); an event of one of its
// windows is handled, true then.
void ShowTrayIcons(Presenter& p);
bool DeliverTrayEvent(Presenter& p, const XEvent& e);
void HideTrayTip(Presenter& p);
// Whether the process changed its icons since the last call.
bool TakeTrayChange();

// Pop-up menus (X11Menu.cpp): the pointer and key events while a thread tracks a menu go to it;
// true when taken.
bool DeliverMenuEvent(Presenter& p, const XEvent& e);

} // namespace ikw::win
