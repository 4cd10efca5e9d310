// The notification list of the preferences (list 200): a report view of two columns, the event
// and whether it opens the status window, with the state as the item's small image (0 off,
// 1 on) and the notification number as its item data. A click on an item or the space bar
// switches it.
#pragma once

#include "win/window.h"
// After the window types it builds on.
#include "win/controls.h"

class NotifyItem;

class CNotifyListCtrl {
public:
    CNotifyListCtrl() = default;
    virtual ~CNotifyListCtrl();
    CNotifyListCtrl(const CNotifyListCtrl&) = delete;
    CNotifyListCtrl& operator=(const CNotifyListCtrl&) = delete;

    void SetHwnd(HWND hwnd) { m_hWnd = hwnd; }
    HWND GetHwnd() const { return m_hWnd; }
    void SetModules(HMODULE resource, HMODULE image) {
        m_hResource = resource;
        m_hImage = image;
    }

    // 1 with the texts, the state images, the report style and the columns; 0 without a window.
    int Initialize();
    void InsertColumns();
    // Inserts the item at the top: 1, or 0 when it could not be inserted.
    int AddItem(LPCWSTR text, int state, int notifyNo);
    // Flips the item's state: 1, 0 for an item that does not exist.
    int ToggleItem(int index);
    // Sets the item's state (0 or 1) and its second column's text.
    void SetItemState(int index, int state);
    void AdjustColumns();
    void OnClick(const NMHDR* notification);
    void OnKeyDown(const NMHDR* notification, LRESULT* result);
    // Fills a request to insert the record: text, image (its state) and item data.
    static void InitItem(const NotifyItem& item, LVITEMW& request);

    static constexpr int kColumnEventId = 1120;
    static constexpr int kColumnMessageId = 1121;
    static constexpr int kOnTextId = 1122;
    static constexpr int kOffTextId = 1123;
    static constexpr int kStatesBitmapId = 400;
    static constexpr COLORREF kStatesMask = RGB(0, 0, 128);

private:
    int StringWidth(LPCWSTR text) const;

    HIMAGELIST m_hImageList{nullptr};
    HWND m_hWnd{nullptr};
    HMODULE m_hResource{nullptr};
    HMODULE m_hImage{nullptr};
    WCHAR m_szOffText[260]{};
    WCHAR m_szOnText[260]{};
};

// The sort order of list 200: always 1, so the order is the one the items were put in.
int CALLBACK CompareNotifyItems(LPARAM item1, LPARAM item2, LPARAM parameter);
