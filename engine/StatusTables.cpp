/*
 * Searches the constant tables row by row up to their end rows, giving 0 when nothing matches. The
 * two notification lookups share one table but number their rows separately: string id -1 marks
 * the always-on ones.
 */
#include "engine/StatusTables.h"

int GetNotifyItem(int n, int* stringId) {
    int index = 0;
    for (const NotifyItemRow& row : g_NotifyItemTable) {
        if (row.nStringId == 0) {
            break;
        }
        if (row.nStringId == -1) {
            continue;
        }
        // The index moves only on rows that count, so n = 2 passes 1001 and 1002 and gives class 9
        // with string 1003.
        if (index++ == n) {
            if (stringId != nullptr) {
                *stringId = row.nStringId;
            }
            return row.nNotifyNo;
        }
    }
    if (stringId != nullptr) {
        *stringId = 0;
    }
    return 0;
}

IKW_POLL_PATH int GetFixedNotifyNo(int n) {
    int index = 0;
    for (const NotifyItemRow& row : g_NotifyItemTable) {
        if (row.nStringId == 0) {
            break;
        }
        if (row.nStringId == -1 && index++ == n) {
            return row.nNotifyNo;
        }
    }
    return 0;
}

int InkCodeToColorCode(int inkCode) {
    for (const InkSlotRow& row : g_InkSlotTable) {
        if (row.wInkCode == 0xFF) {
            break;
        }
        if (row.wInkCode == inkCode) {
            return static_cast<int>(row.dwMeterColor);
        }
    }
    return 0;
}
