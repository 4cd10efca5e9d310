// Answers which value a printer driver's setup data file declares for a registry key path and
// value name on the running system, by printer or by driver. Every query finds, reads and
// parses the file again; nothing is shared, so any thread may ask at any time.
#pragma once

#include <string>

#include "win/types.h"

class CDatReader {
public:
    CDatReader() = default;
    virtual ~CDatReader() = default;

    // The declared REG_SZ text; empty when an argument is empty, the file cannot be found or
    // parsed, or no string declaration matches.
    std::u16string GetPrivateRegString(LPCWSTR printerName, LPCWSTR keyPath, LPCWSTR valueName) const;
    // The declared REG_DWORD number; 0xFFFFFFFF when missing.
    DWORD GetPrivateRegDword(LPCWSTR printerName, LPCWSTR keyPath, LPCWSTR valueName) const;
    std::u16string GetPrivateRegStringByDriver(LPCWSTR driverName, LPCWSTR keyPath, LPCWSTR valueName) const;
    DWORD GetPrivateRegDwordByDriver(LPCWSTR driverName, LPCWSTR keyPath, LPCWSTR valueName) const;

    // Spooler lookups behind the queries; each is TRUE when its result is not empty.
    // The folder of the printer driver's file, without a trailing backslash.
    static BOOL GetDriverDirectory(LPCWSTR printerName, std::u16string& directory);
    static BOOL GetDriverDataFile(LPCWSTR printerName, std::u16string& dataFile);
    static BOOL GetDriverName(LPCWSTR printerName, std::u16string& driverName);
    // The first installed driver whose name equals `driverName` exactly.
    static BOOL GetDriverFilesByName(LPCWSTR driverName, std::u16string& dataFile, std::u16string& directory);
    static BOOL GetSetupDataPath(LPCWSTR printerName, std::u16string& path);
    static BOOL GetSetupDataPathByDriver(LPCWSTR driverName, std::u16string& path);
};
