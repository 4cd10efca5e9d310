// The preferences' help: the topic of each control, the context menu's "What's This?" and the
// help window placed by the cursor.
#include "api/CIkwEnvDlg.h"

#include <algorithm>
#include <vector>

#include "api/StatusValues.h"
#include "foundation/MapPrinterTable.h"
#include "foundation/MessageBoxes.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/format.h"
#include "win/gdi.h"
#include "win/menu.h"
#include "win/module.h"
#include "win/resource.h"

namespace {

// Control id → help topic, ended by id 0.
constexpr DWORD kHelpTable[] = {100, 0x3000, 220, 0x3005, 200, 0x3005, 201, 0x3005, 202, 0x3005,
                                203, 0x3005, 221, 0x3010, 204, 0x3010, 206, 0x3010, 205, 0x3010,
                                207, 0x3010, 222, 0x3010, 223, 0x3010, 208, 0x3015, 0,   0};

} // namespace

// A pop-up help call may have left the help window type as a small tool window, so the CHM branch
// puts the saved type back before it opens the general topic. The WinHelp branch has no window
// type to restore.
void CIkwEnvDlg::OnHelp() {
    if (IsChm()) {
        RestoreHelpWinType();
        HtmlHelpW(m_hWnd, m_strHelpPath.c_str(), HH_HELP_CONTEXT, kDialogHelpId);
    } else {
        WinHelpW(m_hWnd, m_strHelpPath.c_str(), HELP_CONTEXT, kDialogHelpId);
    }
}

const DWORD* CIkwEnvDlg::HelpTable() const {
    return kHelpTable;
}

// The point must be in screen coordinates, as GetWindowRect gives them. A control that does not
// exist gives FALSE, and PtInRect leaves out the right and bottom edges.
BOOL CIkwEnvDlg::PointInControl(int id, POINT screen) const {
    HWND control = GetDlgItem(m_hWnd, id);
    RECT r{};
    return control != nullptr && GetWindowRect(control, &r) && PtInRect(&r, screen) ? TRUE : FALSE;
}

// Finds the topic by position alone, for spots whose own window has no entry in the table. Control
// 221 is tested last, so it wins where both rectangles hold the point; 0 means neither does.
DWORD CIkwEnvDlg::TopicFromGroups(POINT screen) const {
    DWORD topic = 0;
    if (PointInControl(220, screen)) {
        topic = 0x3005;
    }
    if (PointInControl(221, screen)) {
        topic = 0x3010;
    }
    return topic;
}

// Topic 0x3010 gives the help path followed by ::HTML\0X3010.htm and the window type's name after
// the > sign. The window named there takes the look last set for that type, so callers run
// SetPopupHelpWinType first.
void CIkwEnvDlg::ShowTopic(HWND window, DWORD topic) {
    // "\0X" is a backslash and the two characters "0X" of the topic's file name.
    const std::u16string target = ikw::Format(u"%s::HTML\\0X%04X.htm>%s", m_strHelpPath.c_str(),
                                              static_cast<unsigned>(topic), kHelpWinType);
    HtmlHelpW(window, target.c_str(), HH_DISPLAY_TOPIC, 0);
}

// Looks for a topic in two steps, first by the control's id in the table, then by the group the
// point lies in. The help window opens after the user picks the menu's entry.
void CIkwEnvDlg::OnContextMenu(HWND window, int x, int y) {
    if (!IsChm()) {
        // WinHelp gets the whole table and does its own lookup and menu, so none of the steps
        // below apply to it.
        WinHelpW(window, m_strHelpPath.c_str(), HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(HelpTable()));
        return;
    }
    POINT point{x, y};
    if (x == -1 && y == -1) {
        // From the keyboard: the focused control, at its middle.
        HWND focus = GetFocus();
        // Focus outside this dialog is ignored, and the window passed in then serves for both the
        // position and the id.
        if (focus != nullptr && (focus == m_hWnd || IsChild(m_hWnd, focus))) {
            window = focus;
        }
        RECT r{};
        GetWindowRect(window, &r);
        // The point becomes the middle of the control, so a control from 100 to 180 across gives x
        // = 140. The group and button tests below then work as they do for a mouse click.
        point = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    DWORD topic = 0;
    const int id = window != nullptr ? GetDlgCtrlID(window) : 0;
    // The table holds pairs, so the step is two entries and the id 0 of the last pair ends the
    // search.
    for (const DWORD* entry = HelpTable(); entry[0] != 0; entry += 2) {
        if (id != 0 && static_cast<int>(entry[0]) == id) {
            topic = entry[1];
            break;
        }
    }
    if (topic == 0) {
        topic = TopicFromGroups(point);
    }
    if (topic != 0) {
        // The window type is changed after the entry is chosen, so a dismissed menu leaves the
        // help window as it was.
        if (PopUpHelpMenu()) {
            SetPopupHelpWinType();
            ShowTopic(window, topic);
        }
        return;
    }
    // These are the standard ids of OK, Cancel and Help. They have no pair in the table, so HTML
    // Help itself is called with the table instead of a topic page.
    if (PointInControl(1, point) || PointInControl(2, point) || PointInControl(9, point)) {
        if (PopUpHelpMenu()) {
            HtmlHelpW(window, m_strHelpPath.c_str(), HH_TP_HELP_CONTEXTMENU,
                      reinterpret_cast<DWORD_PTR>(HelpTable()));
        }
    }
}

// The F1 and question mark counterpart of OnContextMenu: it shows no menu and does not try the
// groups by position. It returns TRUE on every path, also without a record.
BOOL CIkwEnvDlg::OnHelpInfo(const HELPINFO* info) {
    if (info == nullptr) {
        return TRUE;
    }
    auto* item = static_cast<HWND>(info->hItemHandle);
    if (!IsChm()) {
        WinHelpW(item, m_strHelpPath.c_str(), HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(HelpTable()));
        return TRUE;
    }
    // Set before the search because both the topic page and the button help below come after it.
    SetPopupHelpWinType();
    const int id = info->iCtrlId;
    for (const DWORD* entry = HelpTable(); entry[0] != 0; entry += 2) {
        if (static_cast<int>(entry[0]) == id) {
            ShowTopic(item, entry[1]);
            return TRUE;
        }
    }
    // MousePos is in screen coordinates, which is what PointInControl expects.
    if (PointInControl(1, info->MousePos) || PointInControl(2, info->MousePos) ||
        PointInControl(9, info->MousePos)) {
        HtmlHelpW(item, m_strHelpPath.c_str(), HH_TP_HELP_WM_HELP, reinterpret_cast<DWORD_PTR>(HelpTable()));
    }
    return TRUE;
}

// TPM_RETURNCMD makes TrackPopupMenu return the chosen command, or 0 when the menu is dismissed,
// and TPM_NONOTIFY keeps it from sending the choice to the dialog. A menu that cannot be created
// counts as not chosen.
BOOL CIkwEnvDlg::PopUpHelpMenu() {
    HMENU menu = CreatePopupMenu();
    if (menu == nullptr) {
        return FALSE;
    }
    const std::u16string text = LoadText(kHelpMenuStringId);
    AppendMenuW(menu, MF_STRING, kHelpMenuCommand, text.c_str());
    POINT cursor{};
    GetCursorPos(&cursor);
    const auto chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY,
                                                         cursor.x, cursor.y, 0, m_hWnd, nullptr));
    // The menu belongs to no window, so nothing else would free it.
    DestroyMenu(menu);
    return chosen == kHelpMenuCommand ? TRUE : FALSE;
}

// Redefines the type that ordinary help uses too, as a tool window near the cursor without toolbar
// buttons. RestoreHelpWinType undoes this from the copy KeepHelpWinType made.
void CIkwEnvDlg::SetPopupHelpWinType() {
    if (!IsChm()) {
        return;
    }
    HH_WINTYPEW type{};
    type.cbStruct = sizeof(type);
    type.fUniCodeStrings = TRUE;
    type.pszType = kHelpWinType;
    // HTML Help takes the optional members named here from the structure, so a new setting below
    // needs its flag here as well.
    type.fsValidMembers = HHWIN_PARAM_EXSTYLES | HHWIN_PARAM_RECT | HHWIN_PARAM_SHOWSTATE |
                          HHWIN_PARAM_TB_FLAGS | HHWIN_PARAM_TABPOS | HHWIN_PARAM_TABORDER;
    type.dwExStyles = WS_EX_TOOLWINDOW;
    POINT point{};
    int width = 0;
    int height = 0;
    GetCursorHelpOrigin(m_hWnd, &point, &width, &height);
    FitRectOnScreen(m_hWnd, point.x, point.y, width, height, &type.rcWindowPos);
    type.nShowState = SW_RESTORE;
    type.hwndCaller = m_hWnd;
    type.pszCaption = m_bSavedWinType ? m_strSavedWinCaption.c_str() : nullptr;
    type.fsToolBarFlags = 0;
    type.tabpos = 0;
    // The array has HH_MAX_TABS + 1 entries, hence the <=. Positions 5 to 10 get 255 and the
    // others their own index, so 4 stays 4 and 11 stays 11.
    for (int i = 0; i <= HH_MAX_TABS; ++i) {
        type.tabOrder[i] = static_cast<BYTE>(i >= 5 && i <= 10 ? 255 : i);
    }
    const std::u16string name = m_strHelpPath + u">" + kHelpWinType;
    HtmlHelpW(nullptr, name.c_str(), HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&type));
}

void CIkwEnvDlg::RestoreHelpWinType() {
    // Ordinary help gets the help file's own window type back after a pop-up changed it.
    if (!m_bSavedWinType) {
        return;
    }
    // The copy is shallow: its pointers still lead to the strings this dialog saved, which must be
    // unchanged since then.
    HH_WINTYPEW type = m_SavedWinType;
    const std::u16string name = m_strHelpPath + u">" + kHelpWinType;
    HtmlHelpW(nullptr, name.c_str(), HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&type));
}

// Makes a deep copy, because the strings behind the given structure are not this dialog's and may
// not last. Fields that are null stay null.
void CIkwEnvDlg::KeepHelpWinType(const HH_WINTYPEW& type) {
    m_SavedWinType = type;
    const auto keep = [](std::u16string& copy, LPCWSTR& field) {
        if (field != nullptr) {
            copy = field;
            // The field now points into a member string, so changing that string later without
            // setting the field again would leave a dangling pointer.
            field = copy.c_str();
        }
    };
    keep(m_strSavedWinType, m_SavedWinType.pszType);
    keep(m_strSavedWinCaption, m_SavedWinType.pszCaption);
    keep(m_strSavedWinToc, m_SavedWinType.pszToc);
    keep(m_strSavedWinIndex, m_SavedWinType.pszIndex);
    keep(m_strSavedWinFile, m_SavedWinType.pszFile);
    keep(m_strSavedWinHome, m_SavedWinType.pszHome);
    keep(m_strSavedWinJump1, m_SavedWinType.pszJump1);
    keep(m_strSavedWinJump2, m_SavedWinType.pszJump2);
    keep(m_strSavedWinUrlJump1, m_SavedWinType.pszUrlJump1);
    keep(m_strSavedWinUrlJump2, m_SavedWinType.pszUrlJump2);
    if (m_SavedWinType.pszCustomTabs != nullptr) {
        // Each tab's text with its end, and the empty text that ends the list.
        m_strSavedWinCustomTabs.clear();
        // The list is a run of zero-ended texts closed by an empty one. For the tabs A and BC the
        // copy becomes A, 0, B, C, 0, 0; a plain string assignment would stop after A.
        for (LPCWSTR tab = m_SavedWinType.pszCustomTabs; tab[0] != 0;
             tab += std::u16string_view(tab).size() + 1) {
            m_strSavedWinCustomTabs.append(tab);
            m_strSavedWinCustomTabs.push_back(0);
        }
        m_strSavedWinCustomTabs.push_back(0);
        m_SavedWinType.pszCustomTabs = m_strSavedWinCustomTabs.c_str();
    }
    if (m_SavedWinType.paInfoTypes != nullptr && m_SavedWinType.cbInfoTypes > 0) {
        const auto* bytes = static_cast<const BYTE*>(m_SavedWinType.paInfoTypes);
        m_SavedWinInfoTypes.assign(bytes, bytes + m_SavedWinType.cbInfoTypes);
        m_SavedWinType.paInfoTypes = m_SavedWinInfoTypes.data();
    } else {
        // Without a usable size the pointer is dropped, so that no memory of another owner stays
        // referenced.
        m_SavedWinType.paInfoTypes = nullptr;
    }
    // Set last, once the pointers lead to the dialog's own copies; the set and restore methods
    // both rely on this flag.
    m_bSavedWinType = TRUE;
}

// Gives the cursor position and a quarter of the primary screen as size, so 1920 by 1080 gives 480
// by 270. Each output may be null, and the result is the window under the cursor.
HWND GetCursorHelpOrigin(HWND, POINT* point, int* width, int* height) {
    POINT cursor{};
    GetCursorPos(&cursor);
    if (point != nullptr) {
        *point = cursor;
    }
    if (width != nullptr) {
        *width = GetSystemMetrics(SM_CXSCREEN) / 4;
    }
    if (height != nullptr) {
        *height = GetSystemMetrics(SM_CYSCREEN) / 4;
    }
    return WindowFromPoint(cursor);
}

// Flips the rectangle to the other side of the point instead of shifting it. With a width of 480
// on a 1920 screen, x = 1700 would end at 2180, so the rectangle runs from 1220 to 1700. One that
// ends exactly at the edge is not flipped.
void FitRectOnScreen(HWND, int x, int y, int width, int height, RECT* rect) {
    if (rect == nullptr) {
        return;
    }
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (x + width > screenWidth) {
        rect->right = x;
        rect->left = x - width;
    } else {
        rect->left = x;
        rect->right = x + width;
    }
    if (y + height > screenHeight) {
        rect->bottom = y;
        rect->top = y - height;
    } else {
        rect->top = y;
        rect->bottom = y + height;
    }
}
