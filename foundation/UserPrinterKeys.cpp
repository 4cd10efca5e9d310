/*
 * Keeps one registry key per monitored printer for the current user, from the first lookup to its
 * deletion. GetCurrentUserKey runs the main path: it looks the key up and, when that fails, has
 * AddTargetPrnKey purge old keys, create a new one and call the monitoring library to fill it.
 * Lookups share a table of keys found earlier, which holds only as long as the hive's read stamp
 * does not change. The purge asks the spooler about local printers, and ImportNotifySettings
 * copies item lines of a profile section into values below a key.
 */
#include "foundation/UserPrinterKeys.h"

#include <mutex>
#include <string>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/DriverPaths.h"
#include "foundation/PrinterSwitch.h"
#include "ikw/modules.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/module.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/spooler.h"

namespace {

// Counts characters without the NUL, so a buffer for a path needs one more.
constexpr std::size_t kMaxKeyPath = 260;
constexpr DWORD kNameBytes = 520;
// One below the largest int, so the last ++index in CreateTargetPrnKey still fits and its loop can
// end.
constexpr int kLastIndex = 2147483646;
constexpr DWORD kSettingInUse = 0;
constexpr DWORD kSettingDeleting = 255;
constexpr DWORD kDefaultTimer = 10;
// What the caller sees when the defaults entry throws instead of returning.
constexpr int kLibraryFault = -99;
constexpr DWORD kSectionChars = 32767;
constexpr std::u16string_view kItemTag = u"ITEM";

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

LPCWSTR RootOf(BOOL isNetwork) {
    return isNetwork ? kNetworkTargetRoot : kLocalTargetRoot;
}

void Clear(LPWSTR out, DWORD size) {
    if (out != nullptr && size > 0) {
        out[0] = 0;
    }
}

// A copy that does not fit (with its NUL) copies nothing.
bool CopyOut(LPWSTR out, DWORD size, std::u16string_view text) {
    // The NUL needs room too: 4 characters fit a size of 5 but not of 4, and nothing fits a size
    // of 0. A text that is too long leaves an empty string, because a cut path could name another
    // key.
    if (out == nullptr || text.size() >= size) {
        Clear(out, size);
        return false;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return true;
}

// Pads to 16 digits, so 7 becomes "P0000000000000007". The caller counts from 0 to kLastIndex, at
// most ten digits, so 16 - digits.size() cannot wrap.
std::u16string IndexedName(int index) {
    std::string digits = std::to_string(index);
    digits.insert(0, 16 - digits.size(), '0');
    return u"P" + std::u16string(digits.begin(), digits.end());
}

std::u16string Join(std::u16string_view parent, std::u16string_view child) {
    std::u16string path(parent);
    path.push_back(u'\\');
    path.append(child);
    return path;
}

// The printer's level-2 information (size, then data); null when it cannot be read.
const PRINTER_INFO_2W* ReadPrinterInfo2(HANDLE printer, std::vector<BYTE>& buffer) {
    // The first call only asks for the size; if the information grows before the second, that one
    // fails and the result is null. The structure's strings lie in `buffer` as well, so the
    // returned pointer holds only while the caller keeps the buffer unchanged, but the printer may
    // be closed before it is used.
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) {
        return nullptr;
    }
    buffer.assign(needed, 0);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
        return nullptr;
    }
    return reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
}

// Whether a local key's printer is gone: the spooler says it does not exist, or it has lost its
// driver or print processor. A printer that cannot be opened for any other reason (a spooler
// not yet started at log-on, an unreachable server) or whose information cannot be read is
// kept, so a passing failure never deletes the user's preferences.
bool IsStalePrinter(LPCWSTR printerName, CTraceLog& trace) {
    HANDLE printer = nullptr;
    if (!OpenPrinterForUse(printerName, &printer, nullptr)) {
        // Read before the trace line, which could itself change the last error.
        const DWORD error = GetLastError();
        trace.Print(u"OpenPrinter(%s) failed: %u\n", printerName, error);
        return IsPrinterGoneError(error) != FALSE;
    }
    std::vector<BYTE> buffer;
    const PRINTER_INFO_2W* info = ReadPrinterInfo2(printer, buffer);
    ClosePrinter(printer);
    return info != nullptr && (IsEmpty(info->pDriverName) || IsEmpty(info->pPrintProcessor));
}

// The integer after "=", as the C run-time reads one: blanks, a sign, digits.
DWORD ParseItemValue(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Unsigned arithmetic wraps at 32 bits: "-1" gives 4294967295 and "4294967296" gives 0.
    // Reading stops at the first other character, so "12;x" gives 12, and a text without digits
    // gives 0.
    DWORD value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<DWORD>(text[i] - u'0');
    }
    return negative ? 0u - value : value;
}

// The keys the lookup below found, each with the state of the user's hive it was found in. A
// printer's monitoring looks for its key at every poll; while no process of the machine wrote
// the hive since, the key found before is the one the lookup would find again.
// Set when the table below is destroyed with the module that holds it (the monitoring library
// is loaded and freed by its callers); a static destructor that still looks a key up after that
// finds nothing kept and reads the hive.
bool g_foundKeysGone = false;

// m_lock guards the table alone; the stamps are read outside it. An entry counts only while its
// stamp equals the current one, so entries need no removal when a key is deleted.
class FoundKeys {
public:
    FoundKeys() = default;
    FoundKeys(const FoundKeys&) = delete;
    FoundKeys& operator=(const FoundKeys&) = delete;
    ~FoundKeys() { g_foundKeysGone = true; }

    bool Find(std::u16string_view name, BOOL isNetwork, std::u16string& path) {
        ikw::registry::ReadStamp now;
        if (!ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, now)) {
            return false;
        }
        std::lock_guard guard(m_lock);
        for (const Found& f : m_found) {
            // The network flag is compared too, since a port and a printer may share a name while
            // their keys lie under different roots.
            if (f.stamp == now && f.network == isNetwork && ikw::EqualNoCase(f.name, name)) {
                path = f.path;
                return true;
            }
        }
        return false;
    }

    // Keeps a key found between two reads of the same stamp.
    void Keep(std::u16string_view name, BOOL isNetwork, const std::u16string& path,
              const ikw::registry::ReadStamp& before) {
        ikw::registry::ReadStamp after;
        // Unequal stamps mean the hive was written during the search, so the path may already be
        // out of date.
        if (!ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, after) || !(after == before)) {
            return;
        }
        std::lock_guard guard(m_lock);
        // What was found under another state of the hive is never found again.
        std::erase_if(m_found, [&after](const Found& f) { return !(f.stamp == after); });
        // A full table takes no new entry and drops none; a key left out is searched for in the
        // registry at each lookup until the stamp changes.
        if (m_found.size() < kMaxFound) {
            m_found.push_back({std::u16string(name), isNetwork, path, after});
        }
    }

private:
    // A process monitors one printer, a tray program or window a few.
    static constexpr std::size_t kMaxFound = 16;
    struct Found {
        std::u16string name;
        BOOL network;
        std::u16string path;
        ikw::registry::ReadStamp stamp;
    };
    std::mutex m_lock;
    std::vector<Found> m_found;
};

// A static object, not a heap one: a module that is freed takes its table with it.
FoundKeys* TheFoundKeys() {
    static FoundKeys keys;
    // The flag is a plain bool without a destructor, so it can still be read after the table is
    // gone.
    return g_foundKeysGone ? nullptr : &keys;
}

} // namespace

// Asks the table first, then walks the subkeys and takes the first whose "Name" matches. `out`
// stays untouched when the root cannot be opened or no key matches, but is emptied when the path
// does not fit.
int GetTargetPrnKey(LPCWSTR name, BOOL isNetwork, LPWSTR out, DWORD size) {
    if (!IsEmpty(name)) {
        std::u16string kept;
        FoundKeys* keys = TheFoundKeys();
        if (keys != nullptr && keys->Find(ikw::WideView(name), isNetwork, kept)) {
            return CopyOut(out, size, kept) ? 0 : 1;
        }
    }
    // Must come before the root is opened: Keep compares this stamp with one taken after the
    // search, and only a pair around the whole search shows that nothing changed meanwhile.
    ikw::registry::ReadStamp before;
    const bool keep = ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, before);
    const LPCWSTR rootPath = RootOf(isNetwork);
    const CRegistryKey root(HKEY_CURRENT_USER, rootPath, FALSE);
    if (!root.IsOpen()) {
        return 4;
    }
    if (IsEmpty(name)) {
        return 1;
    }
    for (DWORD index = 0;; ++index) {
        const std::u16string subKey = root.EnumKey(index);
        if (subKey.empty()) {
            return 1;
        }
        const CRegistryKey target(root.GetHandle(), subKey.c_str(), FALSE);
        // A subkey that does not open, perhaps just deleted by another process, is passed over;
        // only an empty name from EnumKey ends the search.
        if (!target.IsOpen()) {
            continue;
        }
        const std::u16string keyName = target.QueryString(u"Name", nullptr, kNameBytes);
        if (!keyName.empty() && ikw::EqualNoCase(keyName, ikw::WideView(name))) {
            const std::u16string path = Join(ikw::WideView(rootPath), subKey);
            FoundKeys* keys = keep ? TheFoundKeys() : nullptr;
            if (keys != nullptr) {
                keys->Keep(ikw::WideView(name), isNetwork, path, before);
            }
            return CopyOut(out, size, path) ? 0 : 1;
        }
    }
}

int CreateTargetPrnKey(LPCWSTR name, BOOL isNetwork, LPWSTR out, DWORD size) {
    CTraceLog trace(u"CreateTargetPrnKey");
    Clear(out, size);
    if (IsEmpty(name)) {
        return 2; // a key without a name would only wait for the next purge
    }
    const LPCWSTR rootPath = RootOf(isNetwork);
    CRegistryKey root;
    root.Create(HKEY_CURRENT_USER, rootPath);
    if (!root.IsOpen()) {
        return 4;
    }
    for (int index = 0; index <= kLastIndex; ++index) {
        const std::u16string path = Join(ikw::WideView(rootPath), IndexedName(index));
        // Both roots have 37 characters, so a path here has 37 + 1 + 17 = 55. The limit matters
        // only if a root grows.
        if (path.size() > kMaxKeyPath) {
            return 6;
        }
        CRegistryKey target;
        const BOOL created = target.Create(HKEY_CURRENT_USER, path.c_str());
        if (!target.IsOpen()) {
            return 3;
        }
        // The key was there before, so its index is taken. Trying upwards from 0 means that gaps
        // left by deleted keys are filled again.
        if (!created) {
            continue;
        }
        // Written first because lookups go by it. A key left here without a name is one the purge
        // deletes, under either root.
        if (!target.SetString(u"Name", name)) {
            return 2;
        }
        if (!CopyOut(out, size, path)) {
            return 5;
        }
        target.SetDword(u"Setting", kSettingInUse);
        target.SetDword(u"Timer", kDefaultTimer);
        const int result = target.QueryDwordNoDefault(u"Setting") == kSettingInUse ? 0 : 1;
        trace.Print(u"CreateTargetPrnKey : %s (%d)\n", path.c_str(), result);
        return result;
    }
    return 3;
}

int AddTargetPrnKey(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, BOOL isNetwork, LPWSTR out,
                    DWORD size) {
    CTraceLog trace(u"AddTargetPrnKey");
    // Runs before the creation, so the indexes of stale keys are free for the new one.
    PurgeTargetPrnKeys();
    // The choice between port and printer name must match the one in GetCurrentUserKey; otherwise
    // the lookup would not find the key added here and would add another each time.
    if (CreateTargetPrnKey(isNetwork ? portName : printerName, isNetwork, out, size) != 0) {
        return 1;
    }
    WCHAR driver[MAX_PATH] = {};
    // Without a printer name the driver stays empty, and GetPrnDllPath has only `modelId` to go
    // by.
    if (!IsEmpty(printerName)) {
        GetPrinterDriverName(printerName, driver, MAX_PATH);
    }
    WCHAR library[MAX_PATH] = {};
    GetPrnDllPath(library, MAX_PATH, driver, modelId, printerName);
    const HMODULE module = library[0] != 0 ? LoadLibraryW(library) : nullptr;
    if (module == nullptr) {
        trace.Print(u"AddTargetPrnKey : error : PrnDll cannot be loaded (%s)\n", library);
        return 4;
    }
    const auto entry =
        reinterpret_cast<PFN_PrSetRegDefaultValue>(GetProcAddress(module, "PrSetRegDefaultValue"));
    if (entry == nullptr) {
        trace.Print(u"AddTargetPrnKey : error : no PrSetRegDefaultValue in %s\n", library);
        FreeLibrary(module);
        return 5;
    }
    // An exception from the library's entry becomes kLibraryFault, so FreeLibrary still runs. The
    // key already has its name by now, so a lookup made from inside the entry can find it.
    const int result = ikw::GuardedCall(kLibraryFault, entry, printerName, driver, portName, modelId,
                                        static_cast<LPCWSTR>(nullptr));
    FreeLibrary(module);
    trace.Print(u"PrSetRegDefaultValue : %d\n", result);
    return result;
}

int GetCurrentUserKey(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, BOOL* pIsNetwork, LPWSTR out,
                      DWORD size, int* pNewTarget) {
    // The printer name wins: with both a name and a port the target is local. With neither it
    // counts as local too, but CreateTargetPrnKey refuses the empty name and no key is made.
    const BOOL isNetwork = IsEmpty(printerName) && !IsEmpty(portName) ? TRUE : FALSE;
    if (pIsNetwork != nullptr) {
        *pIsNetwork = isNetwork;
    }
    WCHAR key[kMaxKeyPath + 1] = {};
    // Any result but 0 leads to adding, 4 included: when the root does not exist yet,
    // CreateTargetPrnKey makes it.
    if (GetTargetPrnKey(isNetwork ? portName : printerName, isNetwork, key, kMaxKeyPath + 1) == 0) {
        CopyOut(out, size, ikw::WideView(key));
        return 0;
    }
    const int result = AddTargetPrnKey(printerName, portName, modelId, isNetwork, key, kMaxKeyPath + 1);
    if (pNewTarget != nullptr) {
        *pNewTarget = result == 0 ? 1 : 0;
    }
    // Copied whatever the result, because a key whose defaults failed still exists. If none was
    // made, `key` is empty and so `out` becomes empty.
    CopyOut(out, size, ikw::WideView(key));
    return result;
}

int PurgeTargetPrnKeys() {
    CTraceLog trace(u"PurgeTargetPrnKeys");
    {
        const CRegistryKey root(HKEY_CURRENT_USER, kLocalTargetRoot, FALSE, KEY_ALL_ACCESS);
        if (!root.IsOpen()) {
            return -1;
        }
        for (DWORD index = 0;; ++index) {
            const std::u16string subKey = root.EnumKey(index);
            if (subKey.empty()) {
                break;
            }
            const std::u16string path = Join(ikw::WideView(kLocalTargetRoot), subKey);
            // Declared outside the block below, whose end releases `target` before the key is
            // deleted.
            bool stale = false;
            {
                const CRegistryKey target(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
                if (!target.IsOpen()) {
                    continue;
                }
                const std::u16string printer = target.QueryString(u"Name", nullptr, kNameBytes);
                // A key without a name is stale at once, without asking the spooler.
                stale = printer.empty() || IsStalePrinter(printer.c_str(), trace);
            }
            if (stale) {
                trace.Print(u"PurgeTargetPrnKeys : delete %s\n", path.c_str());
                DeleteTargetPrnKey(path.c_str());
            }
        }
    }
    const CRegistryKey root(HKEY_CURRENT_USER, kNetworkTargetRoot, FALSE, KEY_ALL_ACCESS);
    if (!root.IsOpen()) {
        return -1;
    }
    for (DWORD index = 0;; ++index) {
        const std::u16string subKey = root.EnumKey(index);
        if (subKey.empty()) {
            break;
        }
        const std::u16string path = Join(ikw::WideView(kNetworkTargetRoot), subKey);
        bool stale = false;
        {
            const CRegistryKey target(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
            if (!target.IsOpen()) {
                continue;
            }
            // The spooler is not asked here, as the name is a port and not a printer; a missing
            // name is the only ground for deletion.
            stale = target.QueryString(u"Name", nullptr, kNameBytes).empty();
        }
        if (stale) {
            trace.Print(u"PurgeTargetPrnKeys : delete %s\n", path.c_str());
            DeleteUserKeyTree(path.c_str());
        }
    }
    return 0;
}

int DeleteTargetPrnKey(LPCWSTR subKeyPath) {
    if (IsEmpty(subKeyPath)) {
        return -1; // never the hive's root
    }
    {
        CRegistryKey key(HKEY_CURRENT_USER, subKeyPath, FALSE, KEY_ALL_ACCESS);
        if (!key.IsOpen()) {
            return -1;
        }
        // Set before the deletion starts, so a process that still reads the key meanwhile finds
        // 255 in place of 0.
        key.SetDword(u"Setting", kSettingDeleting);
    }
    DeleteUserKeyTree(subKeyPath);
    return 0;
}

// Works depth first, because RegDeleteKeyW refuses a key that still has subkeys. A -1 from any
// level goes up through all callers and ends the deletion, leaving the keys not yet reached.
int DeleteUserKeyTree(LPCWSTR subKeyPath) {
    if (IsEmpty(subKeyPath)) {
        return -1; // never the hive's root
    }
    {
        const CRegistryKey key(HKEY_CURRENT_USER, subKeyPath, FALSE, KEY_ALL_ACCESS);
        if (!key.IsOpen()) {
            return -1;
        }
        // Index 0 is read each time because the remaining subkeys move down after a deletion: with
        // A, B and C, once A is gone, index 1 would be C and B would be missed.
        for (std::u16string child = key.EnumKey(0); !child.empty();) {
            const std::u16string path = Join(ikw::WideView(subKeyPath), child);
            if (path.size() > kMaxKeyPath || DeleteUserKeyTree(path.c_str()) != 0) {
                return -1;
            }
            std::u16string next = key.EnumKey(0);
            if (next == child) {
                return -1; // the subkey outlived its deletion: stop rather than loop forever
            }
            child = std::move(next);
        }
    }
    // Comes after the block, so `key` is released first. A subkey that this call fails to delete
    // is noticed one level up, where EnumKey(0) gives the same name again.
    RegDeleteKeyW(HKEY_CURRENT_USER, subKeyPath);
    return 0;
}

BOOL ImportNotifySettings(LPCWSTR targetKeyPath, LPCWSTR section, LPCWSTR profilePath) {
    CTraceLog trace(u"ImportNotifySettings");
    if (IsEmpty(targetKeyPath) || IsEmpty(section) || IsEmpty(profilePath)) {
        return FALSE;
    }
    const std::u16string path = Join(ikw::WideView(targetKeyPath), u"Notify");
    if (path.size() > kMaxKeyPath) {
        return FALSE;
    }
    CRegistryKey notify;
    // Noted before any value is written: a new key holds nothing to keep, so the loop below can
    // then write without asking.
    const bool existed = !notify.Create(HKEY_CURRENT_USER, path.c_str());
    if (!notify.IsOpen()) {
        return FALSE;
    }
    const int itemCount = static_cast<int>(GetPrivateProfileIntW(section, u"ITEMNUM", 0, profilePath));
    if (itemCount <= 0) {
        trace.Print(u"ImportNotifySettings : no ITEMNUM in [%s]\n", section);
        return FALSE;
    }
    std::vector<WCHAR> lines(kSectionChars, 0);
    const DWORD length = GetPrivateProfileSectionW(section, lines.data(), kSectionChars, profilePath);
    // GetPrivateProfileSectionW returns the size less two when the section was cut; nothing is
    // imported then, rather than a part.
    if (length >= kSectionChars - 2) {
        return FALSE;
    }
    int taken = 0;
    // The lines follow each other, each ended by a NUL, with one more NUL after the last. `at`
    // steps over a line and its NUL: "ITEM001=5" moves it by 10.
    for (std::size_t at = 0; at < length && lines[at] != 0 && taken < itemCount;) {
        const std::u16string_view line = ikw::WideView(&lines[at]);
        at += line.size() + 1;
        WCHAR digits[4] = {};
        DWORD value = 0;
        // The "ITEMNUM" line is in the section as well, but "NUM" is not three digits, so it is
        // skipped and not counted.
        if (!ParseNotifyItemLine(line.data(), digits, value)) {
            continue;
        }
        // Counted before the check for a kept value, so ITEMNUM limits the item lines considered
        // and not the values written. With ITEMNUM=2 a third item line is not read.
        ++taken;
        if (existed && notify.QueryValueSize(digits) != 0) {
            continue;
        }
        notify.SetDword(digits, value);
    }
    return TRUE;
}

BOOL ParseNotifyItemLine(LPCWSTR line, WCHAR (&digits)[4], DWORD& value) {
    digits[0] = 0;
    const std::u16string_view text = ikw::WideView(line);
    // Tries each "ITEM" in turn, case counting, since the first need not be the right one: in
    // "ITEMITEM001=7" the one at 0 fails, the one at 4 gives the digits "001" and the value 7.
    for (std::size_t at = text.find(kItemTag); at != std::u16string_view::npos;
         at = text.find(kItemTag, at + 1)) {
        const std::size_t first = at + kItemTag.size();
        // Also guards the reads below: past this test the text has at least first + 4 characters,
        // so substr(first + 4) is in range. For "ITEM012=" it is empty and the value is 0.
        if (first + 3 >= text.size() || text[first + 3] != u'=') {
            continue;
        }
        bool allDigits = true;
        for (std::size_t k = first; k < first + 3; ++k) {
            allDigits = allDigits && text[k] >= u'0' && text[k] <= u'9';
        }
        if (allDigits) {
            text.copy(digits, 3, first);
            digits[3] = 0;
            value = ParseItemValue(text.substr(first + 4));
            return TRUE;
        }
    }
    return FALSE;
}

BOOL GetPrinterDriverName(LPCWSTR printerName, LPWSTR out, DWORD size) {
    return GetPrinterDriverAndPort(printerName, out, size, nullptr, 0);
}

BOOL GetPrinterDriverAndPort(LPCWSTR printerName, LPWSTR driverOut, DWORD driverSize, LPWSTR portOut,
                             DWORD portSize) {
    // Emptied before the first return, so a failed call does not leave an old name in either
    // buffer.
    Clear(driverOut, driverSize);
    Clear(portOut, portSize);
    if (IsEmpty(printerName)) {
        return FALSE;
    }
    HANDLE printer = nullptr;
    if (!OpenPrinterForUse(printerName, &printer, nullptr)) {
        return FALSE;
    }
    std::vector<BYTE> buffer;
    const PRINTER_INFO_2W* info = ReadPrinterInfo2(printer, buffer);
    ClosePrinter(printer);
    if (info == nullptr) {
        return FALSE;
    }
    // Driver and port are copied in separate statements; joined by || in one, a copied driver name
    // would keep the port from being copied.
    const bool driver = driverOut != nullptr && !IsEmpty(info->pDriverName) &&
                        CopyOut(driverOut, driverSize, ikw::WideView(info->pDriverName));
    const bool port = portOut != nullptr && !IsEmpty(info->pPortName) &&
                      CopyOut(portOut, portSize, ikw::WideView(info->pPortName));
    return driver || port ? TRUE : FALSE;
}
