// Starting the tray program for a printer, its start-up entry under the current user's Run key, the
// installation of the tray icon for every printer of a driver, and the check that a printer belongs to the
// program that loaded the library. Every command line and Run value starts with the program path in double
// quotes.
#pragma once

#include <string>

#include "win/registry.h"
#include "win/types.h"

// Starts the tray program with an option file of printer, port and model (with "/R" when show is 0), or with
// the names on the command line when no option file can be written.
BOOL StartTrayIconExe(BOOL show, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId);
// entry 1 writes the printer's start-up entry with a new option file (the old entry's file is deleted first);
// any other entry deletes the value. The value is named after the printer, or the port when the printer name
// is empty. Always 1.
int RegStartupEntry(int entry, LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId);
// The icon installation's entry: the driver's tray program with an option file of its own, in the 64-bit view
// of the Run key under WOW64. Nothing is written without a tray program.
void RegStartupEntry(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName, LPCWSTR modelId);
// Deletes the option file that the Run value names after "/FU", when it is an "IK_" file of the temporary
// folder; the value stays.
void DelOldIconRegFile(HKEY root, LPCWSTR keyPath, LPCWSTR valueName);
// Starts the tray program with an option file of printer and model, "/R" when the icon is switched off and
// "/I" when installing: Execute's result, 0 without a tray program.
BOOL ExecuteIcon(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId, DWORD iconSwitch, BOOL install);
BOOL Execute(LPCWSTR commandLine);
// The icon installation for the printers of a driver (all of them, or the one the option names): 1 done, 0
// stopped (no model, or a printer's key without "TrayIconEnable").
int StartCallingIcon(LPCWSTR printerOption, LPCWSTR driverName, LPCWSTR modelId);
// TRUE when the printer's driver declares this process's executable as its "DepExe" (case ignored). Only
// parameter type 1 (a printer name) is known.
BOOL IsMyTargetPrinter(LPCWSTR printerName, int paramType);
// The driver key values "IKWTRY" and "ModelID", read by printer; FALSE when empty.
BOOL GetIconPath(LPCWSTR driverName, std::u16string& out, LPCWSTR printerName);
BOOL GetModelID(LPCWSTR driverName, std::u16string& out, LPCWSTR printerName);
// The DWORD "TrayIconEnable" of the printer's key under NVLTarget.
BOOL GetTrayIconInfo(LPCWSTR printerName, int* pEnable);
// The printer's name as the spooler spells it (also for a name with a server part), else the default.
void GetRealFriendlyName(std::u16string& out, LPCWSTR name, LPCWSTR defaultName);
// The text before the first "," without a last blank or control character, cut to the destination's
// `characters` (with its terminator; nothing is written into none). 1.
int SplitPrinterFriendlyName(LPCWSTR source, LPWSTR destination, std::size_t characters);
BOOL GetDriverNameOfPrinter(LPCWSTR printerName, LPWSTR buffer, DWORD characters);
// Whether this 32-bit process runs on a 64-bit system (IsWow64Process looked up by name).
BOOL IsWow64();
