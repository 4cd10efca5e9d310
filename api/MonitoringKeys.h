// The per-user keys of local printers under NVLTarget as the launching roads keep them (beside the
// foundation's own set: this one reuses a key of the same name, numbers with "P%016u" and answers path
// lengths), and the export that fills a printer's key with its model's defaults.
#pragma once

#include "win/types.h"

// Purges, creates or reuses the printer's key and writes the model's defaults into it: TRUE when the key
// exists and the defaults were written (whatever their result).
BOOL CreateDefaultRegistry(LPCWSTR printerName, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR portName);
// The first index whose key is missing or already names the printer (case ignored); "Name", "Setting" 0 and
// "Timer" 10 written. The key path's length in characters, or -1.
int CreateMonitoringReg(LPCWSTR printerName, LPWSTR buffer, DWORD characters);
// Deletes the keys of printers that are gone: 1, or -1 when a root cannot be opened.
int PurgeMonitoringReg();
// Marks the key ("Setting" 255) and deletes it with everything below: 0, -1.
int DeleteMonitoringReg(LPCWSTR keyPath);
int DeleteMonitoringKeyTree(LPCWSTR keyPath);
// The name of the printer's subkey (not the path); the printer name must match exactly.
BOOL GetTargetPrinterKey(LPCWSTR printerName, LPWSTR buffer, DWORD characters);

// The profile section's "SoundNotifyEnable", "TrayIconEnable" and "TrayIconSelected" and its notification
// defaults into an existing key: 0 written, 1 the key cannot be opened, 4 the notification defaults were not
// imported.
int SetRegDefaultValue(LPCWSTR profilePath, LPCWSTR section, LPCWSTR targetKeyPath);
