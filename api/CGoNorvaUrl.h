// The client of the driver's URL module: an outside library of the driver, named by its data
// file, that answers web addresses of a category for the printer's model. The module is loaded
// only for the one question and freed before the answer is returned.
#pragma once

#include <string>

#include "win/types.h"

class CGoNorvaUrl {
public:
    // Stores the printer and reads its model name at once.
    explicit CGoNorvaUrl(LPCWSTR printerName);
    virtual ~CGoNorvaUrl();
    CGoNorvaUrl(const CGoNorvaUrl&) = delete;
    CGoNorvaUrl& operator=(const CGoNorvaUrl&) = delete;

    // 0 the address copied, 2 the buffer is too small (nothing copied), 1 no address (no model
    // name, module, entry point or answer). In cases 0 and 2 *pnSize is set to the bytes the
    // address needs with its terminator. A NULL buffer counts as a size of 0.
    int GetGoNorvaUrl(LPWSTR pszUrl, LPCWSTR additional, int category, int* pnSize);

    // "ModelNameI" of the data file's driver section, else "DeviceName" of the section named
    // after the driver; remembers the data file. FALSE when neither is there.
    BOOL GetModelName();
    // The data file's folder followed by "GoNorvaModuleI32", else "GoNorvaModuleI".
    BOOL GetModulePath(std::u16string* path);

    const std::u16string& ModelName() const { return m_strModelName; }

private:
    // The driver's name and data file path of the printer; FALSE when they cannot be read.
    BOOL ReadDriverInfo(std::u16string* driverName, std::u16string* dataFile) const;

    std::u16string m_strPrinterName;
    std::u16string m_strModelName;
    std::u16string m_strDataFile;
    HGLOBAL m_hUrl{nullptr}; // the copy of the module's last address
};

// Copies an address of `characters` characters (and its terminator) into the caller's buffer
// when *pnSize bytes hold it: 0 copied, 2 too small; *pnSize becomes the bytes needed. A NULL
// buffer counts as a size of 0. The caller checks pnSize.
int CopyUrlToCaller(const WCHAR* address, std::size_t characters, LPWSTR pszUrl, int* pnSize);
