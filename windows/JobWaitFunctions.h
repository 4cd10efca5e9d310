// What the job-wait dialogs share: the messages between them and the status window, taking the
// progress meter's notify window over and giving it back, and coming to the front.
#pragma once

#include "win/window.h"

class CProgressMeter;

// A wait dialog registers itself with the status window (lParam: the dialog, 0 when it ends).
inline constexpr UINT WM_USERWAITDLG = WM_USER + 70;
// The status window tells its registered wait dialog that the printer reports an error.
inline constexpr UINT WM_USERWAITERROR = WM_USER + 71;

// Makes `dialog` the meter's notify window; the window it replaces.
HWND TakeMeterNotice(CProgressMeter* meter, HWND dialog);
// Gives `saved` back to the meter when there is one, and forgets it.
void GiveMeterNoticeBack(CProgressMeter* meter, HWND& saved);
// Brings the dialog in front of other programs' windows and shows it.
void BringWaitDialogForward(HWND dialog);
