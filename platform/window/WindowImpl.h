// Internal state of the window system, shared by the files of platform/window.
//
// Locking: one process-wide recursive mutex (WindowLock) guards every window, class and menu
// field. Each thread queue has its own mutex. The window lock may be held while a queue lock is
// taken, never the other way round, and no lock is held while a window procedure runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win/gdi.h"
#include "win/window.h"

namespace ikw::win {

std::recursive_mutex& WindowLock();
using Guard = std::lock_guard<std::recursive_mutex>;

struct WindowClass {
    std::u16string name;
    HINSTANCE instance{nullptr};
    UINT style{0};
    WNDPROC proc{nullptr};
    int wndExtra{0};
    std::vector<BYTE> clsExtra;
    HICON icon{nullptr};
    HICON iconSmall{nullptr};
    HCURSOR cursor{nullptr};
    HBRUSH brush{nullptr};
    // The class menu top-level windows of the class get when they are given none.
    std::u16string menuName;
    WORD menuId{0};
    bool system{false};
    bool ansi{false};
    ATOM atom{0};
};

// Per-control data of the built-in classes.
struct ControlState {
    virtual ~ControlState() = default;
};

struct ThreadQueue;

struct Window {
    DWORD handle{0};
    HWND Hwnd() const { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle)); }
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc{nullptr};
    std::u16string title;
    DWORD style{0};
    DWORD exStyle{0};
    HWND parent{nullptr}; // children only
    HWND owner{nullptr};  // top-level windows only
    HINSTANCE instance{nullptr};
    UINT_PTR id{0};
    HMENU menu{nullptr};
    HMENU sysMenu{nullptr};
    RECT rect{}; // in the parent's client coordinates, or on the screen for top-level windows
    RECT restoreRect{};
    std::vector<BYTE> extra;
    LONG_PTR userData{0};
    DWORD contextHelpId{0};
    DWORD tid{0};
    std::shared_ptr<ThreadQueue> queue;
    std::vector<HWND> children; // first = top of the z-order = first in tab order
    bool destroyed{false};
    bool destroying{false};

    // Dialogs.
    bool isDialog{false};
    LONG_PTR msgResult{0};
    DLGPROC dlgProc{nullptr};
    LONG_PTR dlgUser{0};
    HFONT dlgFont{nullptr};
    bool dlgOwnsFont{false};
    bool dlgEnded{false};
    INT_PTR dlgCode{0};
    bool dlgInInit{false};
    bool dlgModal{false};
    int dlgBaseX{6};
    int dlgBaseY{13};
    UINT dlgDefId{0};
    HWND dlgFocus{nullptr};

    // Painting.
    bool needsPaint{false};
    bool needsErase{false};
    bool internalPaint{false};
    RECT invalid{};
    int paintDepth{0};
    // The drawing layer keeps the window's image surface here.
    std::shared_ptr<void> surface;

    HFONT font{nullptr};
    HICON iconSmall{nullptr};
    HICON iconBig{nullptr};
    SCROLLINFO scroll[2]{};
    std::unique_ptr<ControlState> control;
};

using WindowPtr = std::shared_ptr<Window>;

// Looks up a live window of this process (nullptr for dead, foreign and bad handles). Takes the
// window lock for the lookup only.
WindowPtr Lookup(HWND hwnd);
// Same, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowPtr LookupOrFail(HWND hwnd);
HWND ToHwnd(DWORD handle);
// Top-level windows of the process, topmost first.
std::vector<HWND>& TopLevelOrder();
std::vector<HWND> ChildrenOf(HWND parent);
// All live windows of the process (for the paint scan and thread clean-up).
std::map<DWORD, WindowPtr>& AllWindows();

// Geometry.
RECT NonClientInsets(DWORD style, DWORD exStyle);
// The same for a window, with its menu bar row.
RECT NonClientInsets(const Window& w);
// The window's client origin and window rectangle on the screen.
POINT ClientOrigin(const Window& w);
RECT ScreenRect(const Window& w);

// Queues.
struct SentMessage {
    HWND hwnd{nullptr};
    UINT msg{0};
    WPARAM wParam{0};
    LPARAM lParam{0};
    LRESULT result{0};
    bool done{false};
    bool replied{false};
    // Sent by another process (through the listener of this one).
    bool fromOtherProcess{false};
    std::shared_ptr<ThreadQueue> sender;
};

// MSG::lPrivate of a message that another process posted.
inline constexpr DWORD kPostedByOtherProcess = 1;

struct Timer {
    HWND hwnd{nullptr};
    UINT_PTR id{0};
    UINT period{0};
    ULONGLONG due{0}; // virtual milliseconds
    TIMERPROC proc{nullptr};
};

struct Hook {
    HHOOK handle{nullptr};
    int kind{0};
    HOOKPROC proc{nullptr};
};

struct ThreadQueue {
    ThreadQueue() = default;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
    ~ThreadQueue();
    // Tells the waiting thread that something changed; with `mutex` held.
    void Notify();
    // An event descriptor that turns readable at each Notify, for a wait that also watches a
    // socket; made on first use, with `mutex` held.
    int WakeDescriptor();

    DWORD tid{0};
    std::mutex mutex;
    std::condition_variable changed;
    // Counts the Notify calls: a thread that looked at its work with the count at n sleeps only
    // while it stays n, so a change between the look and the wait is not slept through.
    std::uint64_t notified{0};
    int wakeFd{-1};
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<Timer> timers;
    bool quit{false};
    int quitCode{0};
    bool alive{true};
    // True while the thread waits for messages with none to take (the idle state tests wait for).
    bool idle{false};
    int sendDepth{0};
    // What the window procedure running on the thread processes: the send it serves for another
    // thread or process (null for the thread's own messages), or a message another process posted.
    std::shared_ptr<SentMessage> current;
    bool currentPostedByOtherProcess{false};
    // Guarded by the window lock.
    HWND focus{nullptr};
    HWND active{nullptr};
    HWND capture{nullptr};
    std::vector<Hook> hooks;
    MSG lastMessage{};
    DWORD lastPos{0};
};

std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid);
DWORD CurrentTid();
void Wake(ThreadQueue& queue);

// Calls a window procedure (or dialog procedure through DefDlgProcW) with no lock held.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends on this thread when the window is ours; otherwise goes through the owner's queue.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// What the listener delivers for another process: a send (the window procedure runs on the
// window's thread, which InSendMessageEx tells) and a post (marked in MSG::lPrivate).
LRESULT SendFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostFromOtherProcess(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Why a message another process sent or posted to a window of the class is not delivered (its
// parameters point into the sender's memory, by the table of PointerMessages.cpp); null when it is.
const char* RefusalFromOtherProcess(std::u16string_view cls, UINT msg, WPARAM wParam, LPARAM lParam);
// Serves the messages other threads sent to this one; true when one was served.
bool ServeIncoming(ThreadQueue& queue);

// Hooks into the other parts.
void DestroyControlData(Window& w);
LRESULT DialogDefault(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
void RegisterSystemClasses();
void RegisterSystemClass(const char16_t* name, WNDPROC proc, int extra, UINT style, HBRUSH brush);
// Finds a class by name or atom: the caller's module first, then the system and global
// classes, then (leniently) any class of that name.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance);
// The longest class name a class is registered or a window created with.
inline constexpr std::size_t kMaxClassName = 256;
// Draws one image of an image list (an icon or a bitmap) at (x, y).
void DrawListImage(HDC hdc, HIMAGELIST list, int index, int x, int y);
void DestroyMenusOf(Window& w);
void ForgetTimersOf(HWND hwnd);
void PublishWindow(const Window& w);
void UnpublishWindow(DWORD handle);
DWORD AllocateWindowHandle();
// Listens for messages of other processes in the current root (once per root); false, with a
// trace line, when it cannot: the process's windows are then not recorded for other processes.
bool EnsureListener();
// Remote windows (other processes of the root).
bool RemoteIsWindow(DWORD handle, DWORD* pid, DWORD* tid);
// The style, parent and caption another process published for its window.
bool RemoteWindowState(DWORD handle, DWORD* style, DWORD* parent, std::u16string* title);
// A post or send to a window of another process; a failure sets the error (no such window, the
// time-out, a block that cannot be posted, ERROR_ACCESS_DENIED for a refused message).
bool RemotePost(DWORD handle, UINT msg, WPARAM wParam, LPARAM lParam);
bool RemoteSend(DWORD handle, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD timeoutMs);
HWND RemoteFind(const std::u16string* cls, const std::u16string* title, DWORD after);

// The window this process last made the foreground window with SetForegroundWindow (nullptr
// when it made none); the active window alone does not count.
HWND ForegroundSetByProgram();
// A destroyed window is no longer the one the process made the foreground window.
void ForgetForeground(HWND hwnd);

// What a top-level window shows as text, for the picture written of it: its caption, then the
// text of each visible child (top of the z-order first, children after their parent), one a
// line. `settled` is false while a window of the tree still waits for its WM_PAINT, when the
// picture may not show the texts yet.
std::string DrawnWindowText(HWND topLevel, bool& settled);

// The classic look the layer draws itself: the frame and caption of a window (before its
// WM_ERASEBKGND), and the standard controls.
void PaintNonClient(HWND hwnd);
void PaintStaticLook(HWND hwnd, HDC hdc, HBRUSH brush, HANDLE image, UINT imageType);
void PaintButtonLook(HWND hwnd, HDC hdc, HBRUSH brush, UINT check, bool pushed, bool focused, HANDLE image);
void PaintEditLook(HWND hwnd, HDC hdc, HBRUSH brush);
// While a window paints: true, with its rectangle, when it owns the caret and nothing but the
// paint hides it; the window then draws the caret itself.
bool CaretToDraw(HWND hwnd, RECT& rc);

// Menus drawn by the layer: the height of a top-level window's menu bar row (0 without a menu),
// the bar drawn in its row of the window DC, and a pop-up menu shown while it is tracked (its
// owner-drawn items measured and drawn by the owner, so no lock may be held); one that does not
// fit at the right of the screen ends at `flipX` instead.
int MenuBarHeight(const Window& w);
void PaintMenuBar(HWND hwnd, HDC windowDc, const RECT& row);
struct OpenPopup;
std::shared_ptr<OpenPopup> ShowPopup(HMENU menu, HWND owner, int x, int y, UINT flags, int flipX);
void HidePopup(const std::shared_ptr<OpenPopup>& popup);
bool MenuItemScreenRect(HWND hwnd, HMENU menu, UINT position, RECT& out);

// The X11 presenter (DISPLAY set, IKW_DISPLAY not "none"): shows this thread's top-level windows and
// turns X input into messages, when the thread's queue goes idle; a repainted window is shown
// again.
void PresentWindows();
// Whether windows are shown on an X server (whose events the presenter reads when it runs).
bool PresenterActive();
// The X connection's descriptor for an idle wait to watch, or -1 while no display is open.
// Events the display library has already read are delivered first, so that a wait on the
// descriptor never sleeps through them.
int PresenterDescriptor();
void WindowRepainted(HWND topLevel);
// This process added, changed or removed an icon of the notification area (of that owner window):
// the presenter shows the icons as they now stand.
void TrayIconsChanged(HWND owner);
// For a picture of the screen: `draw` with the icons the notification area shows, every live
// program's of the root in the order they were added (another program's as a copy made from the
// picture it kept, which lives while `draw` runs).
void WithNotificationAreaIcons(const std::function<void(const std::vector<HICON>&)>& draw);
// With the presenter active: the open pop-up menus show on the display while the user picks from
// them with the pointer or the keys, the thread's other messages dispatched meanwhile; `chosen`
// is the command picked, 0 when the menus were dismissed (or their owner went). False when no
// display can show them.
bool TrackPopupOnDisplay(HWND owner, UINT flags, UINT& chosen);

// Paint scan: a window of this thread that wants WM_PAINT (parents before children), or null.
HWND FindPaintWindow(DWORD tid, HWND filter);

// The dialog the window belongs to (itself when it is one), null when none.
HWND DialogOf(HWND hwnd);
// System metrics shared with the test interface.
int ScreenWidth();
int ScreenHeight();

// Keyboard state for GetKeyState/GetAsyncKeyState; tests set it.
void SetKeyDown(int vk, bool down);
bool IsKeyDown(int vk);

// Settings a dialog being created gives its window before WM_NCCREATE (applied once, to the
// next window this thread creates).
void ApplyPendingDialog(Window& w);
// A control that keeps its own scroll state (the rich edit) answers GetScrollInfo: 1 filled, 0
// no such scroll bar shown, -1 not such a control.
int ControlScrollInfo(const WindowPtr& w, int bar, SCROLLINFO& info);

// The parts of a window's scroll bar in its client coordinates: the bar, its two arrows, the
// track between them and the thumb. A bar with nothing to scroll is disabled and has no thumb.
struct ScrollBarParts {
    RECT bar{};
    RECT first{};
    RECT last{};
    RECT track{};
    RECT thumb{};
    bool vertical{true};
    bool enabled{false};
};
// False when the window shows no such bar.
bool ScrollBarLayout(HWND hwnd, int bar, ScrollBarParts& parts);
// The scroll request (SB_LINEUP, SB_PAGEDOWN, SB_THUMBTRACK on the thumb, ...) a click at a
// client point of the bar makes; -1 outside the bar or on a disabled one.
int ScrollBarHit(const ScrollBarParts& parts, POINT pt);
// The scroll position a thumb dragged to a client point stands for.
int ScrollBarTrackPos(HWND hwnd, const ScrollBarParts& parts, int bar, POINT pt, int grab);

// Text of a window (under the window lock).
std::u16string TextOf(HWND hwnd);

} // namespace ikw::win
