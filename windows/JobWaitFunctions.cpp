/*
 * Lends a progress meter's notify window, kept as its parameter 1, to a dialog and brings dialogs
 * to the front. The handle TakeMeterNotice returns must be kept for GiveMeterNoticeBack.
 */
#include "windows/JobWaitFunctions.h"

#include "engine/CProgressMeter.h"
#include "win/window.h"

HWND TakeMeterNotice(CProgressMeter* meter, HWND dialog) {
    DWORD_PTR saved = 0;
    meter->GetParameter(1, &saved);
    meter->SetParameter(1, reinterpret_cast<DWORD_PTR>(dialog));
    return reinterpret_cast<HWND>(saved);
}

void GiveMeterNoticeBack(CProgressMeter* meter, HWND& saved) {
    if (saved != nullptr && meter != nullptr) {
        meter->SetParameter(1, reinterpret_cast<DWORD_PTR>(saved));
        // With the handle cleared, a second call changes nothing.
        saved = nullptr;
    }
}

void BringWaitDialogForward(HWND dialog) {
    // A program that may not take the foreground still gets the dialog over the other windows.
    if (!SetForegroundWindow(dialog)) {
        constexpr UINT kKeepPlace = SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;
        // Going topmost and straight back raises the dialog without leaving it permanently above
        // other windows.
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
        SetWindowPos(dialog, HWND_NOTOPMOST, 0, 0, 0, 0, kKeepPlace);
    }
    ShowWindow(dialog, SW_SHOW);
}
