// Menus: loaded from templates or built in code, the system menu, and pop-up menus whose
// choice a test script answers.
#pragma once

#include "win/gdi.h"
#include "win/types.h"

// Describes menus, their items and the calls that build, query, change and show them. A menu is
// loaded from a template or created empty and filled item by item, then attached to a window with
// SetMenu or shown with a TrackPopupMenu call. Calls that address an item take a command id or a
// zero-based position, and a flag or BOOL argument picks which. MENUITEMINFOW carries an item's
// details in both directions, with fMask choosing the fields. The measure and draw records serve
// owner-drawn items, and SystemParametersInfoW supplies the menu font for their text.
struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    // For a text query this is the capacity of dwTypeData in characters going in and the text
    // length coming out, so set it again before reusing the record.
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

// The owner fills in itemWidth and itemHeight; the other fields tell it which item is being
// measured.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    // A combination of ODS_ bits, so test each with a mask: a selected and checked item has 0x0001
    // + 0x0008 = 0x0009, which equals neither constant.
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

// The operation flags reuse values that mean something else below: MF_CHANGE equals MF_HILITE,
// MF_APPEND equals MF_OWNERDRAW, MF_DELETE equals MF_USECHECKBITMAPS and MF_REMOVE equals
// MF_DEFAULT. What a bit means therefore depends on the call that receives it.
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
// Zero, so it cannot be tested as a bit; an item number counts as a command id unless
// MF_BYPOSITION is set.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_END 0x00000080L
#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
// MF_GRAYED and MF_DISABLED together (1 + 2 = 3). MFS_DISABLED is the same value, so the MFS_
// names cannot express disabled without grayed.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
// Covers the item's type and its content together, where MIIM_FTYPE, MIIM_STRING and MIIM_BITMAP
// select them separately.
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#ifndef ERROR_CHILD_WINDOW_MENU
#define ERROR_CHILD_WINDOW_MENU 1436L
#endif

// The zero-valued names are defaults and add no bit. A menu aligned by its bottom right corner
// that returns the choice uses 0x0008 + 0x0020 + 0x0100 = 0x0128.
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L
#define TPM_RECURSE 0x0001L

WINUSERAPI HMENU CreateMenu();
WINUSERAPI HMENU CreatePopupMenu();
WINUSERAPI HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
WINUSERAPI HMENU LoadMenuIndirectW(const void* lpMenuTemplate);
WINUSERAPI BOOL DestroyMenu(HMENU hMenu);
WINUSERAPI BOOL IsMenu(HMENU hMenu);
WINUSERAPI HMENU GetSubMenu(HMENU hMenu, int nPos);
WINUSERAPI int GetMenuItemCount(HMENU hMenu);
WINUSERAPI UINT GetMenuItemID(HMENU hMenu, int nPos);
// With MF_POPUP, uIDNewItem carries the submenu's handle instead of a command id, which is why it
// is pointer-sized.
WINUSERAPI BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
WINUSERAPI BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
WINUSERAPI BOOL InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
WINUSERAPI BOOL ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
WINUSERAPI BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// Detaches a submenu without destroying it, so its handle can be used again; DeleteMenu destroys
// the submenu with the item.
WINUSERAPI BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
WINUSERAPI DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
WINUSERAPI BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
WINUSERAPI UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
WINUSERAPI BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);
WINUSERAPI UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT gmdiFlags);
WINUSERAPI int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
WINUSERAPI BOOL GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
WINUSERAPI BOOL SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
WINUSERAPI HMENU GetSystemMenu(HWND hWnd, BOOL bRevert);
WINUSERAPI HMENU GetMenu(HWND hWnd);
WINUSERAPI BOOL SetMenu(HWND hWnd, HMENU hMenu);
WINUSERAPI BOOL DrawMenuBar(HWND hWnd);
WINUSERAPI BOOL GetMenuItemRect(HWND hWnd, HMENU hMenu, UINT uItem, LPRECT lprcItem);
WINUSERAPI BOOL HiliteMenuItem(HWND hWnd, HMENU hMenu, UINT uIDHiliteItem, UINT uHilite);
// With TPM_RETURNCMD the BOOL result holds the chosen command id, or 0 for no choice, so it must
// not be compared with TRUE.
WINUSERAPI BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                               const RECT* prcRect);
WINUSERAPI BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, LPTPMPARAMS lptpm);
WINUSERAPI BOOL EndMenu();

// The fonts and sizes of the window frame and its menus, as an owner-drawn menu item measures
// its text in the menu's font.
struct NONCLIENTMETRICSW {
    // Set to the structure's size before the query.
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
};
#define SPI_GETNONCLIENTMETRICS 0x0029
// Only SPI_GETNONCLIENTMETRICS is answered; uiParam and pvParam's cbSize give its size.
WINUSERAPI BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
