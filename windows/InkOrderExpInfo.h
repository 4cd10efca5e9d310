// The record an outside ordering program hands to the ink order dialog through the ink-order
// export: ten pointer-sized fields in a fixed order, the strings UTF-16 (NULL reads as empty).
#pragma once

#include "win/types.h"

// Order types.
inline constexpr int INKORDER_TYPE_MENU = 3;
inline constexpr int INKORDER_TYPE_AUTO20 = 4;
inline constexpr int INKORDER_TYPE_AUTO10 = 5;
inline constexpr int INKORDER_TYPE_AUTO05 = 6;
inline constexpr int INKORDER_TYPE_AUTO00 = 7;

struct InkOrderExpInfo {
    LPCWSTR PrinterName;
    LPCWSTR DriverName;
    LPCWSTR PortName;
    LPCWSTR ModelID;
    INT_PTR OderFlag;
    LPCWSTR InkRemain; // two characters per ink: hexadecimal percent, "NA", "RE", "WE" or "CI"
    LPCWSTR OrderURL;
    LPCWSTR InkTankType;
    LPCWSTR NotifyCode; // cartridge kinds, two decimal digits each
    LPCWSTR InkCode;    // ink codes, two decimal digits each
};
static_assert(sizeof(InkOrderExpInfo) == 10 * sizeof(void*));
