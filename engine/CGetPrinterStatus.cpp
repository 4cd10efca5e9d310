/*
 * Fetches one status reply in a fixed order driven by ProcMain: StartProc loads, binds and
 * initialises the library, CheckModelID compares the device with the driver, SelectChannel opens a
 * channel, GetPrnStatus reads the reply and EndProc takes everything down. A negative result, or
 * the lack of a channel handle, ends the sequence early and becomes the caller's result. The three
 * queries share one pattern: a first call without a buffer gives the size, which is bounded before
 * a second call fills a buffer one byte larger. The later steps use the pointers that StartProc
 * binds, so none may run before it.
 */
#include "engine/CGetPrinterStatus.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/CTwStatChannel.h"
#include "foundation/CDatReader.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/TextHelpers.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/heap.h"
#include "win/module.h"
#include "win/sysinfo.h"

namespace {

constexpr char16_t kDriverKey[] = u"Software\\NORVA\\IKW3\\Driver\\";
constexpr char16_t kDefaultLibrary[] = u"TWAPI.DLL";
constexpr char16_t kLaterLibrary[] = u"TWAPI4.DLL";
constexpr int kOsLaterNt = 6;
// The status channels in the order they are tried.
constexpr DWORD kStatusChannels[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
// A device ID or channel list larger than this is a broken answer, not an allocation.
constexpr int kMaxAnswerSize = 1 << 20;

// The slot is written even when the name is missing, so it then holds null and not an earlier
// address.
template <class F>
bool Bind(HMODULE module, F& slot, const char* name) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
    return slot != nullptr;
}

// The colon counts too: "C:TWAPI.DLL" means a file in that drive's current folder, so it is not a
// bare name, and IsAbsolutePath turns it down as well.
bool IsBareName(const std::u16string& name) {
    return name.find_first_of(u"\\/:") == std::u16string::npos;
}

// Accepts a drive with a slash after the colon, or a path starting with two backslashes.
// "C:\X\TWAPI.DLL" passes; "X\TWAPI.DLL" and "\TWAPI.DLL" depend on the current folder or drive
// and do not.
bool IsAbsolutePath(const std::u16string& path) {
    return (path.size() > 2 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
           path.rfind(u"\\\\", 0) == 0;
}

} // namespace

int CGetPrinterStatus::ProcMain(LPCWSTR printerName, char** ppStatus) {
    CTraceLog trace(u"CGetPrinterStatus::ProcMain");
    trace.Print(u"PrinterName = %s\n", printerName != nullptr ? printerName : u"(null)");
    // Whatever the caller left there is no reply of this call.
    if (ppStatus != nullptr) {
        *ppStatus = nullptr;
    }
    if (printerName == nullptr || printerName[0] == 0) {
        return kNoPrinterName;
    }
    if (ppStatus == nullptr) {
        return kNoReplyPointer;
    }
    // Cleared so that GetChannel and GetChannelMode do not report an earlier call's channel when
    // this one fails before choosing.
    m_dwChannel = 0;
    m_wMode = 0;
    HMODULE module = nullptr;
    const int started = StartProc(printerName, &module);
    if (started < 0) {
        trace.Print(u"Error : StartProc() : %d\n", started);
        // EndProc is not used here: it would call TWRelease without a successful TWInitialize, and
        // after a partial binding some pointers may date from an earlier call.
        if (module != nullptr) {
            FreeLibrary(module);
        }
        return started;
    }
    const int model = CheckModelID(printerName);
    if (model < 0) {
        trace.Print(u"Error : CheckModelID() : %d\n", model);
        EndProc(module, 0);
        return model;
    }
    const int handle = SelectChannel(printerName);
    // 0 is a failure as well. EndProc is given 0 and not this value, so that an error code does
    // not reach TWCloseChannel as a handle.
    if (handle <= 0) {
        trace.Print(u"Error : SelectChannel() : %d\n", handle);
        EndProc(module, 0);
        return handle;
    }
    const int result = GetPrnStatus(handle, ppStatus);
    // The reply lies in a global block of its own, not in the library's memory, so it outlives the
    // unloading.
    EndProc(module, handle);
    if (result > 0) {
        std::u16string text;
        for (int i = 0; i < result; ++i) {
            // Widened through unsigned char because a plain char may be signed: byte 0xE9 becomes
            // 0x00E9, not 0xFFE9.
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>((*ppStatus)[i])));
        }
        trace.Print(u"Status : %s\n", text.c_str());
        trace.DumpBinary(*ppStatus, result, u"Status : ");
        trace.Print(u"StatusSize : %d\n", result);
        return result;
    }
    trace.Print(u"Error : GetPrnStatus() : %d\n", result);
    return result;
}

int CGetPrinterStatus::StartProc(LPCWSTR printerName, HMODULE* module) {
    *module = LoadTwapi(printerName);
    // A missing driver name also ends up here as kNoLibrary, because LoadTwapi answers it with
    // null.
    if (*module == nullptr) {
        return kNoLibrary;
    }
    if (!SetTwapiFunc(*module)) {
        return kNoEntryPoint;
    }
    return Guarded(u"TWInitialize", [this] { return m_pTWInitialize(); });
}

HMODULE CGetPrinterStatus::LoadTwapi(LPCWSTR printerName) {
    CTraceLog trace(u"CGetPrinterStatus::LoadTwapi");
    std::u16string file;
    if (GetIkwDrvRegData(printerName, u"TWAPI32", &file) != 1) {
        return nullptr;
    }
    // An empty value is no error and gets the default name, unlike an empty InstallPath further
    // down.
    if (file.empty()) {
        file = kDefaultLibrary;
    }
    const int os = CheckOSVersion();
    const DWORD version = GetTwApiVersion(nullptr, printerName);
    // On Windows 2000 and later, version 4 or above is loaded from the driver's install folder;
    // only with version 0 does the file name decide. Version 3 with "TWAPI4.DLL" therefore goes to
    // the system folder, and version 0 with "twapi4.dll" to the install folder.
    const bool fromInstallFolder =
        os == kOsLaterNt && (version != 0 ? version > 3 : ikw::EqualNoCase(file, kLaterLibrary));
    std::u16string path;
    if (fromInstallFolder) {
        std::u16string folder;
        if (GetIkwDrvRegData(printerName, u"InstallPath", &folder) != 1 || folder.empty()) {
            trace.Print(u"Error : Get Driver Directory\n");
            return nullptr;
        }
        if (folder.back() != u'\\') {
            folder.push_back(u'\\');
        }
        path = folder + file;
    } else if (IsBareName(file)) {
        // A bare name comes from the system folder only, never from the current one.
        path = SystemFolderFile(file);
    } else if (IsAbsolutePath(file)) {
        path = file;
    }
    // A name that has a separator or colon but is not absolute, such as "sub\TWAPI.DLL", matched
    // no branch and is refused here, not left to the loader's search order.
    if (path.empty()) {
        trace.Print(u"Error : TWAPI path : %s\n", file.c_str());
        return nullptr;
    }
    trace.Print(u"TWAPI full path : %s\n", path.c_str());
    return LoadLibraryW(path.c_str());
}

// The chain stops at the first name that is missing and leaves the slots after it as they were, so
// after FALSE the pointers must not be used.
BOOL CGetPrinterStatus::SetTwapiFunc(HMODULE module) {
    const bool all =
        Bind(module, m_pTWInitialize, "TWInitialize") && Bind(module, m_pTWRelease, "TWRelease") &&
        Bind(module, m_pTWGetAvailableChannel, "TWGetAvailableChannel") &&
        Bind(module, m_pTWOpenChannel, "TWOpenChannel") &&
        Bind(module, m_pTWCloseChannel, "TWCloseChannel") && Bind(module, m_pTWGetStatus, "TWGetStatus") &&
        Bind(module, m_pTWGetDeviceID, "TWGetDeviceID");
    return all ? TRUE : FALSE;
}

// A result of 1 says only that the driver name was found. The value itself may be empty, and each
// caller decides what that means.
int CGetPrinterStatus::GetIkwDrvRegData(LPCWSTR printerName, LPCWSTR valueName, std::u16string* out) {
    CTraceLog trace(u"CGetPrinterStatus::GetIkwDrvRegData");
    out->clear();
    WCHAR driver[MAX_PATH] = {};
    if (!GetPrinterDriverName(printerName, driver, MAX_PATH) || driver[0] == 0) {
        trace.Print(u"no driver name for %s\n", printerName);
        return kNoDriverName;
    }
    const std::u16string key = std::u16string(kDriverKey) + driver;
    *out = CDatReader().GetPrivateRegString(printerName, key.c_str(), valueName);
    trace.Print(u"cDatReader.GetPrivateRegString : strValue : %s\n", out->c_str());
    return 1;
}

int CGetPrinterStatus::CheckOSVersion() {
    CTraceLog trace(u"CGetPrinterStatus::CheckOSVersion");
    OSVERSIONINFOW info{};
    // GetVersionExW fails unless the structure's size is filled in first.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info)) {
        return 0;
    }
    int code = 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        // Windows 95 has minor version 0, later members of the family a higher one. Among the
        // former, build 950 gives 1 and build 1111 gives 2.
        if (info.dwMinorVersion != 0) {
            code = 3;
        } else {
            // On the 9x family the build's high word repeats the version.
            code = LOWORD(info.dwBuildNumber) > 1000 ? 2 : 1;
        }
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // 3.51 has minor version 51 and passes; 3.50 does not and stays 0.
        if (info.dwMajorVersion == 3 && info.dwMinorVersion > 50) {
            code = 4;
        } else if (info.dwMajorVersion == 4) {
            code = 5;
        } else if (info.dwMajorVersion > 4) {
            code = 6;
        }
    }
    // Indexed by the code, so a new code needs its text at the same position.
    static constexpr const char16_t* kNames[] = {
        u"OS : Unknown\n",   u"OS : Win95\n",    u"OS : Win95 OSR2\n", u"OS : Win98\n",
        u"OS : WinNT3.51\n", u"OS : WinNT4.0\n", u"OS : Win2000/XP\n"};
    trace.Print(kNames[code]);
    return code;
}

int CGetPrinterStatus::CheckModelID(LPCWSTR printerName) {
    CTraceLog trace(u"CGetPrinterStatus::CheckModelID");
    std::string narrow;
    // The library takes the printer name as a char string, so it is narrowed before the first
    // call.
    if (!NarrowName(printerName, narrow)) {
        return kNoMemory;
    }
    std::u16string model;
    const int read = GetIkwDrvRegData(printerName, u"ModelID", &model);
    if (read != 1) {
        return read;
    }
    trace.Print(u"Target ModelID : %s\n", model.c_str());
    int size = 0;
    const int first = Guarded(u"TWGetDeviceID(1st)", [&] {
        return m_pTWGetDeviceID(TW_NAME_PRINTER, narrow.c_str(), nullptr, &size);
    });
    // TW_SIZE_GIVEN is negative without being an error, so it has to be exempted before results
    // below 1 are returned. The size is then in the variable; otherwise the positive result is the
    // size itself.
    if (first != TW_SIZE_GIVEN && first < 1) {
        return first;
    }
    const int given = first == TW_SIZE_GIVEN ? size : first;
    if (given < 1) {
        return kDeviceIdEmpty;
    }
    if (given > kMaxAnswerSize) {
        return kNoMemory;
    }
    // The library is told of one byte fewer than there are: with 100 given it may fill 100, and
    // the 101st stays NUL.
    std::vector<char> buffer(static_cast<std::size_t>(given) + 1, '\0');
    int second = given;
    const int result = Guarded(u"TWGetDeviceID(2nd)", [&] {
        return m_pTWGetDeviceID(TW_NAME_PRINTER, narrow.c_str(), buffer.data(), &second);
    });
    if (result < 0) {
        return result;
    }
    // The text ends at its first NUL, and at the latest with the buffer's own last byte.
    const std::u16string deviceId = DeviceIdFromBytes(buffer);
    trace.Print(u"DeviceID : %s\n", deviceId.c_str());
    std::u16string named;
    // The comparison is exact, so a difference in case alone gives kOtherModel, and so does an ID
    // without a model field.
    return GetDeviceIdModel(deviceId, &named) && named == model ? 1 : kOtherModel;
}

int CGetPrinterStatus::SelectChannel(LPCWSTR printerName) {
    CTraceLog trace(u"CGetPrinterStatus::SelectChannel");
    std::string narrow;
    if (!NarrowName(printerName, narrow)) {
        return kNoMemory;
    }
    int size = 0;
    const int first = Guarded(u"TWGetAvailableChannel(1st)", [&] {
        return m_pTWGetAvailableChannel(TW_NAME_PRINTER, narrow.c_str(), nullptr, &size);
    });
    if (first != TW_SIZE_GIVEN && first < 1) {
        return first;
    }
    const int given = first == TW_SIZE_GIVEN ? size : first;
    // An empty list gives 0, which ProcMain treats as a failure because it needs a handle above 0.
    if (given < 1) {
        return 0;
    }
    if (given > kMaxAnswerSize) {
        return kNoMemory;
    }
    std::vector<char> buffer(static_cast<std::size_t>(given) + 1, '\0');
    int second = given;
    const int answered = Guarded(u"TWGetAvailableChannel(2nd)", [&] {
        return m_pTWGetAvailableChannel(TW_NAME_PRINTER, narrow.c_str(), buffer.data(), &second);
    });
    if (answered <= 0) {
        return answered;
    }
    // No more entries than the buffer holds, whatever count the library gives.
    std::unique_ptr<ChannelEntry[]> list;
    const int count = ChannelEntriesFromBytes(buffer, answered, list);
    if (count <= 0) {
        return count;
    }
    // The outer loop runs over the fixed table, so the preference is the table's and not the
    // library's: if the list names 0x10000003 first and 4 second, both with the status bit, 4 is
    // opened.
    for (const DWORD id : kStatusChannels) {
        trace.Print(u"Target Channel : 0x%08x\n", static_cast<unsigned>(id));
        for (int i = 0; i < count; ++i) {
            trace.Print(u"ChanBuff.Channel : 0x%08x, ChanBuff.Mode : 0x%04x\n",
                        static_cast<unsigned>(list[i].dwChannel), static_cast<unsigned>(list[i].wMode));
            // A channel listed without the status bit is passed over; a later entry or the next
            // channel in the table may still serve.
            if (list[i].dwChannel != id || (list[i].wMode & TW_MODE_STATUS) == 0) {
                continue;
            }
            trace.Print(u"Open Channel : 0x%08x\n", static_cast<unsigned>(id));
            // The first match settles the choice: a failed opening is returned as it is, and the
            // remaining channels are not tried.
            const int handle = Guarded(u"TWOpenChannel",
                                       [&] { return m_pTWOpenChannel(TW_NAME_PRINTER, narrow.c_str(), id); });
            m_dwChannel = id;
            m_wMode = list[i].wMode;
            return handle;
        }
    }
    return kNoStatusChannel;
}

// ppStatus must not be null, which ProcMain has checked. The block passes to the caller only with
// a positive result.
int CGetPrinterStatus::GetPrnStatus(int handle, char** ppStatus) {
    CTraceLog trace(u"CGetPrinterStatus::GetPrnStatus");
    *ppStatus = nullptr;
    int size = 0;
    const int first = Guarded(u"TWGetStatus(1st)", [&] { return m_pTWGetStatus(handle, nullptr, &size); });
    trace.Print(u"hChannel = %#x, iRet = %d\n", static_cast<unsigned>(handle), first);
    // A positive first answer is the size itself, as -4 gives it in *size.
    if (first != TW_SIZE_GIVEN && first < 1) {
        return first;
    }
    const int given = first == TW_SIZE_GIVEN ? size : first;
    trace.Print(u"iSize = %d\n", given);
    if (given < 1) {
        return 0;
    }
    // The size comes from the library, so it is bounded before one is added and memory is
    // requested.
    if (given > kMaxStatusReplySize) {
        return kNoMemory;
    }
    // GMEM_FIXED makes the returned value the pointer itself, so no GlobalLock is needed. The
    // zeroed extra byte puts a NUL behind a reply of full length.
    auto* buffer =
        static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(given) + 1));
    if (buffer == nullptr) {
        return kNoMemory;
    }
    int second = given;
    const int result = Guarded(u"TWGetStatus(2nd)", [&] { return m_pTWGetStatus(handle, buffer, &second); });
    if (result <= 0) {
        // No reply: the block is not the caller's to free.
        GlobalFree(buffer);
        return result;
    }
    *ppStatus = buffer;
    // The count must not exceed the size allocated for, since ProcMain reads that many bytes: with
    // 120 given and a result of 200, 120 is returned.
    return std::min(result, given);
}

void CGetPrinterStatus::EndProc(HMODULE module, int handle) {
    // Taken down in the reverse of the order it was set up: channel, library, module. The pointers
    // lead into the module, so unloading it must come last.
    if (handle != 0 && m_pTWCloseChannel != nullptr) {
        Guarded(u"TWCloseChannel", [&] { return m_pTWCloseChannel(handle); });
    }
    if (m_pTWRelease != nullptr) {
        Guarded(u"TWRelease", [this] { return m_pTWRelease(); });
    }
    if (module != nullptr) {
        FreeLibrary(module);
    }
}
