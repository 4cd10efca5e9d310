// The track bar's per-window state block, word for word as the control keeps it, and the
// commands of WM_TRACKBAR_CMD. Positions are kept relative to the minimum (0 to iRange).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/window.h"

#define WM_TRACKBAR_CMD WM_USER

enum TrackBarCommandId : int {
    TBC_SETRANGE = 0,
    TBC_SETPAGESIZE = 1,
    TBC_SETPOS = 2,
    TBC_GETPOS = 3,
    TBC_SHOWTICKS = 4,
    TBC_SETMARK = 5,
    TBC_SETTICFREQ = 6,
    TBC_STEP = 7,
    TBC_SETMAX = 8,
    TBC_GETMAX = 9,
    TBC_NOP = 10,
    TBC_SETNOTIFYSTYLE = 11,
};

// The key repeat timer.
constexpr UINT_PTR IDT_TRACKBAR_REPEAT = 99;
constexpr UINT kTrackBarRepeatMs = 100;

struct TrackBarState {
    std::int32_t iThumbX;
    std::int32_t iChannelY;
    std::int32_t iRange;
    std::int32_t iRelMin;
    std::int32_t iPageSize;
    std::int32_t bShowTicks;
    std::int32_t bFocus;
    std::int32_t bDragging;
    std::int32_t iMark;
    std::int32_t iTicFreq;
    std::int32_t iMin;
    std::int32_t bKeyActive;
    std::int32_t hMsgHook;
    std::int32_t rcClient[4]; // left, top, right, bottom
    std::int32_t iTrackLen;
    std::int32_t iScale;
    std::int32_t iSizeDX;
    std::int32_t iSizeDY1;
    std::int32_t iSizeDY2;
    std::int32_t iThumbWidth;
    std::int32_t iRightMargin;
    std::int32_t iLeftMargin;
    std::int32_t iPos;
    std::int32_t iPrevPos;
    std::int32_t iExtraPeriod1;
    std::int32_t bEnabled;
    std::int32_t iKeyState;
    std::int32_t iKey;
    std::int32_t iKey2;
    std::int32_t bCompressed;
    std::int32_t bLastPixel;
    std::int32_t iExtraPeriod2;
    std::int32_t iExtraPeriod3;
    std::int32_t bNotifyStyle1;
};

static_assert(sizeof(TrackBarState) == 37 * 4);
static_assert(offsetof(TrackBarState, hMsgHook) == 12 * 4);
static_assert(offsetof(TrackBarState, iTrackLen) == 17 * 4);
static_assert(offsetof(TrackBarState, iPos) == 25 * 4);
static_assert(offsetof(TrackBarState, bEnabled) == 28 * 4);
static_assert(offsetof(TrackBarState, bCompressed) == 32 * 4);
static_assert(offsetof(TrackBarState, bNotifyStyle1) == 36 * 4);

// The state of a track bar window, or null.
TrackBarState* TrackBarStateOf(HWND hwnd);
