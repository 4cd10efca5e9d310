// Pop-up menus on an X display: while a thread tracks a pop-up menu, each open menu (a sub-menu
// beside its parent) shows as a window the window manager leaves alone, with the menu's own
// picture at the place the layer gave it. The pointer and the keyboard are grabbed for it: the
// pointer's moves highlight items, a release over an item picks it, a press outside the menus
// dismisses them; the arrow keys move the highlight, Enter picks and Escape closes a level.
// The thread's other messages are dispatched meanwhile.
#include <algorithm>
#include <cstdint>

#include "WindowImpl.h"
#include "ikw/gditest.h"
#include "ikw/windowtest.h"

// Last: the X headers define macros that would clash above.
#include "X11Presenter.h"

namespace ikw::win {
namespace {

constexpr long kMenuEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | ExposureMask;

struct MenuWindow {
    HMENU menu{nullptr};
    ::Window xid{0};
    int drawn{-2}; // the highlighted item its picture shows
};

bool Pickable(const windowtest::MenuItemView& item) {
    return (item.type & MFT_SEPARATOR) == 0 && (item.state & (MF_GRAYED | MF_DISABLED)) == 0 &&
           item.submenu == nullptr;
}

// The open menu at a point of the screen (the last opened first) and the item there (-1 on its
// frame); false outside them all.
bool HitTest(const std::vector<windowtest::OpenMenuView>& open, int x, int y, std::size_t& menu, int& item) {
    const POINT at{x, y};
    for (std::size_t i = open.size(); i-- > 0;) {
        if (PtInRect(&open[i].screen, at) == FALSE) {
            continue;
        }
        menu = i;
        item = -1;
        for (std::size_t k = 0; k < open[i].items.size(); ++k) {
            RECT r = open[i].items[k];
            OffsetRect(&r, open[i].screen.left, open[i].screen.top);
            if (PtInRect(&r, at) != FALSE) {
                item = static_cast<int>(k);
            }
        }
        return true;
    }
    return false;
}

// With the presenter's mutex held: a window for each open menu, its picture as the menu now
// draws it, and none for the menus closed.
void ShowMenus(Presenter& p, const std::vector<windowtest::OpenMenuView>& open,
               std::vector<MenuWindow>& shown) {
    for (auto it = shown.begin(); it != shown.end();) {
        const bool still =
            std::any_of(open.begin(), open.end(), [&](const auto& v) { return v.menu == it->menu; });
        if (still) {
            ++it;
            continue;
        }
        XDestroyWindow(p.display, it->xid);
        p.pictures.erase(it->xid);
        p.menuWindows.erase(it->xid);
        it = shown.erase(it);
    }
    for (const windowtest::OpenMenuView& v : open) {
        auto it =
            std::find_if(shown.begin(), shown.end(), [&](const MenuWindow& m) { return m.menu == v.menu; });
        if (it == shown.end()) {
            MenuWindow m;
            m.menu = v.menu;
            m.xid = OverrideRedirectWindow(p, v.screen, kMenuEvents, "_NET_WM_WINDOW_TYPE_POPUP_MENU");
            p.menuWindows.insert(m.xid);
            XMapRaised(p.display, m.xid);
            it = shown.insert(shown.end(), m);
        }
        if (it->drawn != v.highlighted) {
            Picture picture;
            picture.width = v.screen.right - v.screen.left;
            picture.height = v.screen.bottom - v.screen.top;
            if (gditest::SurfacePixels(v.surface, RECT{0, 0, picture.width, picture.height},
                                       picture.pixels)) {
                ShowPicture(p, it->xid, std::move(picture));
                it->drawn = v.highlighted;
            }
        }
    }
}

// The pointer and the keys for the menus: on the menus' own windows as on any other, reported
// on the root elsewhere.
bool Grab(Presenter& p) {
    const ::Window root = DefaultRootWindow(p.display);
    const int pointer =
        XGrabPointer(p.display, root, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(p.display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    return pointer == GrabSuccess;
}

// The next item of the last menu opened that can be picked, from its highlight on in a direction.
int NextPickable(const windowtest::OpenMenuView& menu, int step) {
    const std::vector<windowtest::MenuItemView> items = windowtest::MenuItems(menu.menu);
    const int n = static_cast<int>(items.size());
    int at = menu.highlighted;
    for (int tries = 0; tries < n; ++tries) {
        at = at < 0 ? (step > 0 ? 0 : n - 1) : (at + step + n) % n;
        if ((items[static_cast<std::size_t>(at)].type & MFT_SEPARATOR) == 0) {
            return at;
        }
    }
    return menu.highlighted;
}

struct Tracking {
    UINT flags{0};
    UINT chosen{0};
    bool done{false};
};

void Pointer(Tracking& t, int type, int x, int y, unsigned int button) {
    SetCursorPos(x, y);
    const std::vector<windowtest::OpenMenuView> open = windowtest::OpenMenus();
    std::size_t menu = 0;
    int item = -1;
    if (!HitTest(open, x, y, menu, item)) {
        if (type == ButtonPress) {
            t.done = true; // dismissed
        } else if (!open.empty() && open.back().highlighted >= 0) {
            windowtest::HoverMenuItem(open.back().menu, -1);
        }
        return;
    }
    if (type != ButtonRelease) {
        if (open[menu].highlighted != item) {
            windowtest::HoverMenuItem(open[menu].menu, item);
        }
        return;
    }
    const bool picks = button == Button1 || (button == Button3 && (t.flags & TPM_RIGHTBUTTON) != 0);
    const std::vector<windowtest::MenuItemView> items = windowtest::MenuItems(open[menu].menu);
    if (picks && item >= 0 && static_cast<std::size_t>(item) < items.size() &&
        Pickable(items[static_cast<std::size_t>(item)])) {
        t.chosen = items[static_cast<std::size_t>(item)].id;
        t.done = true;
    }
}

void Key(Presenter& p, Tracking& t, XKeyEvent key) {
    char text[8]{};
    KeySym sym = 0;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        XLookupString(&key, text, sizeof text, &sym, nullptr);
    }
    const std::vector<windowtest::OpenMenuView> open = windowtest::OpenMenus();
    if (open.empty()) {
        t.done = true;
        return;
    }
    const windowtest::OpenMenuView& last = open.back();
    if (sym == XK_Escape) {
        if (open.size() == 1) {
            t.done = true;
        } else {
            windowtest::HoverMenuItem(open[open.size() - 2].menu, -1);
        }
    } else if (sym == XK_Down || sym == XK_Up) {
        windowtest::HoverMenuItem(last.menu, NextPickable(last, sym == XK_Down ? 1 : -1));
    } else if (sym == XK_Return || sym == XK_KP_Enter) {
        const std::vector<windowtest::MenuItemView> items = windowtest::MenuItems(last.menu);
        if (last.highlighted >= 0 && static_cast<std::size_t>(last.highlighted) < items.size() &&
            Pickable(items[static_cast<std::size_t>(last.highlighted)])) {
            t.chosen = items[static_cast<std::size_t>(last.highlighted)].id;
            t.done = true;
        }
    }
}

} // namespace

bool DeliverMenuEvent(Presenter& p, const XEvent& e) {
    if (p.menuTid == 0 ||
        (e.type != ButtonPress && e.type != ButtonRelease && e.type != MotionNotify && e.type != KeyPress)) {
        return false;
    }
    // Whichever thread read it, the tracking thread takes it, woken from its wait (or kept from
    // starting one, when it read it itself on the way there).
    p.menuInput.push_back(e);
    if (const auto queue = QueueOfThread(p.menuTid)) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->Notify();
    }
    return true;
}

bool TrackPopupOnDisplay(HWND owner, UINT flags, UINT& chosen) {
    Presenter& p = ThePresenter();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        // One menu on the screen at a time, as one pointer can pick from one.
        if (p.menuTid != 0 || !OpenDisplay(p)) {
            return false;
        }
        p.menuTid = CurrentTid();
        p.menuInput.clear();
        // The menu takes the release of the press that opened it: the next press on an icon
        // starts a click of its own, not the second of a double click.
        p.pressButton = 0;
        HideTrayTip(p);
    }
    Tracking t;
    t.flags = flags;
    std::vector<MenuWindow> shown;
    bool grabbed = false;
    while (!t.done) {
        const std::vector<windowtest::OpenMenuView> open = windowtest::OpenMenus();
        if (open.empty()) {
            break;
        }
        std::deque<XEvent> input;
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            // Grabbed before the first menu maps, so nothing pressed once it shows goes past it.
            if (!grabbed) {
                grabbed = Grab(p);
            }
            ShowMenus(p, open, shown);
            ReadEvents(p);
            input.swap(p.menuInput);
        }
        for (const XEvent& e : input) {
            if (e.type == KeyPress) {
                Key(p, t, e.xkey);
            } else if (e.type == MotionNotify) {
                Pointer(t, e.type, e.xmotion.x_root, e.xmotion.y_root, 0);
            } else {
                Pointer(t, e.type, e.xbutton.x_root, e.xbutton.y_root, e.xbutton.button);
            }
            if (t.done) {
                break;
            }
        }
        if (t.done || !input.empty()) {
            continue;
        }
        // The thread's other messages go on meanwhile (a post, a timer, a send from another
        // thread or process); the menu goes with its owner, and with a quit.
        MSG m{};
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                break;
            }
            DispatchMessageW(&m);
            if (IsWindow(owner) == FALSE) {
                break;
            }
            continue;
        }
        // Asleep until the queue, a timer or the connection has something.
        WaitMessage();
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    if (grabbed) {
        XUngrabPointer(p.display, CurrentTime);
        XUngrabKeyboard(p.display, CurrentTime);
    }
    ShowMenus(p, {}, shown);
    p.menuTid = 0;
    p.menuInput.clear();
    XFlush(p.display);
    CloseWhenNothingShows(p);
    chosen = t.chosen;
    return true;
}

} // namespace ikw::win
