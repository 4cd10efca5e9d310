// Menus: built in code or loaded from templates (copies, so they outlive their module), the
// system menu of a window, and pop-up menus whose choice a test script gives.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>

#include "WindowImpl.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/error.h"
#include "win/resource.h"

namespace ikw::win {
namespace {

// One entry of a menu. A non-null submenu marks a pop-up entry, for which FromFlags leaves id at
// 0. The sub-menu is held as a handle and not as a pointer, so it can outlive the menu it names;
// code that follows it goes through Find and must allow for null.
struct MenuItem {
    UINT type{MFT_STRING};
    UINT state{0};
    UINT id{0};
    HMENU submenu{nullptr};
    std::u16string text;
    ULONG_PTR data{0};
    HBITMAP bitmap{nullptr};
};

struct Menu {
    std::vector<MenuItem> items;
    bool popup{true};
    HWND systemOf{nullptr}; // the window whose system menu this is
};

// Shared state behind the menu functions, used while WindowLock is held. Handles start at
// 0x00400000 and count up by 4 instead of taking back the values of destroyed menus, so a stale
// handle finds nothing rather than a newer menu.
struct MenuTable {
    std::map<DWORD, std::shared_ptr<Menu>> menus;
    DWORD next{0x00400000};
    windowtest::MenuChooser chooser;
    std::vector<windowtest::MenuItemView> lastPopup;
};

// The table is allocated once and not deleted, so it can still be used while other static objects
// are being destroyed at exit.
MenuTable& Menus() {
    static auto* t = new MenuTable;
    return *t;
}

// Returns null for an unknown or destroyed handle. The shared pointer keeps the Menu alive for the
// caller even if its entry is erased from the table meanwhile.
std::shared_ptr<Menu> Find(HMENU menu) {
    const auto it = Menus().menus.find(IkwHandleValue(menu));
    return it == Menus().menus.end() ? nullptr : it->second;
}

HMENU NewMenu(bool popup) {
    auto m = std::make_shared<Menu>();
    m->popup = popup;
    const DWORD h = Menus().next;
    Menus().next += 4;
    Menus().menus[h] = m;
    return reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(h));
}

// The item at a position or with a command id (searched in sub-menus too), and its menu.
MenuItem* Locate(HMENU menu, UINT item, bool byPosition, std::shared_ptr<Menu>* owner = nullptr,
                 std::size_t* index = nullptr) {
    // The returned pointer points into the menu's item vector, so it holds only until that vector
    // changes or the lock is released. The owner and index outputs are written only on success.
    auto m = Find(menu);
    if (!m) {
        return nullptr;
    }
    // A position counts within this one menu; sub-menus are searched only for command ids.
    if (byPosition) {
        if (item >= m->items.size()) {
            return nullptr;
        }
        if (owner != nullptr) {
            *owner = m;
        }
        if (index != nullptr) {
            *index = item;
        }
        return &m->items[item];
    }
    // The menu's own commands come first, then the sub-menus depth first. If id 5 is both here and
    // in a sub-menu, the one here wins, whatever their order. Separators are passed over because
    // their id is normally 0 and would match a search for 0.
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (it.submenu == nullptr && it.id == item && (it.type & MFT_SEPARATOR) == 0) {
            if (owner != nullptr) {
                *owner = m;
            }
            if (index != nullptr) {
                *index = i;
            }
            return &it;
        }
    }
    for (MenuItem& it : m->items) {
        if (it.submenu != nullptr) {
            if (MenuItem* found = Locate(it.submenu, item, false, owner, index)) {
                return found;
            }
        }
    }
    // A pop-up item can be named by the handle of its sub-menu.
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        if (m->items[i].submenu != nullptr && IkwHandleValue(m->items[i].submenu) == item) {
            if (owner != nullptr) {
                *owner = m;
            }
            if (index != nullptr) {
                *index = i;
            }
            return &m->items[i];
        }
    }
    return nullptr;
}

// The id argument is a sub-menu handle when MF_POPUP is set and a command id otherwise. The text
// argument has several meanings too: it is ignored for a separator, kept as item data for
// owner-draw, taken as a bitmap handle for MF_BITMAP, and copied as a string in the remaining
// case. The tests run in that order, so a separator flag wins over the others.
MenuItem FromFlags(UINT flags, UINT_PTR id, LPCWSTR text) {
    MenuItem item;
    item.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MFT_RADIOCHECK | MFT_RIGHTORDER);
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if ((flags & MF_POPUP) != 0) {
        item.submenu = reinterpret_cast<HMENU>(id);
    } else {
        item.id = static_cast<UINT>(id);
    }
    if ((flags & MF_SEPARATOR) != 0) {
        item.type |= MFT_SEPARATOR;
    } else if ((flags & MF_OWNERDRAW) != 0) {
        item.type |= MFT_OWNERDRAW;
        item.data = reinterpret_cast<ULONG_PTR>(text);
    } else if ((flags & MF_BITMAP) != 0) {
        item.type |= MFT_BITMAP;
        item.bitmap = reinterpret_cast<HBITMAP>(const_cast<WCHAR*>(text));
    } else if (text != nullptr) {
        item.text = std::u16string(WideView(text));
    }
    return item;
}

void DestroyTree(HMENU menu) {
    auto m = Find(menu);
    if (!m) {
        return;
    }
    // The entry goes before the sub-menus are visited, so a menu that contains itself is not found
    // a second time and the recursion ends. The local shared pointer keeps the items valid for the
    // loop.
    Menus().menus.erase(IkwHandleValue(menu));
    for (const MenuItem& it : m->items) {
        if (it.submenu != nullptr) {
            DestroyTree(it.submenu);
        }
    }
}

// Reads one menu level: a little-endian flags word, an id word unless the item is a pop-up, then
// zero-terminated UTF-16 text. The cursor is passed by reference, so after a nested call the
// parent goes on right behind the sub-menu's last item. On false the menu may be partly filled and
// the caller must destroy it. The menu handle must be live, since the result of Find is used
// unchecked.
bool ParseMenu(const BYTE*& p, const BYTE* end, HMENU menu, int depth) {
    // Limits the recursion that template data can cause: depths 0 to 16 are read, and a pop-up
    // nested deeper fails the whole template.
    if (depth > 16) {
        return false;
    }
    for (;;) {
        // Comparing the remaining distance also covers a start beyond the end, where the
        // difference is negative and the read fails.
        if (end - p < 2) {
            return false;
        }
        const WORD flags = static_cast<WORD>(p[0] | (p[1] << 8));
        p += 2;
        WORD id = 0;
        if ((flags & MF_POPUP) == 0) {
            if (end - p < 2) {
                return false;
            }
            id = static_cast<WORD>(p[0] | (p[1] << 8));
            p += 2;
        }
        std::u16string text;
        for (;;) {
            if (end - p < 2) {
                return false;
            }
            const auto c = static_cast<char16_t>(p[0] | (p[1] << 8));
            p += 2;
            if (c == 0) {
                break;
            }
            text.push_back(c);
        }
        const UINT state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        // The children of a pop-up follow its text directly, so they are read before the pop-up is
        // added to this menu.
        if ((flags & MF_POPUP) != 0) {
            const HMENU sub = NewMenu(true);
            if (!ParseMenu(p, end, sub, depth + 1)) {
                // Not yet an item of its parent, so the caller's clean-up cannot reach it.
                DestroyTree(sub);
                return false;
            }
            MenuItem item;
            item.submenu = sub;
            item.text = text;
            item.state = state;
            Find(menu)->items.push_back(item);
        } else if (id == 0 && text.empty() && (flags & ~MF_END) == 0) {
            MenuItem item;
            item.type = MFT_SEPARATOR;
            Find(menu)->items.push_back(item);
        } else {
            MenuItem item;
            item.id = id;
            item.text = text;
            item.state = state;
            item.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | 0x4000u);
            Find(menu)->items.push_back(item);
        }
        // MF_END marks the last item of its own level and is tested only after a pop-up's children
        // are read. With a pop-up flagged 0x0090 (MF_POPUP and MF_END) holding one command flagged
        // 0x0080 (MF_END), the nested call returns after the command, then the outer level sees
        // its own MF_END and returns as well.
        if ((flags & MF_END) != 0) {
            return true;
        }
    }
}

windowtest::MenuItemView View(const MenuItem& it) {
    return windowtest::MenuItemView{it.id, it.type, it.state, it.text, it.data, it.submenu};
}

// Packs state and type into one value. For a pop-up the number of sub-menu items is added from bit
// 8 upward: a plain pop-up with 3 items gives 0x0300 | MF_POPUP = 0x0310. A sub-menu that no
// longer exists counts as 0 items.
UINT ItemState(const MenuItem& it) {
    UINT s = it.state | it.type;
    if (it.submenu != nullptr) {
        auto sub = Find(it.submenu);
        s |= MF_POPUP | (sub ? static_cast<UINT>(sub->items.size()) << 8 : 0u);
    }
    return s;
}

// A program that a test started has no chooser of its own: IKW_MENU_ANSWERS lists the
// commands its pop-up menus get, one per menu in the order they open (0 dismisses); menus
// after the last answer are dismissed.
std::atomic<std::size_t> g_settingAnswers{0};
// The comma expression registers the reset during static initialisation; the constant exists only
// to make that call happen. After a machine reset the answers are handed out from the first one
// again.
[[maybe_unused]] const bool g_settingAnswersReset = (AddMachineReset([] { g_settingAnswers = 0; }), true);

// Each call with a non-empty list uses up one answer. With "101,0,103" the first three calls
// return 101, 0 and 103, and the fourth returns 0. Text that does not start with a number also
// gives 0, which means dismissed.
UINT AnswerFromSetting() {
    const std::string list = Setting("IKW_MENU_ANSWERS");
    if (list.empty()) {
        return 0;
    }
    const std::size_t wanted = g_settingAnswers++;
    std::istringstream items(list);
    std::size_t index = 0;
    for (std::string item; std::getline(items, item, ',');) {
        if (index++ == wanted) {
            return static_cast<UINT>(std::strtoul(item.c_str(), nullptr, 10));
        }
    }
    return 0;
}

// The sub-menu test matters because Locate can also match a pop-up entry by its handle value, and
// such an entry is not a command.
bool Enabled(HMENU menu, UINT id) {
    const MenuItem* it = Locate(menu, id, false);
    return it != nullptr && (it->state & (MF_GRAYED | MF_DISABLED)) == 0 && it->submenu == nullptr;
}

} // namespace

// Destroys the window's menus with their sub-menus. The menu field of a child window is left
// alone, just as GetMenu and SetMenu do not treat it as a menu. Clearing the handles makes a
// second call harmless.
void DestroyMenusOf(Window& w) {
    Guard lock(WindowLock());
    if (w.sysMenu != nullptr) {
        DestroyTree(w.sysMenu);
        w.sysMenu = nullptr;
    }
    if ((w.style & WS_CHILD) == 0 && w.menu != nullptr) {
        DestroyTree(w.menu);
        w.menu = nullptr;
    }
}

} // namespace ikw::win

namespace ikw::windowtest {

std::vector<MenuItemView> MenuItems(HMENU menu) {
    using namespace ikw::win;
    Guard lock(WindowLock());
    std::vector<MenuItemView> out;
    if (auto m = Find(menu)) {
        for (const MenuItem& it : m->items) {
            out.push_back(View(it));
        }
    }
    return out;
}

// Each sub-menu has its own entry in the table, so a menu bar with two pop-ups counts as three.
std::size_t MenuCount() {
    using namespace ikw::win;
    Guard lock(WindowLock());
    return Menus().menus.size();
}

// An empty chooser removes the current one, and pop-ups then take their choice from the setting or
// the display.
void SetMenuChooser(MenuChooser chooser) {
    using namespace ikw::win;
    Guard lock(WindowLock());
    Menus().chooser = std::move(chooser);
}

// The list was taken when the last pop-up opened, so it shows the items as they were then, even if
// the menu has been changed or destroyed since.
std::vector<MenuItemView> LastPopupItems() {
    using namespace ikw::win;
    Guard lock(WindowLock());
    return Menus().lastPopup;
}

} // namespace ikw::windowtest

using namespace ikw;
using namespace ikw::win;

HMENU CreateMenu() {
    Guard lock(WindowLock());
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    Guard lock(WindowLock());
    return NewMenu(true);
}

HMENU LoadMenuIndirectW(const void* tmpl) {
    if (tmpl == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // No size is given with an indirect template; the reader stops at the end marks.
    const auto* p = static_cast<const BYTE*>(tmpl);
    const BYTE* end = p + 0x10000;
    // The header is two words: the first must be 0, the second gives the number of bytes to skip
    // between the header and the first item.
    if ((p[0] | (p[1] << 8)) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const WORD offset = static_cast<WORD>(p[2] | (p[3] << 8));
    p += 4 + offset;
    Guard lock(WindowLock());
    const HMENU menu = NewMenu(false);
    if (!ParseMenu(p, end, menu, 0)) {
        DestroyTree(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name) {
    HRSRC res = FindResourceW(module, name, RT_MENU);
    if (res == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
    const DWORD size = SizeofResource(module, res);
    // The size is tested first so that the header words are read only when all 4 bytes are there.
    if (size < 4 || (data[0] | (data[1] << 8)) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const WORD offset = static_cast<WORD>(data[2] | (data[3] << 8));
    // An offset that ends exactly at the resource's end passes here; ParseMenu then finds no bytes
    // and fails, which gives the same error.
    if (4u + offset > size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    const BYTE* p = data + 4 + offset;
    Guard lock(WindowLock());
    const HMENU menu = NewMenu(false);
    if (!ParseMenu(p, data + size, menu, 0)) {
        DestroyTree(menu);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return menu;
}

// Sub-menus are destroyed too. A window or a parent item that still holds the handle is not told;
// its later look-ups simply find no menu.
BOOL DestroyMenu(HMENU menu) {
    Guard lock(WindowLock());
    if (!Find(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    DestroyTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    Guard lock(WindowLock());
    return Find(menu) ? TRUE : FALSE;
}

HMENU GetSubMenu(HMENU menu, int pos) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m || pos < 0 || static_cast<std::size_t>(pos) >= m->items.size()) {
        return nullptr;
    }
    return m->items[static_cast<std::size_t>(pos)].submenu;
}

int GetMenuItemCount(HMENU menu) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(m->items.size());
}

// The sign is tested before the cast, since a negative position would turn into a huge unsigned
// one. An entry that opens a sub-menu has no command id and gives 0xFFFFFFFF, the same as a
// missing item.
UINT GetMenuItemID(HMENU menu, int pos) {
    Guard lock(WindowLock());
    const MenuItem* it = pos >= 0 ? Locate(menu, static_cast<UINT>(pos), true) : nullptr;
    if (it == nullptr || it->submenu != nullptr) {
        return 0xFFFFFFFFu;
    }
    return it->id;
}

// With MF_BYPOSITION the item goes in at that place, or at the end if the position is too large.
// Otherwise position is a command id and the new item goes before that command, in whichever
// sub-menu holds it; if no such command exists, it is appended to the given menu. A pop-up is
// added by handle, without copying its sub-menu.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item = FromFlags(flags, id, text);
    if ((flags & MF_BYPOSITION) != 0) {
        const std::size_t at = position >= m->items.size() ? m->items.size() : position;
        m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), item);
        return TRUE;
    }
    std::shared_ptr<Menu> owner;
    std::size_t index = 0;
    if (Locate(menu, position, false, &owner, &index) != nullptr) {
        owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), item);
    } else {
        m->items.push_back(item);
    }
    return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    // The largest position lies past the end of the menu, which InsertMenuW turns into an append.
    return InsertMenuW(menu, 0xFFFFFFFFu, flags | MF_BYPOSITION, id, text);
}

// Replaces the whole item rather than merging, so a check mark or default state is lost unless the
// new flags give it again. SetMenuItemInfoW is the call that changes single fields.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    Guard lock(WindowLock());
    MenuItem* it = Locate(menu, position, (flags & MF_BYPOSITION) != 0);
    if (it == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    *it = FromFlags(flags, id, text);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    Guard lock(WindowLock());
    std::shared_ptr<Menu> owner;
    std::size_t index = 0;
    MenuItem* it = Locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index);
    if (it == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    // The sub-menu handle has to be read before the erase below, because that pointer refers into
    // the vector being changed. Destroying the sub-menu only touches the table, so the index
    // remains right.
    if (it->submenu != nullptr) {
        DestroyTree(it->submenu);
    }
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// Unlike DeleteMenu, this takes only the entry out. A sub-menu it opened stays in the table, and
// its handle can be inserted elsewhere or must be destroyed by the caller.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    Guard lock(WindowLock());
    std::shared_ptr<Menu> owner;
    std::size_t index = 0;
    if (Locate(menu, position, (flags & MF_BYPOSITION) != 0, &owner, &index) == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}

// Returns the previous check bit, MF_CHECKED or 0, and 0xFFFFFFFF for a missing item. Since
// MF_UNCHECKED is 0, leaving out MF_CHECKED clears the mark.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    Guard lock(WindowLock());
    MenuItem* it = Locate(menu, id, (check & MF_BYPOSITION) != 0);
    if (it == nullptr) {
        return 0xFFFFFFFFu;
    }
    const DWORD old = it->state & MF_CHECKED;
    it->state = (it->state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
    return old;
}

// Returns the previous grayed and disabled bits, or -1 for a missing item; 0 therefore means that
// the item was enabled.
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    HWND closeBoxOf = nullptr;
    UINT old = 0;
    {
        Guard lock(WindowLock());
        std::shared_ptr<Menu> owner;
        MenuItem* it = Locate(menu, id, (enable & MF_BYPOSITION) != 0, &owner);
        if (it == nullptr) {
            return -1;
        }
        old = it->state & (MF_GRAYED | MF_DISABLED);
        const UINT now = enable & (MF_GRAYED | MF_DISABLED);
        it->state = (it->state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | now;
        // Only a change between usable and unusable matters to the close box: going from 0 to
        // MF_GRAYED redraws it, from MF_GRAYED to MF_DISABLED does not. The window is only noted
        // here, and redrawn after the lock is released.
        if (owner && owner->systemOf != nullptr && it->id == SC_CLOSE && (old == 0) != (now == 0)) {
            closeBoxOf = owner->systemOf;
        }
    }
    // The close box follows its system menu item at once.
    if (closeBoxOf != nullptr) {
        InvalidateRect(closeBoxOf, nullptr, FALSE);
    }
    return static_cast<BOOL>(old);
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    Guard lock(WindowLock());
    const MenuItem* it = Locate(menu, id, (flags & MF_BYPOSITION) != 0);
    return it == nullptr ? 0xFFFFFFFFu : ItemState(*it);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // The old default is cleared before the new one is looked up, so 0xFFFFFFFF serves to remove
    // it, and a failed search also leaves this menu's own items without a default.
    for (MenuItem& it : m->items) {
        it.state &= ~static_cast<UINT>(MFS_DEFAULT);
    }
    if (item == 0xFFFFFFFFu) {
        return TRUE;
    }
    MenuItem* it = Locate(menu, item, byPosition != 0);
    if (it == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    it->state |= MFS_DEFAULT;
    return TRUE;
}

// Looks at the menu's own items only and returns the first one marked as default, as a position or
// an id. The flags argument has no effect.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m) {
        return 0xFFFFFFFFu;
    }
    for (std::size_t i = 0; i < m->items.size(); ++i) {
        if ((m->items[i].state & MFS_DEFAULT) != 0) {
            return byPosition != 0 ? static_cast<UINT>(i) : m->items[i].id;
        }
    }
    return 0xFFFFFFFFu;
}

int GetMenuStringW(HMENU menu, UINT id, LPWSTR buffer, int max, UINT flags) {
    Guard lock(WindowLock());
    const MenuItem* it = Locate(menu, id, (flags & MF_BYPOSITION) != 0);
    if (it == nullptr) {
        return 0;
    }
    // Without a usable buffer the full length is returned, so a caller can ask for the size first.
    // Otherwise at most max - 1 characters and a terminator are written: "&Close" with max 4 gives
    // "&Cl" and returns 3.
    if (buffer == nullptr || max <= 0) {
        return static_cast<int>(it->text.size());
    }
    const int n = std::min<int>(static_cast<int>(it->text.size()), max - 1);
    std::copy_n(it->text.begin(), n, buffer);
    buffer[n] = 0;
    return n;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW mii) {
    Guard lock(WindowLock());
    const MenuItem* it = Locate(menu, item, byPosition != FALSE);
    if (it == nullptr || mii == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    const UINT mask = mii->fMask;
    if ((mask & MIIM_STATE) != 0) {
        mii->fState = it->state;
    }
    if ((mask & MIIM_ID) != 0) {
        mii->wID = it->id;
    }
    if ((mask & MIIM_SUBMENU) != 0) {
        mii->hSubMenu = it->submenu;
    }
    if ((mask & (MIIM_TYPE | MIIM_FTYPE)) != 0) {
        mii->fType = it->type;
    }
    if ((mask & MIIM_DATA) != 0) {
        mii->dwItemData = it->data;
    }
    if ((mask & MIIM_BITMAP) != 0) {
        mii->hbmpItem = it->bitmap;
    }
    // For a string item cch goes in as the buffer's size and comes out as the full text length
    // without the terminator, even if the copy was cut short or no buffer was given. A caller can
    // thus ask first and then allocate cch + 1. For separators, owner-draw and bitmap items, cch
    // and the buffer are left untouched.
    if ((mask & (MIIM_STRING | MIIM_TYPE)) != 0 &&
        (it->type & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP)) == 0) {
        if (mii->dwTypeData != nullptr && mii->cch > 0) {
            const std::size_t n = std::min<std::size_t>(it->text.size(), mii->cch - 1);
            std::copy_n(it->text.begin(), n, mii->dwTypeData);
            mii->dwTypeData[n] = 0;
        }
        mii->cch = static_cast<UINT>(it->text.size());
    }
    return TRUE;
}

namespace {

// Copies just the fields named in the mask. SetMenuItemInfoW applies it to an existing item, whose
// other fields stay as they are; InsertMenuItemW applies it to a fresh item, whose other fields
// keep their defaults.
void ApplyInfo(MenuItem& it, const MENUITEMINFOW& mii) {
    const UINT mask = mii.fMask;
    if ((mask & MIIM_STATE) != 0) {
        it.state = mii.fState;
    }
    if ((mask & MIIM_ID) != 0) {
        it.id = mii.wID;
    }
    if ((mask & MIIM_SUBMENU) != 0) {
        it.submenu = mii.hSubMenu;
    }
    if ((mask & (MIIM_TYPE | MIIM_FTYPE)) != 0) {
        it.type = mii.fType;
    }
    if ((mask & MIIM_DATA) != 0) {
        it.data = mii.dwItemData;
    }
    if ((mask & MIIM_BITMAP) != 0) {
        it.bitmap = mii.hbmpItem;
    }
    // MIIM_TYPE makes dwTypeData depend on the type: it is a string only if the item is no
    // separator, owner-draw or bitmap item. MIIM_STRING asks for the text whatever the type. A
    // null pointer keeps the old text.
    const bool textType =
        (mask & MIIM_TYPE) != 0 && (mii.fType & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP)) == 0;
    if (((mask & MIIM_STRING) != 0 || textType) && mii.dwTypeData != nullptr) {
        it.text = std::u16string(WideView(mii.dwTypeData));
    }
    // With MIIM_TYPE an owner-draw item passes its data in dwTypeData. An explicit MIIM_DATA takes
    // precedence, so the value set above is not overwritten.
    if ((mask & MIIM_TYPE) != 0 && (mii.fType & MFT_OWNERDRAW) != 0 && (mask & MIIM_DATA) == 0) {
        it.data = reinterpret_cast<ULONG_PTR>(mii.dwTypeData);
    }
}

} // namespace

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
    Guard lock(WindowLock());
    MenuItem* it = Locate(menu, item, byPosition != FALSE);
    if (it == nullptr || mii == nullptr) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    ApplyInfo(*it, *mii);
    return TRUE;
}

// Chooses the place as InsertMenuW does: a position past the end is cut to the end, a command id
// means before that command, possibly in a sub-menu, and an unknown id appends to the given menu.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
    Guard lock(WindowLock());
    auto m = Find(menu);
    if (!m || mii == nullptr) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem it;
    ApplyInfo(it, *mii);
    std::shared_ptr<Menu> owner = m;
    std::size_t index = m->items.size();
    if (byPosition != FALSE) {
        index = std::min<std::size_t>(item, m->items.size());
    } else if (Locate(menu, item, false, &owner, &index) == nullptr) {
        owner = m;
        index = m->items.size();
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), it);
    return TRUE;
}

// The system menu is built on the first request and the same handle is returned afterwards, so a
// program's changes to it last. With revert set, the changed menu is destroyed and null returned;
// the next plain request builds the standard items anew.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    if (revert != FALSE) {
        if (w->sysMenu != nullptr) {
            DestroyTree(w->sysMenu);
            w->sysMenu = nullptr;
        }
        return nullptr;
    }
    if (w->sysMenu == nullptr) {
        w->sysMenu = NewMenu(true);
        // This link lets EnableMenuItem find the window whose close box must follow SC_CLOSE.
        Find(w->sysMenu)->systemOf = hwnd;
        struct Entry {
            UINT id;
            const char16_t* text;
        };
        static constexpr Entry kItems[] = {{SC_RESTORE, u"&Restore"},    {SC_MOVE, u"&Move"},
                                           {SC_SIZE, u"&Size"},          {SC_MINIMIZE, u"Mi&nimize"},
                                           {SC_MAXIMIZE, u"Ma&ximize"},  {0, nullptr},
                                           {SC_CLOSE, u"&Close\tAlt+F4"}};
        for (const Entry& e : kItems) {
            MenuItem item;
            if (e.text == nullptr) {
                item.type = MFT_SEPARATOR;
            } else {
                item.id = e.id;
                item.text = e.text;
            }
            Find(w->sysMenu)->items.push_back(item);
        }
    }
    return w->sysMenu;
}

HMENU GetMenu(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    Guard lock(WindowLock());
    return (w->style & WS_CHILD) != 0 ? nullptr : w->menu;
}

// A null menu removes the bar. The previous menu is not destroyed but goes back to the caller's
// care; DestroyMenusOf frees only the menu attached when it runs.
BOOL SetMenu(HWND hwnd, HMENU menu) {
    WindowPtr w = LookupOrFail(hwnd);
    if (!w) {
        return FALSE;
    }
    if (menu != nullptr && !IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    RECT client{};
    bool resized = false;
    {
        Guard lock(WindowLock());
        if ((w->style & WS_CHILD) != 0) {
            SetLastError(ERROR_CHILD_WINDOW_MENU);
            return FALSE;
        }
        // The bar's height is taken before and after the change, so swapping one menu for another
        // of equal height sends no WM_SIZE.
        const int before = MenuBarHeight(*w);
        w->menu = menu;
        resized = MenuBarHeight(*w) != before;
    }
    // The bar takes its row from the client area (or gives it back).
    if (resized) {
        GetClientRect(hwnd, &client);
        // Sent after the lock is released, because the window's own code runs during this call and
        // may use the menu functions itself.
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    }
    return DrawMenuBar(hwnd);
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The bar is part of the frame, which is drawn again with the window's next paint.
    InvalidateRect(hwnd, nullptr, TRUE);
    return TRUE;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect) {
    RECT r{};
    if (rect == nullptr || !MenuItemScreenRect(hwnd, menu, item, r)) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    *rect = r;
    return TRUE;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT hilite) {
    {
        Guard lock(WindowLock());
        MenuItem* it = Locate(menu, item, (hilite & MF_BYPOSITION) != 0);
        if (it == nullptr) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        it->state = (it->state & ~static_cast<UINT>(MF_HILITE)) | (hilite & MF_HILITE);
    }
    // Only an item directly in the window's bar needs the frame drawn again; for any other menu
    // just the state is stored.
    if (GetMenu(hwnd) == menu) {
        DrawMenuBar(hwnd);
    }
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, LPTPMPARAMS) {
    if (!IsMenu(menu) || !Lookup(hwnd)) {
        SetLastError(!IsMenu(menu) ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // These messages come before the items are recorded, so whatever the window adds or grays in
    // its WM_INITMENUPOPUP handler is part of what is shown and checked.
    if ((flags & TPM_NONOTIFY) == 0) {
        SendMessageW(hwnd, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    windowtest::MenuChooser chooser;
    {
        Guard lock(WindowLock());
        Menus().lastPopup.clear();
        if (auto m = Find(menu)) {
            for (const MenuItem& it : m->items) {
                Menus().lastPopup.push_back(View(it));
            }
        }
        // The chooser is copied so that it can run without the lock, and can call menu functions
        // or be replaced while it runs.
        chooser = Menus().chooser;
    }
    // The menu shows while the user (the test's chooser) picks from it.
    const std::shared_ptr<OpenPopup> shown = ShowPopup(menu, hwnd, x, y, flags, x);
    // A test's chooser picks, or the answers a started program was given; otherwise the user, on
    // the display where the presenter shows the menu.
    UINT chosen = 0;
    // A chooser comes first. Next, a non-empty IKW_MENU_ANSWERS wins over the display, which is
    // tried only when a presenter is active. If the display cannot track the menu, the setting is
    // asked after all, and an empty setting dismisses the menu.
    if (chooser) {
        chosen = chooser(menu, hwnd);
    } else if (!Setting("IKW_MENU_ANSWERS").empty() || !PresenterActive() ||
               !TrackPopupOnDisplay(hwnd, flags, chosen)) {
        chosen = AnswerFromSetting();
    }
    HidePopup(shown);
    {
        Guard lock(WindowLock());
        // The menu is looked up again because it may have been changed or destroyed while it was
        // open. An id that is missing, grayed or disabled counts as a dismissal, whichever source
        // gave it.
        if (chosen != 0 && !Enabled(menu, chosen)) {
            chosen = 0; // only an enabled command can be picked
        }
    }
    if ((flags & TPM_NONOTIFY) == 0) {
        SendMessageW(hwnd, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageW(hwnd, WM_EXITMENULOOP, TRUE, 0);
    }
    // With TPM_RETURNCMD a choice of 101 is returned as 101 and no WM_COMMAND is posted; 0 means
    // dismissed. Without it, 101 is posted as WM_COMMAND, handled once the window gets back to its
    // message loop, and the result is TRUE even for a dismissed menu.
    if ((flags & TPM_RETURNCMD) != 0) {
        return static_cast<BOOL>(chosen);
    }
    if (chosen != 0 && (flags & TPM_NONOTIFY) == 0) {
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    }
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}

BOOL EndMenu() {
    return TRUE;
}

namespace ikw::windowtest {

// Checks a template with the same reader that LoadMenuW uses, by building a menu and throwing it
// away. The count covers the top level only: two pop-ups of five commands each give 2. On failure
// it is 0.
bool ReadMenuTemplate(const std::uint8_t* data, std::size_t size, int& items) {
    items = 0;
    if (data == nullptr || size < 4 || (data[0] | (data[1] << 8)) != 0) {
        return false;
    }
    const std::size_t offset = static_cast<std::size_t>(data[2] | (data[3] << 8));
    if (4 + offset > size) {
        return false;
    }
    const BYTE* p = data + 4 + offset;
    Guard lock(WindowLock());
    const HMENU menu = NewMenu(false);
    const bool ok = ParseMenu(p, data + size, menu, 0);
    // The count has to be taken before the menu is destroyed, as Find would return null
    // afterwards.
    items = ok ? static_cast<int>(Find(menu)->items.size()) : 0;
    DestroyTree(menu);
    return ok;
}

} // namespace ikw::windowtest
