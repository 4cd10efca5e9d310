// The notification area and its menu on an X display, with the staged tray program under a
// private Xvfb: without a system tray its icon shows in the layer's strip along the bottom of
// the screen, with one it docks into it; a right click through the X server opens the menu over
// the icon, drawn as the captures draw it, and the pointer or the keys pick from it. Two tray
// programs (one for each printer of the root) share one strip.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "platform/XvfbServer.h"
#include "testing/ProcessRecords.h"
#include "tray/TrayFixture.h"
#include "tray/TrayLog.h"
#include "win/resource.h"
#include "win/shellnotify.h"
#include "win/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using tray_test::TrayFixture;
using Clock = std::chrono::steady_clock;

constexpr char16_t kLauncher[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRUN01.EXE";
// The second printer of the root, on the network, whose status a second tray program shows.
constexpr char16_t kNetworkPrinter[] = u"NORVA Quillon Q7 (Network)";
constexpr std::uint32_t kTrayIconMark = 0x4040A0; // a colour only the printer's icon has
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

struct Pixels {
    int left{0};
    int top{0};
    int width{0};
    int height{0};
    std::vector<std::uint32_t> rgb; // 0x00RRGGBB, rows top down
    std::uint32_t At(int x, int y) const {
        return rgb[static_cast<std::size_t>(y - top) * width + (x - left)];
    }
    bool Holds(int x, int y) const { return x >= left && y >= top && x < left + width && y < top + height; }
};

// What the screen shows in a rectangle of the root window.
Pixels Screen(Display* d, int left, int top, int width, int height) {
    Pixels out{left, top, width, height, {}};
    XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return Pixels{};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
        }
    }
    XDestroyImage(image);
    return out;
}

// A capture read back, placed on the screen at (left, top).
std::optional<Pixels> Capture(const std::string& path, int left = 0, int top = 0) {
    Pixels p;
    if (!ikw::gditest::ReadPng(path, p.width, p.height, p.rgb)) {
        return std::nullopt;
    }
    p.left = left;
    p.top = top;
    return p;
}

// The pixels of `want` in a rectangle that the screen shows otherwise.
int Differing(const Pixels& screen, const Pixels& want, const RECT& area) {
    int differing = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            differing += screen.Holds(x, y) && want.Holds(x, y) && screen.At(x, y) == want.At(x, y) ? 0 : 1;
        }
    }
    return differing;
}

struct Shown {
    ::Window xid{0};
    RECT screen{};
};

// A system tray of the fewest lines: it owns the screen's selection, tells the screen's clients
// so, and puts each window a client asks it to dock into its own window, mapped.
class SystemTray {
public:
    explicit SystemTray(Display* d)
        : m_d(d), m_selection(XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)),
          m_opcode(XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False)) {
        m_window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 24, 0, 0, 0xC0C0C0);
        XMapWindow(d, m_window);
        XSetSelectionOwner(d, m_selection, m_window, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = DefaultRootWindow(d);
        e.xclient.message_type = XInternAtom(d, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = static_cast<long>(m_selection);
        e.xclient.data.l[2] = static_cast<long>(m_window);
        XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &e);
        XSync(d, False);
    }
    bool Owns() const { return XGetSelectionOwner(m_d, m_selection) == m_window; }
    // The window a dock request asks for, docked at (4, 4); 0 for other events.
    ::Window Dock(const XEvent& e) {
        if (e.type != ClientMessage || e.xclient.window != m_window || e.xclient.message_type != m_opcode ||
            e.xclient.data.l[1] != 0) {
            return 0;
        }
        const auto icon = static_cast<::Window>(e.xclient.data.l[2]);
        XSelectInput(m_d, icon, StructureNotifyMask);
        XReparentWindow(m_d, icon, m_window, 4, 4);
        XMapWindow(m_d, icon);
        XSync(m_d, False);
        return icon;
    }
    // It ends, and the windows it held with it.
    void End() {
        XDestroyWindow(m_d, m_window);
        XSync(m_d, False);
    }

private:
    Display* m_d;
    Atom m_selection;
    Atom m_opcode;
    ::Window m_window{0};
};

// An icon of the test's own process, on a thread of its own that waits for messages as a tray
// program does (so the layer shows it on the display), whose tooltip the test changes.
class OwnIcon {
public:
    explicit OwnIcon(const std::u16string& tip) {
        std::future<HWND> window = m_made.get_future();
        m_thread = std::thread([this, tip] { Run(tip, m_made); });
        m_hwnd = window.get();
    }
    ~OwnIcon() {
        if (m_hwnd != nullptr) {
            PostMessageW(m_hwnd, kEnd, 0, 0);
        }
        m_thread.join();
    }
    OwnIcon(const OwnIcon&) = delete;
    OwnIcon& operator=(const OwnIcon&) = delete;
    bool Shown() const { return m_hwnd != nullptr; }
    void SetTip(const std::u16string& tip) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tip = tip;
        }
        PostMessageW(m_hwnd, kNewTip, 0, 0);
    }

private:
    static constexpr UINT kNewTip = WM_APP + 1;
    static constexpr UINT kEnd = WM_APP + 2;

    static void CopyTip(NOTIFYICONDATAW& nid, const std::u16string& tip) {
        const std::size_t n = std::min<std::size_t>(tip.size(), 127);
        std::copy(tip.begin(), tip.begin() + static_cast<std::ptrdiff_t>(n), nid.szTip);
        nid.szTip[n] = 0;
    }
    void Run(const std::u16string& tip, std::promise<HWND>& made) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"TrayDisplayOwnIcon";
        RegisterClassW(&wc); // an earlier case's class serves as well
        HWND hwnd =
            CreateWindowExW(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = hwnd;
        nid.uID = 1;
        nid.uFlags = NIF_ICON | NIF_TIP;
        nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        CopyTip(nid, tip);
        if (hwnd == nullptr || !Shell_NotifyIconW(NIM_ADD, &nid)) {
            if (hwnd != nullptr) {
                DestroyWindow(hwnd);
            }
            made.set_value(nullptr);
            return;
        }
        made.set_value(hwnd);
        MSG m{};
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            if (m.message == kNewTip) {
                std::lock_guard<std::mutex> lock(m_mutex);
                CopyTip(nid, m_tip);
                nid.uFlags = NIF_TIP;
                Shell_NotifyIconW(NIM_MODIFY, &nid);
            } else if (m.message == kEnd) {
                Shell_NotifyIconW(NIM_DELETE, &nid);
                DestroyWindow(hwnd);
                PostQuitMessage(0);
            }
            DispatchMessageW(&m);
        }
        // Idle once more: the layer takes the icon from the display and lets the connection go.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        }
    }

    std::promise<HWND> m_made;
    std::thread m_thread;
    HWND m_hwnd{nullptr};
    std::mutex m_mutex;
    std::u16string m_tip;
};

class TrayDisplay : public TrayFixture {
protected:
    void SetUp() override {
        if (!ikw::testing::XvfbServer::Installed()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        TrayFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ikw::testing::StageRecorder(root, ikw::ToUtf8(kLauncher));
        ASSERT_TRUE(server.Ready());
        d = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(d, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        ASSERT_TRUE(XTestQueryExtension(d, &event, &error, &major, &minor));
        // Each window another client maps on the screen, from now on (not from the next flush).
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        ikw::SetSetting("DISPLAY", server.Name());
        ikw::SetSetting("IKW_DISPLAY", "x11");
        std::filesystem::create_directories(root.Host("C:\\Pictures"));
        ikw::SetSetting("IKW_CAPTURE_DIR", root.Host("C:\\Pictures"));
    }
    void TearDown() override {
        TrayFixture::TearDown();
        if (d != nullptr) {
            XCloseDisplay(d);
        }
    }

    // The next event that `wanted` accepts, as the server sends them.
    template <class Wanted>
    bool WaitForEvent(XEvent& e, Wanted wanted, int seconds = 60) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            while (XPending(d) > 0) {
                XNextEvent(d, &e);
                if (wanted(e)) {
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd connection{ConnectionNumber(d), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left.count()));
        }
    }
    // The next window the program maps on the root that the window manager is to leave alone,
    // of that window type: "DOCK" (the strip), "TOOLTIP" or "POPUP_MENU".
    std::optional<Shown> WaitForOverrideRedirect(const std::string& type) {
        const Atom property = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom wanted = XInternAtom(d, ("_NET_WM_WINDOW_TYPE_" + type).c_str(), False);
        XEvent e{};
        const auto ofType = [&](const XEvent& m) {
            if (m.type != MapNotify || !m.xmap.override_redirect) {
                return false;
            }
            Atom kind = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            // A window gone by now answers an error, which the handler below lets pass.
            if (XGetWindowProperty(d, m.xmap.window, property, 0, 1, False, XA_ATOM, &kind, &format, &count,
                                   &after, &data) == Success &&
                data != nullptr) {
                kind = count == 1 ? *reinterpret_cast<Atom*>(data) : 0;
                XFree(data);
                return kind == wanted;
            }
            return false;
        };
        if (!WaitForEvent(e, ofType)) {
            return std::nullopt;
        }
        return Place(e.xmap.window);
    }
    std::optional<Shown> Place(::Window xid) {
        XWindowAttributes a{};
        ::Window child = 0;
        int x = 0;
        int y = 0;
        if (XGetWindowAttributes(d, xid, &a) == 0 ||
            !XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
            return std::nullopt;
        }
        return Shown{xid, RECT{x, y, x + a.width, y + a.height}};
    }
    bool WaitForDestroy(::Window xid) {
        XEvent e{};
        return WaitForEvent(
            e, [xid](const XEvent& m) { return m.type == DestroyNotify && m.xdestroywindow.window == xid; });
    }
    // Once the screen shows what the capture does in `area`: the pixels that still differ.
    int WaitForMatch(const Pixels& want, const RECT& area) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            const Pixels screen = Screen(d, 0, 0, kScreenWidth, kScreenHeight);
            const int differing = Differing(screen, want, area);
            if (differing == 0 || Clock::now() >= deadline) {
                return differing;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The capture whose file name starts with `prefix` once the program has written it.
    std::string WaitForCapture(const std::string& prefix) const {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            for (const auto& entry : std::filesystem::directory_iterator(root.Host("C:\\Pictures"))) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(prefix, 0) == 0 && name.find(".part-") == std::string::npos) {
                    return entry.path().string();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    void Move(int x, int y) {
        XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        XFlush(d);
    }
    void Click(int x, int y, unsigned int button) {
        Move(x, y);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XFlush(d);
    }
    void Key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        XFlush(d);
    }
    // The first point of the screen that shows the printer's icon.
    std::optional<POINT> IconOnScreen(const RECT& area) {
        const Pixels screen = Screen(d, area.left, area.top, area.right - area.left, area.bottom - area.top);
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (screen.At(x, y) == kTrayIconMark) {
                    return POINT{x, y};
                }
            }
        }
        return std::nullopt;
    }
    // The strip and the menu once they show, and where the printer's icon lies on the strip.
    bool OpenMenu(Shown& menu, POINT& icon) {
        const auto strip = WaitForOverrideRedirect("DOCK");
        if (!strip) {
            return false;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::optional<POINT> found;
        while (!(found = IconOnScreen(strip->screen)) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!found) {
            return false;
        }
        icon = *found;
        return ReopenMenu(menu, icon);
    }
    bool ReopenMenu(Shown& menu, const POINT& icon) {
        Click(icon.x, icon.y, Button3);
        const auto shown = WaitForOverrideRedirect("POPUP_MENU");
        if (shown) {
            menu = *shown;
        }
        return shown.has_value();
    }
    // Once the icon's window shows 16 x 16 pixels of the notification area's capture (other than
    // `unlike`), the icon there: whether it did.
    bool ShowsTheCapturedIcon(const RECT& icon, const Pixels* unlike = nullptr) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        do {
            const Pixels shown = Screen(d, icon.left, icon.top, 16, 16);
            auto area = Capture(WaitForCapture("tray-"));
            if (area && (unlike == nullptr || Differing(shown, *unlike, icon) > 0)) {
                for (int y = 0; y + 16 <= area->height; ++y) {
                    for (int x = 0; x + 16 <= area->width; ++x) {
                        area->left = icon.left - x;
                        area->top = icon.top - y;
                        if (Differing(shown, *area, icon) == 0) {
                            return true;
                        }
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return false;
    }
    // Whether a window the window manager leaves alone shows on the screen.
    bool AnyOverrideRedirectShows() {
        ::Window rootOut = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        bool shows = false;
        if (XQueryTree(d, DefaultRootWindow(d), &rootOut, &parent, &children, &n) != 0) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, children[i], &a) != 0 && a.override_redirect &&
                    a.map_state == IsViewable) {
                    shows = true;
                }
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return shows;
    }
    // The one program the menu ran: the launcher, its option file naming the printer (and what
    // follows for the item).
    void ExpectTheLauncherRan(const std::u16string& more) const {
        const auto records = ikw::testing::WaitForProcessRecords(root, 1, 60000);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].program, kLauncher);
        const std::u16string file = OptionFileOfRunValue(records[0].commandLine);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(tray_log::ReadUtf16(root, ikw::ToUtf8(file)),
                  u"/P16 \"NORVA Quillon Q7\"\n/O6 \"USB001\"\n/M5 \"NQ-Q7\"\n" + more + u'\0');
    }

    // The root's second printer, its tray icon switched on as the first's is.
    void StageNetworkPrinter() {
        root.CopyFromStage("C:\\IkwSamples\\network-printer.reg");
        ikw::regtool::RegError error;
        ASSERT_EQ(ikw::regtool::ImportFile(root.Host("C:\\IkwSamples\\network-printer.reg"), &error), 0)
            << error.message;
        WCHAR key[MAX_PATH] = {};
        ASSERT_EQ(CreateTargetPrnKey(kNetworkPrinter, FALSE, key, MAX_PATH), 0);
        CRegistryKey user(HKEY_CURRENT_USER, key, TRUE);
        ASSERT_TRUE(user.SetDword(u"TrayIconEnable", 1));
    }
    // The strips shown on the screen (windows the window manager leaves alone, of the dock type).
    std::vector<Shown> StripsShown() {
        const Atom property = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        ::Window rootOut = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int n = 0;
        std::vector<Shown> strips;
        if (XQueryTree(d, DefaultRootWindow(d), &rootOut, &parent, &children, &n) != 0) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                Atom kind = 0;
                int format = 0;
                unsigned long count = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowAttributes(d, children[i], &a) == 0 || !a.override_redirect ||
                    a.map_state != IsViewable ||
                    XGetWindowProperty(d, children[i], property, 0, 1, False, XA_ATOM, &kind, &format, &count,
                                       &after, &data) != Success) {
                    continue;
                }
                const bool isDock = data != nullptr && count == 1 && *reinterpret_cast<Atom*>(data) == dock;
                if (data != nullptr) {
                    XFree(data);
                }
                if (isDock) {
                    strips.push_back(Shown{children[i], RECT{a.x, a.y, a.x + a.width, a.y + a.height}});
                }
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
        return strips;
    }
    // Where a strip shows the printers' icons, left to right: the first point of each.
    std::vector<POINT> IconsOn(const RECT& strip) {
        const Pixels screen =
            Screen(d, strip.left, strip.top, strip.right - strip.left, strip.bottom - strip.top);
        std::vector<POINT> icons;
        if (screen.rgb.empty()) {
            return icons;
        }
        for (int x = strip.left; x < strip.right; ++x) {
            for (int y = strip.top; y < strip.bottom; ++y) {
                // The icons lie 20 pixels apart, each 16 wide.
                if (screen.At(x, y) == kTrayIconMark && (icons.empty() || x >= icons.back().x + 18)) {
                    icons.push_back(POINT{x, y});
                }
            }
        }
        return icons;
    }
    // Once one strip alone shows, with `count` icons: it, and where they lie.
    std::optional<Shown> WaitForOneStrip(std::size_t count, std::vector<POINT>& icons) {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        do {
            const std::vector<Shown> strips = StripsShown();
            if (strips.size() == 1 && (icons = IconsOn(strips[0].screen)).size() == count) {
                return strips[0];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return std::nullopt;
    }
    // A right click on the icon at that point opens its program's menu.
    std::optional<Shown> OpenMenuOf(const POINT& icon) {
        Click(icon.x, icon.y, Button3);
        return WaitForOverrideRedirect("POPUP_MENU");
    }
    // A click on the menu's first item (the printer's name) runs the launcher for the status
    // window.
    void PickTheFirstItem(const Shown& menu) {
        Click((menu.screen.left + menu.screen.right) / 2, menu.screen.top + 3 + 4, Button1);
        ASSERT_TRUE(WaitForDestroy(menu.xid));
    }
    void RunTheFirstItem(const POINT& icon) {
        const auto menu = OpenMenuOf(icon);
        ASSERT_TRUE(menu.has_value());
        PickTheFirstItem(*menu);
    }
    void RemoveCaptures(const std::string& prefix) const {
        for (const auto& entry : std::filesystem::directory_iterator(root.Host("C:\\Pictures"))) {
            if (entry.path().filename().string().rfind(prefix, 0) == 0) {
                std::filesystem::remove(entry.path());
            }
        }
    }
    // The printers of the status windows the launcher was started for so far (`count` of them),
    // as the first line of each option file names them.
    std::vector<std::u16string> LauncherPrinters(std::size_t count) const {
        std::vector<std::u16string> printers;
        for (const auto& record : ikw::testing::WaitForProcessRecords(root, count, 60000)) {
            std::u16string text =
                tray_log::ReadUtf16(root, ikw::ToUtf8(OptionFileOfRunValue(record.commandLine)));
            text = text.substr(0, text.find(u'\n'));
            const std::size_t open = text.find(u'"');
            printers.push_back(open == std::u16string::npos || text.size() < open + 2
                                   ? text
                                   : text.substr(open + 1, text.size() - open - 2));
        }
        return printers;
    }
    // The capture a program wrote for its icon: the whole notification area, under that icon's
    // tooltip.
    std::string CaptureOf(const std::u16string& tip) const {
        for (const auto& icon : TrayIcons()) {
            if (icon.tip == tip) {
                char name[40];
                std::snprintf(name, sizeof name, "tray-%08x-%u.png", static_cast<unsigned>(icon.hwnd),
                              static_cast<unsigned>(icon.id));
                return WaitForCapture(name);
            }
        }
        return {};
    }

    ikw::testing::XvfbServer server;
    Display* d{nullptr};
};

TEST_F(TrayDisplay, WithoutASystemTrayTheStripShowsTheIconAndARightClickOpensTheMenuOverIt) {
    Start(u"/P \"NORVA Quillon Q7\"");
    const auto strip = WaitForOverrideRedirect("DOCK");
    ASSERT_TRUE(strip.has_value());
    EXPECT_EQ(strip->screen.left, 0);
    EXPECT_EQ(strip->screen.right, kScreenWidth);
    EXPECT_EQ(strip->screen.bottom, kScreenHeight);
    EXPECT_EQ(strip->screen.top, kScreenHeight - ikw::gditest::kTaskBarHeight);

    // The notification area's capture shows the screen's lower right corner: the end of the task
    // bar with the icon, as the strip shows it, under the tooltip.
    const std::string areaPath = WaitForCapture("tray-");
    ASSERT_FALSE(areaPath.empty());
    auto area = Capture(areaPath);
    ASSERT_TRUE(area.has_value());
    area->left = kScreenWidth - area->width;
    area->top = kScreenHeight - area->height;
    const RECT corner{area->left, strip->screen.top, kScreenWidth, kScreenHeight};
    EXPECT_EQ(WaitForMatch(*area, corner), 0);
    const auto icon = IconOnScreen(corner);
    ASSERT_TRUE(icon.has_value());

    // The pointer resting on the icon shows its tooltip, where the capture shows it.
    Move(icon->x, icon->y);
    const auto tip = WaitForOverrideRedirect("TOOLTIP");
    ASSERT_TRUE(tip.has_value());
    EXPECT_LT(tip->screen.bottom, icon->y);
    EXPECT_EQ(WaitForMatch(*area, tip->screen), 0);

    // A right click on the icon: the menu opens above the pointer, as the captures draw it over
    // the screen.
    Click(icon->x, icon->y, Button3);
    const auto menu = WaitForOverrideRedirect("POPUP_MENU");
    ASSERT_TRUE(menu.has_value());
    EXPECT_LE(menu->screen.bottom, icon->y + 1);
    EXPECT_LE(menu->screen.right, icon->x + 1);
    const std::string menuPath = WaitForCapture("menu-");
    const std::string screenPath = WaitForCapture("screen-menu-");
    ASSERT_FALSE(menuPath.empty());
    ASSERT_FALSE(screenPath.empty());
    const auto menuPicture = Capture(menuPath, menu->screen.left, menu->screen.top);
    const auto screenPicture = Capture(screenPath);
    ASSERT_TRUE(menuPicture && screenPicture);
    EXPECT_EQ(menuPicture->width, menu->screen.right - menu->screen.left);
    EXPECT_EQ(menuPicture->height, menu->screen.bottom - menu->screen.top);
    EXPECT_EQ(WaitForMatch(*menuPicture, menu->screen), 0);
    EXPECT_EQ(WaitForMatch(*screenPicture, menu->screen), 0);
    EXPECT_EQ(WaitForMatch(*screenPicture, RECT{0, strip->screen.top, kScreenWidth, kScreenHeight}), 0);

    // The pointer on the first item, the printer's name, highlights it; a click runs it: the
    // launcher with the status window's option file.
    const int x = (menu->screen.left + menu->screen.right) / 2;
    const int y = menu->screen.top + 3 + 4;
    Move(x, y);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Differing(Screen(d, 0, 0, kScreenWidth, kScreenHeight), *menuPicture, menu->screen) == 0 &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(Differing(Screen(d, 0, 0, kScreenWidth, kScreenHeight), *menuPicture, menu->screen), 0)
        << "the item under the pointer is highlighted";
    Click(x, y, Button1);
    EXPECT_TRUE(WaitForDestroy(menu->xid));
    ExpectTheLauncherRan(u"");
}

TEST_F(TrayDisplay, EscapeOrAPressOutsideDismissesTheMenuAndTheKeysPickAnItem) {
    Start(u"/P \"NORVA Quillon Q7\"");
    Shown menu;
    POINT icon{};
    ASSERT_TRUE(OpenMenu(menu, icon));
    Key(XK_Escape);
    ASSERT_TRUE(WaitForDestroy(menu.xid));
    ASSERT_TRUE(ReopenMenu(menu, icon));
    Click(100, 100, Button1);
    ASSERT_TRUE(WaitForDestroy(menu.xid));

    // Down to the first item, down past the separator to the second; Enter picks it: the
    // launcher for the preferences. Nothing ran from the menus dismissed before.
    ASSERT_TRUE(ReopenMenu(menu, icon));
    Key(XK_Down);
    Key(XK_Down);
    Key(XK_Return);
    ASSERT_TRUE(WaitForDestroy(menu.xid));
    ExpectTheLauncherRan(u"/E");
}

// The program's own messages go on while its menu is open: a second start with /R ends it, and
// its menu, strip and icon go from the screen.
TEST_F(TrayDisplay, ASecondStartWithREndsTheProgramWhileItsMenuIsOpen) {
    const HANDLE tray = Start(u"/P \"NORVA Quillon Q7\"");
    Shown menu;
    POINT icon{};
    ASSERT_TRUE(OpenMenu(menu, icon));
    const HANDLE second = Start(u"/P \"NORVA Quillon Q7\" /R");
    EXPECT_TRUE(WaitForExit(second));
    EXPECT_TRUE(WaitForExit(tray));
    EXPECT_TRUE(WaitForDestroy(menu.xid));
    EXPECT_FALSE(AnyOverrideRedirectShows());
}

TEST_F(TrayDisplay, WithASystemTrayTheIconDocksIntoItAndShowsInTheStripOnceItEnds) {
    SystemTray tray(d);
    ASSERT_TRUE(tray.Owns());
    Start(u"/P \"NORVA Quillon Q7\"");
    XEvent e{};
    ::Window docked = 0;
    ASSERT_TRUE(WaitForEvent(e, [&](const XEvent& m) { return (docked = tray.Dock(m)) != 0; }));
    ASSERT_TRUE(
        WaitForEvent(e, [&](const XEvent& m) { return m.type == MapNotify && m.xmap.window == docked; }));

    // The window says how it embeds: version 0, mapped.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    ASSERT_EQ(XGetWindowProperty(d, docked, info, 0, 2, False, info, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[0], 0);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1] & 1, 1);
    XFree(data);
    EXPECT_FALSE(AnyOverrideRedirectShows()) << "no strip beside a system tray";

    // The docked window shows the icon as the notification area's capture does.
    const auto place = Place(docked);
    ASSERT_TRUE(place.has_value());
    ASSERT_EQ(place->screen.right - place->screen.left, 16);
    EXPECT_TRUE(ShowsTheCapturedIcon(place->screen)) << "the docked icon's pixels are the capture's";

    // A second start reloads the icon the user chose: the same window shows it, as the
    // capture then written does.
    const Pixels before = Screen(d, place->screen.left, place->screen.top, 16, 16);
    SetUserDword(u"TrayIconSelected", 2);
    EXPECT_TRUE(WaitForExit(Start(u"/P \"NORVA Quillon Q7\"")));
    EXPECT_TRUE(ShowsTheCapturedIcon(place->screen, &before)) << "the reloaded icon";

    // A right click on it opens the menu at the pointer, drawn as captured; Escape closes it.
    const POINT at{place->screen.left + 8, place->screen.top + 8};
    Click(at.x, at.y, Button3);
    const auto menu = WaitForOverrideRedirect("POPUP_MENU");
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->screen.left, at.x);
    EXPECT_EQ(menu->screen.top, at.y);
    const std::string menuPath = WaitForCapture("menu-");
    ASSERT_FALSE(menuPath.empty());
    const auto menuPicture = Capture(menuPath, menu->screen.left, menu->screen.top);
    ASSERT_TRUE(menuPicture.has_value());
    EXPECT_EQ(WaitForMatch(*menuPicture, menu->screen), 0);
    Key(XK_Escape);
    ASSERT_TRUE(WaitForDestroy(menu->xid));

    // The system tray ends with the icon's window: the icon shows in the strip.
    tray.End();
    const auto strip = WaitForOverrideRedirect("DOCK");
    ASSERT_TRUE(strip.has_value());
    EXPECT_EQ(strip->screen.top, kScreenHeight - ikw::gditest::kTaskBarHeight);
}

// Two tray programs, one for each printer, and no system tray: both icons show in one strip, in
// the order the programs added them, as the second program's capture draws the notification
// area, and the pointer on each icon reaches its own program. A system tray that starts takes
// both icons; once it ends they share one strip again, and when the program showing it ends the
// other program shows it with its icon.
TEST_F(TrayDisplay, TheIconsOfTwoProgramsShareOneStripThatOutlivesTheProgramShowingIt) {
    StageNetworkPrinter();
    Start(u"/P \"NORVA Quillon Q7\"");
    std::vector<POINT> icons;
    ASSERT_TRUE(WaitForOneStrip(1, icons).has_value());
    Start(u"/P \"NORVA Quillon Q7 (Network)\"");
    auto strip = WaitForOneStrip(2, icons);
    ASSERT_TRUE(strip.has_value()) << "one strip with both icons";
    EXPECT_EQ(strip->screen.top, kScreenHeight - ikw::gditest::kTaskBarHeight);

    // The second program's capture shows both icons under its own one's tooltip, as the screen
    // shows them, and the pointer resting on that icon shows the tooltip there.
    const std::string areaPath = CaptureOf(kNetworkPrinter);
    ASSERT_FALSE(areaPath.empty());
    auto area = Capture(areaPath);
    ASSERT_TRUE(area.has_value());
    area->left = kScreenWidth - area->width;
    area->top = kScreenHeight - area->height;
    EXPECT_EQ(WaitForMatch(*area, RECT{area->left, strip->screen.top, kScreenWidth, kScreenHeight}), 0);
    Move(icons[1].x, icons[1].y);
    const auto tip = WaitForOverrideRedirect("TOOLTIP");
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(WaitForMatch(*area, tip->screen), 0);

    // Each icon's menu is its own program's: the first item runs the status window of its printer.
    RunTheFirstItem(icons[0]);
    EXPECT_EQ(LauncherPrinters(1), (std::vector<std::u16string>{tray_test::kPrinter}));
    // The second program's picture of the screen under its menu shows the strip as the screen
    // does, with both icons.
    RemoveCaptures("screen-menu-");
    const auto menu = OpenMenuOf(icons[1]);
    ASSERT_TRUE(menu.has_value());
    const auto screenPicture = Capture(WaitForCapture("screen-menu-"));
    ASSERT_TRUE(screenPicture.has_value());
    EXPECT_EQ(WaitForMatch(*screenPicture, RECT{0, strip->screen.top, kScreenWidth, kScreenHeight}), 0);
    PickTheFirstItem(*menu);
    EXPECT_EQ(LauncherPrinters(2), (std::vector<std::u16string>{tray_test::kPrinter, kNetworkPrinter}));

    // A system tray starts: each program docks its icon into it, and the strip goes.
    {
        SystemTray tray(d);
        ASSERT_TRUE(tray.Owns());
        std::vector<::Window> docked;
        bool stripGone = false;
        XEvent e{};
        ASSERT_TRUE(WaitForEvent(e, [&](const XEvent& m) {
            if (const ::Window icon = tray.Dock(m)) {
                docked.push_back(icon);
            }
            stripGone = stripGone || (m.type == DestroyNotify && m.xdestroywindow.window == strip->xid);
            return docked.size() == 2 && stripGone;
        }));
        EXPECT_NE(docked[0], docked[1]);
        EXPECT_TRUE(StripsShown().empty());
        tray.End();
    }
    strip = WaitForOneStrip(2, icons);
    ASSERT_TRUE(strip.has_value()) << "the icons back in one strip";

    // The program showing the strip ends: the other one shows it with its icon, whose menu is
    // still its own.
    const HANDLE ending = Start(u"/P \"NORVA Quillon Q7\" /R");
    EXPECT_TRUE(WaitForExit(ending));
    strip = WaitForOneStrip(1, icons);
    ASSERT_TRUE(strip.has_value()) << "the second program's icon in the strip";
    RunTheFirstItem(icons[0]);
    EXPECT_EQ(LauncherPrinters(3).back(), kNetworkPrinter);
}

// The program showing the strip (here the test's own) removes its last icon while it goes on
// running: the tray program whose icon it held shows the strip, with that icon, in its stead.
TEST_F(TrayDisplay, WhenTheProgramShowingTheStripRemovesItsLastIconAnotherOneShowsIt) {
    std::optional<OwnIcon> own(std::in_place, u"Ink low");
    ASSERT_TRUE(own->Shown());
    const auto ownStrip = WaitForOverrideRedirect("DOCK");
    ASSERT_TRUE(ownStrip.has_value());
    Start(u"/P \"NORVA Quillon Q7\"");
    std::vector<POINT> icons;
    const auto shared = WaitForOneStrip(1, icons);
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->xid, ownStrip->xid) << "the printer's icon docked into the strip shown first";
    // Both icons show as the tray program's capture draws them, the test's (added first) left.
    auto area = Capture(CaptureOf(tray_test::kPrinter));
    ASSERT_TRUE(area.has_value());
    area->left = kScreenWidth - area->width;
    area->top = kScreenHeight - area->height;
    EXPECT_EQ(WaitForMatch(*area, RECT{area->left, shared->screen.top, kScreenWidth, kScreenHeight}), 0);
    EXPECT_GE(icons[0].x, kScreenWidth - 28) << "the printer's icon in the last place";

    own.reset();
    EXPECT_TRUE(WaitForDestroy(ownStrip->xid));
    const auto strip = WaitForOneStrip(1, icons);
    ASSERT_TRUE(strip.has_value()) << "the tray program shows the strip";
    EXPECT_NE(strip->xid, ownStrip->xid);
    RunTheFirstItem(icons[0]);
    EXPECT_EQ(LauncherPrinters(1), (std::vector<std::u16string>{tray_test::kPrinter}));
}

// A docked icon's window is named after the icon's tooltip, and renamed when the tooltip changes.
TEST_F(TrayDisplay, ADockedIconsWindowIsNamedAfterItsTooltip) {
    SystemTray tray(d);
    ASSERT_TRUE(tray.Owns());
    OwnIcon icon(u"Ink low");
    ASSERT_TRUE(icon.Shown());
    XEvent e{};
    ::Window docked = 0;
    ASSERT_TRUE(WaitForEvent(e, [&](const XEvent& m) { return (docked = tray.Dock(m)) != 0; }));
    XSelectInput(d, docked, StructureNotifyMask | PropertyChangeMask);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const auto names = [&] {
        std::string net;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, docked, netName, 0, 64, False, utf8, &type, &format, &count, &after,
                               &data) == Success &&
            data != nullptr) {
            net.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        char* plain = nullptr;
        std::string wm;
        if (XFetchName(d, docked, &plain) != 0 && plain != nullptr) {
            wm = plain;
            XFree(plain);
        }
        return std::make_pair(wm, net);
    };
    EXPECT_EQ(names(), std::make_pair(std::string("Ink low"), std::string("Ink low")));
    icon.SetTip(u"Ink out");
    ASSERT_TRUE(WaitForEvent(e, [&](const XEvent& m) {
        return m.type == PropertyNotify && m.xproperty.window == docked && m.xproperty.atom == netName;
    }));
    EXPECT_EQ(names(), std::make_pair(std::string("Ink out"), std::string("Ink out")));
}

} // namespace
