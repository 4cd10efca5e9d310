// The notification area on an X display: where a system tray runs on the screen (an owner of the
// screen's "_NET_SYSTEM_TRAY_S<n>" selection), each icon of this process docks into it in a
// small window of its own; otherwise the icons show in the layer's own strip along the bottom of
// the screen, drawn as the screen's pictures draw the task bar. A click on an icon reaches its
// owner as the icon's callback message with the mouse message, as a click in the notification
// area of the desktop gives it.
#include <algorithm>
#include <atomic>

#include "WindowImpl.h"
#include "ikw/gditest.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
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

void DrawStrip(Presenter& p) {
    const int width = ScreenWidth();
    std::vector<HICON> icons;
    for (const ShownIcon& s : p.trayShown) {
        icons.push_back(IconOf(s.icon));
    }
    ShowPicture(p, p.strip, Render(width, gditest::kTaskBarHeight, [&](HDC hdc) {
                    p.stripPlaces = gditest::DrawTaskBar(hdc, width, gditest::kTaskBarHeight, icons);
                }));
}

// A window of its own for an icon, handed to the system tray to dock.
::Window Dock(Presenter& p, ::Window tray, const windowtest::TrayIcon& icon) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | EnterWindowMask | LeaveWindowMask |
                            ExposureMask | StructureNotifyMask;
    const ::Window xid = XCreateWindow(p.display, DefaultRootWindow(p.display), 0, 0, kIconSize, kIconSize, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &attributes);
    const long info[2] = {0, kEmbedMapped};
    XChangeProperty(p.display, xid, p.xembedInfo, p.xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    const std::string tip = ToUtf8(icon.tip);
    Xutf8SetWMProperties(p.display, xid, tip.c_str(), tip.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = tray;
    request.xclient.message_type = p.trayOpcode;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kRequestDock;
    request.xclient.data.l[2] = static_cast<long>(xid);
    XSendEvent(p.display, tray, False, NoEventMask, &request);
    return xid;
}

void Forget(Presenter& p, ::Window xid) {
    XDestroyWindow(p.display, xid);
    p.pictures.erase(xid);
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
    const ::Window tray = p.trayWanted.empty() ? 0 : XGetSelectionOwner(p.display, p.traySelection);
    if (tray != 0 && tray != p.trayOwner) {
        // Its end (with its client's) hands the icons back: they show again then.
        XSelectInput(p.display, tray, StructureNotifyMask);
    }
    p.trayOwner = tray;
    std::vector<ShownIcon> next;
    for (const windowtest::TrayIcon& wanted : p.trayWanted) {
        ShownIcon shown;
        shown.icon = wanted;
        const auto was = std::find_if(p.trayShown.begin(), p.trayShown.end(), [&](const ShownIcon& s) {
            return s.icon.hwnd == wanted.hwnd && s.icon.id == wanted.id;
        });
        if (tray != 0 && was != p.trayShown.end() && was->xid != 0) {
            shown.xid = was->xid;
            shown.width = was->width;
            shown.height = was->height;
            was->xid = 0;
        } else if (tray != 0) {
            shown.xid = Dock(p, tray, wanted);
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
    if (tray == 0 && !p.trayShown.empty()) {
        if (p.strip == 0) {
            const int height = ScreenHeight();
            p.strip = OverrideRedirectWindow(
                p, RECT{0, height - gditest::kTaskBarHeight, ScreenWidth(), height},
                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | ExposureMask,
                "_NET_WM_WINDOW_TYPE_DOCK");
            XMapRaised(p.display, p.strip);
        }
        DrawStrip(p);
    } else if (p.strip != 0) {
        Forget(p, p.strip);
        p.strip = 0;
        p.stripPlaces.clear();
    }
}

bool DeliverTrayEvent(Presenter& p, const XEvent& e) {
    if (e.type == ClientMessage && e.xclient.window == DefaultRootWindow(p.display) &&
        e.xclient.message_type == p.manager && static_cast<Atom>(e.xclient.data.l[1]) == p.traySelection) {
        // A system tray started: the icons dock into it (again, when it replaced another).
        for (ShownIcon& s : p.trayShown) {
            if (s.xid != 0) {
                Forget(p, s.xid);
                s.xid = 0;
            }
        }
        ShowTrayIcons(p);
        return true;
    }
    if (p.strip != 0 && e.xany.window == p.strip) {
        const POINT at =
            e.type == MotionNotify ? POINT{e.xmotion.x, e.xmotion.y} : POINT{e.xbutton.x, e.xbutton.y};
        std::size_t under = p.trayShown.size();
        for (std::size_t i = 0; i < p.stripPlaces.size() && i < p.trayShown.size(); ++i) {
            under = PtInRect(&p.stripPlaces[i], at) != FALSE ? i : under;
        }
        if (e.type == LeaveNotify || under == p.trayShown.size()) {
            HideTrayTip(p);
        } else if (e.type == MotionNotify) {
            RECT place = p.stripPlaces[under];
            OffsetRect(&place, 0, ScreenHeight() - gditest::kTaskBarHeight);
            ShowTip(p, p.trayShown[under].icon, place);
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
            HideTrayTip(p);
            Click(p, p.trayShown[under].icon, e.xbutton);
        }
        return true;
    }
    if (e.type == DestroyNotify && p.trayOwner != 0 && e.xdestroywindow.window == p.trayOwner) {
        // The system tray ended: the icons it held show in the next one or in the strip.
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
