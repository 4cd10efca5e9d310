// The current user's per-printer keys ("target keys"): one key per monitored printer under
// NVLTarget (found by printer name) or NVNTarget (printers known only by their port, found by
// port name), named "P" and a 16-digit index. Every path handed out or taken is relative to
// HKEY_CURRENT_USER. The monitoring library and the tray program run this code in their own
// processes on the same keys; nothing is locked.
#pragma once

#include "win/types.h"

inline constexpr WCHAR kLocalTargetRoot[] = u"Software\\NORVA\\IKW3\\IKWData\\NVLTarget";
inline constexpr WCHAR kNetworkTargetRoot[] = u"Software\\NORVA\\IKW3\\IKWData\\NVNTarget";

// The entry every monitoring library exports to fill a new target key with the model's defaults.
using PFN_PrSetRegDefaultValue = int (*)(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR portName,
                                         LPCWSTR modelId, LPCWSTR datFileName);

// 0 found (out = root + "\" + subkey), 1 not found or the path does not fit, 4 the root cannot
// be opened. "Name" is compared without regard to case.
int GetTargetPrnKey(LPCWSTR name, BOOL isNetwork, LPWSTR out, DWORD size);
// A new key at the first free index with "Name", "Setting" 0 and "Timer" 10: 0 done, 1 "Setting"
// does not read back as 0, 2 "Name" cannot be written, 3 a subkey cannot be created, 4 the root
// cannot be created, 5 the path does not fit the output, 6 the subkey path exceeds 260 characters.
int CreateTargetPrnKey(LPCWSTR name, BOOL isNetwork, LPWSTR out, DWORD size);
// Purges, creates the key and has the monitoring library the profile names ("PrnDll") write
// its defaults: 0 done, 1 creation failed, 4 the library cannot be loaded, 5 it has no
// PrSetRegDefaultValue, else that entry's non-zero result. A key whose defaults failed stays,
// and its path is still in `out`.
int AddTargetPrnKey(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, BOOL isNetwork, LPWSTR out,
                    DWORD size);
// Finds the printer's key or adds it. A printer with an empty name and a port is a network
// target (told through `pIsNetwork`). 0 found or added with defaults, else AddTargetPrnKey's
// result; `out` holds the key path whenever a key exists, else it is empty. `pNewTarget` gets 1
// when a key was added with its defaults, 0 when adding failed, and is untouched when the key
// was found. The path is built in a buffer of its own, so the nested call of the defaults entry
// (which may store printer information again) never writes into `out` half-way.
int GetCurrentUserKey(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, BOOL* pIsNetwork, LPWSTR out,
                      DWORD size, int* pNewTarget);
// Deletes stale keys: local keys without a name, whose printer the spooler does not know, or
// whose printer has no driver or print processor; network keys without a name. One subkey per
// index, so a key that moves into a deleted key's index waits for the next purge. 0, or -1 when
// a root cannot be opened.
int PurgeTargetPrnKeys();
// Marks the key ("Setting" 255) and deletes it with everything below: 0, -1 cannot be opened.
int DeleteTargetPrnKey(LPCWSTR subKeyPath);
// Deletes a key of the current user's hive with everything below it: 0, -1 when the key or one
// of its subkeys cannot be opened or deleted.
int DeleteUserKeyTree(LPCWSTR subKeyPath);
// Writes the profile section's notification defaults ("ITEMNUM", "ITEMnnn=value") into the
// key's "Notify" subkey; values already in an existing "Notify" key are kept.
BOOL ImportNotifySettings(LPCWSTR targetKeyPath, LPCWSTR section, LPCWSTR profilePath);
// One "key=value" line of such a section: TRUE when it holds "ITEM", three digits and "=", with
// the digits (the value name) in `digits` and the integer after "=" in `value`.
BOOL ParseNotifyItemLine(LPCWSTR line, WCHAR (&digits)[4], DWORD& value);

// The driver (and port) name of the spooler's level-2 printer information. The second is TRUE
// when either name could be copied.
BOOL GetPrinterDriverName(LPCWSTR printerName, LPWSTR out, DWORD size);
BOOL GetPrinterDriverAndPort(LPCWSTR printerName, LPWSTR driverOut, DWORD driverSize, LPWSTR portOut,
                             DWORD portSize);
