// One notification event of the preferences' notification list: its number, whether it opens
// the status window (0 or 1), its registry value name ("%03d" of the number) and its text.
#pragma once

#include "win/types.h"

class NotifyItem {
public:
    NotifyItem() = default;
    virtual ~NotifyItem() = default;
    NotifyItem(const NotifyItem&) = default;
    NotifyItem& operator=(const NotifyItem&) = default;

    static constexpr int kTextChars = 260;

    int m_nNotifyNo{0};
    int m_nState{0};
    WCHAR m_szValueName[kTextChars]{};
    WCHAR m_szText[kTextChars]{};
};
