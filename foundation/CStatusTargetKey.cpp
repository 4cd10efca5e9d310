#include "foundation/CStatusTargetKey.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "win/error.h"

// One thing read of a printer's key: a value of the key or of a subkey (its error, type and
// bytes), or whether a subkey opens (`keyFact`, with an empty name).
struct CStatusTargetKey::Fact {
    std::u16string subKey; // empty: the key itself
    std::u16string name;
    bool keyFact = false;
    LONG error = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::string data;
};

namespace {

// Status replies are far smaller; a larger value is written without a look at the stored one.
constexpr DWORD kMaxComparedBytes = 64 * 1024;
// A value larger than this is read each time rather than kept.
constexpr DWORD kMaxKeptBytes = 4096;

using Fact = CStatusTargetKey::Fact;

// What was found of one printer's key, true while the user's hive stays in `stamp`.
struct Entry {
    std::uint64_t generation = 0; // 0: unused
    std::uint64_t used = 0;
    std::u16string printer;
    std::u16string port;
    ikw::registry::ReadStamp stamp;
    BOOL found = FALSE;
    std::u16string path;
    bool opensForWriting = false; // the key was opened with all access
    bool opensForReading = false;
    std::vector<Fact> facts;

    Fact* Find(std::u16string_view subKey, std::u16string_view name, bool keyFact) {
        for (Fact& f : facts) {
            if (f.keyFact == keyFact && f.name == name && f.subKey == subKey) {
                return &f;
            }
        }
        return nullptr;
    }
    void Put(Fact fact) {
        if (Fact* known = Find(fact.subKey, fact.name, fact.keyFact)) {
            *known = std::move(fact);
        } else {
            facts.push_back(std::move(fact));
        }
    }
};

// A process monitors one printer, a tray program or a status window a few; the printer used
// least recently makes room for another.
constexpr std::size_t kMaxPrinters = 16;

// Set when the table below is destroyed with the module that holds it; a static destructor that
// still uses a printer's key after that finds nothing kept and reads the hive.
bool g_keptGone = false;

class KeptTargets {
public:
    KeptTargets() = default;
    KeptTargets(const KeptTargets&) = delete;
    KeptTargets& operator=(const KeptTargets&) = delete;
    ~KeptTargets() { g_keptGone = true; }

    std::mutex lock;
    std::array<Entry, kMaxPrinters> entries;
    std::uint64_t generations = 0;
    std::uint64_t ticks = 0;

    Entry* Of(LPCWSTR printer, LPCWSTR port) {
        const std::u16string_view printerName = ikw::WideView(printer);
        const std::u16string_view portName = ikw::WideView(port);
        for (Entry& e : entries) {
            if (e.generation != 0 && e.printer == printerName && e.port == portName) {
                return &e;
            }
        }
        return nullptr;
    }
    Entry& Reuse(LPCWSTR printer, LPCWSTR port) {
        Entry* e = Of(printer, port);
        if (e == nullptr) {
            e = &entries[0];
            for (Entry& candidate : entries) {
                if (candidate.used < e->used) {
                    e = &candidate;
                }
            }
            e->printer.assign(ikw::WideView(printer));
            e->port.assign(ikw::WideView(port));
        }
        e->generation = ++generations;
        e->path.clear();
        e->facts.clear();
        e->opensForWriting = e->opensForReading = false;
        return *e;
    }
};

// A static object, not a heap one: a module that is freed takes its table with it.
IKW_POLL_PATH KeptTargets* TheKept() {
    static KeptTargets kept;
    return g_keptGone ? nullptr : &kept;
}

bool CurrentStamp(ikw::registry::ReadStamp& stamp) {
    return ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, stamp);
}

// The value as the registry holds it now; false when what it holds cannot be kept (a failure
// other than a missing value, or a value too large).
bool ReadWhole(HKEY key, LPCWSTR name, Fact& fact) {
    DWORD size = 0;
    fact.error = RegQueryValueExW(key, name, nullptr, &fact.type, nullptr, &size);
    fact.data.clear();
    if (fact.error != ERROR_SUCCESS) {
        return fact.error == ERROR_FILE_NOT_FOUND;
    }
    if (size > kMaxKeptBytes) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    fact.data.resize(size);
    DWORD read = size;
    return RegQueryValueExW(key, name, nullptr, &fact.type, reinterpret_cast<LPBYTE>(fact.data.data()),
                            &read) == ERROR_SUCCESS &&
           read == size;
}

bool FactHolds(const Fact& f, DWORD type, const void* bytes, DWORD size) {
    return f.error == ERROR_SUCCESS && f.type == type && f.data.size() == size &&
           (size == 0 || std::memcmp(f.data.data(), bytes, size) == 0);
}

DWORD FactDword(const Fact& f, DWORD defaultValue) {
    DWORD value = defaultValue;
    if (f.error == ERROR_SUCCESS && f.data.size() <= sizeof value) {
        std::memcpy(&value, f.data.data(), f.data.size());
    }
    return value;
}

} // namespace

// The printer's entry, locked, while it still holds for the hive's state this key was made in.
class CStatusTargetKey::Kept {
public:
    explicit Kept(const CStatusTargetKey& key) {
        KeptTargets* table = key.m_nEntry >= 0 ? TheKept() : nullptr;
        if (table == nullptr) {
            return;
        }
        m_guard = std::unique_lock(table->lock);
        Entry& e = table->entries[static_cast<std::size_t>(key.m_nEntry)];
        if (e.generation == key.m_nGeneration && e.stamp == key.m_stamp) {
            m_entry = &e;
        } else {
            m_guard.unlock();
        }
    }
    Entry* operator->() const { return m_entry; }
    explicit operator bool() const { return m_entry != nullptr; }

private:
    std::unique_lock<std::mutex> m_guard;
    Entry* m_entry{nullptr};
};

IKW_POLL_PATH CStatusTargetKey::CStatusTargetKey(LPCWSTR printerName, LPCWSTR portName, BOOL create)
    : m_bCreate(create) {
    KeptTargets* table = TheKept();
    ikw::registry::ReadStamp now;
    if (table == nullptr || !CurrentStamp(now)) {
        m_bFound = Find(printerName, portName);
        return;
    }
    {
        std::lock_guard guard(table->lock);
        if (Entry* e = table->Of(printerName, portName); e != nullptr && e->stamp == now) {
            e->used = ++table->ticks;
            m_bFound = e->found;
            e->path.copy(m_szPath, e->path.size());
            m_szPath[e->path.size()] = 0;
            m_nEntry = static_cast<int>(e - table->entries.data());
            m_nGeneration = e->generation;
            m_stamp = now;
            return;
        }
    }
    // Found under the state the stamp was taken in: a write since then moves the stamp on, so
    // what is kept here is never used for the hive as it is after that write.
    m_bFound = Find(printerName, portName);
    std::lock_guard guard(table->lock);
    Entry& e = table->Reuse(printerName, portName);
    e.used = ++table->ticks;
    e.stamp = now;
    e.found = m_bFound;
    e.path.assign(ikw::WideView(m_szPath));
    m_nEntry = static_cast<int>(&e - table->entries.data());
    m_nGeneration = e.generation;
    m_stamp = now;
}

IKW_POLL_PATH CStatusTargetKey::~CStatusTargetKey() = default;

BOOL CStatusTargetKey::Find(LPCWSTR printerName, LPCWSTR portName) {
    const BOOL byPort = printerName == nullptr || printerName[0] == u'\0';
    const LPCWSTR name = byPort ? portName : printerName;
    m_szPath[0] = 0;
    return name != nullptr && name[0] != u'\0' && GetTargetPrnKey(name, byPort, m_szPath, kPathChars) == 0
               ? TRUE
               : FALSE;
}

void CStatusTargetKey::Open() {
    if (m_bTried) {
        return;
    }
    m_bTried = true;
    if (!m_bFound) {
        return;
    }
    if (m_bCreate) {
        m_key.Create(HKEY_CURRENT_USER, m_szPath, nullptr, KEY_ALL_ACCESS);
    } else {
        m_key.Open(HKEY_CURRENT_USER, m_szPath, KEY_READ);
    }
    // Only an opened key is kept as such: a failure may pass (a busy store), and is tried again.
    if (!m_key.IsOpen()) {
        return;
    }
    if (Kept kept(*this); kept) {
        (m_bCreate ? kept->opensForWriting : kept->opensForReading) = true;
    }
}

IKW_POLL_PATH BOOL CStatusTargetKey::IsOpen() {
    if (!m_bFound) {
        return FALSE;
    }
    if (!m_bTried) {
        if (Kept kept(*this); kept) {
            if (m_bCreate ? kept->opensForWriting : kept->opensForReading) {
                return TRUE;
            }
        }
        Open();
    }
    return m_key.IsOpen();
}

int CStatusTargetKey::ReadValue(LPCWSTR subKey, LPCWSTR name, Fact& fact) {
    Open();
    if (!m_key.IsOpen()) {
        return -1;
    }
    fact.subKey.assign(ikw::WideView(subKey));
    fact.name.assign(ikw::WideView(name));
    if (subKey == nullptr || subKey[0] == 0) {
        return ReadWhole(m_key.GetHandle(), name, fact) ? 1 : -1;
    }
    HKEY sub = nullptr;
    const LONG error = RegOpenKeyExW(m_key.GetHandle(), subKey, 0, KEY_READ, &sub);
    if (error != ERROR_SUCCESS) {
        fact.keyFact = true;
        fact.name.clear();
        fact.error = error;
        // A missing subkey is kept as missing; any other failure may pass.
        return error == ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    const bool whole = ReadWhole(sub, name, fact);
    RegCloseKey(sub);
    return whole ? 1 : -1;
}

bool CStatusTargetKey::Learn(LPCWSTR subKey, LPCWSTR name, Fact& fact) {
    const int read = ReadValue(subKey, name, fact);
    if (read < 0) {
        return false;
    }
    if (Kept kept(*this); kept && read > 0) {
        if (!fact.keyFact && !fact.subKey.empty()) {
            Fact opens;
            opens.subKey = fact.subKey;
            opens.keyFact = true;
            kept->Put(std::move(opens));
        }
        kept->Put(fact);
    }
    return true;
}

bool CStatusTargetKey::Holds(LPCWSTR name, DWORD type, const void* bytes, DWORD size) {
    if (size > kMaxComparedBytes || (bytes == nullptr && size != 0)) {
        return false;
    }
    if (Kept kept(*this); kept) {
        if (const Fact* f = kept->Find({}, ikw::WideView(name), false)) {
            return FactHolds(*f, type, bytes, size);
        }
    }
    Fact fact;
    if (Learn(nullptr, name, fact)) {
        return FactHolds(fact, type, bytes, size);
    }
    if (!IsOpen()) {
        return false;
    }
    std::vector<BYTE> stored(static_cast<std::size_t>(size) + 1); // a longer value does not fit
    DWORD storedType = REG_NONE;
    DWORD storedSize = size + 1;
    return RegQueryValueExW(m_key.GetHandle(), name, nullptr, &storedType, stored.data(), &storedSize) ==
               ERROR_SUCCESS &&
           storedType == type && storedSize == size &&
           (size == 0 || std::memcmp(stored.data(), bytes, size) == 0);
}

IKW_POLL_PATH BOOL CStatusTargetKey::Store(LPCWSTR name, DWORD type, const void* bytes, DWORD size) {
    if (Kept kept(*this); kept && m_bFound && (m_bCreate ? kept->opensForWriting : kept->opensForReading)) {
        // The steady case, in one look: an opened key whose value holds these bytes already.
        if (const Fact* f = kept->Find({}, ikw::WideView(name), false);
            f != nullptr && size <= kMaxComparedBytes && (bytes != nullptr || size == 0) &&
            FactHolds(*f, type, bytes, size)) {
            return TRUE;
        }
    }
    if (!IsOpen()) {
        return FALSE;
    }
    if (Holds(name, type, bytes, size)) {
        return TRUE;
    }
    Open();
    if (!m_key.IsOpen() || (bytes == nullptr && size != 0)) {
        return FALSE;
    }
    ikw::registry::ReadStamp before;
    bool kept = false;
    {
        const Kept entry(*this);
        kept = static_cast<bool>(entry);
    }
    kept = kept && CurrentStamp(before) && before == m_stamp;
    const LONG error =
        RegSetValueExW(m_key.GetHandle(), name, 0, type, static_cast<const BYTE*>(bytes), size);
    ikw::registry::ReadStamp after;
    // This write alone moved the hive on by one change: what was kept still holds, with the value
    // as written. Any other write meanwhile leaves the printer to be looked at anew.
    const bool alone = kept && error == ERROR_SUCCESS && CurrentStamp(after) && after.hive == before.hive &&
                       after.change == before.change + 2;
    if (Kept entry(*this); entry) {
        if (alone) {
            Fact fact;
            fact.name.assign(ikw::WideView(name));
            fact.type = type;
            fact.data.assign(static_cast<const char*>(bytes), size);
            entry->Put(std::move(fact));
            entry->stamp = after;
            m_stamp = after;
        } else {
            entry->stamp = {};
            m_nEntry = -1;
        }
    }
    return error == ERROR_SUCCESS ? TRUE : FALSE;
}

IKW_POLL_PATH DWORD CStatusTargetKey::QueryDword(LPCWSTR name, DWORD defaultValue) {
    if (Kept kept(*this); kept) {
        if (const Fact* f = kept->Find({}, ikw::WideView(name), false)) {
            return FactDword(*f, defaultValue);
        }
    }
    Fact fact;
    if (Learn(nullptr, name, fact)) {
        return FactDword(fact, defaultValue);
    }
    return IsOpen() ? m_key.QueryDword(name, defaultValue) : defaultValue;
}

IKW_POLL_PATH BOOL CStatusTargetKey::QuerySubKeyDword(LPCWSTR subKey, LPCWSTR name, DWORD defaultValue,
                                                      DWORD* value) {
    *value = defaultValue;
    if (Kept kept(*this); kept) {
        const std::u16string_view subKeyName = ikw::WideView(subKey);
        if (const Fact* opens = kept->Find(subKeyName, {}, true)) {
            if (opens->error != ERROR_SUCCESS) {
                return FALSE;
            }
            if (const Fact* f = kept->Find(subKeyName, ikw::WideView(name), false)) {
                *value = FactDword(*f, defaultValue);
                return TRUE;
            }
        }
    }
    Fact fact;
    if (Learn(subKey, name, fact)) {
        if (fact.keyFact) {
            return FALSE;
        }
        *value = FactDword(fact, defaultValue);
        return TRUE;
    }
    if (!IsOpen()) {
        return FALSE;
    }
    const CRegistryKey sub(m_key.GetHandle(), subKey, FALSE, KEY_READ);
    if (!sub.IsOpen()) {
        return FALSE;
    }
    *value = sub.QueryDword(name, defaultValue);
    return TRUE;
}
