// The tray program's application: what happens before its window runs (the options read, the
// driver's registry library bound, the wait for an older instance, the window created and
// started) and after it ends, and the removal of its start-up entry.
#pragma once

#include "win/registry.h"

class CCmdLineInfo;

class CTrayIconApp {
public:
    // TRUE when the tray window runs, FALSE when the program is to end at once.
    BOOL InitInstance(LPCWSTR commandLine, HINSTANCE instance);
    void ExitInstance();
    // The start delay: longer for a machine-wide start, and while another tray window exists.
    static void WaitPrevInstance(const CCmdLineInfo& options);
    // Removes this program's value under the current user's Run key: the printer's, or the
    // first whose text names the option file (the walk ends at a value without data).
    static void DeleteStartupReg(LPCWSTR printerName, LPCWSTR optionFilePath);
    // Deletes the option file a Run value names after "/FU" (only an "IK_" file of the
    // temporary folder); the value stays.
    static void DelOldIconRegFile(HKEY root, LPCWSTR keyPath, LPCWSTR valueName);
};

extern CTrayIconApp g_TrayIconApp;

// The program's entry: the last message's wParam (0 when the window never ran), or 1 when the
// start failed.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);
