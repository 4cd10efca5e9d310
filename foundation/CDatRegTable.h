// The registry declarations of one setup data file as the running system sees them: the
// "REGPATH" keys and the accepted "REGENTER" values of its "Install" section, in file order.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/SetupDataValues.h"
#include "win/types.h"

class CDatFile;

struct CRegPathEntry {
    std::u16string strAlias;
    std::u16string strKeyPath;
};

struct CRegEnterEntry {
    std::u16string strAlias;
    std::u16string strValueName;
    DWORD dwType{0}; // kRegEnterString or kRegEnterDword
    std::u16string strText;
    DWORD dwNumber{0};
};

inline constexpr DWORD kRegEnterString = 1; // REG_SZ
inline constexpr DWORD kRegEnterDword = 4;  // REG_DWORD
// The DWORD answer when nothing is declared.
inline constexpr DWORD kDatMissingDword = 0xFFFFFFFF;

class CDatRegTable {
public:
    // Find, read and parse the setup data file of the printer's driver, or of the driver named.
    // TRUE only when both lists end up non-empty; otherwise both are empty.
    BOOL LoadByPrinter(LPCWSTR printerName);
    BOOL LoadByDriver(LPCWSTR driverName);
    // Parses a file image already read, for the given driver directory and system. TRUE only
    // when both lists end up non-empty; otherwise both are empty.
    BOOL LoadFromFile(CDatFile& file, std::u16string_view driverDir, std::u16string_view systemDir,
                      const SetupOsVersion& os);

    // The declared REG_SZ text, or empty.
    std::u16string GetString(std::u16string_view keyPath, std::u16string_view valueName) const;
    // The declared REG_DWORD number, or kDatMissingDword.
    DWORD GetDword(std::u16string_view keyPath, std::u16string_view valueName) const;

    const std::vector<CRegPathEntry>& RegPaths() const { return m_regPaths; }
    const std::deque<CRegEnterEntry>& RegEnters() const { return m_regEnters; }

protected:
    void ParseRegPath(CDatFile& file);
    void ParseRegEnter(CDatFile& file, std::u16string_view driverDir, std::u16string_view systemDir,
                       const SetupOsVersion& os);
    void Clear();
    // The first "REGENTER" entry that answers for the key path and value name, or null.
    const CRegEnterEntry* Find(std::u16string_view keyPath, std::u16string_view valueName) const;

private:
    std::vector<CRegPathEntry> m_regPaths;
    // A redeclaration removes the front entry, so the front must come off in constant time.
    std::deque<CRegEnterEntry> m_regEnters;
};
