/*
 * Shows the notifications in a two-column list view and lets the user switch each one on or off.
 * The small image index is the state itself: clicks and the space bar read it through ToggleItem,
 * and SetItemState writes it back together with the matching text. The window and modules must be
 * set before Initialize, which loads the texts that the later methods show and measure.
 * AdjustColumns belongs after the items are in, because it measures them.
 */
#include "api/CNotifyListCtrl.h"

#include <algorithm>

#include "api/NotifyItem.h"
#include "win/resource.h"

CNotifyListCtrl::~CNotifyListCtrl() {
    // The dialog and its list are gone by now: the image list is freed with its owner.
    if (m_hImageList != nullptr) {
        ImageList_Destroy(m_hImageList);
    }
}

int CNotifyListCtrl::Initialize() {
    if (m_hWnd == nullptr) {
        return 0;
    }
    LoadStringW(m_hResource, kOffTextId, m_szOffText, 260);
    LoadStringW(m_hResource, kOnTextId, m_szOnText, 260);
    // The bitmap is cut into images 16 pixels wide, and the mask colour becomes transparent. Image
    // 0 has to be the off picture and image 1 the on picture, as the index serves as the state.
    // Without the bitmap the list still works, but shows no pictures.
    m_hImageList = ImageList_LoadBitmap(m_hImage, MAKEINTRESOURCEW(kStatesBitmapId), 16, 1, kStatesMask);
    if (m_hImageList != nullptr) {
        SendMessageW(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_hImageList));
    }
    LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
    // The view type is a small number within the style and not a set of flags, so its bits are
    // cleared before report view is set.
    style &= ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_AUTOARRANGE);
    style |= LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
    InsertColumns();
    return 1;
}

// The widths are provisional, 0 for the event and a third of the client area for the message,
// until AdjustColumns measures the texts.
void CNotifyListCtrl::InsertColumns() {
    WCHAR event[260]{};
    WCHAR message[260]{};
    LoadStringW(m_hResource, kColumnEventId, event, 260);
    LoadStringW(m_hResource, kColumnMessageId, message, 260);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_LEFT;
    column.cx = 0;
    column.pszText = event;
    column.iSubItem = 0;
    SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = (client.right - client.left) / 3;
    column.pszText = message;
    column.iSubItem = 1;
    SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
}

// The request borrows the record's text, so the record must live until the item is inserted. The
// item index stays 0, which asks for the top of the list.
void CNotifyListCtrl::InitItem(const NotifyItem& item, LVITEMW& request) {
    request = LVITEMW{};
    request.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    request.pszText = const_cast<LPWSTR>(item.m_szText);
    request.cchTextMax = 0;
    request.iImage = item.m_nState;
    request.lParam = item.m_nNotifyNo;
}

// Inserting at index 0 puts the newest item first: adding A and then B shows B above A. A caller
// who wants a given order has to add the items in reverse.
int CNotifyListCtrl::AddItem(LPCWSTR text, int state, int notifyNo) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    item.pszText = const_cast<LPWSTR>(text != nullptr ? text : u"");
    item.iImage = state;
    item.lParam = notifyNo;
    const auto index =
        static_cast<int>(SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (index < 0) {
        return 0;
    }
    // An insertion fills the first column alone, so the second text needs its own message with the
    // index the list returned.
    LVITEMW second{};
    second.iSubItem = 1;
    second.pszText = state == 1 ? m_szOnText : m_szOffText;
    SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&second));
    return 1;
}

// Reads the item's text and image, then writes the text back with the new image. Any state but 1
// is stored as 0, so image and second column agree. An index that does not exist changes nothing.
void CNotifyListCtrl::SetItemState(int index, int state) {
    WCHAR text[260]{};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = 260;
    if (SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) {
        return;
    }
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iImage = state == 1 ? 1 : 0;
    item.pszText = text;
    SendMessageW(m_hWnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMW second{};
    second.iSubItem = 1;
    second.pszText = item.iImage == 1 ? m_szOnText : m_szOffText;
    SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&second));
}

int CNotifyListCtrl::ToggleItem(int index) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    if (index < 0 || SendMessageW(m_hWnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) {
        return 0;
    }
    // An image of 0 becomes 1 and any other becomes 0, so an unexpected index ends up as off.
    SetItemState(index, item.iImage == 0 ? 1 : 0);
    return 1;
}

int CNotifyListCtrl::StringWidth(LPCWSTR text) const {
    return static_cast<int>(SendMessageW(m_hWnd, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
}

// Gives the second column the room for its widest text and the first column the rest, or shares
// out the spare room when there is some. It uses the on and off texts, so Initialize must have
// run.
void CNotifyListCtrl::AdjustColumns() {
    if (m_hWnd == nullptr) {
        return;
    }
    // The width of two capital letters in the list's own font serves as the margin, so it grows
    // with the font.
    const int padding = StringWidth(u"HH");
    WCHAR event[260]{};
    WCHAR message[260]{};
    LoadStringW(m_hResource, kColumnEventId, event, 260);
    LoadStringW(m_hResource, kColumnMessageId, message, 260);
    const int second =
        std::max({StringWidth(m_szOffText), StringWidth(m_szOnText), StringWidth(message)}) + padding;
    int iconWidth = 0;
    int iconHeight = 0;
    const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(m_hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
    if (images == nullptr || ImageList_GetIconSize(images, &iconWidth, &iconHeight) == FALSE) {
        iconWidth = 0;
    }
    // The heading is measured without an icon and the items with one. An empty list is sized by
    // its heading alone.
    int first = StringWidth(event);
    const auto count = static_cast<int>(SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        WCHAR text[260]{};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 260;
        SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        first = std::max(first, StringWidth(text) + iconWidth);
    }
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    int firstWidth = 0;
    int secondWidth = second;
    // With first 150, padding 16 and second 100, a width of 400 leaves 134 spare: the first column
    // gets 166 + 67 = 233 and the second 167. At a width of 240 the second keeps its 100 and the
    // first gets 140, which may cut its texts.
    if (width < first + padding + second) {
        firstWidth = width - second;
    } else {
        firstWidth = first + padding + (width - first - padding - second) / 2;
        secondWidth = width - firstWidth;
    }
    // A list narrower than the second column's text gives no negative width.
    firstWidth = std::clamp(firstWidth, 0, 0x7FFF);
    // The message carries the width in 16 bits, and 0x7FFF is the largest value that stays
    // positive there.
    secondWidth = std::clamp(secondWidth, 0, 0x7FFF);
    SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(firstWidth, 0));
    SendMessageW(m_hWnd, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(secondWidth, 0));
}

// The caller must pass a click notification, whose record is an NMITEMACTIVATE; the cast does not
// check this.
void CNotifyListCtrl::OnClick(const NMHDR* notification) {
    if (notification == nullptr || m_hWnd == nullptr) {
        return;
    }
    // The notification's own point is in the list's client coordinates already, with its sign;
    // the message position would lose the sign of a point left of or above the primary screen.
    const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(notification);
    LVHITTESTINFO hit{};
    hit.pt = activate->ptAction;
    const auto index = static_cast<int>(SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    // LVHT_ONITEM covers the icon, the label and the state icon. The second test rejects a hit
    // that has any other flag as well.
    if (index >= 0 && (hit.flags & LVHT_ONITEM) != 0 && (hit.flags & ~static_cast<UINT>(LVHT_ONITEM)) == 0) {
        ToggleItem(index);
    }
}

void CNotifyListCtrl::OnKeyDown(const NMHDR* notification, LRESULT* result) {
    // Set before the early returns, so the caller gets a defined result for every key.
    if (result != nullptr) {
        *result = 0;
    }
    if (notification == nullptr || m_hWnd == nullptr) {
        return;
    }
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(notification);
    if (key->wVKey != VK_SPACE) {
        return;
    }
    // Starting at -1 makes the search begin with the first item, and each index found is left out
    // of the next search. Toggling does not alter the selection, so the loop moves forward and
    // ends; with the single selection style it toggles one item at most.
    int index = -1;
    for (;;) {
        index = static_cast<int>(
            SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(LVNI_SELECTED, 0)));
        if (index < 0) {
            break;
        }
        ToggleItem(index);
    }
}

int CALLBACK CompareNotifyItems(LPARAM, LPARAM, LPARAM) {
    return 1;
}
