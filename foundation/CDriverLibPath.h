// Where the printer driver's registry library lies: the driver directory, the driver data file
// and the library the data file names, found once for one bind.
#pragma once

#include <string>

#include "win/types.h"

class CDriverLibPath {
public:
    CDriverLibPath() = default;
    virtual ~CDriverLibPath() = default;

    // TRUE when the library of the printer's driver (driver information level 3), or of the first
    // installed driver whose name equals `driverName` without regard to case, exists.
    BOOL FindByPrinter(LPCWSTR printerName);
    BOOL FindByDriver(LPCWSTR driverName);
    // TRUE when the library the data file names (or the default one) exists in the data file's
    // folder; by path, when the library itself exists. Both want a full path.
    BOOL FindByDataFile(LPCWSTR dataFile);
    BOOL FindByPath(LPCWSTR libraryPath);

    // Without a trailing backslash; empty when the driver has no driver file.
    const std::u16string& GetDriverDirectory() const { return m_strDriverDirectory; }
    const std::u16string& GetDataFile() const { return m_strDataFile; }
    // Empty until a Find call found an existing file.
    const std::u16string& GetLibraryPath() const { return m_strLibraryPath; }

protected:
    void Reset();
    // The data file and driver file members as the spooler gives them.
    void TakeDriverFiles(LPCWSTR driverPath, LPCWSTR dataFile);
    BOOL FindLibrary();

private:
    std::u16string m_strDriverDirectory;
    std::u16string m_strDataFile;
    std::u16string m_strLibraryPath;
};
