/*
 * Finds the setup data file behind a printer or driver name and reads single declared values from
 * it. The spooler gives the driver's data file and folder, a profile entry in that data file names
 * the setup data file, and SetupDataName joins name and folder into a path. The query methods
 * build a CDatRegTable for one answer, and its load calls back into the static path lookups here.
 * A change to those lookups therefore also changes what the queries find.
 */
#include "foundation/CDatReader.h"

#include <vector>

#include "foundation/CDatRegTable.h"
#include "foundation/CPrinterHandle.h"
#include "foundation/SetupDataValues.h"
#include "ikw/text.h"
#include "win/profile.h"
#include "win/spooler.h"
#include "win/sysinfo.h"

namespace {

constexpr WCHAR kNtSection[] = u"User Mode Printer Driver Information";
constexpr WCHAR kNtKey[] = u"SADatI";
constexpr WCHAR kWin9xKey[] = u"52";
// The setup data file name is read into a buffer of this many characters (with its NUL).
constexpr DWORD kSetupNameChars = 64;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

// C:\drv\x.dll gives C:\drv; a path without a backslash comes back whole.
std::u16string FolderOf(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'\\');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(0, slash));
}

// A data file named without a folder lies in the driver directory.
std::u16string JoinDataFile(std::u16string_view dataFile, std::u16string_view directory) {
    // A name with a folder is taken as it is. A bare one needs the folder, because the profile
    // functions look for a file without a path in the Windows directory.
    if (dataFile.find(u'\\') != std::u16string_view::npos || dataFile.empty()) {
        return std::u16string(dataFile);
    }
    std::u16string joined(directory);
    joined.push_back(u'\\');
    joined.append(dataFile);
    return joined;
}

// The setup data file named by the driver data file, joined with the driver directory (or
// alone when there is none).
std::u16string SetupDataName(const std::u16string& dataFile, const std::u16string& directory,
                             LPCWSTR win9xSection) {
    WCHAR name[kSetupNameChars] = {};
    // On NT the section and key are fixed. Elsewhere the section is the driver's name and the
    // entry may be a list, of which the text before the first comma counts: X.DAT,1 gives X.DAT.
    if (CurrentSetupOsVersion().dwPlatformId == kSetupPlatformNt) {
        GetPrivateProfileStringW(kNtSection, kNtKey, u"", name, kSetupNameChars, dataFile.c_str());
    } else {
        GetPrivateProfileStringW(win9xSection, kWin9xKey, u"", name, kSetupNameChars, dataFile.c_str());
        std::u16string_view view = ikw::WideView(name);
        if (const std::size_t comma = view.find(u','); comma != std::u16string_view::npos) {
            name[comma] = 0;
        }
    }
    const std::u16string_view file = ikw::WideView(name);
    if (file.empty()) {
        return {};
    }
    if (directory.empty()) {
        return std::u16string(file);
    }
    return directory + u"\\" + std::u16string(file);
}

} // namespace

BOOL CDatReader::GetDriverDirectory(LPCWSTR printerName, std::u16string& directory) {
    directory.clear();
    CPrinterHandle printer(printerName);
    std::vector<BYTE> buffer;
    // The strings of info lie in buffer, so the folder is copied out while buffer is still alive.
    const DRIVER_INFO_3W* info = printer.GetDriverInfo3(buffer);
    if (info != nullptr && info->pDriverPath != nullptr) {
        directory = FolderOf(ikw::WideView(info->pDriverPath));
    }
    return directory.empty() ? FALSE : TRUE;
}

BOOL CDatReader::GetDriverDataFile(LPCWSTR printerName, std::u16string& dataFile) {
    dataFile.clear();
    CPrinterHandle printer(printerName);
    std::vector<BYTE> buffer;
    const DRIVER_INFO_3W* info = printer.GetDriverInfo3(buffer);
    if (info != nullptr && info->pDataFile != nullptr) {
        const std::u16string directory =
            info->pDriverPath != nullptr ? FolderOf(ikw::WideView(info->pDriverPath)) : std::u16string();
        dataFile = JoinDataFile(ikw::WideView(info->pDataFile), directory);
    }
    return dataFile.empty() ? FALSE : TRUE;
}

BOOL CDatReader::GetDriverName(LPCWSTR printerName, std::u16string& driverName) {
    driverName.clear();
    CPrinterHandle printer(printerName);
    std::vector<BYTE> buffer;
    const DRIVER_INFO_3W* info = printer.GetDriverInfo3(buffer);
    if (info != nullptr && info->pName != nullptr) {
        driverName = ikw::WideView(info->pName);
    }
    return driverName.empty() ? FALSE : TRUE;
}

BOOL CDatReader::GetDriverFilesByName(LPCWSTR driverName, std::u16string& dataFile,
                                      std::u16string& directory) {
    dataFile.clear();
    directory.clear();
    if (IsEmpty(driverName)) {
        return FALSE;
    }
    DWORD needed = 0;
    DWORD count = 0;
    // Called with no buffer just to learn the size; 0 means there is nothing to list.
    EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
    if (needed == 0) {
        return FALSE;
    }
    std::vector<BYTE> buffer(needed, 0);
    // Fails when the list has outgrown the size asked for above; that counts as not found, with no
    // second try.
    if (!EnumPrinterDriversW(nullptr, nullptr, 3, buffer.data(), needed, &needed, &count)) {
        return FALSE;
    }
    const auto* drivers = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    const std::u16string_view wanted = ikw::WideView(driverName);
    // The second test keeps each record read inside the buffer, whatever count says.
    for (DWORD i = 0; i < count && (i + 1) * sizeof(DRIVER_INFO_3W) <= buffer.size(); ++i) {
        if (drivers[i].pName == nullptr || ikw::WideView(drivers[i].pName) != wanted) {
            continue;
        }
        // The folder comes first because the data file name may need it for joining.
        if (drivers[i].pDriverPath != nullptr) {
            directory = FolderOf(ikw::WideView(drivers[i].pDriverPath));
        }
        if (drivers[i].pDataFile != nullptr) {
            dataFile = JoinDataFile(ikw::WideView(drivers[i].pDataFile), directory);
        }
        break;
    }
    // Both are required here, so on FALSE one of the two may still be filled.
    return !dataFile.empty() && !directory.empty() ? TRUE : FALSE;
}

BOOL CDatReader::GetSetupDataPath(LPCWSTR printerName, std::u16string& path) {
    path.clear();
    std::u16string dataFile;
    if (!GetDriverDataFile(printerName, dataFile)) {
        return FALSE;
    }
    std::u16string driverName;
    std::u16string directory;
    // The driver name serves as the profile section outside NT; on NT it is not looked up and
    // stays empty.
    if (CurrentSetupOsVersion().dwPlatformId != kSetupPlatformNt) {
        GetDriverName(printerName, driverName);
    }
    // The result can be ignored: without a folder SetupDataName returns the bare file name.
    GetDriverDirectory(printerName, directory);
    path = SetupDataName(dataFile, directory, driverName.c_str());
    return path.empty() ? FALSE : TRUE;
}

BOOL CDatReader::GetSetupDataPathByDriver(LPCWSTR driverName, std::u16string& path) {
    path.clear();
    std::u16string dataFile;
    std::u16string directory;
    if (!GetDriverFilesByName(driverName, dataFile, directory)) {
        return FALSE;
    }
    path = SetupDataName(dataFile, directory, driverName);
    return path.empty() ? FALSE : TRUE;
}

std::u16string CDatReader::GetPrivateRegString(LPCWSTR printerName, LPCWSTR keyPath,
                                               LPCWSTR valueName) const {
    if (IsEmpty(printerName) || IsEmpty(keyPath) || IsEmpty(valueName)) {
        return {};
    }
    CDatRegTable table;
    // A failed load leaves the table empty, so GetString then returns an empty text and the result
    // needs no check.
    table.LoadByPrinter(printerName);
    return table.GetString(ikw::WideView(keyPath), ikw::WideView(valueName));
}

// The missing value is also a possible DWORD, so a declared number equal to kDatMissingDword looks
// the same as no declaration.
DWORD CDatReader::GetPrivateRegDword(LPCWSTR printerName, LPCWSTR keyPath, LPCWSTR valueName) const {
    if (IsEmpty(printerName) || IsEmpty(keyPath) || IsEmpty(valueName)) {
        return kDatMissingDword;
    }
    CDatRegTable table;
    table.LoadByPrinter(printerName);
    return table.GetDword(ikw::WideView(keyPath), ikw::WideView(valueName));
}

std::u16string CDatReader::GetPrivateRegStringByDriver(LPCWSTR driverName, LPCWSTR keyPath,
                                                       LPCWSTR valueName) const {
    if (IsEmpty(driverName) || IsEmpty(keyPath) || IsEmpty(valueName)) {
        return {};
    }
    CDatRegTable table;
    // By driver, the folder and data file come from the list of installed drivers instead of a
    // printer's handle.
    table.LoadByDriver(driverName);
    return table.GetString(ikw::WideView(keyPath), ikw::WideView(valueName));
}

DWORD CDatReader::GetPrivateRegDwordByDriver(LPCWSTR driverName, LPCWSTR keyPath, LPCWSTR valueName) const {
    if (IsEmpty(driverName) || IsEmpty(keyPath) || IsEmpty(valueName)) {
        return kDatMissingDword;
    }
    CDatRegTable table;
    table.LoadByDriver(driverName);
    return table.GetDword(ikw::WideView(keyPath), ikw::WideView(valueName));
}
