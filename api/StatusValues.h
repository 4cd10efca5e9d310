// Small functions of the monitoring library that the exports, the status window and the
// preferences share: the printer's last status kept for other processes ("Status", "Channel",
// "ComStatus" of its per-user key), its notification settings, the notification items, the
// status address switches, the user's country code, the model check and the IC_JP key.
// They keep no state and run on their caller's thread.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

// "ComStatus" values.
inline constexpr DWORD COMSTATUS_COMM_ERROR = 0;       // the substitute status 21 was given
inline constexpr DWORD COMSTATUS_STORED = 1;           // a reply is stored in "Status" and "Channel"
inline constexpr DWORD COMSTATUS_TAKEN = 2;            // the status window took it over (also: missing)
inline constexpr DWORD COMSTATUS_OTHER_DEVICE = 3;     // another device answers on the port
inline constexpr DWORD COMSTATUS_COMM_ERROR_ASKED = 4; // communication error, error statuses asked
inline constexpr DWORD COMSTATUS_OFFLINE = 5;          // the spooler reports the printer offline

// The printer's target key is found by printer name, or by port name (as a network printer)
// when the printer name is empty; it is created when missing.
// 0 written, 1 no target key, 2 the key did not open.
int WritePrinterStatus(LPCWSTR printerName, LPCWSTR portName, const void* reply, DWORD length,
                       DWORD channelId);
void WriteComStatus(LPCWSTR printerName, LPCWSTR portName, DWORD value);
// The stored value; 2 when the value is missing; 1 when the target key is missing or does not
// open (which reads like "stored": the status window's poller relies on it).
DWORD ReadComStatus(LPCWSTR printerName, LPCWSTR portName);

// 0 with the printer's sound and popup decisions for a notification number, 1 when its key is
// missing (both 0) or its "Notify" key does not open (popup 0, sound as read).
int GetNotifySetting(LPCWSTR printerName, LPCWSTR portName, int notifyNo, int* pbSoundPlay, int* pbPopup);
// 0 with the item at *pIndex (its text of up to 260 characters and its notification number) and
// the index moved on; 1 at the end, with the index back at 0.
int EnumNotifyItem(HMODULE hResource, int* pIndex, LPWSTR text, int* pNotifyNo);
// TRUE and the address format when the current model enables the status address text (the
// header form with bHeader).
BOOL GetStatusUrlText(BOOL bHeader, std::u16string* pText);
// The user's country code, -1 when none is recorded.
int GetNationCode();
// 1 when the printer's device ID names the model, -1 when it names another, has no model field,
// cannot be read or the two-way library is unusable.
int CheckModelID(LPCWSTR printerName, LPCWSTR modelId);
// On the context's printer: 1 the user's IC_JP key existed, 0 it was made from the machine-wide
// defaults, 255 a key did not open. *pEnvCheck (when given) receives its "EnvCheck".
int CheckIniFlagIC_JP(LPCWSTR driverName, int* pEnvCheck);

// The model field of a device ID: the text after "MDL:" up to the next ";". FALSE when there is
// none (no "MDL:", or no ";" after it).
BOOL GetDeviceIdModel(std::u16string_view deviceId, std::u16string* pModel);
// A decimal number at the start of the text (blanks and a sign allowed); FALSE when no digit.
BOOL ParseDecimal(std::u16string_view text, int* pValue);
