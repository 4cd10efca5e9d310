// The driver's ordering addresses and the ordering question. The driver declares the addresses
// of its ordering service in a machine-wide key of its own ("software\NORVA\" + driver +
// " IO_URL"); nothing here builds an address of its own. Used by the ink-order windows, the
// status window and the ink-order exports, on their caller's thread.
#pragma once

#include <string>

#include "win/types.h"

// What the target of a reader names.
inline constexpr int PARAM_TYPE_PRINTERNAME = 1; // a printer: its driver is looked up
inline constexpr int PARAM_TYPE_DRIVERNAME = 2;  // the driver itself

// Asks the user, then opens the driver's ordering address ("INK_OrderURL" of the context's
// driver) in the browser, after the language library's address prefix and followed by the extra
// text; the ordering address may be empty. Only a web address is opened (an "http://" or
// "https://" address, or a bare host taken as "http://"). TRUE when it was handed to the shell.
BOOL OpenBuyNowURL(HWND hOwner, LPCWSTR extraText);
// TRUE with the value (fewer than 260 characters, non-empty) of the driver's IO_URL key, from
// the system registry or else the driver's redirected registry.
BOOL GetNewInkOrderURL(LPCWSTR valueName, LPCWSTR target, int paramType, std::u16string* pUrl);
// Any other value of the driver's IO_URL key, read the same way: a string (fewer than 260
// characters, non-empty), a DWORD (`missing` without the key or the value), or only whether
// the key opens.
BOOL GetInkOrderKeyString(LPCWSTR valueName, LPCWSTR driverName, std::u16string* pValue);
// A text of the driver's own for the ordering windows (a button name, a message template, a
// cartridge's name or number), read the same way but whole: up to kMaxDriverTextChars
// characters, a longer value reading as none.
inline constexpr DWORD kMaxDriverTextChars = 32767;
BOOL GetInkOrderKeyText(LPCWSTR valueName, LPCWSTR driverName, std::u16string* pValue);
DWORD GetInkOrderKeyDword(LPCWSTR valueName, LPCWSTR driverName, DWORD missing);
BOOL IsInkOrderKeyPresent(LPCWSTR driverName);
BOOL GetSmrtOrdivaIntroURL(LPCWSTR valueName, LPCWSTR target, int paramType, std::u16string* pUrl);
// TRUE with the non-empty driver value under "...\Driver\" + the printer's driver + "\InkOrder".
BOOL GetInkTankType(LPCWSTR valueName, LPCWSTR printerName, int paramType, std::u16string* pValue);
// Waits up to three seconds for the driver's IO_URL key to appear (a driver being installed
// writes it late); returns whether or not it did.
void CheckInkOrderReg(LPCWSTR driverName);
