// The notification area on an X display: where a system tray runs on the screen (an owner of the
// screen's "_NET_SYSTEM_TRAY_S<n>" selection), each icon of this process docks into it in a
// small window of its own. Otherwise all the icons of the screen's programs share one strip along
// the bottom of the screen, drawn as the screen's pictures draw the task bar: the first process to
// need it shows it and holds the screen's "_IKW_NOTIFY_STRIP_S<n>" selection, and every other
// process docks its icons into it as into a system tray, each in a window of its own that it
// draws, whose clicks and tooltip stay with it. When the process showing the strip ends (or its
// last icon goes), another one with icons takes the strip over. A click on an icon reaches its
// owner as the icon's callback message with the mouse message, as a click in the notification
// area of the desktop gives it.
#include <algorithm>
#include <atomic>

#include "WindowImpl.h"
#include "ikw/gditest.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/shellnotify.h"
#include "win/sysinfo.h"

// Last: the X headers define macros that would clash above.
#include "X11Presenter.h"

namespace ikw::win {
namespace {

std::atomic<bool> g_trayChanged{false};

constexpr int kIconSize = 16;
// The system tray protocol's request to dock a window, and the window's embedding info: version
// 0, to be mapped once docked.
constexpr long kRequestDock = 0;
constexpr long kEmbedMapped = 1;
// Two presses of a button on an icon this close make a double click.
constexpr Time kDoubleClick = 500;

HICON IconOf(const windowtest::TrayIcon& t) {
    return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(t.icon));
}

// What a DC draws on a memory bitmap of that size.
template <class Paint>
Picture Render(int width, int height, Paint paint) {
    HDC screen = GetDC(nullptr);
    HDC hdc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(hdc, bitmap);
    paint(hdc);
    Picture picture = PictureOfBitmap(bitmap, width, height);
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(bitmap);
    return picture;
}

// A docked icon: the icon in the middle of its window on the task bar's face, as the task bar
// shows it.
void DrawDocked(Presenter& p, const ShownIcon& shown) {
    const int w = std::max(1, shown.width);
    const int h = std::max(1, shown.height);
    ShowPicture(p, shown.xid, Render(w, h, [&](HDC hdc) {
                    const RECT all{0, 0, w, h};
                    FillRect(hdc, &all, GetSysColorBrush(COLOR_BTNFACE));
                    DrawIconEx(hdc, (w - kIconSize) / 2, (h - kIconSize) / 2, IconOf(shown.icon), kIconSize,
                               kIconSize, 0, nullptr, DI_NORMAL);
                }));
}

void Forget(Presenter& p, ::Window xid) {
    XDestroyWindow(p.display, xid);
    p.pictures.erase(xid);
}

// An icon's window is named after its tooltip, for the system tray (and a person) to tell it.
void NameIconWindow(Presenter& p, ::Window xid, const std::u16string& tip) {
    const std::string name = ToUtf8(tip);
    Xutf8SetWMProperties(p.display, xid, name.c_str(), name.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    XChangeProperty(p.display, xid, p.netWmName, p.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
}

// A window of its own for an icon, handed to the system tray (or the strip of another process)
// to dock; the request names the icon too, for the strip to keep the icons in order.
::Window Dock(Presenter& p, ::Window tray, const windowtest::TrayIcon& icon) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                            ExposureMask | StructureNotifyMask;
    const ::Window xid = XCreateWindow(p.display, DefaultRootWindow(p.display), 0, 0, kIconSize, kIconSize, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    const long info[2] = {0, kEmbedMapped};
    XChangeProperty(p.display, xid, p.xembedInfo, p.xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    NameIconWindow(p, xid, icon.tip);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = tray;
    request.xclient.message_type = p.trayOpcode;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kRequestDock;
    request.xclient.data.l[2] = static_cast<long>(xid);
    request.xclient.data.l[3] = static_cast<long>(icon.hwnd);
    request.xclient.data.l[4] = static_cast<long>(icon.id);
    XSendEvent(p.display, tray, False, NoEventMask, &request);
    return xid;
}

ShownIcon* OwnIcon(Presenter& p, DWORD hwnd, UINT id) {
    for (ShownIcon& s : p.trayShown) {
        if (s.icon.hwnd == hwnd && s.icon.id == id) {
            return &s;
        }
    }
    return nullptr;
}

// The strip: this process's icons and those the other processes of the screen docked into it,
// in the order they were added to the notification area, drawn as the screen's pictures draw
// the task bar; each docked window lies over its icon's place and shows the icon itself.
void DrawStrip(Presenter& p) {
    const DWORD error = GetLastError();
    std::vector<::Window> children;
    ::Window rootOut = 0;
    ::Window parent = 0;
    ::Window* list = nullptr;
    unsigned int n = 0;
    if (XQueryTree(p.display, p.strip, &rootOut, &parent, &list, &n) != 0 && list != nullptr) {
        children.assign(list, list + n);
    }
    if (list != nullptr) {
        XFree(list);
    }
    std::vector<StripItem> items;
    for (const ShownIcon& s : p.trayShown) {
        items.push_back(StripItem{s.icon.hwnd, s.icon.id, 0, {}});
    }
    // Only the docked windows it still holds: one gone or taken back since is no child of it.
    for (const StripItem& item : p.stripItems) {
        if (item.guest != 0 && std::find(children.begin(), children.end(), item.guest) != children.end()) {
            items.push_back(item);
        }
    }
    const std::vector<windowtest::TrayIcon> all = windowtest::TrayIcons();
    const auto rank = [&all](const StripItem& item) {
        return std::find_if(all.begin(), all.end(),
                            [&item](const windowtest::TrayIcon& t) {
                                return t.hwnd == item.hwnd && t.id == item.id;
                            }) -
               all.begin();
    };
    std::stable_sort(items.begin(), items.end(),
                     [&rank](const StripItem& a, const StripItem& b) { return rank(a) < rank(b); });
    std::vector<HICON> icons;
    for (const StripItem& item : items) {
        const ShownIcon* own = item.guest == 0 ? OwnIcon(p, item.hwnd, item.id) : nullptr;
        icons.push_back(own != nullptr ? IconOf(own->icon) : nullptr);
    }
    const int width = ScreenWidth();
    ShowPicture(p, p.strip, Render(width, gditest::kTaskBarHeight, [&](HDC hdc) {
                    const std::vector<RECT> places =
                        gditest::DrawTaskBar(hdc, width, gditest::kTaskBarHeight, icons);
                    for (std::size_t i = 0; i < items.size() && i < places.size(); ++i) {
                        items[i].place = places[i];
                    }
                }));
    for (const StripItem& item : items) {
        if (item.guest != 0) {
            XMoveResizeWindow(p.display, item.guest, item.place.left, item.place.top, kIconSize, kIconSize);
        }
    }
    p.stripItems = std::move(items);
    SetLastError(error);
}

// The strip's selection for this process, with the strip made for it: false when another process
// of the screen holds it.
bool TakeStrip(Presenter& p) {
    if (p.strip != 0) {
        return true;
    }
    const int height = ScreenHeight();
    p.strip = OverrideRedirectWindow(p, RECT{0, height - gditest::kTaskBarHeight, ScreenWidth(), height},
                                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                         LeaveWindowMask | ExposureMask | SubstructureNotifyMask,
                                     "_NET_WM_WINDOW_TYPE_DOCK");
    XSetSelectionOwner(p.display, p.stripSelection, p.strip, CurrentTime);
    if (XGetSelectionOwner(p.display, p.stripSelection) != p.strip) {
        Forget(p, p.strip);
        p.strip = 0;
        return false;
    }
    XMapRaised(p.display, p.strip);
    return true;
}

// The strip goes, and its selection with it; the windows other processes docked into it go too,
// and those processes show their icons anew once they see it gone.
void ReleaseStrip(Presenter& p) {
    if (p.strip != 0) {
        Forget(p, p.strip);
        p.strip = 0;
    }
    p.stripItems.clear();
}

// The window this process's icons dock into, watched for its end: the system tray's, else the
// strip another process of the screen shows; 0 when there is neither (or the strip is this
// process's own).
::Window Host(Presenter& p) {
    for (int tries = 0; tries < 4; ++tries) {
        Atom selection = p.traySelection;
        ::Window host = XGetSelectionOwner(p.display, selection);
        if (host == 0) {
            selection = p.stripSelection;
            host = XGetSelectionOwner(p.display, selection);
        }
        if (host == 0 || host == p.strip) {
            return 0;
        }
        if (host == p.trayOwner) {
            return host;
        }
        XSelectInput(p.display, host, StructureNotifyMask);
        // Still the owner once watched: its end from now on is seen.
        if (XGetSelectionOwner(p.display, selection) == host) {
            return host;
        }
    }
    return 0;
}

// The mouse message of a press or release of a button on an icon; 0 for other buttons.
UINT MouseMessage(Presenter& p, const windowtest::TrayIcon& icon, const XButtonEvent& b) {
    const bool down = b.type == ButtonPress;
    if (b.button == Button1 || b.button == Button3) {
        const bool left = b.button == Button1;
        if (!down) {
            return left ? WM_LBUTTONUP : WM_RBUTTONUP;
        }
        const bool twice = p.pressHwnd == icon.hwnd && p.pressId == icon.id && p.pressButton == b.button &&
                           b.time - p.pressTime <= kDoubleClick;
        // A third press starts the next click.
        p.pressHwnd = icon.hwnd;
        p.pressId = icon.id;
        p.pressButton = twice ? 0 : b.button;
        p.pressTime = b.time;
        if (twice) {
            return left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
        }
        return left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    }
    if (b.button == Button2) {
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    }
    return 0;
}

void Click(Presenter& p, const windowtest::TrayIcon& icon, const XButtonEvent& b) {
    const UINT message = MouseMessage(p, icon, b);
    if (message == 0 || (icon.flags & NIF_MESSAGE) == 0) {
        return;
    }
    // The owner asks where the pointer is to open its menu there.
    SetCursorPos(b.x_root, b.y_root);
    PostMessageW(ToHwnd(icon.hwnd), icon.callbackMessage, icon.id, static_cast<LPARAM>(message));
}

ShownIcon* DockedIcon(Presenter& p, ::Window xid) {
    for (ShownIcon& s : p.trayShown) {
        if (s.xid != 0 && s.xid == xid) {
            return &s;
        }
    }
    return nullptr;
}

// The icon's tooltip beside the icon at that place of the screen, while the pointer rests there.
void ShowTip(Presenter& p, const windowtest::TrayIcon& icon, const RECT& place) {
    if (p.tip != 0 && p.tipHwnd == icon.hwnd && p.tipId == icon.id) {
        return;
    }
    HideTrayTip(p);
    if ((icon.flags & NIF_TIP) == 0 || icon.tip.empty() || p.menuTid != 0) {
        return;
    }
    const RECT box = gditest::TrayTipBox(place, icon.tip, ScreenWidth(), ScreenHeight());
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    p.tip = OverrideRedirectWindow(p, box, ExposureMask, "_NET_WM_WINDOW_TYPE_TOOLTIP");
    p.tipHwnd = icon.hwnd;
    p.tipId = icon.id;
    XMapRaised(p.display, p.tip);
    ShowPicture(p, p.tip, Render(w, h, [&](HDC hdc) {
                    gditest::DrawTrayTip(hdc, RECT{0, 0, w, h}, icon.tip);
                }));
}

} // namespace

void TrayIconsChanged(HWND owner) {
    g_trayChanged.store(true);
    if (!PresenterActive()) {
        return;
    }
    // The owner's thread shows them when it next goes idle; one that waits is woken for it.
    const WindowPtr w = Lookup(owner);
    if (!w || w->tid == CurrentTid()) {
        return;
    }
    if (const auto queue = QueueOfThread(w->tid)) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->Notify();
    }
}

void HideTrayTip(Presenter& p) {
    if (p.tip != 0) {
        Forget(p, p.tip);
        p.tip = 0;
    }
}

bool TakeTrayChange() {
    return g_trayChanged.exchange(false);
}

void ShowTrayIcons(Presenter& p) {
    HideTrayTip(p);
    // Where they show: docked into the system tray, else into the strip another process shows,
    // else in this process's own strip (unless another process took it just before).
    ::Window host = 0;
    bool strip = false;
    for (int tries = 0; !p.trayWanted.empty() && host == 0 && !strip && tries < 4; ++tries) {
        host = Host(p);
        strip = host == 0 && TakeStrip(p);
    }
    if (host != p.trayOwner) {
        // Docked where they no longer show (a system tray replaced, a strip given up): they dock
        // anew.
        for (ShownIcon& s : p.trayShown) {
            if (s.xid != 0) {
                Forget(p, s.xid);
                s.xid = 0;
            }
        }
    }
    p.trayOwner = host;
    std::vector<ShownIcon> next;
    for (const windowtest::TrayIcon& wanted : p.trayWanted) {
        ShownIcon shown;
        shown.icon = wanted;
        ShownIcon* was = OwnIcon(p, wanted.hwnd, wanted.id);
        if (host != 0 && was != nullptr && was->xid != 0) {
            shown.xid = was->xid;
            shown.width = was->width;
            shown.height = was->height;
            if (was->icon.tip != wanted.tip) {
                NameIconWindow(p, shown.xid, wanted.tip);
            }
            was->xid = 0;
        } else if (host != 0) {
            shown.xid = Dock(p, host, wanted);
        }
        next.push_back(shown);
    }
    // Icons removed, or gone over to the strip.
    for (const ShownIcon& gone : p.trayShown) {
        if (gone.xid != 0) {
            Forget(p, gone.xid);
        }
    }
    p.trayShown = std::move(next);
    for (const ShownIcon& s : p.trayShown) {
        if (s.xid != 0) {
            DrawDocked(p, s);
        }
    }
    if (strip) {
        DrawStrip(p);
    } else {
        ReleaseStrip(p);
    }
}

namespace {

// An event of this process's strip: a window another process docks into it (or takes back or
// ends), the pointer over its own icons.
void DeliverStripEvent(Presenter& p, const XEvent& e) {
    switch (e.type) {
    case ClientMessage:
        if (e.xclient.message_type == p.trayOpcode && e.xclient.data.l[1] == kRequestDock) {
            const auto guest = static_cast<::Window>(e.xclient.data.l[2]);
            if (guest == 0 || std::any_of(p.stripItems.begin(), p.stripItems.end(),
                                          [guest](const StripItem& item) { return item.guest == guest; })) {
                return;
            }
            XReparentWindow(p.display, guest, p.strip, 0, 0);
            p.stripItems.push_back(StripItem{
                static_cast<DWORD>(e.xclient.data.l[3]), static_cast<UINT>(e.xclient.data.l[4]), guest, {}});
            DrawStrip(p);
            XMapWindow(p.display, guest);
        }
        return;
    case DestroyNotify:
    case ReparentNotify:
        if (e.type == ReparentNotify && e.xreparent.parent == p.strip) {
            return;
        }
        // A docked window gone: the icons after it move up.
        DrawStrip(p);
        return;
    case MotionNotify:
    case LeaveNotify:
    case ButtonPress:
    case ButtonRelease:
        break;
    default:
        return;
    }
    const POINT at =
        e.type == MotionNotify ? POINT{e.xmotion.x, e.xmotion.y} : POINT{e.xbutton.x, e.xbutton.y};
    const ShownIcon* under = nullptr;
    RECT place{};
    for (const StripItem& item : p.stripItems) {
        if (item.guest == 0 && PtInRect(&item.place, at) != FALSE) {
            under = OwnIcon(p, item.hwnd, item.id);
            place = item.place;
        }
    }
    if (e.type == LeaveNotify || under == nullptr) {
        HideTrayTip(p);
    } else if (e.type == MotionNotify) {
        OffsetRect(&place, 0, ScreenHeight() - gditest::kTaskBarHeight);
        ShowTip(p, under->icon, place);
    } else {
        HideTrayTip(p);
        Click(p, under->icon, e.xbutton);
    }
}

} // namespace

bool DeliverTrayEvent(Presenter& p, const XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == DefaultRootWindow(p.display) &&
        e.xclient.message_type == p.manager && static_cast<Atom>(e.xclient.data.l[1]) == p.traySelection) {
        // A system tray started: the icons dock into it (again, when it replaced another).
        ShowTrayIcons(p);
        return true;
    }
    if (e.type == SelectionClear && p.strip != 0 && e.xselectionclear.window == p.strip) {
        // Another process of the screen took the strip at the same time: the icons go over to it.
        ReleaseStrip(p);
        ShowTrayIcons(p);
        return true;
    }
    if (p.strip != 0 && e.xany.window == p.strip) {
        DeliverStripEvent(p, e);
        return true;
    }
    if (e.type == DestroyNotify && p.trayOwner != 0 && e.xdestroywindow.window == p.trayOwner) {
        // The system tray (or the strip of another process) ended: the icons it held show in the
        // next one or in the strip.
        p.trayOwner = 0;
        ShowTrayIcons(p);
        return true;
    }
    ShownIcon* docked = DockedIcon(p, e.xany.window);
    if (docked == nullptr) {
        return false;
    }
    switch (e.type) {
    case ButtonPress:
    case ButtonRelease:
        HideTrayTip(p);
        Click(p, docked->icon, e.xbutton);
        break;
    case EnterNotify: {
        const int left = e.xcrossing.x_root - e.xcrossing.x;
        const int top = e.xcrossing.y_root - e.xcrossing.y;
        ShowTip(p, docked->icon, RECT{left, top, left + docked->width, top + docked->height});
        break;
    }
    case LeaveNotify:
        HideTrayTip(p);
        break;
    case ConfigureNotify:
        // The system tray gives the icon the size of its slots.
        if (e.xconfigure.width != docked->width || e.xconfigure.height != docked->height) {
            docked->width = e.xconfigure.width;
            docked->height = e.xconfigure.height;
            DrawDocked(p, *docked);
        }
        break;
    case DestroyNotify:
        // Taken down with the system tray that held it; shown again once the tray's own window
        // has gone.
        p.pictures.erase(docked->xid);
        docked->xid = 0;
        break;
    case ReparentNotify:
        // Given back to the root by a system tray that is ending.
        if (e.xreparent.parent == DefaultRootWindow(p.display)) {
            Forget(p, docked->xid);
            docked->xid = 0;
        }
        break;
    default:
        break;
    }
    return true;
}

} // namespace ikw::win
