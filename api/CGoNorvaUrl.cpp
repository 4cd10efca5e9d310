/*
 * Gets a web address for a printer's model from a library that the driver's data file names.
 * Constructing the object reads the model name by way of the spooler and the data file.
 * GetGoNorvaUrl then works out the library's path, loads it, asks its GN_GetURLW, keeps a copy of
 * the answer and hands that copy to the caller's buffer. The module's text has to be released
 * before the module is freed, since the function that releases it may live there.
 */
#include "api/CGoNorvaUrl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/spooler.h"

namespace {

constexpr WCHAR kDriverSection[] = u"User Mode Printer Driver Information";
constexpr DWORD kValueChars = MAX_PATH;
// The longest address whose byte count with its terminator still fits the caller's int.
constexpr int kMaxAddressChars = INT_MAX / static_cast<int>(sizeof(WCHAR)) - 1;

// Reads the data file as an INI file. A missing key gives an empty string, which the callers take
// as the sign to try their next key. Longer values are cut to 259 characters.
std::u16string DataFileValue(LPCWSTR section, LPCWSTR key, const std::u16string& dataFile) {
    WCHAR value[kValueChars] = {};
    GetPrivateProfileStringW(section, key, u"", value, kValueChars, dataFile.c_str());
    return value;
}

using PFN_GN_GetURLW = int (*)(int, LPCWSTR, LPCWSTR, LPWSTR*);
using PFN_GN_freeW = void (*)(LPWSTR);

// Gives the module's text back the way the module wants it.
void ReleaseModuleText(HMODULE module, LPWSTR text) {
    if (text == nullptr) {
        return;
    }
    // A module that exports GN_freeW gets its text back through it; text from a module without
    // that export is released as global memory.
    if (auto release = reinterpret_cast<PFN_GN_freeW>(GetProcAddress(module, "GN_freeW"))) {
        release(text);
    } else {
        GlobalFree(text);
    }
}

} // namespace

// Sizes are in bytes and include the terminator: an address of 20 characters needs (20 + 1) * 2 =
// 42. A buffer of 42 bytes is filled and gives 0; one of 40 is left alone and gives 2, with 42 in
// *pnSize either way.
int CopyUrlToCaller(const WCHAR* address, std::size_t characters, LPWSTR pszUrl, int* pnSize) {
    const int needed = static_cast<int>((characters + 1) * sizeof(WCHAR));
    // The needed size is at least 2 bytes, so counting a NULL buffer as 0 keeps it away from the
    // copy below.
    const int given = pszUrl != nullptr ? *pnSize : 0;
    int result = 2;
    if (given >= needed) {
        std::memcpy(pszUrl, address, characters * sizeof(WCHAR));
        pszUrl[characters] = 0;
        result = 0;
    }
    *pnSize = needed;
    return result;
}

// A failed read is not reported here: it leaves the model name empty, and GetGoNorvaUrl answers
// that with 1.
CGoNorvaUrl::CGoNorvaUrl(LPCWSTR printerName) : m_strPrinterName(printerName != nullptr ? printerName : u"") {
    GetModelName();
}

CGoNorvaUrl::~CGoNorvaUrl() {
    if (m_hUrl != nullptr) {
        GlobalFree(m_hUrl);
    }
}

// Both output strings are written only when TRUE is returned.
BOOL CGoNorvaUrl::ReadDriverInfo(std::u16string* driverName, std::u16string* dataFile) const {
    CTraceLog trace(u"CGoNorvaUrl::ReadDriverInfo");
    HANDLE printer = nullptr;
    if (m_strPrinterName.empty() || !OpenPrinterForUse(m_strPrinterName.c_str(), &printer, nullptr)) {
        trace.Print(u"Error OpenPrinter, LastError = %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    BOOL read = FALSE;
    DWORD needed = 0;
    // The first call passes no buffer and serves only to learn the size. An answer too small for
    // the structure leaves the vector empty, which leads to the error branch.
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed >= sizeof(DRIVER_INFO_2W) ? needed : 0);
    if (!info.empty() && GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
        if (driver->pDataFile != nullptr && driver->pDataFile[0] != 0) {
            *dataFile = driver->pDataFile;
            *driverName = driver->pName != nullptr ? driver->pName : u"";
            read = TRUE;
        }
    } else {
        trace.Print(u"Error GetPrinterDriver, LastError = %d\n", static_cast<int>(GetLastError()));
    }
    ClosePrinter(printer);
    return read;
}

BOOL CGoNorvaUrl::GetModelName() {
    std::u16string driver;
    if (!ReadDriverInfo(&driver, &m_strDataFile)) {
        return FALSE;
    }
    m_strModelName = DataFileValue(kDriverSection, u"ModelNameI", m_strDataFile);
    if (m_strModelName.empty() && !driver.empty()) {
        m_strModelName = DataFileValue(driver.c_str(), u"DeviceName", m_strDataFile);
    }
    return m_strModelName.empty() ? FALSE : TRUE;
}

// Asks the spooler again instead of using the data file remembered by GetModelName.
BOOL CGoNorvaUrl::GetModulePath(std::u16string* path) {
    std::u16string driver;
    std::u16string dataFile;
    if (!ReadDriverInfo(&driver, &dataFile)) {
        return FALSE;
    }
    std::u16string module = DataFileValue(kDriverSection, u"GoNorvaModuleI32", dataFile);
    if (module.empty()) {
        module = DataFileValue(kDriverSection, u"GoNorvaModuleI", dataFile);
    }
    if (module.empty()) {
        return FALSE;
    }
    // A data file C:\drv\a.dat with the module b.dll gives C:\drv\b.dll. A data file path without
    // a backslash gives the bare module name.
    const std::size_t slash = dataFile.rfind(u'\\');
    *path = (slash == std::u16string::npos ? std::u16string() : dataFile.substr(0, slash + 1)) + module;
    return TRUE;
}

int CGoNorvaUrl::GetGoNorvaUrl(LPWSTR pszUrl, LPCWSTR additional, int category, int* pnSize) {
    CTraceLog trace(u"CGoNorvaUrl::GetGoNorvaUrl");
    std::u16string modulePath;
    if (pnSize == nullptr || m_strPrinterName.empty() || m_strModelName.empty() ||
        !GetModulePath(&modulePath)) {
        return 1;
    }
    trace.Print(u"csGoNorvaDll = %s\n", modulePath.c_str());
    HMODULE module = LoadLibraryW(modulePath.c_str());
    if (module == nullptr) {
        trace.Print(u"Error LoadLibrary, LastError = %d\n", static_cast<int>(GetLastError()));
        return 1;
    }
    auto getUrl = reinterpret_cast<PFN_GN_GetURLW>(GetProcAddress(module, "GN_GetURLW"));
    if (getUrl == nullptr) {
        trace.Print(u"GN_GetURLW not found\n");
        FreeLibrary(module);
        return 1;
    }
    LPWSTR text = nullptr;
    const int n = getUrl(category, m_strModelName.c_str(), additional, &text);
    // The module's text is read only up to its terminator, however long the module says it is.
    const std::size_t characters =
        text != nullptr && n > 0 ? std::find(text, text + std::min(n, kMaxAddressChars), u'\0') - text : 0;
    const std::u16string shown(text != nullptr ? text : u"", characters);
    trace.Print(u"lpURLPtr = %s\n", shown.c_str());
    trace.Print(u"nUrlSize = %d\n", n);
    // A count without text and text without a count both mean no address. Text that did arrive is
    // still released.
    if (n <= 0 || text == nullptr || n > kMaxAddressChars) {
        ReleaseModuleText(module, text);
        FreeLibrary(module);
        return 1;
    }
    // The block kept from an earlier question is freed before it is replaced.
    if (m_hUrl != nullptr) {
        GlobalFree(m_hUrl);
    }
    // GPTR zeroes the block, which supplies the terminator and the padding. If the module says 30
    // but its text ends after 25 characters, the 31 characters here hold 25 of text and 6 zeros.
    m_hUrl = GlobalAlloc(GPTR, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR));
    if (m_hUrl == nullptr) {
        trace.Print(u"GoNORVA Error = %d\n", n);
        ReleaseModuleText(module, text);
        FreeLibrary(module);
        return 1;
    }
    auto* copy = static_cast<WCHAR*>(m_hUrl);
    std::memcpy(copy, text, characters * sizeof(WCHAR));
    ReleaseModuleText(module, text);
    FreeLibrary(module);
    // The needed size is the module's own count; a shorter text arrives padded with zeros.
    const int result = CopyUrlToCaller(copy, static_cast<std::size_t>(n), pszUrl, pnSize);
    trace.Print(u"nSize = %d\n", *pnSize);
    return result;
}
