// The values of a printer's per-user key that carry its last status between the monitoring
// exports, the status poller and the status window, also across processes ("Status",
// "Channel", "ComStatus"), and the model's status address switches with the user's country code
// that the status address is built from. They keep no state and run on their caller's thread.
#pragma once

#include <string>

#include "win/types.h"

class CStatusTargetKey;

// "ComStatus" values.
inline constexpr DWORD COMSTATUS_COMM_ERROR = 0;       // the substitute status 21 was given
inline constexpr DWORD COMSTATUS_STORED = 1;           // a reply is stored in "Status" and "Channel"
inline constexpr DWORD COMSTATUS_TAKEN = 2;            // the status window took it over (also: missing)
inline constexpr DWORD COMSTATUS_OTHER_DEVICE = 3;     // another device answers on the port
inline constexpr DWORD COMSTATUS_COMM_ERROR_ASKED = 4; // communication error, error statuses asked
inline constexpr DWORD COMSTATUS_OFFLINE = 5;          // the spooler reports the printer offline

// The printer's target key path (relative to the current user's hive), found by printer name,
// or by port name (as a network printer) when the printer name is empty; FALSE when none.
BOOL FindStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, std::u16string& path);

// The target key is created when missing.
// 0 written, 1 no target key, 2 the key did not open.
int WritePrinterStatus(LPCWSTR printerName, LPCWSTR portName, const void* reply, DWORD length,
                       DWORD channelId);
void WriteComStatus(LPCWSTR printerName, LPCWSTR portName, DWORD value);
// The same into a target key found and opened (with create) before.
int WritePrinterStatus(CStatusTargetKey& target, const void* reply, DWORD length, DWORD channelId);
void WriteComStatus(CStatusTargetKey& target, DWORD value);
// The stored value; 2 when the value is missing; 1 when the target key is missing or does not
// open (which reads like "stored": the status window's poller relies on it).
DWORD ReadComStatus(LPCWSTR printerName, LPCWSTR portName);

// TRUE and the address format when the current model enables the status address text (the
// header form with bHeader).
BOOL GetStatusUrlText(BOOL bHeader, std::u16string* pText);
// The user's country code, -1 when none is recorded.
int GetNationCode();

// A string of the module, read into `size` characters; empty when it is missing.
std::u16string LoadResourceText(HMODULE module, UINT id, int size);
