// The tray icon program's entry.
#include "tray/CTrayIconApp.h"
#include "win/windows.h"

IKW_WINMAIN(wWinMain)
