// Windows, window classes, messages and queues, timers, focus and keyboard, painting entry
// points and system metrics. Dialogs, controls, menus and the notification area have headers of
// their own, included at the end.
#pragma once

#include "win/types.h"

using PDWORD_PTR = DWORD_PTR*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
using HOOKPROC = LRESULT (*)(int, WPARAM, LPARAM);

// lpszMenuName and lpszClassName can carry a 16-bit id or atom in place of an address (see
// MAKEINTATOM), so code that walks either string must first check that the value is above 0xFFFF.
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
// Field for field the order of WNDCLASSW; the two string pointers differ in character width, while
// the window procedure has the same type in both.
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
// Not interchangeable with WNDCLASSW through a cast: cbSize in front moves style and shifts what
// follows it, and hIconSm is added at the end.
struct WNDCLASSEXW {
    // The caller sets this to sizeof(WNDCLASSEXW) before registering; it is how Win32 tells which
    // layout it was given.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
using LPWNDCLASSW = WNDCLASSW*;

// The fields run in exactly the reverse order of CreateWindowExW's parameters, from lpCreateParams
// (its last) to dwExStyle (its first). So cy comes before cx and y before x, which matters to a
// positional initialiser.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    // Signed, while CreateWindowExW takes the style as a DWORD: a style with WS_POPUP reads as
    // negative in a 32-bit LONG, so test bits and do not compare magnitudes.
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

struct MSG {
    // Null for a message posted to a thread rather than to a window; DispatchMessage has no window
    // procedure to give such a message to, so the loop must handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // A millisecond count that wraps at 32 bits. Compare two times by unsigned subtraction:
    // 0x00000010 - 0xFFFFFFF0 gives 0x20, 32 ms, although the later value is the smaller.
    DWORD time;
    POINT pt;
    // The layer's own: set on a message that another process posted (InSendMessageEx tells it
    // while the message is dispatched).
    DWORD lPrivate;
};
using LPMSG = MSG*;
using PMSG = MSG*;

// Travels by pointer in lParam. A WM_WINDOWPOSCHANGING handler may edit it in place to change the
// outcome; by WM_WINDOWPOSCHANGED the move is done. flags holds SWP_ bits, so x and y mean nothing
// under SWP_NOMOVE, nor cx and cy under SWP_NOSIZE.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;

// Arrives with WM_GETMINMAXINFO already holding defaults; a handler overwrites just the limits it
// cares about and leaves the rest.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// Filled by BeginPaint and handed back unchanged to EndPaint, so keep one instance alive for the
// whole of a paint.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// The payload of WM_COPYDATA. cbData counts bytes, not characters, and the receiver may use lpData
// only while it handles the message, so anything kept must be copied out.
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// iContextType decides how to read hItemHandle: a window under HELPINFO_WINDOW, a menu under
// HELPINFO_MENUITEM. Check it before casting.
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
using LPHELPINFO = HELPINFO*;
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

// The common head of the WM_NOTIFY structures. A handler reads lParam as this first, and casts to
// the larger structure once hwndFrom and code say which one it is.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// fMask selects which fields a call reads or writes, so set it and cbSize before GetScrollInfo as
// well as before SetScrollInfo.
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    // Inclusive. With a page, the furthest position is nMax - nPage + 1: for nMin 0, nMax 99 and
    // nPage 10 that is 90, where the last page shows units 90 to 99.
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
// These name a bar; the requests below reuse the same small numbers (SB_VERT and SB_LINEDOWN are
// both 1), so the compiler will not notice a mix-up.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
// Scroll requests (LOWORD of WM_VSCROLL and WM_HSCROLL's wParam).
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3
// The position that comes with this request and with SB_THUMBTRACK is a 16-bit word of wParam. For
// ranges beyond that, read nTrackPos with SIF_TRACKPOS instead.
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_BOTTOM 7
#define SB_ENDSCROLL 8
#define WHEEL_DELTA 120
// HIWORD is unsigned, so the cast to short restores the sign: one notch towards the user arrives
// as 0xFF88, 65416, and becomes -120, one negative WHEEL_DELTA.
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// 0x01 + 0x02 + 0x04 + 0x10. SIF_DISABLENOSCROLL (0x08) is left out, because it asks for a
// behaviour rather than naming a field; add it by hand where wanted.
#define SIF_ALL 0x0017

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Both bits of WS_BORDER and WS_DLGFRAME. Test with (style & WS_CAPTION) == WS_CAPTION; a non-zero
// test also passes for a window that has just a border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. Which
// meaning holds depends on whether the window is a control or a framed top-level window, so look
// at WS_CHILD first.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Zero, as WS_OVERLAPPED is, so masking with it can never succeed. An overlapped window is known
// by having neither WS_POPUP nor WS_CHILD.
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Comes to 0x00CF0000. Because of the shared bits, a mask test for WS_GROUP or WS_TABSTOP also
// succeeds on this style.
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// Comes to 0x80880000. It holds WS_BORDER but not WS_DLGFRAME, so a popup that is to show a title
// bar and its system menu needs WS_CAPTION added.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
// Zero, like WS_EX_LTRREADING: these name the default and cannot be tested for. Check that
// WS_EX_RIGHT or WS_EX_RTLREADING is absent instead.
#define WS_EX_LEFT 0x00000000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LTRREADING 0x00000000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// The cast turns the unsigned literal into the smallest int, -2147483648, to fit the int position
// and size parameters. It is a marker and not a coordinate, so compare with it before doing any
// arithmetic.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// Window data indexes.
#define GWL_WNDPROC (-4)
// Negative indexes name the system's own slots; indexes from zero up are byte offsets into the
// window's extra bytes (cbWndExtra).
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
// The same values as the GWL_ names. GetWindowLongW and GetWindowLongPtrW both return LONG_PTR
// here, so either spelling works with either call.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
// Dialog slots: the result, the dialog procedure and the user value, each pointer-sized.
#define DWL_MSGRESULT 0
// Byte offsets for 8-byte slots: result at 0, procedure at 8, user value at 16. Literal offsets
// taken from 32-bit code (4 and 8) would land inside the wrong slot, so use the names.
#define DWL_DLGPROC 8
#define DWL_USER 16
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
// The three slots above end at byte 24, inside this reserve. A class built on the dialog procedure
// asks for at least this much in cbWndExtra and keeps its own data from offset 48 on.
#define DLGWINDOWEXTRA 48
// Class indexes are a separate set from the window indexes: -12 is the cursor here but the control
// id as GWL_ID, so the value must go to the class calls.
#define GCL_HBRBACKGROUND (-10)
#define GCLP_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_STYLE (-26)
#define GCLP_HICON (-14)
#define GCLP_HICONSM (-34)

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
// For GetAncestor, not GetWindow. Both take a plain UINT and the numbers overlap: 2 is GA_ROOT
// here and GW_HWNDNEXT there.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
// Equal to SW_SHOWNORMAL, as SW_MAXIMIZE is to SW_SHOWMAXIMIZED; a switch cannot have a case for
// both names of a pair.
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos.
#define SWP_NOSIZE 0x0001
// Most of these flags switch something off, so passing 0 moves, sizes, restacks and activates at
// once. To change the size alone, pass SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
// Null, the same value as HWND_DESKTOP below; the parameter it is passed in decides whether it
// means the top of the stacking order or screen coordinates. These casts are not constant
// expressions, so they cannot serve as case labels.
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))
#define HWND_DESKTOP (reinterpret_cast<HWND>(0))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Produced from the window's pending update area rather than stored in the queue, so it keeps
// coming back until BeginPaint or ValidateRect clears that area.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
// Makes GetMessage return 0 and so ends the loop; it is not sent to a window procedure.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_POWER 0x0048
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// Comes before WM_CREATE despite its higher number, just as WM_NCDESTROY comes after WM_DESTROY.
// State attached to a window in the first can therefore be freed in the last.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCLBUTTONDOWN 0x00A1
// With WM_KEYLAST, an inclusive range for the filter arguments of GetMessage and PeekMessage. It
// equals WM_KEYDOWN, so the two cannot both be cases of one switch.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_UNINITMENUPOPUP 0x0125
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
// Equal to WM_MOUSEWHEEL, so a filter from WM_MOUSEFIRST to here includes the wheel.
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_MOVING 0x0216
#define WM_POWERBROADCAST 0x0218
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
#define WM_APP 0x8000
// Numbers from here to 0x7FFF belong to each window class, and controls use them for their own
// messages. Application-wide messages start at WM_APP, which keeps them from being taken for a
// control's.
#define WM_USER 0x0400

#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMRESUMEAUTOMATIC 0x0012
// A flag bit in WM_ENDSESSION's lParam, so test it with & and not with ==.
#define ENDSESSION_LOGOFF 0x80000000u

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define ICON_SMALL 0
#define ICON_BIG 1
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// System commands.
#define SC_SIZE 0xF000
// Mask WM_SYSCOMMAND's wParam with 0xFFF0 before comparing, since the low four bits are used by
// the system: 0xF012 & 0xFFF0 gives 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_CONTEXTHELP 0xF180

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// The function keys are consecutive, so F-n is VK_F1 + n - 1: F4 is 0x70 + 3 = 0x73 and F10 is
// 0x70 + 9 = 0x79.
#define VK_F1 0x70
#define VK_F4 0x73
#define VK_F10 0x79
// For key state queries; key messages carry the plain VK_SHIFT or VK_CONTROL in wParam whichever
// side was pressed.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3

// Message queue calls.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
// 0xFF against 0xBF for QS_ALLEVENTS; the one bit between them is QS_SENDMESSAGE.
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
#define ISMEX_NOSEND 0x00000000
#define ISMEX_SEND 0x00000001
// Joins ISMEX_SEND rather than replacing it. The sender is still blocked when (flags &
// (ISMEX_REPLIED | ISMEX_SEND)) == ISMEX_SEND.
#define ISMEX_REPLIED 0x00000008

// Hooks.
#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
// The MSGF_ codes reach a WH_MSGFILTER hook as its code, while the other hooks here get HC_ACTION.
// Both sets start at 0, so the code means nothing without the hook's type.
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define HC_ACTION 0

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_DBCSENABLED 42
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CMONITORS 80
// The origin can be negative when a monitor lies left of or above the primary one, so do not treat
// a negative value as a failure.
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_REMOTESESSION 0x1000

// Standard colours (GetSysColor indexes; brushes are COLOR_x + 1).
#define COLOR_SCROLLBAR 0
// The added 1 in the brush form keeps colour 0 (COLOR_SCROLLBAR) from turning into a null brush.
// COLOR_WINDOW, 5, is thus written as brush 6 in hbrBackground.
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT

// Cursors: the system's ids.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
// Icon ids reuse the cursor numbers: 32513 is IDI_HAND here and IDC_IBEAM above. Only the load
// call, icon or cursor, tells them apart.
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// Keeps 16 bits and widens them to pointer size before the cast, so atom 0xC001 becomes the
// address 0xC001. The result must not be dereferenced, and being an LPWSTR it needs a further cast
// for the narrow calls.
#define MAKEINTATOM(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// LOWORD is unsigned; the cast to short keeps coordinates left of the origin negative. 0xFFF6
// would read as 65526 but comes out as -10, as happens with a captured mouse or a monitor on the
// left.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
// Reinterprets the argument's own storage, so it needs a variable: a call result such as
// GetMessagePos() has no address to take. The low word lands in x because the platform is
// little-endian.
#define MAKEPOINTS(l) (*reinterpret_cast<POINTS*>(&(l)))
struct POINTS {
    SHORT x;
    SHORT y;
};

// Classes.
WINUSERAPI ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
WINUSERAPI ATOM RegisterClassA(const WNDCLASSA* lpWndClass);
WINUSERAPI ATOM RegisterClassExW(const WNDCLASSEXW* lpWndClass);
WINUSERAPI BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
WINUSERAPI BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
WINUSERAPI BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, WNDCLASSW* lpWndClass);
WINUSERAPI int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
WINUSERAPI int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
WINUSERAPI ULONG_PTR GetClassLongPtrW(HWND hWnd, int nIndex);
// Returns a 32-bit DWORD, unlike GetWindowLongW, which is widened here. Read handles and pointers
// of a class through GetClassLongPtrW, or their upper half is lost.
WINUSERAPI DWORD GetClassLongW(HWND hWnd, int nIndex);
WINUSERAPI ULONG_PTR SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// Windows.
WINUSERAPI HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
WINUSERAPI HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
// CreateWindowExW with an extended style of 0 and the other arguments in the same order; l reaches
// the new window as CREATESTRUCTW::lpCreateParams.
inline HWND CreateWindowW(LPCWSTR c, LPCWSTR n, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                          HINSTANCE i, LPVOID l) {
    return CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, l);
}
WINUSERAPI BOOL DestroyWindow(HWND hWnd);
WINUSERAPI LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The slots that carry pointers (procedures, user data, dialog slots) are pointer-sized in this
// build, so the plain forms take and give pointer-sized values too.
WINUSERAPI LONG_PTR GetWindowLongW(HWND hWnd, int nIndex);
// Returns the previous value, which may rightly be 0. To tell that from a failure, clear the last
// error before the call and look at it afterwards.
WINUSERAPI LONG_PTR SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINUSERAPI LONG_PTR GetWindowLongA(HWND hWnd, int nIndex);
WINUSERAPI LONG_PTR SetWindowLongA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINUSERAPI LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
WINUSERAPI LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINUSERAPI LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex);
WINUSERAPI LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINUSERAPI HWND GetParent(HWND hWnd);
WINUSERAPI HWND SetParent(HWND hWndChild, HWND hWndNewParent);
WINUSERAPI HWND GetAncestor(HWND hwnd, UINT gaFlags);
WINUSERAPI HWND GetWindow(HWND hWnd, UINT uCmd);
WINUSERAPI HWND GetTopWindow(HWND hWnd);
WINUSERAPI BOOL IsChild(HWND hWndParent, HWND hWnd);
WINUSERAPI BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
WINUSERAPI BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
WINUSERAPI BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
WINUSERAPI HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
WINUSERAPI HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
WINUSERAPI HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
WINUSERAPI BOOL IsWindow(HWND hWnd);
WINUSERAPI DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
WINUSERAPI BOOL IsWindowVisible(HWND hWnd);
WINUSERAPI BOOL IsWindowEnabled(HWND hWnd);
// The result is the earlier state, not success: non-zero means the window was disabled before.
// ShowWindow likewise reports whether the window was visible.
WINUSERAPI BOOL EnableWindow(HWND hWnd, BOOL bEnable);
WINUSERAPI BOOL ShowWindow(HWND hWnd, int nCmdShow);
WINUSERAPI BOOL IsIconic(HWND hWnd);
WINUSERAPI BOOL IsZoomed(HWND hWnd);
WINUSERAPI BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
WINUSERAPI BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
WINUSERAPI BOOL BringWindowToTop(HWND hWnd);
WINUSERAPI BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
WINUSERAPI BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
WINUSERAPI BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
WINUSERAPI BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// A RECT can be converted as two points by passing its address and a count of 2.
WINUSERAPI int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
WINUSERAPI HWND WindowFromPoint(POINT Point);
WINUSERAPI HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
// Takes the wanted client area and grows it outwards. With a 4 pixel frame and a 20 pixel caption,
// {0, 0, 200, 100} becomes {-4, -24, 204, 104}, so the window to create is 208 by 128.
WINUSERAPI BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
WINUSERAPI BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
WINUSERAPI BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
WINUSERAPI BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
// nMaxCount includes the terminator while GetWindowTextLengthW leaves it out, so allocate and pass
// length + 1.
WINUSERAPI int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
WINUSERAPI int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
WINUSERAPI int GetWindowTextLengthW(HWND hWnd);
WINUSERAPI BOOL SetWindowContextHelpId(HWND hWnd, DWORD dwContextHelpId);
WINUSERAPI DWORD GetWindowContextHelpId(HWND hWnd);
WINUSERAPI HWND GetDesktopWindow();
WINUSERAPI int GetSystemMetrics(int nIndex);
WINUSERAPI DWORD GetSysColor(int nIndex);
WINUSERAPI BOOL FlashWindow(HWND hWnd, BOOL bInvert);

// Activation, focus, keyboard and mouse.
WINUSERAPI BOOL SetForegroundWindow(HWND hWnd);
WINUSERAPI HWND GetForegroundWindow();
WINUSERAPI HWND SetActiveWindow(HWND hWnd);
WINUSERAPI HWND GetActiveWindow();
WINUSERAPI HWND SetFocus(HWND hWnd);
WINUSERAPI HWND GetFocus();
WINUSERAPI HWND SetCapture(HWND hWnd);
WINUSERAPI BOOL ReleaseCapture();
WINUSERAPI HWND GetCapture();
// The top bit means down, which makes the SHORT negative; the lowest bit is the toggle state. Test
// with < 0, as a non-zero test also succeeds for a released key that is toggled on.
WINUSERAPI SHORT GetKeyState(int nVirtKey);
WINUSERAPI SHORT GetAsyncKeyState(int vKey);
WINUSERAPI BOOL GetCursorPos(LPPOINT lpPoint);
WINUSERAPI BOOL SetCursorPos(int X, int Y);
WINUSERAPI HCURSOR SetCursor(HCURSOR hCursor);
WINUSERAPI DWORD GetMessagePos();
WINUSERAPI LONG GetMessageTime();
WINUSERAPI BOOL CreateCaret(HWND hWnd, HBITMAP hBitmap, int nWidth, int nHeight);
WINUSERAPI BOOL DestroyCaret();
WINUSERAPI BOOL HideCaret(HWND hWnd);
WINUSERAPI BOOL ShowCaret(HWND hWnd);
WINUSERAPI BOOL SetCaretPos(int X, int Y);
WINUSERAPI BOOL MessageBeep(UINT uType);

// Messages and queues.
WINUSERAPI BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WINUSERAPI BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WINUSERAPI BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
WINUSERAPI BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Call it before DispatchMessage: it posts the WM_CHAR that belongs to a key press and leaves the
// MSG itself unchanged.
WINUSERAPI BOOL TranslateMessage(const MSG* lpMsg);
WINUSERAPI LRESULT DispatchMessageW(const MSG* lpMsg);
WINUSERAPI LRESULT DispatchMessageA(const MSG* lpMsg);
// Returns before the message is handled, so a pointer in lParam must not refer to the caller's
// stack. SendMessageW waits for the handler and has no such limit.
WINUSERAPI BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The return value tells whether the call completed; the window's own answer comes back through
// lpdwResult.
WINUSERAPI LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                       UINT uTimeout, PDWORD_PTR lpdwResult);
WINUSERAPI BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI void PostQuitMessage(int nExitCode);
WINUSERAPI BOOL InSendMessage();
WINUSERAPI DWORD InSendMessageEx(LPVOID lpReserved);
WINUSERAPI BOOL ReplyMessage(LRESULT lResult);
WINUSERAPI BOOL WaitMessage();
WINUSERAPI DWORD GetQueueStatus(UINT flags);
// Waiting input is reported as WAIT_OBJECT_0 + nCount: with two handles, 0 and 1 are the handles
// and 2 is the queue. Empty the queue before waiting again, since messages already looked at may
// not wake the next wait.
WINUSERAPI DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                           DWORD dwMilliseconds, DWORD dwWakeMask);
WINUSERAPI UINT RegisterWindowMessageW(LPCWSTR lpString);
WINUSERAPI UINT RegisterWindowMessageA(LPCSTR lpString);
WINUSERAPI HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
WINUSERAPI HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
WINUSERAPI BOOL UnhookWindowsHookEx(HHOOK hhk);
WINUSERAPI LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL CallMsgFilterW(LPMSG lpMsg, int nCode);

// Timers on the layer's clock.
WINUSERAPI UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
WINUSERAPI BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Painting (the drawing layer completes what a device context can do).
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOERASE 0x0020
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
WINUSERAPI BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
WINUSERAPI BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
WINUSERAPI BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
WINUSERAPI BOOL UpdateWindow(HWND hWnd);
WINUSERAPI BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Pair each call with EndPaint, and use it just for WM_PAINT; drawing at other times goes through
// GetDC and ReleaseDC.
WINUSERAPI HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
WINUSERAPI BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
WINUSERAPI HDC GetDC(HWND hWnd);
WINUSERAPI HDC GetWindowDC(HWND hWnd);
WINUSERAPI int ReleaseDC(HWND hWnd, HDC hDC);
WINUSERAPI HWND WindowFromDC(HDC hDC);

// Scroll bars (the rich edit answers for its own).
WINUSERAPI BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
WINUSERAPI int SetScrollInfo(HWND hwnd, int nBar, const SCROLLINFO* lpsi, BOOL redraw);
WINUSERAPI BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);

// Rectangles.
WINUSERAPI BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
WINUSERAPI BOOL SetRectEmpty(LPRECT lprc);
WINUSERAPI BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
// Moves each side outwards, so the size grows by twice the amount: dx of 2 makes a 10 wide
// rectangle 14 wide. Negative values shrink it.
WINUSERAPI BOOL InflateRect(LPRECT lprc, int dx, int dy);
WINUSERAPI BOOL OffsetRect(LPRECT lprc, int dx, int dy);
WINUSERAPI BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
WINUSERAPI BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
WINUSERAPI BOOL IsRectEmpty(const RECT* lprc);
// Left and top are inside, right and bottom are not: in {0, 0, 10, 10} the point (9, 9) hits and
// (10, 9) misses. Touching rectangles therefore never both claim a point.
WINUSERAPI BOOL PtInRect(const RECT* lprc, POINT pt);
WINUSERAPI BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);

#include "win/controls.h"
#include "win/dialog.h"
#include "win/menu.h"
#include "win/shellnotify.h"

// Error codes of the window system.
#ifndef ERROR_WINDOW_OF_OTHER_THREAD
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
// Each of these codes is guarded so that a definition already seen is kept. The numbers are
// Win32's own and reach callers through GetLastError, so they must not be renumbered.
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_INVALID_HOOK_HANDLE
#define ERROR_INVALID_HOOK_HANDLE 1404L
#endif
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif
#ifndef ERROR_INVALID_MENU_HANDLE
#define ERROR_INVALID_MENU_HANDLE 1401L
#endif
#ifndef ERROR_MENU_ITEM_NOT_FOUND
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif
