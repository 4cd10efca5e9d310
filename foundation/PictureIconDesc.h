// An icon drawn over a picture or a bar: which icon, where, at what size, and whether it
// blinks. Six signed 32-bit fields.
#pragma once

#include <cstdint>

struct PictureIconDesc {
    std::int32_t nIconID{0}; // 0: none
    std::int32_t x{0};
    std::int32_t y{0};
    std::int32_t cx{0}; // the icon is loaded at this size and drawn at x, y
    std::int32_t cy{0};
    std::int32_t bBlink{0};
};
static_assert(sizeof(PictureIconDesc) == 24);
