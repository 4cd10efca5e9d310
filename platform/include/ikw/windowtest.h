// What the test interface (platform/testing) reaches inside the window system: menus as data,
// the choice a pop-up menu returns, the notification area, list view contents, scripted
// failures and the keyboard state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win/window.h"

namespace ikw::windowtest {

struct MenuItemView {
    UINT id{0};
    UINT type{0};  // MFT_* bits
    UINT state{0}; // MFS_* bits
    std::u16string text;
    ULONG_PTR data{0};
    HMENU submenu{nullptr};
};
IKW_API std::vector<MenuItemView> MenuItems(HMENU menu);
// How many menus exist in this process (made and not yet destroyed).
IKW_API std::size_t MenuCount();

// TrackPopupMenu(Ex) asks this for the command the user picks (0: the menu is dismissed). The
// menu and its owner are given; without a chooser every pop-up is dismissed.
using MenuChooser = std::function<UINT(HMENU menu, HWND owner)>;
IKW_API void SetMenuChooser(MenuChooser chooser);
// The items of the last pop-up menu shown (after WM_INITMENUPOPUP), for tests that read it.
IKW_API std::vector<MenuItemView> LastPopupItems();
// The pop-up menus open now (while a chooser runs), the first tracked first and its open
// sub-menus after it: where each shows on the screen, its picture, its items' rectangles on
// that picture and the highlighted item (-1 when none).
struct OpenMenuView {
    HMENU menu{nullptr};
    HWND owner{nullptr};
    RECT screen{};
    std::shared_ptr<void> surface;
    std::vector<RECT> items;
    int highlighted{-1};
};
IKW_API std::vector<OpenMenuView> OpenMenus();
// Moves the highlight of an open pop-up menu to the item at `position` (-1: none), as the mouse
// over it does: the items are drawn again (owner-drawn ones by their owner) and a highlighted
// sub-menu item opens its sub-menu beside it.
IKW_API bool HoverMenuItem(HMENU menu, int position);

struct TrayIcon {
    DWORD hwnd{0};
    UINT id{0};
    UINT flags{0};
    UINT callbackMessage{0};
    DWORD icon{0};             // the handle value in its process
    ULONG_PTR iconResource{0}; // the icon's resource id (0 when not from a resource)
    std::u16string tip;
    std::u16string info;
    std::u16string infoTitle;
    DWORD processId{0};
};
// The icons of the notification area of this machine root, in the order they were added.
IKW_API std::vector<TrayIcon> TrayIcons();
// Removes every icon (a restarted desktop; the test then sends "TaskbarCreated").
IKW_API void ClearTray();

struct ListViewItemView {
    std::vector<std::u16string> texts; // the item and its sub-items
    int image{-1};
    UINT state{0};
    LPARAM param{0};
};
IKW_API std::vector<ListViewItemView> ListViewItems(HWND list);
IKW_API std::vector<std::u16string> ListViewColumns(HWND list);

// Keyboard input for the thread of `windowOfThread`: queued in order with its posted messages and
// delivered to the window that has the focus when the thread takes it (its active window when
// nothing has the focus).
IKW_API bool PostInput(HWND windowOfThread, UINT msg, WPARAM wParam, LPARAM lParam);

// SetForegroundWindow fails while this is set.
IKW_API void SetForegroundFails(bool fails);
IKW_API void SetKeyState(int vk, bool down);
// True when the thread waits for messages with none pending (sent, posted, paint or due timer).
IKW_API bool IsThreadIdle(DWORD tid);
// The thread a window belongs to in this process (0 when none).
IKW_API DWORD WindowThread(HWND hwnd);

// A connection to the process that owns a window of another process (-1 when it is gone), and
// the header of a send to it announcing `payload` bytes of WM_COPYDATA block: for tests that feed
// the receiving side malformed input.
IKW_API int ConnectToWindowProcess(HWND hwnd);
IKW_API std::vector<std::uint8_t> MessageFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                               std::uint32_t payload);

// The receiving side of messages between processes, for the fuzz targets: takes one connection
// as the window listener does (a frame, its WM_COPYDATA block, the delivery and the reply), and
// the shared window table of the current root as the bytes other processes read and write.
IKW_API void ServeMessageConnection(int fd);
IKW_API void* WindowTableBytes(std::size_t& size);

// The template readers on raw bytes (for the fuzz targets): true when the bytes form a dialog
// template (with the number of controls) or a menu template (with its top-level item count).
IKW_API bool ReadDialogTemplate(const std::uint8_t* data, std::size_t size, int& controls);
IKW_API bool ReadMenuTemplate(const std::uint8_t* data, std::size_t size, int& items);

// Pictures: the part of its top-level window's surface a window covers (frame and children
// included), and the visible top-level windows of this process with their screen rectangles,
// bottom of the z-order first.
IKW_API bool WindowPicture(HWND hwnd, std::shared_ptr<void>& surface, RECT& area);
struct TopLevelView {
    HWND hwnd{nullptr};
    RECT screen{};
};
IKW_API std::vector<TopLevelView> VisibleTopLevels();
// The screen as a PNG: the visible top-level windows of this process over the desktop, the task
// bar with this process's notification icons, and its open pop-up menus over everything.
IKW_API bool WriteScreenPicture(const std::string& path);

// The X window that shows a top-level window under the X11 presenter (0 when none).
IKW_API unsigned long PresentedWindow(HWND hwnd);
// Returns once the X server has handled every request the presenter made so far (at once when
// no display is open): the presenter's connection is its own, so another client's view of the
// screen may otherwise still predate them.
IKW_API void SyncPresenter();

} // namespace ikw::windowtest
