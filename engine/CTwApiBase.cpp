/*
 * Loads the two-way library, binds its entry points and caches what it answers about printers.
 * Initialize tries the library the driver names, then the default one in the system folder, binds
 * the functions and calls TWInitialize; it sets m_bEnable when that gives 0, and the query methods
 * refuse work without the flag. Printer names are narrowed to the ANSI code page before a call.
 * Channel lists and device IDs are kept per name kind and name, each cache under its own critical
 * section. Destroy undoes all this, but only once the reference count is 0.
 */
#include "engine/CTwApiBase.h"

#include <cstring>
#include <limits>

#include "foundation/CDatReader.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "ikw/text.h"
#include "win/codepage.h"
#include "win/error.h"
#include "win/file.h"
#include "win/module.h"

namespace {

// Used when the driver names no usable library or the one it names does not load.
constexpr char16_t kDefaultLibrary[] = u"TWAPI.DLL";
constexpr char16_t kDriverKey[] = u"Software\\NORVA\\IKW3\\Driver\\";
// A size the library gives beyond this is taken as a broken answer, not as an allocation.
constexpr int kMaxReplySize = 1 << 20;

// Holds a critical section for a scope, so that early returns and exceptions leave it too.
class CCsGuard {
public:
    explicit CCsGuard(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CCsGuard() { LeaveCriticalSection(&m_cs); }
    CCsGuard(const CCsGuard&) = delete;
    CCsGuard& operator=(const CCsGuard&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// Both calls of the size protocol. A first result of -4 (size in *size) or of 1 or more (the
// size itself) leads to the second call with a zeroed buffer of size + 1 bytes, whose result is
// answered; 0 and errors of the first call are answered as they are.
template <class Call>
int TwoCalls(const char16_t* entry, Call&& call, std::vector<char>& buffer) {
    buffer.clear();
    int size = 0;
    const std::u16string first = std::u16string(entry) + u"(1st)";
    const int r = Guarded(first.c_str(), [&] { return call(nullptr, &size); });
    if (r != TW_SIZE_GIVEN && r < 1) {
        return r;
    }
    // With -4 and a size of 120, or with a plain result of 120, the buffer gets 121 zero bytes and
    // the second call is told 120. The extra byte keeps a text terminated even when the library
    // fills all 120.
    const int given = r == TW_SIZE_GIVEN ? size : r;
    if (given < 1 || given > kMaxReplySize) {
        return -1;
    }
    buffer.assign(static_cast<std::size_t>(given) + 1, '\0');
    int second = given;
    const std::u16string secondName = std::u16string(entry) + u"(2nd)";
    return Guarded(secondName.c_str(), [&] { return call(buffer.data(), &second); });
}

// Refuses folder separators and drive colons: "X.DLL" passes, "..\X.DLL" and "C:X.DLL" do not.
bool IsBareName(const std::u16string& name) {
    return name.find_first_of(u"\\/:") == std::u16string::npos;
}

template <class F>
bool Bind(HMODULE module, F& slot, const char* name) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
    return slot != nullptr;
}

} // namespace

// The name in the ANSI code page for the library. A character without a mapping fails the
// conversion: a "?" would name another printer.
BOOL NarrowName(LPCWSTR name, std::string& out) {
    const std::size_t length = ikw::WideLength(name);
    std::vector<char> buffer(length * 2 + 1, '\0');
    BOOL usedDefault = FALSE;
    // WideCharToMultiByte reports unmappable characters in two ways. For UTF-8 it rejects a
    // used-default pointer, so WC_ERR_INVALID_CHARS makes a lone surrogate fail with 0 instead;
    // other code pages do not take that flag and report through usedDefault.
    const bool utf8 = GetACP() == CP_UTF8;
    const int n =
        WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : 0, name, -1, buffer.data(),
                            static_cast<int>(buffer.size()), nullptr, utf8 ? nullptr : &usedDefault);
    if (n == 0 || usedDefault) {
        // The conversion itself succeeded here, so the error code has to be set by hand.
        if (usedDefault) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        }
        CTraceLog trace;
        trace.Print(u"PrinterName Convert Error : %d\n", static_cast<int>(GetLastError()));
        return FALSE;
    }
    out.assign(buffer.data());
    return TRUE;
}

std::u16string SystemFolderFile(const std::u16string& file) {
    WCHAR folder[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // 0 is a failure, and a value of MAX_PATH or more is the size needed, with no usable path in
    // the buffer. Past this check the path is not empty, which path.back() relies on. The empty
    // answer tells Initialize not to load.
    if (n == 0 || n >= MAX_PATH) {
        return {};
    }
    std::u16string path(ikw::WideView(folder));
    if (path.back() != u'\\') {
        path.push_back(u'\\');
    }
    return path + file;
}

CTwApiBase::CTwApiBase(BOOL bInitialize) {
    CTraceLog trace(u"CTwApiBase::CTwApiBase");
    // Each flag records whether its section exists. Initialize refuses to run unless both do, and
    // the destructor and DropCaches touch only the sections that were set up.
    m_bCsChannelReady = InitializeCriticalSectionAndSpinCount(&m_CsTWGetAvailableChannel, 0);
    if (!m_bCsChannelReady) {
        trace.Print(u"m_CsTWGetAvailableChannel failed\n");
    }
    m_bCsDeviceIdReady = InitializeCriticalSectionAndSpinCount(&m_CsTWGetDeviceID, 0);
    if (!m_bCsDeviceIdReady) {
        trace.Print(u"m_CsTWGetDeviceID failed\n");
    }
    if (bInitialize) {
        Initialize();
    }
}

CTwApiBase::~CTwApiBase() {
    // Goes before the sections are deleted, because DropCaches enters them.
    Destroy();
    if (m_bCsChannelReady) {
        DeleteCriticalSection(&m_CsTWGetAvailableChannel);
    }
    if (m_bCsDeviceIdReady) {
        DeleteCriticalSection(&m_CsTWGetDeviceID);
    }
}

int ChannelEntriesFromBytes(const std::vector<char>& bytes, int count,
                            std::unique_ptr<ChannelEntry[]>& list) {
    list.reset();
    // The count is the library's word, so it is capped by the whole entries the buffer can hold: a
    // count of 5 with room for 3 gives 3. The division drops the spare end byte that TwoCalls
    // adds. Errors and 0 give no list.
    const int held = static_cast<int>(bytes.size() / sizeof(ChannelEntry));
    const int n = count < held ? count : held;
    if (n < 1) {
        return 0;
    }
    list = std::make_unique<ChannelEntry[]>(static_cast<std::size_t>(n));
    std::memcpy(list.get(), bytes.data(), static_cast<std::size_t>(n) * sizeof(ChannelEntry));
    return n;
}

std::u16string DeviceIdFromBytes(const std::vector<char>& bytes) {
    std::size_t length = 0;
    // The text ends at the first zero byte or at the end of the buffer, so an unterminated answer
    // is not read past its end.
    while (length < bytes.size() && bytes[length] != 0) {
        ++length;
    }
    if (length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    const int n = static_cast<int>(length);
    // The first conversion only measures. As n leaves out the terminator, wide does too and is
    // exactly the string's length.
    const int wide = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
    if (wide <= 0) {
        return {};
    }
    std::u16string text(static_cast<std::size_t>(wide), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, text.data(), wide);
    return text;
}

IKW_POLL_PATH CTwApiBase& CTwApiBase::GetInstance() {
    // Constructed without loading anything; the CTwApi constructor calls Initialize after taking
    // its reference. The language makes this first construction thread-safe.
    static CTwApiBase instance(FALSE);
    return instance;
}

// Gives the path of the driver's own library, or an empty string when the printer, the driver or
// its TWAPI32 value is lacking or the value is not acceptable; Initialize then goes on to the
// default library.
std::u16string CTwApiBase::LibraryPathFromDriver() const {
    // The printer of the current entry point, whose driver may name its own library.
    const CBaseInfo& info = GetMonitorContext()->m_BaseInfo;
    const std::u16string printer = info.m_strPrinterName;
    const std::u16string driver = info.m_strDriverName;
    if (printer.empty() || driver.empty()) {
        return {};
    }
    const std::u16string key = std::u16string(kDriverKey) + driver;
    const std::u16string value = CDatReader().GetPrivateRegString(printer.c_str(), key.c_str(), u"TWAPI32");
    if (value.empty()) {
        return {};
    }
    std::u16string modelId = info.m_strModelID;
    if (modelId.empty()) {
        GetModelIDFromDriverKey(printer.c_str(), driver.c_str(), modelId);
    }
    WCHAR folder[MAX_PATH] = {};
    if (GetInstallPath(folder, MAX_PATH, driver.c_str(), modelId.c_str(), printer.c_str())) {
        // The value is appended as it stands, so the folder must already end in a separator.
        return std::u16string(ikw::WideView(folder)) + value;
    }
    // Without an install folder only a bare file name is taken, and only from the system folder.
    return IsBareName(value) ? SystemFolderFile(value) : std::u16string();
}

// Can be called again: a loaded module is kept, and TWInitialize is not repeated once m_hTwApi is
// 0 or more. If binding fails, the module stays loaded and the next call tries to bind again.
BOOL CTwApiBase::Initialize() {
    CTraceLog trace(u"CTwApiBase::Initialize");
    if (!m_bCsChannelReady || !m_bCsDeviceIdReady) {
        return FALSE;
    }
    if (m_hInst == nullptr) {
        const std::u16string path = LibraryPathFromDriver();
        if (!path.empty()) {
            trace.Print(u"Before:[1st]LoadLibrary(%s)\n", path.c_str());
            m_hInst = LoadLibraryW(path.c_str());
            if (m_hInst == nullptr) {
                trace.Print(u"LoadLibrary(%s) failed : %u\n", path.c_str(),
                            static_cast<unsigned>(GetLastError()));
            }
        }
    }
    if (m_hInst == nullptr) {
        trace.Print(u"Before:[2nd]LoadLibrary(TWAPI.DLL)\n");
        const std::u16string path = SystemFolderFile(kDefaultLibrary);
        if (!path.empty()) {
            m_hInst = LoadLibraryW(path.c_str());
        }
        if (m_hInst == nullptr) {
            trace.Print(u"LoadLibrary(%s) failed : %u\n", path.c_str(),
                        static_cast<unsigned>(GetLastError()));
        }
    }
    if (m_hInst != nullptr && m_hTwApi < 0) {
        if (SetTwapiFunc(m_hInst)) {
            m_hTwApi = Guarded(u"TWInitialize", [this] { return m_pTWInitialize(); });
            // Only 0 enables the binding. A positive result leaves it disabled, yet Destroy still
            // calls TWRelease for it.
            m_bEnable = m_hTwApi == 0 ? TRUE : FALSE;
        }
        trace.Print(u"After:TWInitialize(), m_hTwApi : %d, m_bEnable : %d\n", m_hTwApi,
                    static_cast<int>(m_bEnable.load()));
    }
    return m_bEnable;
}

BOOL CTwApiBase::SetTwapiFunc(HMODULE hModule) {
    // Binding stops at the first missing export, leaving the later pointers as they were; one
    // missing function is enough to keep TWInitialize from being called.
    const bool all =
        Bind(hModule, m_pTWInitialize, "TWInitialize") && Bind(hModule, m_pTWRelease, "TWRelease") &&
        Bind(hModule, m_pTWGetDeviceID, "TWGetDeviceID") &&
        Bind(hModule, m_pTWGetAvailableChannel, "TWGetAvailableChannel") &&
        Bind(hModule, m_pTWOpenChannel, "TWOpenChannel") &&
        Bind(hModule, m_pTWCloseChannel, "TWCloseChannel") && Bind(hModule, m_pTWSetOption, "TWSetOption") &&
        Bind(hModule, m_pTWGetOption, "TWGetOption") &&
        Bind(hModule, m_pTWReceiveCancel, "TWReceiveCancel") &&
        Bind(hModule, m_pTWGetStatus, "TWGetStatus") && Bind(hModule, m_pTWReceive, "TWReceive") &&
        Bind(hModule, m_pTWSend, "TWSend");
    return all ? TRUE : FALSE;
}

int CTwApiBase::TWGetAvailableChannel(int nameKind, LPCWSTR name, const ChannelEntry** ppList) {
    if (ppList != nullptr) {
        *ppList = nullptr;
    }
    if (!m_bEnable || name == nullptr) {
        return -1;
    }
    CTraceLog trace(u"CTwApiBase::TWGetAvailableChannel");
    std::string narrow;
    if (!NarrowName(name, narrow)) {
        return -1;
    }
    // Held across the library call as well, so a second caller for the same printer waits and then
    // finds the list in the cache.
    CCsGuard lock(m_CsTWGetAvailableChannel);
    const CacheKey key{nameKind, narrow};
    ChannelCache& cache = m_channelCache[key];
    // Only lists with entries count as cached. A printer that gave none or an error is asked again
    // at the next call, and a filled entry is not replaced, which keeps the pointers handed out
    // valid until DropCaches.
    if (cache.nCount <= 0 || !cache.pBuffer) {
        cache = ChannelCache{};
        std::vector<char> bytes;
        const int r = TwoCalls(
            u"TWGetAvailableChannel",
            [&](char* buffer, int* size) {
                return m_pTWGetAvailableChannel(nameKind, narrow.c_str(), buffer, size);
            },
            bytes);
        // Here r is the second call's result, taken as the number of entries and not of bytes.
        const int count = ChannelEntriesFromBytes(bytes, r, cache.pBuffer);
        if (count >= 1) {
            cache.nCount = count;
        }
    }
    if (ppList != nullptr) {
        *ppList = cache.pBuffer.get();
    }
    return cache.nCount;
}

// Answers the cached text or asks the library. The result is 0 for a cache hit, for a disabled
// binding and for a name that cannot be converted, so the returned text, not the result, tells
// whether an ID was found.
std::u16string CTwApiBase::TWGetDeviceID(int nameKind, LPCWSTR name, int* pResult) {
    int result = 0;
    m_nDeviceIDResult = 0;
    if (pResult != nullptr) {
        *pResult = 0;
    }
    if (!m_bEnable || name == nullptr) {
        return {};
    }
    CTraceLog trace(u"CTwApiBase::TWGetDeviceID");
    std::string narrow;
    if (!NarrowName(name, narrow)) {
        return {};
    }
    CCsGuard lock(m_CsTWGetDeviceID);
    std::u16string& cached = m_deviceIdCache[CacheKey{nameKind, narrow}];
    // An empty text means not known yet, so a failed or empty answer is asked for again next time.
    if (cached.empty()) {
        std::vector<char> bytes;
        result = TwoCalls(
            u"TWGetDeviceID",
            [&](char* buffer, int* size) { return m_pTWGetDeviceID(nameKind, narrow.c_str(), buffer, size); },
            bytes);
        if (result >= 0) {
            cached = DeviceIdFromBytes(bytes);
            if (!cached.empty()) {
                trace.Print(u"DeviceID : %s\n", cached.c_str());
            }
        }
        m_nDeviceIDResult = result;
        if (pResult != nullptr) {
            *pResult = result;
        }
    }
    // The copy is made before the guard leaves the section, so the caller's text does not depend
    // on the cache.
    return cached;
}

// Neither cached nor locked: each call that passes the checks reaches the library, and its result
// is handed back.
int CTwApiBase::TWOpenChannel(int nameKind, LPCWSTR name, DWORD channelId) {
    if (!m_bEnable || name == nullptr) {
        return -1;
    }
    std::string narrow;
    if (!NarrowName(name, narrow)) {
        return -1;
    }
    return Guarded(u"TWOpenChannel", [&] { return m_pTWOpenChannel(nameKind, narrow.c_str(), channelId); });
}

IKW_POLL_PATH int CTwApiBase::AddRef() {
    return ++m_nRefCount;
}

IKW_POLL_PATH int CTwApiBase::Release() {
    int count = m_nRefCount.load();
    // The count is lowered only from a positive value, so surplus releases leave it at 0. A failed
    // exchange reloads count, and the loop tests it again. The new count is answered: 2 gives 1, 1
    // gives 0, and 0 stays 0.
    while (count > 0 && !m_nRefCount.compare_exchange_weak(count, count - 1)) {
    }
    return count > 0 ? count - 1 : 0;
}

// The two sections are entered one after the other, never together. Clearing the channel cache
// frees the arrays whose pointers TWGetAvailableChannel handed out.
void CTwApiBase::DropCaches() {
    if (m_bCsChannelReady) {
        CCsGuard lock(m_CsTWGetAvailableChannel);
        m_channelCache.clear();
    }
    if (m_bCsDeviceIdReady) {
        CCsGuard lock(m_CsTWGetDeviceID);
        m_deviceIdCache.clear();
    }
}

void CTwApiBase::ClearFunctions() {
    m_pTWInitialize = nullptr;
    m_pTWRelease = nullptr;
    m_pTWGetDeviceID = nullptr;
    m_pTWGetAvailableChannel = nullptr;
    m_pTWOpenChannel = nullptr;
    m_pTWCloseChannel = nullptr;
    m_pTWSetOption = nullptr;
    m_pTWGetOption = nullptr;
    m_pTWReceiveCancel = nullptr;
    m_pTWGetStatus = nullptr;
    m_pTWReceive = nullptr;
    m_pTWSend = nullptr;
}

IKW_POLL_PATH int CTwApiBase::Destroy() {
    // Any remaining reference, a handle's or the monitoring one, keeps the library. The answer is
    // 0 here as well, so it does not tell whether anything was unloaded.
    if (m_nRefCount.load() != 0) {
        return 0;
    }
    CTraceLog trace(u"CTwApiBase::Destroy");
    DropCaches();
    // TWRelease is code inside the module, so it has to run before FreeLibrary.
    if (m_hTwApi >= 0 && m_pTWRelease != nullptr) {
        const int r = Guarded(u"TWRelease", [this] { return m_pTWRelease(); });
        if (r >= 0) {
            m_hTwApi = -1;
            m_bEnable = FALSE;
        }
    }
    if (m_hInst != nullptr) {
        FreeLibrary(m_hInst);
        m_hInst = nullptr;
        // Resetting the handle along with the module lets a later Initialize load, bind and start
        // the library afresh. The pointers are cleared because they point into the unloaded
        // module.
        m_hTwApi = -1;
        m_bEnable = FALSE;
        ClearFunctions();
    }
    return 0;
}
