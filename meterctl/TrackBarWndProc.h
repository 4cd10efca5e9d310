// The track bar window class: a horizontal slider with a sunken channel, optional ticks and a
// pointed thumb, moved by the mouse, by the keys (with its own key repeat) and by its owner's
// commands, telling its parent of every move by WM_HSCROLL.
#pragma once

#include "meterctl/TrackBarState.h"
#include "win/window.h"

LRESULT CALLBACK TrackBarWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The message-filter hook each track bar installs on its thread: a dialog box's arrow keys reach
// the track bar that they are addressed to before the dialog manager moves the focus.
LRESULT CALLBACK TrackBarKeyHook(int code, WPARAM wParam, LPARAM lParam);
void TrackBarPaint(HWND hwnd, HDC hdc);

// The layout and the position arithmetic, on the state alone.
void TrackBarLayout(TrackBarState& s);
// The x of a relative position.
long long TrackBarPosToX(const TrackBarState& s, long long pos);
// The relative position nearest to x.
int TrackBarXToPos(const TrackBarState& s, long long x);
