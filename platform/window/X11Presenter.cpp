// The X11 presenter: with DISPLAY set (unless IKW_DISPLAY=none), each visible top-level window shows as
// a real X window holding its surface, and the pointer and keys there come back as messages.
// It runs when a thread's queue goes idle, for that thread's windows.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "WindowImpl.h"
#include "ikw/display.h"
#include "ikw/gdiobjects.h"
#include "ikw/gditest.h"
#include "ikw/latelibrary.h"
#include "ikw/machine.h"
#include "ikw/shared.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/sysinfo.h"

// Last: the X headers define macros (None, Status, True, ...) that would clash above.
#include "X11Presenter.h"

namespace ikw::win {
namespace {

// The display library is loaded when the presenter first runs, not with the layer: without a
// display (or with IKW_DISPLAY=none) a program maps none of it.
const X11Library* LoadX11() {
    LateLibrary late("libX11.so.6");
    auto* library = new X11Library;
    BindX11(*library, [&late](auto& slot, const char* name) { late.Bind(slot, name); });
    if (!late.Ok()) {
        std::fprintf(stderr, "presenter: cannot load the display library: %s\n", late.Why().c_str());
        delete library;
        return nullptr;
    }
    return library;
}

} // namespace

const X11Library* X11() {
    static const X11Library* const library = LoadX11();
    return library;
}

Presenter& ThePresenter() {
    static auto* p = new Presenter;
    return *p;
}

namespace {

// A program started on a desktop shows there, as any program does; IKW_DISPLAY=none keeps it
// off-screen (the tests, the demo's pictures).
bool Wanted() {
    return Setting("IKW_DISPLAY") != "none" && !Setting("DISPLAY").empty();
}

struct KeyMap {
    KeySym sym;
    int vk;
};
constexpr KeyMap kKeys[] = {{XK_Return, VK_RETURN}, {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE},
                            {XK_Tab, VK_TAB},       {XK_space, VK_SPACE},     {XK_BackSpace, VK_BACK},
                            {XK_Left, VK_LEFT},     {XK_Right, VK_RIGHT},     {XK_Up, VK_UP},
                            {XK_Down, VK_DOWN},     {XK_Delete, VK_DELETE},   {XK_F1, VK_F1}};

// The X window the root's property names as the foreground window of a program of the machine
// root, when it is still a window of the screen; 0 otherwise.
::Window ForegroundOfTheRoot(Presenter& p) {
    const ::Window root = DefaultRootWindow(p.display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(p.display, root, p.foreground, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
        named = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    // Only a window that still exists: restacking against a gone one would be an X error.
    ::Window rootOut = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    bool live = false;
    if (named != 0 && XQueryTree(p.display, root, &rootOut, &parent, &children, &n) != 0) {
        live = std::find(children, children + n, named) != children + n;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return live ? named : 0;
}

// The process an X window belongs to, by its "_NET_WM_PID"; 0 when it does not say.
pid_t ProcessOf(Presenter& p, ::Window xid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(p.display, xid, p.pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr) {
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

void NameForeground(Presenter& p, ::Window xid) {
    XChangeProperty(p.display, DefaultRootWindow(p.display), p.foreground, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&xid), 1);
}

// A new X window's place in the stack, as on Windows: the window a program made the foreground
// window is named on the root for every program of the screen; a window another program shows
// without taking the foreground goes below it, so that a question stays above the windows
// shown after it. As Windows lets a program that the foreground window's program started take
// the foreground, and keeps its starter from taking it back, a question the status window
// starts shows above the status window whichever of the two shows first.
void StackNewWindow(Presenter& p, HWND hwnd, ::Window xid) {
    const ::Window foreground = ForegroundOfTheRoot(p);
    const bool ours = std::any_of(p.windows.begin(), p.windows.end(),
                                  [foreground](const auto& shown) { return shown.second.xid == foreground; });
    const pid_t owner = foreground == 0 || ours ? 0 : ProcessOf(p, foreground);
    const bool ofAStartedProgram = owner != 0 && StarterOf(owner) == ::getpid();
    if (ForegroundSetByProgram() == hwnd && !ofAStartedProgram) {
        NameForeground(p, xid);
        return;
    }
    if (foreground == 0 || foreground == xid || ours) {
        return;
    }
    if (owner == ::getppid()) {
        NameForeground(p, xid);
        return;
    }
    XWindowChanges below{};
    below.sibling = foreground;
    below.stack_mode = Below;
    XConfigureWindow(p.display, xid, CWSibling | CWStackMode, &below);
}

void Show(Presenter& p, HWND hwnd, const RECT& screen) {
    const DWORD handle = IkwHandleValue(hwnd);
    auto it = p.windows.find(handle);
    const int w = std::max<LONG>(1, screen.right - screen.left);
    const int h = std::max<LONG>(1, screen.bottom - screen.top);
    if (it == p.windows.end()) {
        const int s = DefaultScreen(p.display);
        ::Window xid = XCreateSimpleWindow(p.display, RootWindow(p.display, s), screen.left, screen.top,
                                           static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                           BlackPixel(p.display, s), WhitePixel(p.display, s));
        XSelectInput(p.display, xid,
                     ButtonPressMask | ButtonReleaseMask | Button1MotionMask | KeyPressMask | ExposureMask);
        XSetWMProtocols(p.display, xid, &p.wmDelete, 1);
        const unsigned long self = static_cast<unsigned long>(::getpid());
        XChangeProperty(p.display, xid, p.pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&self), 1);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = screen.left;
        hints.y = screen.top;
        hints.width = w;
        hints.height = h;
        XSetWMNormalHints(p.display, xid, &hints);
        const std::string title = ToUtf8(TextOf(hwnd));
        Xutf8SetWMProperties(p.display, xid, title.c_str(), title.c_str(), nullptr, 0, &hints, nullptr,
                             nullptr);
        XMapWindow(p.display, xid);
        StackNewWindow(p, hwnd, xid);
        it = p.windows.emplace(handle, Shown{xid, screen, CurrentTid()}).first;
        p.dirty.insert(handle);
    } else if (!EqualRect(&it->second.screen, &screen)) {
        XMoveResizeWindow(p.display, it->second.xid, screen.left, screen.top, static_cast<unsigned>(w),
                          static_cast<unsigned>(h));
        it->second.screen = screen;
        p.dirty.insert(handle);
    }
}

void Draw(Presenter& p, HWND hwnd, const Shown& shown) {
    std::shared_ptr<void> surface;
    RECT area{};
    if (!windowtest::WindowPicture(hwnd, surface, area)) {
        return;
    }
    // On a 24-bit screen the server reads only the colour bytes of each pixel, so the window's
    // own memory goes out as it is: no copy of the window's size is made (and kept by the
    // allocator) for every picture.
    const std::uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    if (DefaultDepth(p.display, DefaultScreen(p.display)) == 24 &&
        gditest::SurfaceMemory(surface, data, width, height, stride)) {
        if (area.left >= 0 && area.top >= 0 && area.right <= width && area.bottom <= height &&
            area.right > area.left && area.bottom > area.top) {
            PutPixels(p, shown.xid, data, stride, height, area);
        }
        return;
    }
    Picture picture;
    picture.width = area.right - area.left;
    picture.height = area.bottom - area.top;
    if (!gditest::SurfacePixels(surface, area, picture.pixels)) {
        return;
    }
    PutPicture(p, shown.xid, picture);
}

// A trace line for each error the server answers (a system tray or a window of another program
// that went just before a request named it), which the display library would otherwise end the
// process for.
int TraceXError(Display*, XErrorEvent* e) {
    std::fprintf(stderr, "presenter: the X server refused request %d (error %d)\n",
                 static_cast<int>(e->request_code), static_cast<int>(e->error_code));
    return 0;
}

// The window under a point of an X window, and the point in its client coordinates.
HWND Target(HWND top, const RECT& screen, int x, int y, POINT& client) {
    POINT pt{screen.left + x, screen.top + y};
    HWND hit = WindowFromPoint(pt);
    if (hit == nullptr || (hit != top && IsChild(top, hit) == FALSE)) {
        hit = top;
    }
    ScreenToClient(hit, &pt);
    client = pt;
    return hit;
}

void Deliver(Presenter& p, const XEvent& e) {
    if (DeliverMenuEvent(p, e)) {
        return;
    }
    // The strip, an icon or a menu shows again what it showed.
    if (const auto kept = p.pictures.find(e.xany.window); e.type == Expose && kept != p.pictures.end()) {
        if (e.xexpose.count == 0) {
            PutPicture(p, kept->first, kept->second);
        }
        return;
    }
    if (DeliverTrayEvent(p, e)) {
        return;
    }
    HWND hwnd = nullptr;
    RECT screen{};
    for (const auto& [handle, shown] : p.windows) {
        if (shown.xid == e.xany.window) {
            hwnd = ToHwnd(handle);
            screen = shown.screen;
        }
    }
    if (hwnd == nullptr) {
        return;
    }
    switch (e.type) {
    case Expose:
        p.dirty.insert(IkwHandleValue(hwnd));
        break;
    case ButtonPress:
    case ButtonRelease: {
        POINT client{};
        HWND target = Target(hwnd, screen, e.xbutton.x, e.xbutton.y, client);
        const bool down = e.type == ButtonPress;
        UINT msg = 0;
        if (e.xbutton.button == Button1) {
            msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        } else if (e.xbutton.button == Button3) {
            msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        } else if ((e.xbutton.button == Button4 || e.xbutton.button == Button5) && down) {
            // A wheel notch goes to the window with the focus, as on Windows, with the pointer's
            // place on the screen.
            HWND focus = GetFocus();
            const short delta = e.xbutton.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
            PostMessageW(focus != nullptr ? focus : target, WM_MOUSEWHEEL,
                         MAKEWPARAM(0, static_cast<WORD>(delta)),
                         MAKELPARAM(screen.left + e.xbutton.x, screen.top + e.xbutton.y));
        }
        if (msg != 0) {
            // A window that captured the mouse gets the release wherever it happens.
            if (HWND capture = GetCapture(); capture != nullptr && !down) {
                POINT pt{screen.left + e.xbutton.x, screen.top + e.xbutton.y};
                ScreenToClient(capture, &pt);
                target = capture;
                client = pt;
            }
            PostMessageW(target, msg, down ? (msg == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON) : 0,
                         MAKELPARAM(client.x, client.y));
        }
        break;
    }
    case MotionNotify: {
        // A drag with the left button (a scroll bar's thumb): to the window that captured the
        // mouse, else to the one under the pointer.
        POINT client{};
        HWND target = Target(hwnd, screen, e.xmotion.x, e.xmotion.y, client);
        if (HWND capture = GetCapture(); capture != nullptr) {
            POINT pt{screen.left + e.xmotion.x, screen.top + e.xmotion.y};
            ScreenToClient(capture, &pt);
            target = capture;
            client = pt;
        }
        PostMessageW(target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        break;
    }
    case KeyPress: {
        char text[8]{};
        KeySym sym = 0;
        XKeyEvent key = e.xkey;
        const int n = XLookupString(&key, text, sizeof text, &sym, nullptr);
        HWND focus = GetFocus();
        if (focus == nullptr) {
            focus = hwnd;
        }
        int vk = 0;
        for (const KeyMap& k : kKeys) {
            vk = k.sym == sym ? k.vk : vk;
        }
        if (vk == 0 && n == 1 && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9'))) {
            vk = text[0] >= 'a' ? text[0] - 'a' + 'A' : text[0];
        }
        if (vk != 0) {
            PostMessageW(focus, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
        }
        if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20) {
            PostMessageW(focus, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(text[0])), 1);
        }
        if (vk != 0) {
            PostMessageW(focus, WM_KEYUP, static_cast<WPARAM>(vk), 0xC0000001);
        }
        break;
    }
    case ClientMessage:
        if (static_cast<Atom>(e.xclient.data.l[0]) == p.wmDelete) {
            PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        break;
    default:
        break;
    }
}

} // namespace

void ReadEvents(Presenter& p) {
    XFlush(p.display);
    while (XPending(p.display) > 0) {
        XEvent e;
        XNextEvent(p.display, &e);
        Deliver(p, e);
    }
}

::Window OverrideRedirectWindow(Presenter& p, const RECT& screen, long events, const char* type) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = events;
    const ::Window xid =
        XCreateWindow(p.display, DefaultRootWindow(p.display), screen.left, screen.top,
                      static_cast<unsigned>(std::max<LONG>(1, screen.right - screen.left)),
                      static_cast<unsigned>(std::max<LONG>(1, screen.bottom - screen.top)), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    // What it is, for a compositor (and a test) to tell.
    const Atom kind = XInternAtom(p.display, type, False);
    XChangeProperty(p.display, xid, XInternAtom(p.display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&kind), 1);
    return xid;
}

void PutPixels(Presenter& p, ::Window xid, const std::uint32_t* pixels, int stride, int rows,
               const RECT& area) {
    const int s = DefaultScreen(p.display);
    // The image only borrows the pixels for the request.
    XImage* image = XCreateImage(p.display, DefaultVisual(p.display, s),
                                 static_cast<unsigned>(DefaultDepth(p.display, s)), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                                 static_cast<unsigned>(stride), static_cast<unsigned>(rows), 32, stride * 4);
    if (image == nullptr) {
        return;
    }
    XPutImage(p.display, xid, DefaultGC(p.display, s), image, area.left, area.top, 0, 0,
              static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
    image->data = nullptr; // the pixels are ours
    XDestroyImage(image);
}

void PutPicture(Presenter& p, ::Window xid, const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        return;
    }
    PutPixels(p, xid, picture.pixels.data(), picture.width, picture.height,
              RECT{0, 0, picture.width, picture.height});
}

void ShowPicture(Presenter& p, ::Window xid, Picture picture) {
    PutPicture(p, xid, picture);
    p.pictures[xid] = std::move(picture);
}

Picture PictureOfBitmap(HBITMAP bitmap, int width, int height) {
    Picture picture;
    if (auto b = gdi::FindAs<gdi::Bitmap>(bitmap, gdi::Kind::Bitmap);
        b && gditest::SurfacePixels(b->surface, RECT{0, 0, width, height}, picture.pixels)) {
        picture.width = width;
        picture.height = height;
    }
    return picture;
}

bool OpenDisplay(Presenter& p) {
    if (p.display != nullptr) {
        return true;
    }
    if (p.failed || X11() == nullptr) {
        p.failed = true;
        return false;
    }
    p.display = XOpenDisplay(nullptr);
    if (p.display == nullptr) {
        p.failed = true;
        return false;
    }
    XSetErrorHandler(TraceXError);
    p.wmDelete = XInternAtom(p.display, "WM_DELETE_WINDOW", False);
    p.foreground = XInternAtom(p.display, "_IKW_FOREGROUND", False);
    p.pid = XInternAtom(p.display, "_NET_WM_PID", False);
    const std::string tray = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(p.display));
    p.traySelection = XInternAtom(p.display, tray.c_str(), False);
    const std::string strip = "_IKW_NOTIFY_STRIP_S" + std::to_string(DefaultScreen(p.display));
    p.stripSelection = XInternAtom(p.display, strip.c_str(), False);
    p.trayOpcode = XInternAtom(p.display, "_NET_SYSTEM_TRAY_OPCODE", False);
    p.manager = XInternAtom(p.display, "MANAGER", False);
    p.xembedInfo = XInternAtom(p.display, "_XEMBED_INFO", False);
    p.netWmName = XInternAtom(p.display, "_NET_WM_NAME", False);
    p.utf8String = XInternAtom(p.display, "UTF8_STRING", False);
    // A system tray that starts tells the root's clients so.
    XSelectInput(p.display, DefaultRootWindow(p.display), StructureNotifyMask);
    return true;
}

void CloseWhenNothingShows(Presenter& p) {
    if (p.display == nullptr || !p.windows.empty() || !p.trayShown.empty() || p.menuTid != 0) {
        return;
    }
    // Nothing shows: the connection goes, so a program that waits holds none, and the next
    // window opens the display then named.
    XCloseDisplay(p.display);
    p.display = nullptr;
    p.dirty.clear();
    p.pictures.clear();
    p.strip = 0;
    p.stripItems.clear();
    p.tip = 0;
    p.trayOwner = 0;
}

void PresentWindows() {
    if (!Wanted()) {
        return;
    }
    Presenter& p = ThePresenter();
    std::unique_lock<std::mutex> lock(p.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    const DWORD tid = CurrentTid();
    std::vector<windowtest::TopLevelView> visible;
    for (const windowtest::TopLevelView& v : windowtest::VisibleTopLevels()) {
        if (GetWindowThreadProcessId(v.hwnd, nullptr) == tid) {
            visible.push_back(v);
        }
    }
    // The notification area as this process's last change of its icons left it.
    const bool trayChanged = TakeTrayChange();
    if (trayChanged) {
        p.trayWanted.clear();
        for (const windowtest::TrayIcon& icon : windowtest::TrayIcons()) {
            if (icon.processId == GetCurrentProcessId()) {
                p.trayWanted.push_back(icon);
            }
        }
    }
    // The display is opened for the first window or icon to show, and closed after the last.
    if (p.display == nullptr && (visible.empty() && p.trayWanted.empty())) {
        return;
    }
    if (!OpenDisplay(p)) {
        return;
    }
    std::set<DWORD> live;
    for (const windowtest::TopLevelView& v : visible) {
        live.insert(IkwHandleValue(v.hwnd));
        Show(p, v.hwnd, v.screen);
    }
    for (auto it = p.windows.begin(); it != p.windows.end();) {
        if (it->second.tid == tid && live.count(it->first) == 0) {
            XDestroyWindow(p.display, it->second.xid);
            it = p.windows.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = p.dirty.begin(); it != p.dirty.end();) {
        auto shown = p.windows.find(*it);
        if (shown != p.windows.end() && shown->second.tid == tid) {
            Draw(p, ToHwnd(*it), shown->second);
            it = p.dirty.erase(it);
        } else {
            ++it;
        }
    }
    if (trayChanged) {
        ShowTrayIcons(p);
    }
    ReadEvents(p);
    CloseWhenNothingShows(p);
}

bool PresenterActive() {
    return Wanted();
}

int PresenterDescriptor() {
    if (!Wanted()) {
        return -1;
    }
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.display == nullptr) {
        return -1;
    }
    while (QLength(p.display) > 0) {
        XEvent e;
        XNextEvent(p.display, &e);
        Deliver(p, e);
    }
    return ConnectionNumber(p.display);
}

void WindowRepainted(HWND topLevel) {
    if (topLevel == nullptr || !Wanted()) {
        return;
    }
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.dirty.insert(IkwHandleValue(topLevel));
}

} // namespace ikw::win

namespace ikw::windowtest {

unsigned long PresentedWindow(HWND hwnd) {
    auto& p = ikw::win::ThePresenter();
    std::lock_guard<std::mutex> lock(p.mutex);
    const auto it = p.windows.find(IkwHandleValue(hwnd));
    return it == p.windows.end() ? 0 : it->second.xid;
}

void SyncPresenter() {
    auto& p = ikw::win::ThePresenter();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.display != nullptr) {
        XSync(p.display, False);
    }
}

} // namespace ikw::windowtest

namespace ikw {

bool ShowsWindowsOnDisplay() {
    return win::Wanted();
}

} // namespace ikw
