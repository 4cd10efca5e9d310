// The notification area, pop-up menus, and the controls' behaviour the system relies on.
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "ids.h"
#include "ikw/gditest.h"
#include "ikw/machine.h"
#include "ikw/messagebox.h"
#include "win/messagebox.h"

#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "testing/WindowDriver.h"
#include "win/error.h"
#include "win/module.h"
#include "win/resource.h"
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

namespace {

using ikw::testing::WindowDriver;
// Chosen from the WM_USER range the window class may use for itself. It goes to the shell in
// uCallbackMessage and comes back as the message the handler tests for.
constexpr UINT kTrayNotify = WM_USER + 100;

// One NOTIFYICONDATAW serves the whole life of the icon: window and uID together identify it, so
// the later calls change just the flags and the fields those flags name.
TEST(Tray, IconAddedClickedModifiedAndRemoved) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    std::vector<std::pair<WPARAM, LPARAM>> callbacks;
    r.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        if (msg == kTrayNotify) {
            // For an icon callback wParam carries the icon's uID and lParam the mouse message, so
            // the pairs checked below start with 0, the uID set on nid.
            callbacks.emplace_back(wParam, lParam);
            handled = true;
        }
        return 0;
    };
    HWND hwnd =
        wintest::MakeWindow(r, u"TrayIconWClass", u"IKW3 TrayIcon", WS_MINIMIZE | WS_OVERLAPPEDWINDOW);
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY));
    NOTIFYICONDATAW nid{};
    // The shell tells the layout of the structure by its size, so cbSize has to be set before any
    // call; the last NIM_ADD of this test shows a wrong size refused.
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE_32;
    nid.hWnd = hwnd;
    nid.uID = 0;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayNotify;
    nid.hIcon = icon;
    // szTip has 128 characters, so 127 is the longest tip that leaves room for the ending zero.
    // The copy writes no terminator; the zeroed nid supplies it at szTip[127].
    const std::u16string tip(127, u'т');
    std::copy(tip.begin(), tip.end(), nid.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)); // already there
    auto icons = WindowDriver::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, IkwHandleValue(hwnd));
    EXPECT_EQ(icons[0].callbackMessage, kTrayNotify);
    EXPECT_EQ(icons[0].iconResource, static_cast<ULONG_PTR>(IDI_TRAY));
    EXPECT_EQ(icons[0].tip, tip);
    EXPECT_TRUE(WindowDriver::ClickTray(icons[0], WM_LBUTTONDBLCLK));
    EXPECT_TRUE(WindowDriver::ClickTray(icons[0], WM_RBUTTONDOWN));
    // The callbacks arrive through the window's message queue, so it has to be run before the
    // recorded pairs are compared.
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(callbacks,
              (std::vector<std::pair<WPARAM, LPARAM>>{{0, WM_LBUTTONDBLCLK}, {0, WM_RBUTTONDOWN}}));
    // With NIF_ICON alone, NIM_MODIFY takes hIcon and leaves the stored tip and callback message
    // as they are, whatever nid still holds.
    nid.uFlags = NIF_ICON;
    nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    EXPECT_EQ(WindowDriver::TrayIcons()[0].icon, IkwHandleValue(nid.hIcon));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_TRUE(WindowDriver::TrayIcons().empty());
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    // The icon was deleted just above, so this add cannot fail as a duplicate: the refusal can
    // come just from the size.
    nid.cbSize = 4;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));
    // The registered message has one value for every process of the root.
    const UINT created = RegisterWindowMessageW(u"TaskbarCreated");
    // Registered messages lie from 0xC000 to 0xFFFF, clear of the WM_USER and WM_APP ranges. The
    // next two checks show that names differing just in case share a value and that different
    // names do not.
    EXPECT_GE(created, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(u"taskbarcreated"), created);
    EXPECT_NE(RegisterWindowMessageW(u"Other"), created);
    DestroyWindow(hwnd);
}

// With IKW_CAPTURE_DIR an added or changed icon is pictured as a person sees it when the pointer
// rests on it: at the task bar's right end, under a tooltip with its tip.
TEST(Tray, CaptureShowsTheIconUnderItsTooltip) {
    ikw::testing::TestRoot root;
    const std::string dir = root.Host("C:\\Pictures");
    std::filesystem::create_directories(dir);
    // Set before the icon is added, because the add itself is what writes the first picture.
    ikw::SetSetting("IKW_CAPTURE_DIR", dir);
    wintest::Recorder r;
    HWND hwnd = wintest::MakeWindow(r);
    NOTIFYICONDATAW nid{};
    nid.cbSize = NOTIFYICONDATAW_V2_SIZE_32;
    nid.hWnd = hwnd;
    nid.uID = 3;
    nid.uFlags = NIF_ICON | NIF_TIP;
    nid.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY));
    // A decoded picture: pixels run row by row from the top left, each as 0xRRGGBB, the form the
    // rgb lambda below produces. At does no bounds check, so callers keep x and y inside width and
    // height.
    struct Seen {
        int width{0}, height{0};
        std::vector<std::uint32_t> pixels;
        std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
        // The box of the tooltip's colour.
        RECT Box(std::uint32_t colour) const {
            // The box starts inside out, so the first matching pixel sets all four sides. Right
            // and bottom are exclusive: a single match at (5, 7) gives {5, 7, 6, 8}. With no match
            // left stays at width and right at -1, which the check that left is less than right
            // catches.
            RECT box{width, height, -1, -1};
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    if (At(x, y) == colour) {
                        box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y),
                                   std::max<LONG>(box.right, x + 1), std::max<LONG>(box.bottom, y + 1)};
                    }
                }
            }
            return box;
        }
    };
    const auto capture = [&] {
        Seen seen;
        // The file name is built from the window handle in eight hex digits and the icon's id, so
        // a handle of 0x1a gives tray-0000001a-3.png. The fixed 3 has to agree with nid.uID above.
        // Both captures read the same path, so each must be taken right after the shell call it
        // belongs to.
        const std::string path = dir + "/tray-" + [&] {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(IkwHandleValue(hwnd)));
            return std::string(hex);
        }() + "-3.png";
        EXPECT_TRUE(ikw::gditest::ReadPng(path, seen.width, seen.height, seen.pixels)) << path;
        return seen;
    };
    // A COLORREF keeps red in its low byte, the pixels keep it in the third, so the outer two
    // bytes change places: RGB(1, 2, 3), which is 0x030201, becomes 0x010203.
    const auto rgb = [](COLORREF c) -> std::uint32_t {
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    };
    const std::uint32_t info = rgb(GetSysColor(COLOR_INFOBK));
    const std::uint32_t face = rgb(GetSysColor(COLOR_BTNFACE));

    const std::u16string shortTip = u"Q7";
    std::copy(shortTip.begin(), shortTip.end(), nid.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    const Seen first = capture();
    // Stops here when no picture was read, before the loops below index into its pixels.
    ASSERT_GT(first.width, 0);
    // The icon sits in the notification area at the lower right, its picture in its square.
    bool iconDrawn = false;
    // Looks through a 16 by 16 square that ends 12 pixels from the right edge and 6 from the
    // bottom. One pixel unlike the button face is enough, so the test does not depend on how the
    // icon looks.
    for (int y = first.height - 22; y < first.height - 6; ++y) {
        for (int x = first.width - 28; x < first.width - 12; ++x) {
            iconDrawn = iconDrawn || first.At(x, y) != face;
        }
    }
    EXPECT_TRUE(iconDrawn);
    const RECT small = first.Box(info);
    ASSERT_LT(small.left, small.right);
    EXPECT_LT(small.bottom, first.height - 28); // above the task bar
    bool text = false;
    for (int y = small.top; y < small.bottom; ++y) {
        for (int x = small.left; x < small.right; ++x) {
            const std::uint32_t p = first.At(x, y);
            // Text counts as drawn when some pixel in the tooltip's box has red, green and blue
            // all below 0x60. A dark tone is enough, so smoothed letters need not hold a pure
            // black pixel.
            text = text || (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60);
        }
    }
    EXPECT_TRUE(text);

    // A longer tip is pictured again, wider, and still on the screen.
    const std::u16string longTip(60, u'W');
    // Sixty letters overwrite the two of the first tip, and the zeros left from nid{} still end
    // the string. NIF_TIP alone then changes the tip and keeps the icon.
    std::copy(longTip.begin(), longTip.end(), nid.szTip);
    nid.uFlags = NIF_TIP;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
    const Seen second = capture();
    const RECT wide = second.Box(info);
    EXPECT_GT(wide.right - wide.left, small.right - small.left);
    // The right side is exclusive, so being equal to the width still means that the last column of
    // the tooltip is on the screen.
    EXPECT_LE(wide.right, second.width);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    DestroyWindow(hwnd);
}

TEST(Menus, PopupChoiceReturnedOrPostedOwnerDrawMeasuredAndDisabledRefused) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    std::vector<UINT> seen;
    ULONG_PTR drawnData = 0;
    r.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        // An owner-drawn item has no size of its own: the menu asks the owner window for it, and
        // the answer goes back through the structure behind lParam.
        if (msg == WM_MEASUREITEM) {
            auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            mis->itemWidth = 100;
            mis->itemHeight = 20;
            seen.push_back(msg);
            handled = true;
            return TRUE;
        }
        if (msg == WM_DRAWITEM) {
            drawnData = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->itemData;
            seen.push_back(msg);
            handled = true;
            return TRUE;
        }
        if (msg == WM_COMMAND || msg == WM_INITMENUPOPUP) {
            // Commands are stored as 0x10000 plus the item's id, above the 16-bit message numbers,
            // so both kinds share one list without clashing: the choice of 920 is kept as 66456.
            seen.push_back(msg == WM_COMMAND ? 0x10000u + LOWORD(wParam) : msg);
        }
        return 0;
    };
    HWND hwnd = wintest::MakeWindow(r);
    HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDM_TRAY));
    HMENU popup = GetSubMenu(menu, 0);
    // With MF_OWNERDRAW the last argument of AppendMenuW is kept as the item's data rather than
    // shown as text. The same pointer is expected back in itemData, so the later check compares
    // addresses, not strings.
    static const char16_t kOwnerText[] = u"drawn";
    ASSERT_TRUE(AppendMenuW(popup, MF_OWNERDRAW, 930, kOwnerText));
    ASSERT_TRUE(SetMenuDefaultItem(popup, 920, FALSE));
    // The answers are used up in order, one by each TrackPopupMenu call: 922 is returned, 921 is
    // refused, 920 is posted, and the fourth call finds none.
    WindowDriver::AnswerMenus({922, 921, 920});
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 10, 0, hwnd, nullptr), 922);
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, hwnd, nullptr), 0); // 921 is grayed
    // Without TPM_RETURNCMD the result tells just success, and the choice goes to the owner as a
    // posted WM_COMMAND. It is seen by the handler once the queue is run.
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 10, 0, hwnd, nullptr));
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 10, 10, 0, hwnd, nullptr), 0); // no answer left
    EXPECT_EQ(drawnData, reinterpret_cast<ULONG_PTR>(kOwnerText));
    const auto items = ikw::windowtest::LastPopupItems();
    // Five items: the four from the menu resource and the owner-drawn one appended above. The size
    // is asserted first because the checks after it index the list.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].state & MFS_DEFAULT, static_cast<UINT>(MFS_DEFAULT));
    EXPECT_EQ(items[1].type & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x10000u + 920), 1);
    EXPECT_EQ(seen.front(), static_cast<UINT>(WM_INITMENUPOPUP));
    // The menu has one owner-drawn item and was opened four times, and each opening measures it
    // anew, even when the choice is refused or no answer is left.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), static_cast<UINT>(WM_MEASUREITEM)), 4);
    // Destroying the menu takes its submenus with it, so popup needs no call of its own and must
    // not be used after this.
    DestroyMenu(menu);
    // The system menu: the close command can be grayed and read back.
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    ASSERT_NE(sys, nullptr);
    EXPECT_TRUE(DeleteMenu(sys, SC_SIZE, MF_BYCOMMAND));
    // EnableMenuItem returns the state from before the call, so MF_ENABLED here means that the
    // command was available until now.
    EXPECT_EQ(EnableMenuItem(sys, SC_CLOSE, MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    // All bits set is the answer for an item that does not exist: SC_SIZE was deleted above, which
    // differs from being grayed.
    EXPECT_EQ(GetMenuState(sys, SC_SIZE, MF_BYCOMMAND), 0xFFFFFFFFu);
    WindowDriver::ClickCloseBox(hwnd); // grayed: nothing happens
    WindowDriver::RunUntilIdle();
    EXPECT_TRUE(IsWindow(hwnd));
    EnableMenuItem(sys, SC_CLOSE, MF_ENABLED);
    WindowDriver::ClickCloseBox(hwnd);
    WindowDriver::RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
}

// Parents hear from their controls: WM_CTLCOLORSTATIC for statics, check boxes, group boxes and
// read-only edits; WM_DRAWITEM for owner-drawn buttons with the action and state.
TEST(Controls, ColourAndOwnerDrawNotificationsToTheParent) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    std::vector<int> staticColours;
    std::vector<std::pair<UINT, UINT>> draws;
    r.handler = [&](HWND, UINT msg, WPARAM, LPARAM lParam, bool&) -> LRESULT {
        if (msg == WM_CTLCOLORSTATIC) {
            // lParam is the window of the control that asks, and its id tells the kinds apart in
            // the expected list.
            staticColours.push_back(GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        }
        if (msg == WM_DRAWITEM) {
            const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            draws.emplace_back(dis->itemAction, dis->itemState);
        }
        return 0;
    };
    HWND parent = wintest::MakeWindow(r);
    struct Make {
        const char16_t* cls;
        DWORD style;
        int id;
    };
    // Ids 1 to 4 are the kinds that ask with WM_CTLCOLORSTATIC. The push button (5) and the
    // editable edit (6) are the counterexamples and must be absent from the list. For a child
    // window the menu argument carries the control id.
    for (const Make& m : {Make{u"Static", SS_LEFT, 1}, Make{u"Button", BS_AUTOCHECKBOX, 2},
                          Make{u"Button", BS_GROUPBOX, 3}, Make{u"Edit", ES_MULTILINE | ES_READONLY, 4},
                          Make{u"Button", BS_PUSHBUTTON, 5}, Make{u"Edit", 0, 6}}) {
        ASSERT_NE(CreateWindowExW(0, m.cls, u"x", WS_CHILD | WS_VISIBLE | m.style, 0, 0, 50, 20, parent,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(m.id)), nullptr, nullptr),
                  nullptr);
    }
    HWND owner = CreateWindowExW(0, u"Button", u"o", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 30, 50, 20,
                                 parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ShowWindow(parent, SW_SHOW);
    // No message loop runs before the checks, so all the painting has to happen inside ShowWindow
    // and UpdateWindow.
    UpdateWindow(parent);
    // Sorting takes the painting order out of the comparison. Repeats still count: a control that
    // asked twice would make the lists differ.
    std::sort(staticColours.begin(), staticColours.end());
    EXPECT_EQ(staticColours, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(draws, (std::vector<std::pair<UINT, UINT>>{{ODA_DRAWENTIRE, 0}}));
    // Drops the first full drawing, so the indexes below start at the focus change. Taking focus,
    // pressing and releasing should then give one drawing each: focused, selected and focused,
    // focused again.
    draws.clear();
    SetFocus(owner);
    WindowDriver::Click(owner);
    WindowDriver::RunUntilIdle();
    ASSERT_GE(draws.size(), 3u);
    EXPECT_EQ(draws[0], std::make_pair(static_cast<UINT>(ODA_FOCUS), static_cast<UINT>(ODS_FOCUS)));
    EXPECT_EQ(draws[1],
              std::make_pair(static_cast<UINT>(ODA_SELECT), static_cast<UINT>(ODS_SELECTED | ODS_FOCUS)));
    EXPECT_EQ(draws[2], std::make_pair(static_cast<UINT>(ODA_SELECT), static_cast<UINT>(ODS_FOCUS)));
    // Nested BeginPaint: a subclass takes the update region, the original finds nothing left.
    InvalidateRect(parent, nullptr, TRUE);
    PAINTSTRUCT outer{};
    BeginPaint(parent, &outer);
    PAINTSTRUCT inner{};
    // The first BeginPaint has already validated the update region, so this one gets an empty
    // rcPaint but still a usable device context. Each call needs its own EndPaint, made in reverse
    // order below.
    BeginPaint(parent, &inner);
    EXPECT_FALSE(IsRectEmpty(&outer.rcPaint));
    EXPECT_TRUE(IsRectEmpty(&inner.rcPaint));
    EXPECT_NE(inner.hdc, nullptr);
    EndPaint(parent, &inner);
    EndPaint(parent, &outer);
    DestroyWindow(parent);
}

// This is no real ordering: it answers the same for both orders of a pair, so the outcome shows
// how the list's sort asks its questions. Programs that pass such a function depend on that.
int CALLBACK AlwaysGreater(LPARAM, LPARAM, LPARAM) {
    return 1;
}
// Negative puts a first: 9 and 11 give -2. The difference is narrowed to int, so the values have
// to lie close enough together for it to fit, as 9 to 501 do.
int CALLBACK Ascending(LPARAM a, LPARAM b, LPARAM) {
    return static_cast<int>(a - b);
}

TEST(Controls, ListViewItemsSortingHitTestAndNotifications) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    std::vector<UINT> codes;
    r.handler = [&](HWND, UINT msg, WPARAM, LPARAM lParam, bool&) -> LRESULT {
        if (msg == WM_NOTIFY) {
            codes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
        }
        return 0;
    };
    HWND parent = wintest::MakeWindow(r);
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0,
                                0, 200, 150, parent, reinterpret_cast<HMENU>(205), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<LPWSTR>(u"Принтер"), 0, 0};
    ASSERT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col)), 0);
    for (LPARAM value : {12, 11, 9, 501}) {
        const std::u16string text = ikw::FromUtf8(std::to_string(value));
        // Each new item goes to the top, as the preferences add them.
        LVITEMW item{LVIF_TEXT | LVIF_PARAM, 0, 0, 0, 0, const_cast<LPWSTR>(text.c_str()), 0, 0, value, 0};
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // LVM_SETITEMTEXTW takes the row from wParam and the column from iSubItem. Row 3 is the bottom
    // one, where the first inserted item ended up, and the text is kept although just one column
    // was inserted.
    LVITEMW sub{LVIF_TEXT, 0, 1, 0, 0, const_cast<LPWSTR>(u"готов"), 0, 0, 0, 0};
    EXPECT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, 3, reinterpret_cast<LPARAM>(&sub))); // item 12
    auto params = [&] {
        std::vector<LPARAM> out;
        for (const auto& item : WindowDriver::ListItems(list)) {
            out.push_back(item.param);
        }
        return out;
    };
    EXPECT_EQ(params(), (std::vector<LPARAM>{501, 9, 11, 12}));
    // Traced by halves: {501, 9} becomes {9, 501} and {11, 12} becomes {12, 11}; merging them
    // takes the right half first, which gives 12, 11, 9, 501.
    SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(AlwaysGreater));
    // A merge sort that takes the right-hand item on > 0 gives the table's order back.
    EXPECT_EQ(params(), (std::vector<LPARAM>{12, 11, 9, 501}));
    // The sort moves whole items: the second column's text, set while item 12 was at the bottom,
    // has come to the top with it.
    EXPECT_EQ(WindowDriver::ListItems(list)[0].texts, (std::vector<std::u16string>{u"12", u"готов"}));
    SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(Ascending));
    EXPECT_EQ(params(), (std::vector<LPARAM>{9, 11, 12, 501}));
    // On the way in, the left field of the rectangle says which part of the item is wanted; the
    // call then overwrites it with the real coordinate.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
    LVHITTESTINFO hit{{5, (row.top + row.bottom) / 2}, 0, -1, 0};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    EXPECT_NE(hit.flags & LVHT_ONITEM, 0u);
    codes.clear();
    // Just the button press is posted. The focus and selection notifications and the closing
    // NM_CLICK are all expected from it, without a release being sent.
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, (row.top + row.bottom) / 2));
    WindowDriver::RunUntilIdle();
    // Starting from -1 makes the search begin before the first item, so item 0 is looked at too.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
    EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<UINT>(NM_SETFOCUS)), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), static_cast<UINT>(LVN_ITEMCHANGED)), codes.end());
    EXPECT_EQ(codes.back(), static_cast<UINT>(NM_CLICK));
    codes.clear();
    // Down moves the single selection from row 1 to row 2, and the parent hears LVN_KEYDOWN before
    // anything else the key causes.
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(codes.front(), static_cast<UINT>(LVN_KEYDOWN));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    // The list holds four items, so index 99 has to be refused.
    LVITEMW bad{LVIF_TEXT, 99, 0, 0, 0, nullptr, 0, 0, 0, 0};
    EXPECT_FALSE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&bad)));
    DestroyWindow(parent);
}

// An image list made from a strip holds one image per piece, each drawn from its own part, and
// a masked strip leaves its mask colour out: what was under the image shows through.
TEST(Controls, AnImageStripIsCutIntoPiecesAndItsMaskColourLeftOut) {
    ikw::testing::TestRoot root;
    constexpr COLORREF kNavy = RGB(0, 0, 128);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP strip = CreateCompatibleBitmap(screen, 32, 16);
    HGDIOBJ old = SelectObject(mem, strip);
    // The squares sit at the same place within their 16-pixel pieces: the second runs from 20 to
    // 28 in the strip, which is 4 to 12 in its own piece. Pixel (8, 8) therefore falls inside
    // either square and (1, 1) on the navy around it.
    const RECT all{0, 0, 32, 16};
    const RECT first{4, 4, 12, 12};
    const RECT second{20, 4, 28, 12};
    for (const auto& [rect, colour] :
         {std::pair{all, kNavy}, std::pair{first, RGB(200, 0, 0)}, std::pair{second, RGB(0, 160, 0)}}) {
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(mem, &rect, brush);
        DeleteObject(brush);
    }
    // A bitmap can be selected into one device context at a time, so the strip has to leave mem
    // before the image list reads it.
    SelectObject(mem, old);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 1);
    // The return value is the index of the first image added. The list was empty, so it is 0, and
    // the 32-pixel strip gives two images of 16.
    EXPECT_EQ(ImageList_AddMasked(list, strip, kNavy), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 2);
    HBITMAP target = CreateCompatibleBitmap(screen, 16, 16);
    old = SelectObject(mem, target);
    const RECT cell{0, 0, 16, 16};
    FillRect(mem, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(ImageList_Draw(list, 1, mem, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(mem, 8, 8), RGB(0, 160, 0)) << "the second piece";
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255)) << "the mask colour is not drawn";
    // Drawn over the second piece without clearing the target: both squares cover the same pixels,
    // so red replaces green at the centre.
    EXPECT_TRUE(ImageList_Draw(list, 0, mem, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(mem, 8, 8), RGB(200, 0, 0)) << "the first piece";
    EXPECT_FALSE(ImageList_Draw(list, 2, mem, 0, 0, ILD_TRANSPARENT));
    // The target has to be taken out of mem before it can be deleted, and mem has to be free of it
    // before DeleteDC.
    SelectObject(mem, old);
    DeleteObject(target);
    DeleteObject(strip);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    ImageList_Destroy(list);
}

TEST(Controls, RichEditTextFormatAndScrollRange) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    HWND parent = wintest::MakeWindow(r);
    HWND rich = CreateWindowExW(WS_EX_RIGHT | WS_EX_RTLREADING, u"RichEdit", u"DbSideRichEditWnd",
                                WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 0, 0, 200,
                                48, parent, reinterpret_cast<HMENU>(0xF9F), nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    // 1200 is the code page number of UTF-16, so the text behind lParam is read as wide
    // characters.
    SETTEXTEX st{ST_DEFAULT, 1200};
    SendMessageW(rich, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                 reinterpret_cast<LPARAM>(u"раз\r\nдва\r\nтри\r\nчетыре\r\nпять"));
    EXPECT_EQ(WindowDriver::Text(rich), u"раз\r\nдва\r\nтри\r\nчетыре\r\nпять");
    CHARFORMATW cf{};
    cf.cbSize = sizeof cf;
    // dwMask names the fields that count; the zeros elsewhere in cf, such as the font size, are
    // not applied.
    cf.dwMask = CFM_COLOR | CFM_BOLD;
    cf.dwEffects = CFE_BOLD;
    cf.crTextColor = RGB(255, 0, 0);
    EXPECT_TRUE(SendMessageW(rich, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf)));
    CHARFORMATW back{};
    back.cbSize = sizeof back;
    SendMessageW(rich, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&back));
    EXPECT_EQ(back.crTextColor, RGB(255, 0, 0));
    // CFE_AUTOCOLOR would make the control use the system's text colour in place of crTextColor.
    // Comparing both bits with CFE_BOLD alone proves bold set and the automatic colour off.
    EXPECT_EQ(back.dwEffects & (CFE_BOLD | CFE_AUTOCOLOR), static_cast<DWORD>(CFE_BOLD));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(rich, SB_VERT, &si)) << "five lines need the scroll bar here";
    RECT client{};
    GetClientRect(rich, &client);
    // The bar counts in pixels: a page is the height of the client area. nMax is inclusive, so the
    // text is nMax + 1 high; with lines of 16 pixels nMax would be 79 and the height 80, which
    // divides by five.
    EXPECT_EQ(si.nPage, static_cast<UINT>(client.bottom));
    EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage));
    EXPECT_EQ((si.nMax + 1) % 5, 0) << "five lines of one height";

    // The bar shows only with its style, while the wrapped text does not fit or it is kept.
    const std::u16string words = u"одно два три четыре пять шесть семь восемь девять десять одиннадцать";
    const struct {
        const char* name;
        DWORD style;
        std::u16string text;
        bool bar;
    } cases[] = {
        {"a short text fits", WS_VSCROLL, u"раз", false},
        {"kept while it fits", WS_VSCROLL | ES_DISABLENOSCROLL, u"раз", true},
        {"words wrap past the height", WS_VSCROLL, words + u" " + words, true},
        {"no bar without its style", 0, words + u" " + words, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND narrow = CreateWindowExW(0, u"RichEdit", c.text.c_str(), WS_CHILD | ES_MULTILINE | c.style, 0, 0,
                                      80, 40, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(narrow, nullptr);
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
        // GetScrollInfo fails for a window without the bar, so its result serves as the test for
        // the bar being there.
        EXPECT_EQ(GetScrollInfo(narrow, SB_VERT, &info) != FALSE, c.bar);
        DestroyWindow(narrow);
    }
    DestroyWindow(parent);
}

TEST(Controls, RichEditScrollsByItsBarTheWheelAndTheKeys) {
    ikw::testing::TestRoot root;
    wintest::Recorder r;
    HWND parent = wintest::MakeWindow(r);
    std::u16string text;
    for (int i = 1; i <= 20; ++i) {
        text += u"Строка " + ikw::FromUtf8(std::to_string(i)) + u"\r\n";
    }
    HWND rich = CreateWindowExW(0, u"RichEdit", text.c_str(),
                                WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, 0, 0, 160,
                                60, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(rich, nullptr);
    const auto pos = [&] {
        SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
        EXPECT_TRUE(GetScrollInfo(rich, SB_VERT, &si));
        return si.nPos;
    };
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(rich, SB_VERT, &si));
    const int line = (si.nMax + 1) / 21; // twenty lines and the empty one after the last break
    // The largest position, where the last page fills the view: with lines of 16 pixels the text
    // is 336 high, and a page of 60 leaves 276.
    const int most = si.nMax + 1 - static_cast<int>(si.nPage);
    ASSERT_GT(line, 0);
    EXPECT_EQ(pos(), 0);
    EXPECT_EQ(SendMessageW(rich, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

    // Each step starts where the one before ended, so their order matters. Positions are in lines,
    // and a wheel notch moves three: 1, then 1 + 6 = 7, then 6, the end, still the end, 3, 3 - 3 =
    // 0, 2 and back to 0.
    const struct {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        int expected; // -1: the end of the text
    } steps[] = {
        {"a line down", WM_VSCROLL, SB_LINEDOWN, 0, 1},
        {"two wheel notches down", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-2 * WHEEL_DELTA)), 0, 7},
        {"a line up by the key", WM_KEYDOWN, VK_UP, 0, 6},
        {"the end key", WM_KEYDOWN, VK_END, 0, -1},
        {"past the end stays at the end", WM_VSCROLL, SB_PAGEDOWN, 0, -1},
        {"the thumb dragged to line 3", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 0), 0, 3},
        {"a wheel notch up", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0, 0},
        {"two lines by EM_LINESCROLL", EM_LINESCROLL, 0, 2, 2},
        {"home", WM_KEYDOWN, VK_HOME, 0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        WPARAM wParam = step.wParam;
        // The thumb's position is in pixels and depends on the line height measured above, so the
        // table cannot hold it. It is put into the high word here, which has room for 16 bits.
        if (step.msg == WM_VSCROLL && LOWORD(wParam) == SB_THUMBTRACK) {
            wParam = MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(3 * line));
        }
        SendMessageW(rich, step.msg, wParam, step.lParam);
        EXPECT_EQ(pos(), step.expected < 0 ? most : step.expected * line);
    }

    // The bar's arrows and track take clicks (right of the client area, where the bar stands).
    RECT client{};
    GetClientRect(rich, &client);
    // The point is given in client coordinates, so 8 past the right edge lies on the bar, and 4
    // above the bottom hits its down arrow. The last step left the position at 0, so one click
    // gives exactly one line.
    WindowDriver::LeftButton(rich, POINT{client.right + 8, client.bottom - 4}, true);
    WindowDriver::LeftButton(rich, POINT{client.right + 8, client.bottom - 4}, false);
    WindowDriver::RunUntilIdle();
    EXPECT_EQ(pos(), line) << "the down arrow";
    // 20 above the bottom is past the arrow and on the track below the thumb.
    WindowDriver::LeftButton(rich, POINT{client.right + 8, client.bottom - 20}, true);
    WindowDriver::LeftButton(rich, POINT{client.right + 8, client.bottom - 20}, false);
    WindowDriver::RunUntilIdle();
    EXPECT_GT(pos(), line) << "the track below the thumb pages down";

    // A text that fits drops the bar and its position; the client area takes the bar's width.
    SetWindowTextW(rich, u"Коротко");
    EXPECT_EQ(GetWindowLongW(rich, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_FALSE(GetScrollInfo(rich, SB_VERT, &si));
    GetClientRect(rich, &client);
    EXPECT_EQ(client.right, 160);
    // Sent while there is no bar: it must leave nothing behind, so the long text set next starts
    // at position 0.
    SendMessageW(rich, WM_VSCROLL, SB_LINEDOWN, 0);
    SetWindowTextW(rich, text.c_str());
    EXPECT_NE(GetWindowLongW(rich, GWL_STYLE) & WS_VSCROLL, 0);
    EXPECT_EQ(pos(), 0);
    DestroyWindow(parent);
}

} // namespace

namespace {

// With windows shown, MessageBoxW is a dialog a person answers; the record stays.
TEST(MessageBoxes, ARealDialogAnsweredByAClickAndRecorded) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_MESSAGEBOX", "dialog");
    // The number of records is checked at the end, so earlier ones have to go first.
    ikw::ClearMessageBoxRecords();
    wintest::Recorder r;
    std::promise<HWND> ownerReady;
    std::promise<int> answer;
    // MessageBoxW blocks its caller until it is answered, so the owner and the box live on a
    // thread of their own while the test thread plays the user. The promises carry the owner's
    // handle out first and the answer later.
    std::thread ui([&] {
        HWND owner = wintest::MakeWindow(r, u"BoxOwner", u"owner");
        ownerReady.set_value(owner);
        answer.set_value(MessageBoxW(owner, u"Заменить картридж?", u"Inkwatch",
                                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        DestroyWindow(owner);
    });
    HWND owner = ownerReady.get_future().get();
    HWND box = nullptr;
    // The box appears some time after the owner is ready, so the test looks for it up to 2000
    // times with a pause of a millisecond. #32770 is the system's class for dialogs.
    for (int i = 0; i < 2000 && box == nullptr; ++i) {
        box = FindWindowW(u"#32770", u"Inkwatch");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(box, nullptr);
    // The box can be found before it has finished setting itself up, so its thread has to come to
    // rest before its controls and default button are read.
    ASSERT_TRUE(WindowDriver::WaitThreadIdle(ikw::windowtest::WindowThread(box)));
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(WindowDriver::Text(GetDlgItem(box, 0xFFFF)), u"Заменить картридж?");
    // The low word is the default button's id, the high word the mark that there is one.
    // MB_DEFBUTTON2 makes it the second of Yes and No.
    EXPECT_EQ(SendMessageW(box, DM_GETDEFID, 0, 0), MAKELONG(IDNO, DC_HASDEFID));
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
    WindowDriver::PressKey(box, VK_ESCAPE); // no cancel button: ignored
    // IDYES differs from the default button, so the result shows that the click answered the box
    // and not Escape or the default.
    WindowDriver::Click(GetDlgItem(box, IDYES));
    auto result = answer.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), IDYES);
    // The thread uses r and the promises by reference, so it has to end before they go out of
    // scope.
    ui.join();
    const auto records = ikw::MessageBoxRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].answer, IDYES);
    EXPECT_EQ(records[0].caption, u"Inkwatch");
    // Headless again: the script answers, no window appears.
    ikw::SetSetting("IKW_MESSAGEBOX", "");
    // Queued before the call, because this box is opened on the test thread itself, where nobody
    // is left to click it.
    ikw::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"x", u"y", MB_YESNO), IDNO);
}

} // namespace
