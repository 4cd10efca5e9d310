// The driver key values of a printer's driver and the paths derived from them: install folder,
// profile, libraries and programs. Every getter writes into a caller's buffer of `size`
// characters, takes its names as (driver, model ID, printer) and asks the setup data file of
// the printer's driver, or of the driver by name when the printer name is empty. A result that
// does not fit fails, and a failing getter leaves an empty output.
#pragma once

#include <string>

#include "win/spooler.h"
#include "win/types.h"

// OpenPrinterW; without defaults the printer is opened for use only.
BOOL OpenPrinterForUse(LPCWSTR printerName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefaults);
// TRUE when the path names an existing file or folder.
BOOL FileExists(LPCWSTR path);
// TRUE when the path names a file (not a folder, pipe or device) that opens for reading.
BOOL FileReadable(LPCWSTR path);

// The non-empty string the driver key declares for `valueName`. Driver and model ID must be
// non-empty.
BOOL GetDriverKeyString(LPWSTR out, DWORD size, LPCWSTR valueName, LPCWSTR driverName, LPCWSTR modelId,
                        LPCWSTR printerName);
// "InstallPath", ending in one backslash; the folder must exist.
BOOL GetInstallPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
// The value as a full path when it names an existing file, else the install folder joined with
// `defaultFile` when that exists (no default: no fallback).
BOOL GetDriverFilePath(LPWSTR out, DWORD size, LPCWSTR valueName, LPCWSTR defaultFile, LPCWSTR driverName,
                       LPCWSTR modelId, LPCWSTR printerName);
// The model's profile: an existing "Profile" file, else the profile key's value for the model.
BOOL GetProfilePath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
BOOL GetTrayProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
BOOL GetRunProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
BOOL GetEnvProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
// The install folder joined with "IKWSRV_NAME" or its default; the file need not exist.
BOOL GetServerProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
// The profile's "PrnDll" or "BmpDll" of the model's section in the install folder; fails
// without an install folder, so a library is never taken from the current folder.
BOOL GetPrnDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);
BOOL GetBmpDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName);

// "TWAPI_VERSION"; 0 when missing or no driver can be found (the driver of the printer when
// `driverName` is null).
DWORD GetTwApiVersion(LPCWSTR driverName, LPCWSTR printerName);
// "ModelID" asked by printer name (empty when missing); always 1.
int GetModelIDFromDriverKey(LPCWSTR printerName, LPCWSTR driverName, std::u16string& modelId);
