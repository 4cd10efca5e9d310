// The records the genuine-cartridge check fills for its caller: one entry per cartridge slot with
// the slot's ink and colour codes from the status reply and whether its cartridge is the maker's.
// The caller's record holds its own entries and a pointer to the first of them, so its layout
// follows the pointer size (48 bytes on a 64-bit system).
#pragma once

#include <cstddef>

#include "win/types.h"

struct GenuineInkResult {
    BYTE m1;       // low byte of the slot's ink code
    BYTE m2;       // low byte of the slot's ink colour code
    WORD reserved; // 0
    int LogoError; // 1: not the maker's cartridge; 0: the maker's, or not checked
};
static_assert(sizeof(GenuineInkResult) == 8);

struct GenuineCheckDetail {
    int nCount;                 // always 4
    GenuineInkResult* pEntries; // the first of Entry, in this same record
    GenuineInkResult Entry[4];
};
static_assert(offsetof(GenuineCheckDetail, pEntries) == sizeof(void*));
static_assert(offsetof(GenuineCheckDetail, Entry) == 2 * sizeof(void*));
static_assert(sizeof(GenuineCheckDetail) == 2 * sizeof(void*) + 4 * sizeof(GenuineInkResult));
static_assert(sizeof(void*) != 8 || sizeof(GenuineCheckDetail) == 48);
