/*
 * Turns the names of a driver, model and printer into file paths, by way of the setup data that
 * CDatReader reads. GetDriverKeyString fetches one value of the driver's key; GetInstallPath and
 * GetDriverFilePath build on it and check the result against the disk, and the program, profile
 * and library getters build on those. CopyOut makes the final copy to the caller, so a path is
 * delivered whole or as an empty string. The install folder comes with its closing backslash, so
 * file names are appended directly.
 */
#include "foundation/DriverPaths.h"

#include <array>

#include "foundation/CDatReader.h"
#include "foundation/CDatRegTable.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/handle.h"
#include "win/profile.h"

namespace {

constexpr std::u16string_view kDriverKeyRoot = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr WCHAR kProfileKey[] = u"Software\\NORVA\\IKW3\\Profile";
// The longest driver key path the getters accept.
constexpr std::size_t kMaxKeyPath = 260;

struct ProgramRow {
    LPCWSTR valueName;
    LPCWSTR defaultFile;
};
// The programs the system starts and the file taken in the install folder when the value does
// not name an existing file. The tray default keeps the name the setup data has always
// fallen back to; drivers declare "IKWTRY" with the full path of the tray program.
constexpr ProgramRow kTrayProgram{u"IKWTRY", u"IKWICON1.EXE"};
constexpr ProgramRow kRunProgram{u"IKWRUN", u"IKWRUN01.EXE"};
constexpr ProgramRow kEnvProgram{u"IKWENV", u"IKWRUN01.EXE"};
constexpr WCHAR kServerValue[] = u"IKWSRV_NAME";
constexpr WCHAR kServerDefault[] = u"IKWSRP01.EXE";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

void Clear(LPWSTR out, DWORD size) {
    if (out != nullptr && size > 0) {
        out[0] = 0;
    }
}

// Copies with bounds; a text that does not fit (with its NUL) leaves an empty output.
BOOL CopyOut(LPWSTR out, DWORD size, std::u16string_view text) {
    // The NUL needs a place of its own: a text of 4 characters fails with a size of 4 and fits
    // with 5.
    if (out == nullptr || size == 0 || text.size() >= size) {
        Clear(out, size);
        return FALSE;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return TRUE;
}

// A path that names its drive and starts at its root, so that it never resolves against the
// current folder.
bool IsFullPath(std::u16string_view path) {
    // Accepts "C:\IKW" but neither "C:IKW", which depends on the drive's current folder, nor a
    // network path starting with two backslashes.
    return path.size() >= 3 &&
           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
           path[1] == u':' && path[2] == u'\\';
}

// The answer of the printer's setup data file, or of the driver's when no printer is named.
std::u16string AskString(LPCWSTR keyPath, LPCWSTR valueName, LPCWSTR driverName, LPCWSTR printerName) {
    // The printer name decides which data file is asked; the key and value name are the same in
    // both cases.
    const CDatReader reader;
    return IsEmpty(printerName) ? reader.GetPrivateRegStringByDriver(driverName, keyPath, valueName)
                                : reader.GetPrivateRegString(printerName, keyPath, valueName);
}

// The root takes 27 characters, so a driver name of up to 233 passes; on failure the overlong key
// is still in the output and must not be used.
bool DriverKeyOf(LPCWSTR driverName, std::u16string& key) {
    key.assign(kDriverKeyRoot);
    key.append(ikw::WideView(driverName));
    return key.size() <= kMaxKeyPath;
}

BOOL GetProgramPath(const ProgramRow& row, LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId,
                    LPCWSTR printerName) {
    return GetDriverFilePath(out, size, row.valueName, row.defaultFile, driverName, modelId, printerName);
}

BOOL GetProfileLibraryPath(LPCWSTR keyName, LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId,
                           LPCWSTR printerName) {
    Clear(out, size);
    WCHAR profile[MAX_PATH] = {};
    // This also refuses an empty model ID, which matters below: with a null section
    // GetPrivateProfileStringW lists section names instead of reading a value.
    if (!GetProfilePath(profile, MAX_PATH, driverName, modelId, printerName)) {
        return FALSE;
    }
    WCHAR file[MAX_PATH] = {};
    GetPrivateProfileStringW(modelId, keyName, u"", file, MAX_PATH, profile);
    if (file[0] == 0) {
        return FALSE;
    }
    WCHAR folder[MAX_PATH] = {};
    if (!GetInstallPath(folder, MAX_PATH, driverName, modelId, printerName)) {
        return FALSE;
    }
    return CopyOut(out, size, std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(file)));
}

} // namespace

BOOL OpenPrinterForUse(LPCWSTR printerName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefaults) {
    PRINTER_DEFAULTSW useOnly{};
    useOnly.DesiredAccess = PRINTER_ACCESS_USE;
    return OpenPrinterW(const_cast<LPWSTR>(printerName), phPrinter,
                        pDefaults != nullptr ? pDefaults : &useOnly);
}

BOOL FileExists(LPCWSTR path) {
    if (IsEmpty(path)) {
        return FALSE;
    }
    WIN32_FIND_DATAW data{};
    // The search does not open the file, so one that another program holds locked still counts. A
    // path ending in a backslash is not found, which is why GetInstallPath strips it first.
    const HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    FindClose(find);
    return TRUE;
}

BOOL FileReadable(LPCWSTR path) {
    if (IsEmpty(path)) {
        return FALSE;
    }
    // Sharing reads and writes lets the test succeed while another program is writing the file,
    // unless that program refuses readers. A folder fails, since opening one needs a flag not
    // given here.
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    CloseHandle(file);
    return TRUE;
}

BOOL GetDriverKeyString(LPWSTR out, DWORD size, LPCWSTR valueName, LPCWSTR driverName, LPCWSTR modelId,
                        LPCWSTR printerName) {
    Clear(out, size);
    std::u16string key;
    // The model ID must be present but takes no part in the lookup.
    if (IsEmpty(valueName) || IsEmpty(driverName) || IsEmpty(modelId) || !DriverKeyOf(driverName, key)) {
        return FALSE;
    }
    const std::u16string value = AskString(key.c_str(), valueName, driverName, printerName);
    return !value.empty() && CopyOut(out, size, value) ? TRUE : FALSE;
}

BOOL GetInstallPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    WCHAR value[MAX_PATH] = {};
    if (!GetDriverKeyString(value, MAX_PATH, u"InstallPath", driverName, modelId, printerName)) {
        Clear(out, size);
        return FALSE;
    }
    std::u16string folder(ikw::WideView(value));
    // Brings both spellings to one form: "C:\IKW\" and "C:\IKW" are both looked up as "C:\IKW" and
    // returned as "C:\IKW\", which needs a buffer of at least 8 characters.
    if (!folder.empty() && folder.back() == u'\\') {
        folder.pop_back();
    }
    if (!IsFullPath(folder + u"\\") || !FileExists(folder.c_str())) {
        Clear(out, size);
        return FALSE;
    }
    folder.push_back(u'\\');
    return CopyOut(out, size, folder);
}

BOOL GetDriverFilePath(LPWSTR out, DWORD size, LPCWSTR valueName, LPCWSTR defaultFile, LPCWSTR driverName,
                       LPCWSTR modelId, LPCWSTR printerName) {
    WCHAR value[MAX_PATH] = {};
    if (GetDriverKeyString(value, MAX_PATH, valueName, driverName, modelId, printerName) &&
        IsFullPath(ikw::WideView(value)) && FileExists(value)) {
        // A usable value ends the search: if it does not fit the buffer, the call fails and the
        // default is not tried.
        return CopyOut(out, size, ikw::WideView(value));
    }
    Clear(out, size);
    if (IsEmpty(defaultFile)) {
        return FALSE;
    }
    WCHAR folder[MAX_PATH] = {};
    if (!GetInstallPath(folder, MAX_PATH, driverName, modelId, printerName)) {
        return FALSE;
    }
    const std::u16string path =
        std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(defaultFile));
    if (!FileExists(path.c_str())) {
        return FALSE;
    }
    return CopyOut(out, size, path);
}

BOOL GetProfilePath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    Clear(out, size);
    if (IsEmpty(driverName) || IsEmpty(modelId)) {
        return FALSE;
    }
    // No default file is given, so a missing or unusable value leads on to the profile key, where
    // the value is named by the model ID.
    if (GetDriverFilePath(out, size, u"Profile", nullptr, driverName, modelId, printerName)) {
        return TRUE;
    }
    const std::u16string profile = AskString(kProfileKey, modelId, driverName, printerName);
    return !profile.empty() && CopyOut(out, size, profile) ? TRUE : FALSE;
}

BOOL GetTrayProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    return GetProgramPath(kTrayProgram, out, size, driverName, modelId, printerName);
}

BOOL GetRunProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    return GetProgramPath(kRunProgram, out, size, driverName, modelId, printerName);
}

BOOL GetEnvProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    return GetProgramPath(kEnvProgram, out, size, driverName, modelId, printerName);
}

BOOL GetServerProgramPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    WCHAR folder[MAX_PATH] = {};
    if (!GetInstallPath(folder, MAX_PATH, driverName, modelId, printerName)) {
        Clear(out, size);
        return FALSE;
    }
    WCHAR name[MAX_PATH] = {};
    if (!GetDriverKeyString(name, MAX_PATH, kServerValue, driverName, modelId, printerName)) {
        // The failed lookup left the name empty, so the default takes its place.
        CopyOut(name, MAX_PATH, ikw::WideView(kServerDefault));
    }
    return CopyOut(out, size, std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(name)));
}

BOOL GetPrnDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    return GetProfileLibraryPath(u"PrnDll", out, size, driverName, modelId, printerName);
}

BOOL GetBmpDllPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    return GetProfileLibraryPath(u"BmpDll", out, size, driverName, modelId, printerName);
}

DWORD GetTwApiVersion(LPCWSTR driverName, LPCWSTR printerName) {
    std::u16string driver;
    // The driver name selects the key and, when empty, is found from the printer. With both names
    // given the key follows driverName, but the printer's data file is asked.
    if (!IsEmpty(driverName)) {
        driver = ikw::WideView(driverName);
    } else if (IsEmpty(printerName) || !CDatReader::GetDriverName(printerName, driver)) {
        return 0;
    }
    std::u16string key;
    if (!DriverKeyOf(driver.c_str(), key)) {
        return 0;
    }
    const CDatReader reader;
    const DWORD version =
        IsEmpty(printerName)
            ? reader.GetPrivateRegDwordByDriver(driver.c_str(), key.c_str(), u"TWAPI_VERSION")
            : reader.GetPrivateRegDword(printerName, key.c_str(), u"TWAPI_VERSION");
    // The reader's marker for a missing value becomes 0, so callers cannot tell a missing version
    // from a declared 0.
    return version == kDatMissingDword ? 0 : version;
}

int GetModelIDFromDriverKey(LPCWSTR printerName, LPCWSTR driverName, std::u16string& modelId) {
    modelId.clear();
    std::u16string key;
    if (!IsEmpty(driverName) && DriverKeyOf(driverName, key)) {
        // Asks through the printer even when its name is empty, unlike AskString. Callers must
        // look at modelId, because the result is 1 in every case.
        modelId = CDatReader().GetPrivateRegString(printerName, key.c_str(), u"ModelID");
    }
    return 1;
}
