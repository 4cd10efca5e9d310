/*
 * Works out the full path of the driver library from a printer, a driver name, a data file or the
 * library's own path. Each Find call first clears the earlier result. The first three kinds then
 * fill the directory and data file through TakeDriverFiles and let FindLibrary pick the file name
 * and check that it exists; FindByPath does without both. After FALSE the directory and data file
 * may still be set, so only the library path shows success.
 */
#include "foundation/CDriverLibPath.h"

#include <vector>

#include "foundation/CPrinterHandle.h"
#include "foundation/DriverPaths.h"
#include "ikw/text.h"
#include "win/profile.h"
#include "win/spooler.h"

namespace {

constexpr WCHAR kDataSection[] = u"User Mode Printer Driver Information";
constexpr WCHAR kLibraryKey[] = u"RUVUVI01";
constexpr WCHAR kDefaultLibrary[] = u"DRVHLP01.DLL";
// The library's name is read into this many characters with its terminator.
constexpr DWORD kLibraryNameChars = 64;

} // namespace

void CDriverLibPath::Reset() {
    m_strDriverDirectory.clear();
    m_strDataFile.clear();
    m_strLibraryPath.clear();
}

void CDriverLibPath::TakeDriverFiles(LPCWSTR driverPath, LPCWSTR dataFile) {
    const std::u16string_view driver = ikw::WideView(driverPath);
    if (const std::size_t slash = driver.rfind(u'\\'); slash != std::u16string_view::npos) {
        m_strDriverDirectory.assign(driver.substr(0, slash));
    }
    const std::u16string_view data = ikw::WideView(dataFile);
    if (data.empty()) {
        return;
    }
    // Needs the directory set above: driver C:\drv\a.dll with data file a.dat gives C:\drv\a.dat.
    // GetPrivateProfileStringW would look for a bare name in the Windows directory.
    if (data.find(u'\\') == std::u16string_view::npos && !m_strDriverDirectory.empty()) {
        m_strDataFile = m_strDriverDirectory + u"\\" + std::u16string(data);
    } else {
        m_strDataFile.assign(data);
    }
}

BOOL CDriverLibPath::FindByPrinter(LPCWSTR printerName) {
    Reset();
    CPrinterHandle printer(printerName);
    std::vector<BYTE> buffer;
    const DRIVER_INFO_3W* info = printer.GetDriverInfo3(buffer);
    if (info == nullptr) {
        return FALSE;
    }
    TakeDriverFiles(info->pDriverPath, info->pDataFile);
    return FindLibrary();
}

BOOL CDriverLibPath::FindByDriver(LPCWSTR driverName) {
    Reset();
    const std::u16string_view wanted = ikw::WideView(driverName);
    if (wanted.empty()) {
        return FALSE;
    }
    DWORD needed = 0;
    DWORD count = 0;
    // Asks only for the buffer size; with no buffer the call may fail, so its result is not looked
    // at.
    EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &needed, &count);
    if (needed < sizeof(DRIVER_INFO_2W)) {
        return FALSE;
    }
    std::vector<BYTE> buffer(needed, 0);
    if (!EnumPrinterDriversW(nullptr, nullptr, 2, buffer.data(), needed, &needed, &count)) {
        return FALSE;
    }
    const auto* drivers = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
    // Reads only records that lie wholly inside the buffer, whatever count says.
    for (DWORD i = 0; i < count && (i + 1) * sizeof(DRIVER_INFO_2W) <= buffer.size(); ++i) {
        if (drivers[i].pName != nullptr && ikw::EqualNoCase(ikw::WideView(drivers[i].pName), wanted)) {
            TakeDriverFiles(drivers[i].pDriverPath, drivers[i].pDataFile);
            // The first match decides: if its library does not exist, no later driver is tried.
            return FindLibrary();
        }
    }
    return FALSE;
}

BOOL CDriverLibPath::FindByDataFile(LPCWSTR dataFile) {
    Reset();
    // The data file stands in its driver's directory.
    TakeDriverFiles(dataFile, dataFile);
    return FindLibrary();
}

BOOL CDriverLibPath::FindByPath(LPCWSTR libraryPath) {
    Reset();
    const std::u16string_view path = ikw::WideView(libraryPath);
    const std::size_t slash = path.rfind(u'\\');
    // A backslash at position 0, as in \a.dll, is refused because the directory before it would be
    // empty.
    if (slash == std::u16string_view::npos || slash == 0 || !FileExists(libraryPath)) {
        return FALSE;
    }
    m_strDriverDirectory.assign(path.substr(0, slash));
    m_strLibraryPath.assign(path);
    return TRUE;
}

BOOL CDriverLibPath::FindLibrary() {
    // A library is taken from the driver directory only: a bare name would be looked for in
    // the current folder.
    if (m_strDriverDirectory.empty()) {
        return FALSE;
    }
    WCHAR name[kLibraryNameChars] = {};
    if (!m_strDataFile.empty()) {
        GetPrivateProfileStringW(kDataSection, kLibraryKey, u"", name, kLibraryNameChars,
                                 m_strDataFile.c_str());
    }
    // Without a data file nothing was read, so name is still all zeros and the default library is
    // taken.
    const std::u16string_view file =
        name[0] != 0 ? ikw::WideView(name) : std::u16string_view(kDefaultLibrary);
    std::u16string path = m_strDriverDirectory + u"\\" + std::u16string(file);
    if (!FileExists(path.c_str())) {
        return FALSE;
    }
    m_strLibraryPath = std::move(path);
    return TRUE;
}
