// The list view ("SysListView32") in report and icon views.
#include <algorithm>

#include "WindowImpl.h"
#include "ikw/text.h"
#include "ikw/windowtest.h"
#include "win/resource.h"

namespace ikw::win {
namespace {

// One row or icon. texts[0] is the label and later entries are the sub-items; the vector starts
// with one empty string, so the label exists from the beginning. A negative position.x means that
// no position was set and the item takes its place in the grid. `state` holds the LVIS bits,
// including the state image number that serves as the check mark.
struct LvItem {
    std::vector<std::u16string> texts{u""};
    int image{0};
    UINT state{0};
    LPARAM param{0};
    POINT position{-1, -1};
};

// The defaults stand for whatever LVM_INSERTCOLUMNW is not given through its mask, so a column
// without LVCF_WIDTH is 60 wide.
struct LvColumn {
    std::u16string text;
    int width{60};
    int fmt{LVCFMT_LEFT};
};

// The control's data, owned by its window through `control`. An item's index is its place in
// `items`, so inserting, deleting and sorting renumber the items. `images` is indexed by
// LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE and holds handles that the list view neither copies
// nor destroys.
struct ListState : ControlState {
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    HIMAGELIST images[3]{};
    COLORREF background{0xFFFFFF};
    DWORD exStyle{0};
};

// Layout in pixels, shared by ItemRect and PaintList. A change to the arithmetic in one must be
// made in the other, or clicks will miss what is drawn.
constexpr int kHeaderHeight = 17;
constexpr int kRowHeight = 17;
constexpr int kIconCellX = 75;
constexpr int kIconCellY = 70;

// Creates the state the first time it is asked for, so no creation message has to be handled.
// Gives null when the window is gone or already carries the state of another kind of control. The
// window keeps ownership of the result.
ListState* StateOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return nullptr;
    }
    if (!w->control) {
        w->control = std::make_unique<ListState>();
    }
    return dynamic_cast<ListState*>(w->control.get());
}

// A missing window gives 0, which is the same value as LVS_ICON.
DWORD ViewOf(HWND hwnd) {
    WindowPtr w = Lookup(hwnd);
    return w ? (w->style & LVS_TYPEMASK) : 0;
}

// The rectangles of an item: whole row (report) or cell (icon), its icon and its label.
RECT ItemRect(HWND hwnd, const ListState& s, int index, int part) {
    RECT r{};
    // An index out of range gives an empty rectangle, which contains no point.
    if (index < 0 || static_cast<std::size_t>(index) >= s.items.size()) {
        return r;
    }
    const DWORD view = ViewOf(hwnd);
    WindowPtr w = Lookup(hwnd);
    if (view == LVS_REPORT) {
        const bool header = w && (w->style & LVS_NOCOLUMNHEADER) == 0;
        int width = 0;
        for (const LvColumn& c : s.columns) {
            width += c.width;
        }
        // With a header, row 2 starts at 17 + 2 * 17 = 51; without one, at 34.
        const int top = (header ? kHeaderHeight : 0) + index * kRowHeight;
        // The check box and the small icon each take 16 pixels at the left when present. With both
        // and a first column 100 wide, the icon spans 0 + 16 to 32 and the label 32 to 100.
        const int state = (s.exStyle & LVS_EX_CHECKBOXES) != 0 ? 16 : 0;
        const int icon = s.images[LVSIL_SMALL] != nullptr ? 16 : 0;
        switch (part) {
        case LVIR_ICON:
            return RECT{state, top, state + icon, top + kRowHeight};
        case LVIR_LABEL:
            return RECT{state + icon, top, s.columns.empty() ? width : s.columns[0].width, top + kRowHeight};
        default:
            return RECT{0, top, width, top + kRowHeight};
        }
    }
    POINT p = s.items[static_cast<std::size_t>(index)].position;
    if (p.x >= 0 && view == LVS_ICON) {
        // A position that was set is the icon's top left corner.
        p = POINT{p.x - (kIconCellX - 32) / 2, p.y - 2};
    } else if (p.x < 0) {
        RECT client{};
        GetClientRect(hwnd, &client);
        // Fills rows from the left. A client width of 300 holds 4 cells, so item 5 lands in column
        // 1 of row 1, at (75, 70). The minimum of 1 avoids dividing by zero in a narrow window.
        const int perRow = std::max<int>(1, client.right / kIconCellX);
        p = POINT{(index % perRow) * kIconCellX, (index / perRow) * kIconCellY};
    }
    switch (part) {
    case LVIR_ICON:
        return RECT{p.x + (kIconCellX - 32) / 2, p.y + 2, p.x + (kIconCellX + 32) / 2, p.y + 34};
    case LVIR_LABEL:
        return RECT{p.x, p.y + 36, p.x + kIconCellX, p.y + kIconCellY};
    default:
        return RECT{p.x, p.y, p.x + kIconCellX, p.y + kIconCellY};
    }
}

// Completes the header and sends WM_NOTIFY to the parent; the caller sets the code beforehand. The
// parent receives the address of `hdr`, so in a larger structure it must be the first member for
// the parent to cast back. Returns the parent's answer, or 0 without a parent.
LRESULT NotifyParent(HWND hwnd, NMHDR& hdr) {
    WindowPtr w = Lookup(hwnd);
    if (!w) {
        return 0;
    }
    HWND parent = nullptr;
    {
        // The lock covers just the read of the parent. The message is sent without it, since the
        // parent's handler may call back into the list.
        Guard lock(WindowLock());
        parent = w->parent;
    }
    hdr.hwndFrom = hwnd;
    hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    return parent != nullptr ? SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr))
                             : 0;
}

// Changes the bits in `mask` to those in `state` for one item, or for the whole list when index is
// negative. It works in two passes: the items are changed under the lock, then the parent is told
// about each change with the lock released.
void SetState(HWND hwnd, int index, UINT state, UINT mask) {
    ListState* s = StateOf(hwnd);
    if (s == nullptr) {
        return;
    }
    // Item index, then the old and the new state, kept until the notifications are sent.
    std::vector<std::pair<int, std::pair<UINT, UINT>>> changes;
    {
        Guard lock(WindowLock());
        const bool single = (Lookup(hwnd)->style & LVS_SINGLESEL) != 0;
        for (std::size_t i = 0; i < s->items.size(); ++i) {
            LvItem& it = s->items[i];
            const bool target = index < 0 || static_cast<int>(i) == index;
            UINT next = it.state;
            if (target) {
                // Bits outside the mask survive. Checking an item in state 0x1003 with mask 0xF000
                // and state 0x2000 gives 0x2003, so it stays selected and focused.
                next = (it.state & ~mask) | (state & mask);
            } else if (single && (state & mask & LVIS_SELECTED) != 0) {
                next = it.state & ~static_cast<UINT>(LVIS_SELECTED);
            } else if ((state & mask & LVIS_FOCUSED) != 0) {
                next = it.state & ~static_cast<UINT>(LVIS_FOCUSED);
            }
            // Items whose state stays the same are left out, so setting a state twice sends no
            // second notification and causes no second repaint.
            if (next != it.state) {
                changes.push_back({static_cast<int>(i), {it.state, next}});
                it.state = next;
            }
        }
    }
    for (const auto& [i, st] : changes) {
        NMLISTVIEW nm{};
        nm.hdr.code = LVN_ITEMCHANGED;
        nm.iItem = i;
        nm.uOldState = st.first;
        nm.uNewState = st.second;
        nm.uChanged = LVIF_STATE;
        {
            Guard lock(WindowLock());
            // A handler of an earlier notification may have deleted items, so the index is checked
            // again and the parameter read anew; it is 0 if the index is gone.
            nm.lParam = static_cast<std::size_t>(i) < s->items.size()
                            ? s->items[static_cast<std::size_t>(i)].param
                            : 0;
        }
        NotifyParent(hwnd, nm.hdr);
    }
    if (!changes.empty()) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// Finds the first item, in index order, whose bounds contain the point, and says through `flags`
// which part was hit. Returns -1 with LVHT_NOWHERE when there is none. The callers hold
// WindowLock, as the items are read in place.
int HitTest(HWND hwnd, const ListState& s, POINT pt, UINT& flags) {
    flags = LVHT_NOWHERE;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const int index = static_cast<int>(i);
        RECT icon = ItemRect(hwnd, s, index, LVIR_ICON);
        RECT label = ItemRect(hwnd, s, index, LVIR_LABEL);
        RECT bounds = ItemRect(hwnd, s, index, LVIR_BOUNDS);
        if (PtInRect(&bounds, pt) == FALSE) {
            continue;
        }
        // Tested before the icon and label, since the check box strip is the first 16 pixels of a
        // report row.
        if (ViewOf(hwnd) == LVS_REPORT && (s.exStyle & LVS_EX_CHECKBOXES) != 0 && pt.x < 16) {
            flags = LVHT_ONITEMSTATEICON;
        } else if (PtInRect(&icon, pt) != FALSE) {
            flags = LVHT_ONITEMICON;
        } else if (PtInRect(&label, pt) != FALSE) {
            flags = LVHT_ONITEMLABEL;
        } else {
            // The rest of a report row, such as its other columns, counts as the label. In the
            // other views the blank part of a cell is a miss, and later items are not tried.
            flags = ViewOf(hwnd) == LVS_REPORT ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
            if (flags == LVHT_NOWHERE) {
                return -1;
            }
        }
        return index;
    }
    return -1;
}

// Copies at most max - 1 characters and then writes the terminator: "Report" with max 4 becomes
// "Rep". A null buffer or a max of zero or less writes nothing.
void CopyText(const std::u16string& text, LPWSTR out, int max) {
    if (out == nullptr || max <= 0) {
        return;
    }
    const int n = std::min<int>(static_cast<int>(text.size()), max - 1);
    std::copy_n(text.begin(), n, out);
    out[n] = 0;
}

// A merge sort that takes the right-hand item whenever the comparator answers > 0, so the order
// a comparator gives (even an inconsistent one) is fixed.
void MergeSort(std::vector<LvItem>& items, PFNLVCOMPARE compare, LPARAM data) {
    if (items.size() < 2) {
        return;
    }
    const std::size_t mid = items.size() / 2;
    // Both halves are copied out because the merge overwrites `items` from the front.
    std::vector<LvItem> left(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(mid));
    std::vector<LvItem> right(items.begin() + static_cast<std::ptrdiff_t>(mid), items.end());
    MergeSort(left, compare, data);
    MergeSort(right, compare, data);
    std::size_t a = 0;
    std::size_t b = 0;
    std::size_t k = 0;
    while (a < left.size() && b < right.size()) {
        // The comparator receives the items' param values, not their indexes. An answer of 0 takes
        // the left item, so equal items keep their order.
        if (compare(left[a].param, right[b].param, data) > 0) {
            items[k++] = right[b++];
        } else {
            items[k++] = left[a++];
        }
    }
    // One half is used up by now, so just one of these two loops has anything to copy.
    while (a < left.size()) {
        items[k++] = left[a++];
    }
    while (b < right.size()) {
        items[k++] = right[b++];
    }
}

// Where keyboard movement starts from: the first focused item, else the first selected one, else
// -1.
int Focused(const ListState& s) {
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if ((s.items[i].state & LVIS_FOCUSED) != 0) {
            return static_cast<int>(i);
        }
    }
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if ((s.items[i].state & LVIS_SELECTED) != 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// The classic list view: a header of push-button faces over rows in report view, a grid of
// icons with their labels otherwise; selected items in the highlight colours.
void PaintList(HWND hwnd, HDC hdc) {
    // Copies of everything the drawing needs. They are taken under the lock, and the drawing then
    // runs without it, so changes to the list cannot disturb the loops below.
    std::vector<LvItem> items;
    std::vector<LvColumn> columns;
    COLORREF background = GetSysColor(COLOR_WINDOW);
    DWORD exStyle = 0;
    HIMAGELIST small = nullptr;
    HIMAGELIST normal = nullptr;
    DWORD style = 0;
    HFONT font = nullptr;
    {
        Guard lock(WindowLock());
        WindowPtr w = Lookup(hwnd);
        // Uses a plain cast where StateOf would create a state, so painting a window that has none
        // draws nothing.
        auto* st = w ? dynamic_cast<ListState*>(w->control.get()) : nullptr;
        if (st == nullptr) {
            return;
        }
        items = st->items;
        columns = st->columns;
        background = st->background;
        exStyle = st->exStyle;
        small = st->images[LVSIL_SMALL];
        normal = st->images[LVSIL_NORMAL];
        style = w->style;
        font = w->font;
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH back = CreateSolidBrush(background);
    FillRect(hdc, &client, back);
    DeleteObject(back);
    // The DC belongs to the caller, so its previous font is kept and put back at the end.
    HGDIOBJ oldFont = SelectObject(hdc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const DWORD view = style & LVS_TYPEMASK;
    if (view == LVS_REPORT) {
        int y = 0;
        if ((style & LVS_NOCOLUMNHEADER) == 0) {
            int x = 0;
            SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
            for (const LvColumn& c : columns) {
                RECT h{x, 0, x + c.width, kHeaderHeight};
                DrawFrameControl(hdc, &h, DFC_BUTTON, DFCS_BUTTONPUSH);
                RECT t{h.left + 6, h.top, h.right - 6, h.bottom};
                DrawTextW(hdc, c.text.c_str(), -1, &t,
                          DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
                x += c.width;
            }
            // Continues the header as an empty button from the last column to the right edge.
            if (x < client.right) {
                RECT rest{x, 0, client.right, kHeaderHeight};
                DrawFrameControl(hdc, &rest, DFC_BUTTON, DFCS_BUTTONPUSH);
            }
            y = kHeaderHeight;
        }
        for (const LvItem& item : items) {
            const bool selected = (item.state & LVIS_SELECTED) != 0;
            int x = 0;
            // A list without columns still gets one pass, which draws the label across the whole
            // client width.
            for (std::size_t col = 0; col < std::max<std::size_t>(1, columns.size()); ++col) {
                const int width = col < columns.size() ? columns[col].width : client.right;
                RECT cell{x, y, x + width, y + kRowHeight};
                int textLeft = cell.left + 2;
                if (col == 0 && small != nullptr) {
                    DrawListImage(hdc, small, item.image, cell.left + 2, cell.top);
                    // Makes room for the small icon: the text of the first column moves from 2 to
                    // 20 pixels.
                    textLeft += 18;
                }
                // Sub-items are highlighted just with LVS_EX_FULLROWSELECT; the first column of a
                // selected row is highlighted either way.
                const bool mark = selected && (col == 0 || (exStyle & LVS_EX_FULLROWSELECT) != 0);
                if (mark) {
                    // In the first column the highlight starts one pixel before the text, at 19
                    // when there is a small icon, so the icon itself is not covered.
                    RECT hl{col == 0 ? textLeft - 1 : cell.left, cell.top, cell.right, cell.bottom};
                    FillRect(hdc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
                }
                SetTextColor(hdc, GetSysColor(mark ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
                // An item can have fewer texts than there are columns; the cells beyond them stay
                // empty.
                if (col < item.texts.size()) {
                    RECT t{textLeft, cell.top, cell.right - 2, cell.bottom};
                    DrawTextW(hdc, item.texts[col].c_str(), -1, &t,
                              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
                }
                x += width;
            }
            y += kRowHeight;
        }
    } else {
        const bool icons = view == LVS_ICON;
        // Icon view uses the large cell; the remaining views use cells 150 wide and one row high,
        // so a client width of 400 holds two side by side.
        const int cellX = icons ? kIconCellX : 150;
        const int cellY = icons ? kIconCellY : kRowHeight;
        const int perRow = std::max(1, static_cast<int>(client.right / cellX));
        for (std::size_t i = 0; i < items.size(); ++i) {
            const LvItem& item = items[i];
            const bool selected = (item.state & LVIS_SELECTED) != 0;
            int x = static_cast<int>(i % static_cast<std::size_t>(perRow)) * cellX;
            int y = static_cast<int>(i / static_cast<std::size_t>(perRow)) * cellY;
            if (item.position.x >= 0) {
                // In icon view a set position is the icon's corner, so it is turned into the
                // cell's corner with the same margins as in ItemRect. In the other views it is the
                // cell's corner already.
                x = icons ? item.position.x - (cellX - 32) / 2 : item.position.x;
                y = icons ? item.position.y - 2 : item.position.y;
            }
            RECT label{};
            if (icons) {
                DrawListImage(hdc, normal, item.image, x + (cellX - 32) / 2, y + 2);
                label = RECT{x + 2, y + 36, x + cellX - 2, y + cellY};
            } else {
                DrawListImage(hdc, small, item.image, x + 2, y);
                label = RECT{x + 20, y, x + cellX, y + cellY};
            }
            // Just the label is filled, so the icon of a selected item looks the same as before.
            if (selected) {
                FillRect(hdc, &label, GetSysColorBrush(COLOR_HIGHLIGHT));
            }
            SetTextColor(hdc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            // The conditional yields a temporary string, and binding it to a const reference keeps
            // it alive until the end of the loop body.
            const std::u16string& text = item.texts.empty() ? std::u16string() : item.texts[0];
            // Labels under icons are centred and may wrap in the space below the icon; the others
            // stay on one line beside it.
            DrawTextW(hdc, text.c_str(), -1, &label,
                      DT_NOPREFIX | DT_END_ELLIPSIS |
                          (icons ? DT_CENTER | DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER));
        }
    }
    SelectObject(hdc, oldFont);
}

// The window procedure. It fetches the state, creating it on the first message, and then each case
// locks for itself around the data it touches. Cases that notify the parent or call a comparator
// do so with the lock released. A window without a list state falls through to DefWindowProcW.
LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ListState* s = nullptr;
    {
        Guard lock(WindowLock());
        s = StateOf(hwnd);
    }
    if (s == nullptr) {
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    switch (msg) {
    case LVM_SETIMAGELIST: {
        Guard lock(WindowLock());
        // wParam indexes the three slots directly, so larger values are refused.
        if (wParam > LVSIL_STATE) {
            return 0;
        }
        const HIMAGELIST old = s->images[wParam];
        s->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        // The previous handle goes back to the caller, since the list view does not destroy it.
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: {
        Guard lock(WindowLock());
        return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s->images[wParam]) : 0;
    }
    case LVM_SETBKCOLOR: {
        Guard lock(WindowLock());
        s->background = static_cast<COLORREF>(lParam);
        return TRUE;
    }
    case LVM_GETBKCOLOR: {
        Guard lock(WindowLock());
        return static_cast<LRESULT>(s->background);
    }
    case LVM_SETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        Guard lock(WindowLock());
        const DWORD old = s->exStyle;
        // wParam selects the bits to change, and 0 stands for all of them. With 0x20 set, a mask
        // of 0x4 and a value of 0x4 give 0x24; a mask of 0 and the same value give 0x4.
        const DWORD mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: {
        Guard lock(WindowLock());
        return s->exStyle;
    }
    case LVM_INSERTCOLUMNW: {
        const auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (col == nullptr) {
            return -1;
        }
        Guard lock(WindowLock());
        LvColumn c;
        if ((col->mask & LVCF_TEXT) != 0 && col->pszText != nullptr) {
            c.text = std::u16string(WideView(col->pszText));
        }
        if ((col->mask & LVCF_WIDTH) != 0) {
            c.width = col->cx;
        }
        if ((col->mask & LVCF_FMT) != 0) {
            c.fmt = col->fmt;
        }
        // A place past the end appends: with 3 columns, inserting at 10 puts the new one at 3, and
        // that place is returned.
        const std::size_t at = std::min<std::size_t>(wParam, s->columns.size());
        s->columns.insert(s->columns.begin() + static_cast<std::ptrdiff_t>(at), c);
        return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN: {
        Guard lock(WindowLock());
        if (wParam >= s->columns.size()) {
            return FALSE;
        }
        s->columns.erase(s->columns.begin() + static_cast<std::ptrdiff_t>(wParam));
        return TRUE;
    }
    case LVM_SETCOLUMNWIDTH: {
        Guard lock(WindowLock());
        // Column 0 is accepted even when there are no columns; the block below then creates it, so
        // that the width has somewhere to go.
        if (wParam >= s->columns.size() && !(wParam == 0 && s->columns.empty())) {
            return FALSE;
        }
        if (s->columns.empty()) {
            s->columns.push_back(LvColumn{});
        }
        // The width travels in the low word, as a signed 16-bit value.
        const int width = static_cast<short>(LOWORD(lParam));
        // Negative widths are requests for automatic sizing, and they become a fixed 100: a low
        // word of 0xFFFF reads as -1 and gives 100.
        s->columns[wParam].width = width < 0 ? 100 : width;
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        Guard lock(WindowLock());
        return wParam < s->columns.size() ? s->columns[wParam].width : 0;
    }
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // Items are inserted whole; sub-item texts are added later through LVM_SETITEMW or
        // LVM_SETITEMTEXTW.
        if (item == nullptr || item->iSubItem != 0) {
            return -1;
        }
        LvItem it;
        if ((item->mask & LVIF_TEXT) != 0 && item->pszText != nullptr) {
            // The text is copied, so the caller's buffer may go away after the call.
            it.texts[0] = std::u16string(WideView(item->pszText));
        }
        if ((item->mask & LVIF_IMAGE) != 0) {
            it.image = item->iImage;
        }
        if ((item->mask & LVIF_PARAM) != 0) {
            it.param = item->lParam;
        }
        if ((item->mask & LVIF_STATE) != 0) {
            // Stored directly rather than through SetState, so inserting an item sends no
            // LVN_ITEMCHANGED.
            it.state = item->state & item->stateMask;
        }
        Guard lock(WindowLock());
        // A negative index appends, and one past the end is brought back to the end. The place
        // actually used is returned.
        const std::size_t at =
            item->iItem < 0 ? s->items.size()
                            : std::min<std::size_t>(static_cast<std::size_t>(item->iItem), s->items.size());
        s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), it);
        InvalidateRect(hwnd, nullptr, TRUE);
        return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (item == nullptr) {
            return FALSE;
        }
        // LVM_SETITEMTEXTW takes the index from wParam and ignores the structure's mask, since it
        // sets text and nothing else.
        const int index = msg == LVM_SETITEMTEXTW ? static_cast<int>(wParam) : item->iItem;
        const UINT mask = msg == LVM_SETITEMTEXTW ? static_cast<UINT>(LVIF_TEXT) : item->mask;
        UINT newState = 0;
        UINT stateMask = 0;
        {
            Guard lock(WindowLock());
            // The limit of 255 bounds how far the text vector below can be made to grow.
            if (index < 0 || static_cast<std::size_t>(index) >= s->items.size() || item->iSubItem < 0 ||
                item->iSubItem > 255) {
                return FALSE;
            }
            LvItem& it = s->items[static_cast<std::size_t>(index)];
            if ((mask & LVIF_TEXT) != 0) {
                // Gaps are filled with empty strings: setting sub-item 3 on an item with one text
                // leaves 1 and 2 empty.
                if (it.texts.size() <= static_cast<std::size_t>(item->iSubItem)) {
                    it.texts.resize(static_cast<std::size_t>(item->iSubItem) + 1);
                }
                it.texts[static_cast<std::size_t>(item->iSubItem)] =
                    item->pszText != nullptr ? std::u16string(WideView(item->pszText)) : u"";
            }
            // Image and parameter belong to the item as a whole, so they are ignored when a
            // sub-item is addressed.
            if ((mask & LVIF_IMAGE) != 0 && item->iSubItem == 0) {
                it.image = item->iImage;
            }
            if ((mask & LVIF_PARAM) != 0 && item->iSubItem == 0) {
                it.param = item->lParam;
            }
            if ((mask & LVIF_STATE) != 0) {
                // Put aside until the lock is released, because SetState sends notifications to
                // the parent.
                newState = item->state;
                stateMask = item->stateMask;
            }
        }
        if (stateMask != 0) {
            SetState(hwnd, index, newState, stateMask);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMW:
    case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (item == nullptr) {
            return FALSE;
        }
        const int index = msg == LVM_GETITEMTEXTW ? static_cast<int>(wParam) : item->iItem;
        const UINT mask = msg == LVM_GETITEMTEXTW ? static_cast<UINT>(LVIF_TEXT) : item->mask;
        Guard lock(WindowLock());
        if (index < 0 || static_cast<std::size_t>(index) >= s->items.size() || item->iSubItem < 0) {
            return FALSE;
        }
        const LvItem& it = s->items[static_cast<std::size_t>(index)];
        // A sub-item that was not set reads as empty text, not as an error.
        const std::u16string text = static_cast<std::size_t>(item->iSubItem) < it.texts.size()
                                        ? it.texts[static_cast<std::size_t>(item->iSubItem)]
                                        : u"";
        if ((mask & LVIF_TEXT) != 0) {
            CopyText(text, item->pszText, item->cchTextMax);
        }
        if ((mask & LVIF_IMAGE) != 0) {
            item->iImage = it.image;
        }
        if ((mask & LVIF_PARAM) != 0) {
            item->lParam = it.param;
        }
        if ((mask & LVIF_STATE) != 0) {
            item->state = it.state & item->stateMask;
        }
        // LVM_GETITEMTEXTW returns the number of characters copied without the terminator:
        // "Report" into a buffer of 4 gives 3. LVM_GETITEMW just reports success.
        return msg == LVM_GETITEMTEXTW
                   ? static_cast<LRESULT>(std::min<std::size_t>(
                         text.size(),
                         item->cchTextMax > 0 ? static_cast<std::size_t>(item->cchTextMax - 1) : 0))
                   : TRUE;
    }
    case LVM_GETITEMCOUNT: {
        Guard lock(WindowLock());
        return static_cast<LRESULT>(s->items.size());
    }
    case LVM_DELETEITEM: {
        Guard lock(WindowLock());
        if (wParam >= s->items.size()) {
            return FALSE;
        }
        // Later items move down by one, so a caller that deletes several by index should go from
        // the last to the first.
        s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(wParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_DELETEALLITEMS: {
        Guard lock(WindowLock());
        s->items.clear();
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETNEXTITEM: {
        Guard lock(WindowLock());
        const int start = static_cast<int>(wParam);
        // The search begins after wParam, so -1 starts at item 0, and passing the last hit
        // continues from there.
        for (std::size_t i = static_cast<std::size_t>(std::max(start + 1, 0)); i < s->items.size(); ++i) {
            // The LVNI flags have the same bit values as the LVIS states and can be compared
            // directly. With both flags an item must be selected and focused; with neither, the
            // next item matches.
            const UINT want = LOWORD(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
            if (want == 0 || (s->items[i].state & want) == want) {
                return static_cast<LRESULT>(i);
            }
        }
        return -1;
    }
    case LVM_GETSELECTEDCOUNT: {
        Guard lock(WindowLock());
        return std::count_if(s->items.begin(), s->items.end(),
                             [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; });
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (item == nullptr) {
            return FALSE;
        }
        // An index of -1 in wParam reaches the whole list, as SetState treats negative indexes
        // that way.
        SetState(hwnd, static_cast<int>(wParam), item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE: {
        Guard lock(WindowLock());
        return wParam < s->items.size()
                   ? static_cast<LRESULT>(s->items[wParam].state & static_cast<UINT>(lParam))
                   : 0;
    }
    case LVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (r == nullptr) {
            return FALSE;
        }
        // On entry r->left names the wanted part (LVIR_...); ItemRect reads it before the result
        // overwrites the rectangle.
        Guard lock(WindowLock());
        if (wParam >= s->items.size()) {
            return FALSE;
        }
        *r = ItemRect(hwnd, *s, static_cast<int>(wParam), r->left);
        return TRUE;
    }
    case LVM_SETITEMPOSITION: {
        Guard lock(WindowLock());
        if (wParam >= s->items.size()) {
            return FALSE;
        }
        // The coordinates are signed 16-bit halves of lParam. A negative x means "not set"
        // elsewhere in this control, so it returns the item to its place in the grid.
        s->items[wParam].position = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETITEMPOSITION: {
        auto* p = reinterpret_cast<POINT*>(lParam);
        Guard lock(WindowLock());
        if (p == nullptr || wParam >= s->items.size()) {
            return FALSE;
        }
        // Going through ItemRect gives an answer for items without a set position too: their place
        // in the grid.
        const RECT r = ItemRect(hwnd, *s, static_cast<int>(wParam), LVIR_BOUNDS);
        *p = POINT{r.left, r.top};
        return TRUE;
    }
    case LVM_HITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (info == nullptr) {
            return -1;
        }
        Guard lock(WindowLock());
        info->iItem = HitTest(hwnd, *s, info->pt, info->flags);
        info->iSubItem = 0;
        return info->iItem;
    }
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (compare == nullptr) {
            return FALSE;
        }
        // The sort works on a copy without the lock, so the comparator may send messages to the
        // list. Whatever it changes in the items meanwhile is replaced by the sorted copy.
        std::vector<LvItem> items;
        {
            Guard lock(WindowLock());
            items = s->items;
        }
        MergeSort(items, compare, static_cast<LPARAM>(wParam));
        {
            Guard lock(WindowLock());
            s->items = std::move(items);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    case LVM_GETSTRINGWIDTHW: {
        // Measured in the list's font.
        const auto text = WideView(reinterpret_cast<LPCWSTR>(lParam));
        HFONT font = nullptr;
        if (WindowPtr w = Lookup(hwnd)) {
            Guard lock(WindowLock());
            font = w->font;
        }
        HDC hdc = GetDC(hwnd);
        // The DC's own font is selected back before the DC is released.
        HGDIOBJ old = SelectObject(hdc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        GetTextExtentPoint32W(hdc, text.data(), static_cast<int>(text.size()), &size);
        SelectObject(hdc, old);
        ReleaseDC(hwnd, hdc);
        return size.cx;
    }
    // Positions are worked out anew at each paint and hit test, so these requests come down to a
    // repaint.
    case LVM_UPDATE:
    case LVM_REDRAWITEMS:
    case LVM_ARRANGE:
    case LVM_ENSUREVISIBLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_GETDLGCODE:
        // Asks the dialog manager to leave the arrow keys to this control; otherwise they would
        // move between controls and not reach WM_KEYDOWN below.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        NMHDR hdr{nullptr, 0,
                  msg == WM_SETFOCUS ? static_cast<UINT>(NM_SETFOCUS) : static_cast<UINT>(NM_KILLFOCUS)};
        NotifyParent(hwnd, hdr);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        // The focus moves first, so the parent hears NM_SETFOCUS before the state changes and the
        // click. The hit test comes after it and sees any change those handlers made.
        SetFocus(hwnd);
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        UINT flags = 0;
        int index = -1;
        bool toggle = false;
        {
            Guard lock(WindowLock());
            index = HitTest(hwnd, *s, pt, flags);
            // Decided before the selection changes; a click on the check box both selects the item
            // and toggles it.
            toggle = index >= 0 && flags == LVHT_ONITEMSTATEICON;
        }
        if (index >= 0) {
            SetState(hwnd, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        if (toggle) {
            UINT checked = 0;
            {
                Guard lock(WindowLock());
                // State image 2 is checked and 1 is unchecked. An item that has no state image yet
                // counts as unchecked, so its first click moves it to 2.
                checked = (s->items[static_cast<std::size_t>(index)].state & LVIS_STATEIMAGEMASK) ==
                          INDEXTOSTATEIMAGEMASK(2u);
            }
            SetState(hwnd, index, checked != 0 ? INDEXTOSTATEIMAGEMASK(1u) : INDEXTOSTATEIMAGEMASK(2u),
                     LVIS_STATEIMAGEMASK);
        }
        NMITEMACTIVATE nm{};
        nm.hdr.code = msg == WM_LBUTTONDOWN ? static_cast<UINT>(NM_CLICK) : static_cast<UINT>(NM_RCLICK);
        // The click is reported even when it hits no item; iItem is then -1.
        nm.iItem = index;
        nm.ptAction = pt;
        NotifyParent(hwnd, nm.hdr);
        return 0;
    }
    case WM_KEYDOWN: {
        NMLVKEYDOWN nm{};
        nm.hdr.code = LVN_KEYDOWN;
        nm.wVKey = static_cast<WORD>(wParam);
        // The parent hears of the key first. Its handler may change the items, so focus and count
        // are read afterwards.
        NotifyParent(hwnd, nm.hdr);
        int focused = -1;
        int count = 0;
        {
            Guard lock(WindowLock());
            focused = Focused(*s);
            count = static_cast<int>(s->items.size());
        }
        int next = focused;
        if (wParam == VK_DOWN || wParam == VK_RIGHT) {
            // With nothing focused, Down gives -1 + 1 = 0 and starts at the first item. At the
            // last item the result equals `focused`, and nothing happens.
            next = std::min(focused + 1, count - 1);
        } else if (wParam == VK_UP || wParam == VK_LEFT) {
            next = std::max(focused - 1, 0);
        } else if (wParam == VK_HOME) {
            next = 0;
        } else if (wParam == VK_END) {
            next = count - 1;
        }
        // An empty list stops here: End, for instance, would give -1.
        if (count > 0 && next != focused && next >= 0) {
            SetState(hwnd, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC hdc = BeginPaint(hwnd, &ps);
        // PaintList may return early, but EndPaint still follows and closes the paint begun above.
        PaintList(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace ikw::win

using namespace ikw;
using namespace ikw::win;

namespace ikw::windowtest {

// Copies the items out under the lock, so the result stays valid after the list changes. A window
// that is missing or has no list state gives an empty vector, and none is created for it.
std::vector<ListViewItemView> ListViewItems(HWND list) {
    Guard lock(WindowLock());
    WindowPtr w = Lookup(list);
    auto* s = w ? dynamic_cast<ListState*>(w->control.get()) : nullptr;
    std::vector<ListViewItemView> out;
    if (s == nullptr) {
        return out;
    }
    for (const LvItem& it : s->items) {
        out.push_back(ListViewItemView{it.texts, it.image, it.state, it.param});
    }
    return out;
}

// The column titles in their current order, copied in the same way; a window without a list state
// gives none.
std::vector<std::u16string> ListViewColumns(HWND list) {
    Guard lock(WindowLock());
    WindowPtr w = Lookup(list);
    auto* s = w ? dynamic_cast<ListState*>(w->control.get()) : nullptr;
    std::vector<std::u16string> out;
    if (s != nullptr) {
        for (const LvColumn& c : s->columns) {
            out.push_back(c.text);
        }
    }
    return out;
}

} // namespace ikw::windowtest
