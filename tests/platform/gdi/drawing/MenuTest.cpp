// Menus as they show: a tracked pop-up menu on the screen (highlight, separator, grey and
// checked items, owner-drawn items drawn by their owner, sub-menus) and a window's menu bar.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/windowtest.h"
#include "lookids.h"
#include "testing/Screenshot.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/windows.h"

namespace {

using ikw::testing::Screenshot;
using ikw::testing::WindowDriver;
using ikw::windowtest::OpenMenuView;

// Assertions compare pixels with this colour for exact equality, so the owner's item must be
// filled with it flat, with no text or blending over the points they probe.
constexpr COLORREF kOwnerInk = RGB(0, 200, 0);

// What OwnerProc was asked to do, kept so that the test can check it afterwards. The entries are
// copies of the structures sent; their hDC is good only while the message is handled, so only ids,
// states and rectangles are read later.
struct OwnerDraw {
    std::vector<DRAWITEMSTRUCT> drawn;
    int measured{0};
};
// Points at a local of the running test. OwnerProc uses it without a null check, so a test sets it
// before it makes a window and clears it after the last window is destroyed.
OwnerDraw* g_owner = nullptr;

// Answers the two owner-draw messages and records them through g_owner; the rest goes to the
// default handling.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        // The height comes back in the test as the item's rectangle, 22 rows from top to bottom.
        mis->itemWidth = 80;
        mis->itemHeight = 22;
        ++g_owner->measured;
        return TRUE;
    }
    if (msg == WM_DRAWITEM) {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        // The structure belongs to the sender and is gone once the message returns, so it is
        // stored by value.
        g_owner->drawn.push_back(*dis);
        HBRUSH ink = CreateSolidBrush(kOwnerInk);
        FillRect(dis->hDC, &dis->rcItem, ink);
        DeleteObject(ink);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Makes a top-level window whose outer rectangle on the screen is `at`: {20, 20, 320, 220} gives
// 300 by 200. The class is registered on the first call and shared by the later ones; the flag
// stays false after a failure, so the next call tries again.
HWND MakeWindow(DWORD style, HMENU menu, const RECT& at) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        // The white client area tells the menu bar's last row from the first client row in the
        // menu bar test.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"MenuOwner";
        registered = RegisterClassW(&wc) != 0;
    }
    return CreateWindowExW(0, u"MenuOwner", u"Menus", style, at.left, at.top, at.right - at.left,
                           at.bottom - at.top, nullptr, menu, nullptr, nullptr);
}

// Counts the pixels of exactly `color` in `r`, which is in the menu surface's own coordinates,
// with right and bottom left out as is usual for a RECT.
int Count(const OpenMenuView& v, const RECT& r, COLORREF color) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            n += ikw::gditest::SurfacePixel(v.surface, x, y) == color ? 1 : 0;
        }
    }
    return n;
}

// Counts what is not background, whatever its colour, so smoothed letter edges count as ink too.
// In a 10 by 20 rectangle with 150 background pixels it gives 200 - 150 = 50.
int CountOther(const OpenMenuView& v, const RECT& r, COLORREF background) {
    return (r.right - r.left) * (r.bottom - r.top) - Count(v, r, background);
}

// Reads a row-by-row picture of 0x00RRGGBB values. COLORREF keeps red in the low byte, so the
// channels are taken apart and put together again: 0x00FF0000 becomes RGB(255, 0, 0), which is
// 0x000000FF. The caller keeps x and y inside the picture.
COLORREF ScreenAt(const std::vector<std::uint32_t>& pixels, int width, int x, int y) {
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Positions in the pop-up menu, counted from 0, not command ids. They index the view's items and
// are passed as positions, so their order must match the AppendMenuW calls below.
enum Item { kOpen, kSeparator, kGrayed, kChecked, kMore, kOwner };

TEST(MenuLook, OpenPopupIsDrawnWhereItShowsWithItsItemsInTheirStates) {
    ikw::testing::TestRoot root;
    OwnerDraw owner;
    g_owner = &owner;
    const std::string dir = root.Path() + "/capture";
    std::filesystem::create_directories(dir);
    // Set before the menu opens, since the menu's picture is read from this folder while it is
    // still showing.
    ikw::SetSetting("IKW_CAPTURE_DIR", dir);
    HWND hwnd = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{20, 20, 320, 220});
    ASSERT_NE(hwnd, nullptr);
    HMENU inner = CreatePopupMenu();
    AppendMenuW(inner, MF_STRING, 50, u"Inner");
    HMENU menu = CreatePopupMenu();
    // An owner-drawn item keeps this pointer as its item data and the check compares addresses, so
    // the same array has to serve both places.
    static const char16_t kOwnerData[] = u"owner";
    AppendMenuW(menu, MF_STRING, 10, u"&Open\tCtrl+O");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 20, u"Disabled");
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 30, u"Checked");
    // From here the outer menu owns `inner`, and destroying the outer one destroys both.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"More");
    AppendMenuW(menu, MF_OWNERDRAW, 40, kOwnerData);
    WindowDriver::RunUntilIdle();

    // The checks below run only if the chooser is called; without this flag a menu that never
    // opened would pass unnoticed.
    bool asked = false;
    // The chooser runs inside TrackPopupMenu while the menu is open, and its result is the command
    // picked. It returns a value, so it can use EXPECT but not ASSERT, and has to leave by hand
    // where going on would index out of range.
    ikw::windowtest::SetMenuChooser([&](HMENU shown, HWND) -> UINT {
        asked = true;
        std::vector<OpenMenuView> open = ikw::windowtest::OpenMenus();
        EXPECT_EQ(open.size(), 1u);
        if (open.size() != 1u || open[0].items.size() != 6u) {
            return 0;
        }
        const OpenMenuView v = open[0]; // a copy: `open` is read again below
        EXPECT_EQ(v.menu, shown);
        // Tracked at the screen's lower right corner: flipped up and left of the point.
        EXPECT_EQ(v.screen.right, 1000);
        EXPECT_EQ(v.screen.bottom, 760);
        EXPECT_EQ(v.highlighted, -1);

        // The owner measured its item and drew it at its real place on the menu.
        EXPECT_EQ(owner.measured, 1);
        EXPECT_EQ(owner.drawn.size(), 1u);
        if (!owner.drawn.empty()) {
            const DRAWITEMSTRUCT& d = owner.drawn.back();
            EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_MENU));
            EXPECT_EQ(d.itemID, 40u);
            EXPECT_EQ(d.itemData, reinterpret_cast<ULONG_PTR>(kOwnerData));
            EXPECT_EQ(d.itemState, 0u);
            EXPECT_TRUE(EqualRect(&d.rcItem, &v.items[kOwner]));
            EXPECT_EQ(d.rcItem.bottom - d.rcItem.top, 22);
        }
        const RECT& od = v.items[kOwner];
        EXPECT_EQ(ikw::gditest::SurfacePixel(v.surface, (od.left + od.right) / 2, (od.top + od.bottom) / 2),
                  kOwnerInk);

        // The frame's light outer edge, the menu colour, a separator line, grey and checked items.
        EXPECT_EQ(ikw::gditest::SurfacePixel(v.surface, 0, 5), GetSysColor(COLOR_3DLIGHT));
        EXPECT_EQ(ikw::gditest::SurfacePixel(v.surface, v.items[kOpen].right - 2, v.items[kOpen].top + 1),
                  GetSysColor(COLOR_MENU));
        const RECT& sep = v.items[kSeparator];
        // Eight columns give eight shadow pixels only if the line is one row thick; two rows would
        // give 16.
        EXPECT_EQ(
            Count(v, RECT{sep.left + 2, sep.top, sep.left + 10, sep.bottom}, GetSysColor(COLOR_BTNSHADOW)),
            8);
        EXPECT_GT(Count(v, v.items[kGrayed], GetSysColor(COLOR_GRAYTEXT)), 10);
        // No pixel in the normal text colour may be left, or the item would look partly enabled.
        EXPECT_EQ(Count(v, v.items[kGrayed], GetSysColor(COLOR_MENUTEXT)), 0);
        const RECT& chk = v.items[kChecked];
        EXPECT_GT(Count(v, RECT{chk.left, chk.top, chk.left + 17, chk.bottom}, GetSysColor(COLOR_MENUTEXT)),
                  10);
        const RECT& more = v.items[kMore];
        EXPECT_GT(
            Count(v, RECT{more.right - 17, more.top, more.right, more.bottom}, GetSysColor(COLOR_MENUTEXT)),
            5);

        // The mouse over the first item: it is highlighted, its text and accelerator in the
        // highlight text colour.
        EXPECT_TRUE(ikw::windowtest::HoverMenuItem(shown, kOpen));
        // The view is a snapshot, so it is fetched again after each hover to see the new
        // highlight.
        open = ikw::windowtest::OpenMenus();
        const RECT& first = open[0].items[kOpen];
        EXPECT_EQ(open[0].highlighted, kOpen);
        EXPECT_EQ(ikw::gditest::SurfacePixel(open[0].surface, first.left + 1, first.top + 1),
                  GetSysColor(COLOR_HIGHLIGHT));
        EXPECT_GT(Count(open[0], first, GetSysColor(COLOR_HIGHLIGHT)), 200);
        // Text letters (smoothed at their edges) on both sides: the item text and its accelerator.
        const int width = first.right - first.left;
        EXPECT_GT(CountOther(open[0], RECT{first.left, first.top, first.left + width / 2, first.bottom},
                             GetSysColor(COLOR_HIGHLIGHT)),
                  10);
        EXPECT_GT(CountOther(open[0], RECT{first.left + width / 2, first.top, first.right, first.bottom},
                             GetSysColor(COLOR_HIGHLIGHT)),
                  10);
        RECT onScreen{};
        EXPECT_TRUE(GetMenuItemRect(hwnd, shown, kOpen, &onScreen));
        // GetMenuItemRect answers in screen coordinates while the view's items are relative to the
        // menu, hence the added menu origin.
        EXPECT_EQ(onScreen.left, v.screen.left + first.left);
        EXPECT_EQ(onScreen.top, v.screen.top + first.top);

        // Over the owner-drawn item: the owner draws it selected; over the sub-menu item: the
        // sub-menu opens beside it.
        ikw::windowtest::HoverMenuItem(shown, kOwner);
        EXPECT_EQ(owner.drawn.back().itemAction, static_cast<UINT>(ODA_SELECT));
        // Only the selected bit is compared, as other state bits may be set beside it.
        EXPECT_EQ(owner.drawn.back().itemState & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
        ikw::windowtest::HoverMenuItem(shown, kMore);
        open = ikw::windowtest::OpenMenus();
        EXPECT_EQ(open.size(), 2u);
        if (open.size() == 2u) {
            EXPECT_EQ(open[1].menu, inner);
            // No room at the right of the screen: it opens at the left of its parent.
            EXPECT_EQ(open[1].screen.right, open[0].screen.left + open[0].items[kMore].left);
            EXPECT_EQ(open[1].screen.top, open[0].screen.top + open[0].items[kMore].top - 3);
        }

        // The screen capture shows the menu over the task bar.
        const std::string path = root.Path() + "/screen.png";
        EXPECT_TRUE(Screenshot::SaveScreen(path));
        int w = 0, h = 0;
        std::vector<std::uint32_t> pixels;
        EXPECT_TRUE(ikw::gditest::ReadPng(path, w, h, pixels));
        // The points below hold only for a screen of this size. The owner item is the last one and
        // the menu ends at row 760, so a point near its bottom lies below row 740, where the task
        // bar's 28 rows begin.
        if (w == 1024 && h == 768) {
            const int ox = v.screen.left + (od.left + od.right) / 2;
            const int oy = v.screen.top + od.bottom - 3;
            EXPECT_GT(oy, 768 - 28);
            EXPECT_EQ(ScreenAt(pixels, w, ox, oy), kOwnerInk);
            // The last hover was on this item, so it is still highlighted while its sub-menu is
            // open.
            EXPECT_EQ(ScreenAt(pixels, w, v.screen.left + more.left + 1, v.screen.top + more.top + 1),
                      GetSysColor(COLOR_HIGHLIGHT));
        }
        // So does the capture directory.
        char name[32];
        std::snprintf(name, sizeof name, "/menu-%08x.png",
                      static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(shown)));
        std::vector<std::uint32_t> menuPixels;
        EXPECT_TRUE(ikw::gditest::ReadPng(dir + name, w, h, menuPixels));
        EXPECT_EQ(w, v.screen.right - v.screen.left);
        EXPECT_EQ(h, v.screen.bottom - v.screen.top);
        // Nothing is chosen, which TPM_RETURNCMD hands back as the 0 expected below.
        return 0;
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 1000, 760, 0, hwnd, nullptr), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ikw::windowtest::OpenMenus().empty()); // closed with its sub-menu
    RECT gone{};
    EXPECT_FALSE(GetMenuItemRect(hwnd, menu, 0, &gone));
    // The chooser holds references to this test's locals and must not outlive them.
    ikw::windowtest::SetMenuChooser(nullptr);
    ikw::SetSetting("IKW_CAPTURE_DIR", "");
    // A tracked menu belongs to no window, so destroying the window would not free it.
    DestroyMenu(menu);
    DestroyWindow(hwnd);
    g_owner = nullptr;
}

// Two windows of the same outer size, one with a bar and one without, so that any difference in
// their client areas is due to the bar.
TEST(MenuLook, MenuBarTakesItsRowBelowTheCaptionAndShowsItsItems) {
    ikw::testing::TestRoot root;
    OwnerDraw owner;
    g_owner = &owner;
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    const RECT at{40, 40, 340, 240};
    HWND plain = MakeWindow(style, nullptr, at);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, 1, u"E&xit");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File");
    AppendMenuW(bar, MF_STRING | MF_GRAYED, 2, u"&Help");
    HWND withMenu = MakeWindow(style, bar, at);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(withMenu, nullptr);
    RECT plainClient{}, client{};
    GetClientRect(plain, &plainClient);
    GetClientRect(withMenu, &client);
    EXPECT_EQ(client.bottom, plainClient.bottom - GetSystemMetrics(SM_CYMENU));
    EXPECT_EQ(client.right, plainClient.right);
    POINT plainOrigin{0, 0}, origin{0, 0};
    ClientToScreen(plain, &plainOrigin);
    ClientToScreen(withMenu, &origin);
    EXPECT_EQ(origin.y, plainOrigin.y + GetSystemMetrics(SM_CYMENU));
    // The window rectangle of this client area, as AdjustWindowRect works it out.
    RECT outer{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    AdjustWindowRect(&outer, style, TRUE);
    EXPECT_TRUE(EqualRect(&outer, &at));

    WindowDriver::RunUntilIdle();
    RECT item{};
    ASSERT_TRUE(GetMenuItemRect(withMenu, bar, 0, &item));
    int ink = 0;
    for (int y = item.top; y < item.bottom; ++y) {
        for (int x = item.left; x < item.right; ++x) {
            // The item's rectangle is in screen coordinates and the probe takes window ones, so
            // the window's corner is subtracted: x = 50 on the screen is column 10 of a window at
            // 40.
            ink += Screenshot::Pixel(withMenu, x - at.left, y - at.top) != GetSysColor(COLOR_MENU) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20);
    RECT grayed{};
    ASSERT_TRUE(GetMenuItemRect(withMenu, bar, 1, &grayed));
    EXPECT_EQ(grayed.left, item.right);
    int grey = 0;
    for (int y = grayed.top; y < grayed.bottom; ++y) {
        for (int x = grayed.left; x < grayed.right; ++x) {
            grey +=
                Screenshot::Pixel(withMenu, x - at.left, y - at.top) == GetSysColor(COLOR_GRAYTEXT) ? 1 : 0;
        }
    }
    EXPECT_GT(grey, 10);
    // The rest of the bar is the menu colour; the client area starts below it.
    EXPECT_EQ(Screenshot::Pixel(withMenu, client.right - 2, item.top + 2 - at.top), GetSysColor(COLOR_MENU));
    EXPECT_EQ(Screenshot::Pixel(withMenu, origin.x - at.left + 5, origin.y - at.top), RGB(255, 255, 255));

    // Given a menu later, the plain window gives the bar its row and hears of its new size.
    const int before = plainClient.bottom;
    // Even a menu with no items takes the whole row.
    HMENU later = CreateMenu();
    EXPECT_TRUE(SetMenu(plain, later));
    GetClientRect(plain, &plainClient);
    EXPECT_EQ(plainClient.bottom, client.bottom);
    EXPECT_TRUE(SetMenu(plain, nullptr));
    GetClientRect(plain, &plainClient);
    EXPECT_EQ(plainClient.bottom, before);
    // SetMenu with null only detached this menu, so it is still the test's to destroy; `bar` goes
    // with its window.
    DestroyMenu(later);
    DestroyWindow(plain);
    DestroyWindow(withMenu);
    g_owner = nullptr;
}

TEST(MenuLook, ClassMenuIsLoadedForTopLevelWindowsGivenNone) {
    ikw::testing::TestRoot root;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDM_LOOK);
    wc.lpszClassName = u"WithClassMenu";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The null menu argument is what makes the class's own menu load.
    HWND top = CreateWindowExW(0, u"WithClassMenu", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(top, nullptr);
    HMENU menu = GetMenu(top);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    RECT client{};
    GetClientRect(top, &client);
    RECT outer = client;
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, TRUE);
    // The client area starts at 0, so the adjusted top is negative and the height is a difference.
    // It comes back to 150 only if the bar's row was taken from the client area.
    EXPECT_EQ(outer.bottom - outer.top, 150);
    // A child window's menu argument is its id: no class menu, no bar.
    HWND child = CreateWindowExW(0, u"WithClassMenu", u"", WS_CHILD, 0, 0, 50, 50, top, nullptr, wc.hInstance,
                                 nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetMenu(child), nullptr);
    GetClientRect(child, &client);
    // All 50 rows are client area, so no row was set aside for a bar.
    EXPECT_EQ(client.bottom, 50);
    EXPECT_FALSE(SetMenu(child, menu));
    DestroyWindow(top);
    EXPECT_FALSE(IsMenu(menu)); // destroyed with its window
    // A class can be unregistered only once no window uses it; the child went with its parent.
    EXPECT_TRUE(UnregisterClassW(u"WithClassMenu", wc.hInstance));
}

} // namespace
