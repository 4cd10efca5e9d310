// The parsed printer status: a record of fixed layout, filled by one parse and copied whole.
#pragma once

#include "win/types.h"

// Ink level bytes that are not percentages.
constexpr BYTE INK_LEVEL_OTHER_KIND = 0xFD; // cartridge of another kind
constexpr BYTE INK_LEVEL_REPLACE = 0xFE;    // cartridge to be replaced, or the wrong one
constexpr BYTE INK_LEVEL_UNKNOWN = 0xFF;    // no cartridge, or no information

constexpr int STATUSBUFF_MAX_INKS = 10;
constexpr int STATUSBUFF_MAX_WARNINGS = 30;
constexpr int STATUSBUFF_JOBNAME_CHARS = 32;
constexpr int STATUSBUFF_EXTDATA_BYTES = 20;

// The member initializers are the values of "not given": a default-built record is what the
// parsers start from.
struct StatusBuff {
    BYTE bStatus{0xFF};
    BYTE bError{0xFF};
    BYTE bInkCount{0};
    BYTE bInkLevel[STATUSBUFF_MAX_INKS]{};
    BYTE bInkCodeCount{0};
    WORD wInkCode[STATUSBUFF_MAX_INKS]{};
    WORD wInkColor[STATUSBUFF_MAX_INKS]{};
    DWORD dwErrorCondition{0};
    DWORD dwWarningCondition{0};
    BYTE bWarningCount{0};
    BYTE bWarning[STATUSBUFF_MAX_WARNINGS]{};
    BYTE bReserved1{0};
    BYTE bReserved2{0};
    SHORT sReserved{-1};
    BYTE bRC{0xFF};
    DWORD dwCancelRequest{0};
    DWORD dwJobId{0};
    char szJobName[STATUSBUFF_JOBNAME_CHARS + 1]{};
    DWORD dwReserved1{0};
    DWORD dwReserved2{2};
    DWORD dwLogoResult{0xFFFFFFFF};
    DWORD dwRCCode{0xFFFFFFFF};
    DWORD dwExtCount{0};
    BYTE bExtData[STATUSBUFF_EXTDATA_BYTES]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BYTE bInkExtra[STATUSBUFF_MAX_INKS]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BYTE bReserved3{0};
    BYTE bReserved4[10]{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};
