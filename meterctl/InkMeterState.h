// The ink meter's records: the per-window state block and the caller's parameter block, both
// laid out word for word as the meter's owners fill and read them, and the command numbers of
// WM_INKMETER_CMD.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/window.h"

#define WM_INKMETER_CMD WM_USER

enum InkMeterCommandId : int {
    IMC_INIT_SINGLE = 0,
    IMC_SET_LEVEL = 1,
    IMC_SET_LOW = 2,
    IMC_SET_END = 3,
    IMC_BLANK = 4,
    IMC_INIT_SEGMENTS = 5,
    IMC_SET_SEGMENTS = 6,
    IMC_SET_SEGMENTS_LOW = 7,
    IMC_SET_SEGMENTS_END = 8,
    IMC_INIT_INDEXED = 9,
    IMC_SET_INDEXED = 10,
    IMC_SET_INDEXED_LOW = 11,
    IMC_SET_INDEXED_END = 12,
    IMC_INIT_SLOT = 13,
    IMC_SET_SLOT = 14,
    IMC_SET_SLOT_LOW = 15,
    IMC_SET_SLOT_END = 16,
    IMC_HIDE = 17,
    IMC_SET_SLOT_STATE = 18,
    IMC_SET_LEVEL_STATE = 19,
    IMC_SET_SEGMENTS_STATE = 20,
    IMC_INIT_TANK = 21,
    IMC_SET_TANK = 22,
    IMC_SET_TANK_LOW = 23,
    IMC_SET_TANK_END = 24,
    IMC_SET_TANK_STATE = 25,
    IMC_SET_BKCOLOR = 26,
    IMC_SET_ALTBLACK = 27,
};

// Level words are addressed by slot: word 1 is slot 1 (the single level), slots 2..7 the
// segment levels, up to slot 63.
constexpr int kMeterLevelSlots = 63;
// Only these slots are clamped to 0..100, and only these name a level that can be shown.
constexpr int kMeterShownSlots = 12;
// The background a control shows until its owner sets one; pixels of this colour are left
// transparent when the picture is copied to the screen.
constexpr COLORREF kMeterKeyColor = 0x808000;

struct InkMeterState {
    std::int32_t iKind{0};
    std::int32_t aLevel[kMeterLevelSlots]{}; // aLevel[slot - 1]
    std::int32_t iMode{0};
    std::int32_t bEnabled{1};
    std::int32_t iUnused66{0};
    std::int32_t rcClient[4]{}; // left, top, right, bottom
    std::int32_t hResModule{0};
    char szFaceName[260]{};
    std::uint8_t nPointSize{0};
    std::uint8_t aPointSizePad[3]{};
    std::int32_t iSlot{0};
    std::int32_t iHeightPercent{0};
    std::int32_t aUnused140[2]{};
    std::int32_t iBitmapId{0};
    std::int32_t iBitmapSize{0};
    std::int32_t iTextTop{0};
    std::int32_t iBitmapTop{0};
    std::int32_t iPlacement{0};
    std::int32_t iBarOffset{0};
    std::int32_t iLevelTop{0};
    std::int32_t bShowPercent{1};
    std::int32_t iCommandId{-1};
    std::int32_t bBottomAlign{0};
    std::int32_t bStatusIsEnd{0};
    std::int32_t bShowStatus{0};
    std::int32_t hPalette{0};
    std::int32_t crBack{static_cast<std::int32_t>(kMeterKeyColor)};
    std::int32_t bBackSet{0};
    std::int32_t bAltBlack{0};
};

struct InkMeterParams {
    std::int32_t iKind;
    std::int32_t aLevel[kMeterLevelSlots]; // aLevel[slot - 1]
    std::int32_t hResModule;
    std::int32_t iSlot;
    std::int32_t iHeightPercent;
    std::int32_t iExtra1;
    std::int32_t iExtra2;
};

// The short record that commands 0, 5 and 9 read.
struct InkMeterInitParams {
    std::int32_t iKind;
    std::int32_t hResModule;
};

#define IKW_METER_WORD(type, field, word) static_assert(offsetof(type, field) == 4 * (word))
static_assert(sizeof(InkMeterState) == 158 * 4);
IKW_METER_WORD(InkMeterState, aLevel, 1);
IKW_METER_WORD(InkMeterState, iMode, 64);
IKW_METER_WORD(InkMeterState, rcClient, 67);
IKW_METER_WORD(InkMeterState, hResModule, 71);
IKW_METER_WORD(InkMeterState, szFaceName, 72);
IKW_METER_WORD(InkMeterState, nPointSize, 137);
IKW_METER_WORD(InkMeterState, iSlot, 138);
IKW_METER_WORD(InkMeterState, iBitmapId, 142);
IKW_METER_WORD(InkMeterState, iLevelTop, 148);
IKW_METER_WORD(InkMeterState, iCommandId, 150);
IKW_METER_WORD(InkMeterState, hPalette, 154);
IKW_METER_WORD(InkMeterState, bAltBlack, 157);
static_assert(sizeof(InkMeterParams) == 69 * 4);
IKW_METER_WORD(InkMeterParams, hResModule, 64);
IKW_METER_WORD(InkMeterParams, iExtra2, 68);
#undef IKW_METER_WORD

// The level word of a slot, or null outside 1..63.
inline std::int32_t* MeterLevelWord(InkMeterState& s, long long slot) {
    return slot >= 1 && slot <= kMeterLevelSlots ? &s.aLevel[slot - 1] : nullptr;
}
inline const std::int32_t* MeterLevelWord(const InkMeterParams& p, long long slot) {
    return slot >= 1 && slot <= kMeterLevelSlots ? &p.aLevel[slot - 1] : nullptr;
}

// Handles travel in 32-bit words: the layer's handle values fit.
template <typename H>
std::int32_t MeterHandleWord(H handle) {
    return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(handle));
}
template <typename H>
H MeterWordHandle(std::int32_t word) {
    return reinterpret_cast<H>(static_cast<std::intptr_t>(word));
}
