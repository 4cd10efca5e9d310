// The machine hive is a SQLite file every process of the root can write, with rows of any kind:
// keys whose parents form cycles or name no key, names of odd length, with NULs or stored as
// text, values of unknown types and of any length. Whatever the rows, walking the registry
// from the top (enumerating, opening, querying every key and value into buffers of the sizes
// the key's own information gives) ends, stays within the buffers and agrees with itself.
// Input: a list of rows, each a kind byte, then its fields (ids, flags, counted names, a type,
// a counted data block), written into the hive as another process would.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "win/error.h"
#include "win/registry.h"

namespace {

constexpr int kMaxRows = 48;
constexpr int kMaxDepth = 6;

struct Store {
    sqlite3* db = nullptr;
    std::atomic<std::uint64_t>* change = nullptr;
};

Store& OwnStore() {
    static Store store = [] {
        const std::string root = fuzzroot::OwnRoot("hive");
        HKEY key = nullptr;
        FUZZ_CHECK(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS);
        RegCloseKey(key);
        Store s;
        const std::string file = root + "/registry/machine.db";
        FUZZ_CHECK(sqlite3_open_v2(file.c_str(), &s.db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK);
        sqlite3_busy_timeout(s.db, 5000);
        const int fd = ::open((file + "-change").c_str(), O_RDWR | O_CLOEXEC);
        FUZZ_CHECK(fd >= 0);
        void* p = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        FUZZ_CHECK(p != MAP_FAILED);
        s.change = static_cast<std::atomic<std::uint64_t>*>(p);
        return s;
    }();
    return store;
}

// Counts a change as a writing process does, so the layer's caches drop what they held.
void Changed(Store& s) {
    s.change->fetch_add(2);
}

void Exec(Store& s, const char* sql) {
    FUZZ_CHECK(sqlite3_exec(s.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t U32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        }
        return v;
    }
    std::string Bytes(std::size_t n) {
        n = std::min(n, m_size - m_at);
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Key ids the rows use: the hive's own first keys (1 the top, 2 SOFTWARE, 3 Classes), 0 and the
// rows' own from 10 on.
sqlite3_int64 KeyIdOf(std::uint8_t b) {
    return b % 64 < 4 ? b % 64 : 10 + (b % 64 - 4);
}

void Bind(sqlite3_stmt* st, int index, const std::string& bytes, bool asText) {
    if (asText) {
        sqlite3_bind_text(st, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_blob(st, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
}

void WriteRows(Store& s, Input& in) {
    sqlite3_stmt* key = nullptr;
    sqlite3_stmt* val = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(
                   s.db, "INSERT OR IGNORE INTO keys(id, parent, name, folded, class) VALUES(?, ?, ?, ?, ?)",
                   -1, &key, nullptr) == SQLITE_OK);
    FUZZ_CHECK(sqlite3_prepare_v2(
                   s.db, "INSERT OR IGNORE INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?)",
                   -1, &val, nullptr) == SQLITE_OK);
    for (int row = 0; row < kMaxRows && in.More(); ++row) {
        const std::uint8_t kind = in.Byte();
        const std::uint8_t flags = in.Byte();
        sqlite3_stmt* st = kind % 2 == 0 ? key : val;
        if (kind % 2 == 0) {
            sqlite3_bind_int64(st, 1, 10 + in.Byte() % 60);
        }
        sqlite3_bind_int64(st, kind % 2 == 0 ? 2 : 1, KeyIdOf(in.Byte()));
        // Keys: id, parent, name, folded, class; values: key, name, folded, type, data.
        const int nameColumn = kind % 2 == 0 ? 3 : 2;
        const std::string name = in.Bytes(in.Byte());
        Bind(st, nameColumn, name, (flags & 2) != 0);
        // The folded spelling the lookups use: the name's own bytes, or bytes of its own.
        Bind(st, nameColumn + 1, (flags & 1) != 0 ? name : in.Bytes(in.Byte()), (flags & 4) != 0);
        if (kind % 2 == 0) {
            Bind(st, 5, in.Bytes(in.Byte() % 8), false);
        } else {
            const std::uint32_t type = in.U32();
            if ((flags & 8) != 0) {
                sqlite3_bind_double(st, 4, type / 3.0);
            } else {
                sqlite3_bind_int64(st, 4, static_cast<std::int32_t>(type));
            }
            const std::size_t length = in.Byte() | (in.Byte() << 8);
            Bind(st, 5, in.Bytes(length), (flags & 16) != 0);
        }
        (void)sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    sqlite3_finalize(key);
    sqlite3_finalize(val);
}

void WalkValues(HKEY key, DWORD values, DWORD maxName, DWORD maxData) {
    for (DWORD i = 0; i < values + 1 && i < 64; ++i) {
        // Exactly the sizes the key's information gave, so a write past them is caught.
        std::vector<char16_t> name(maxName + 1);
        std::vector<BYTE> data(std::max<DWORD>(maxData, 1));
        DWORD nameChars = maxName + 1;
        DWORD type = 0;
        DWORD bytes = maxData;
        const LONG e = RegEnumValueW(key, i, name.data(), &nameChars, nullptr, &type, data.data(), &bytes);
        if (i == values) {
            FUZZ_CHECK(e == ERROR_NO_MORE_ITEMS);
            break;
        }
        FUZZ_CHECK(e == ERROR_SUCCESS);
        FUZZ_CHECK(nameChars <= maxName && name[nameChars] == 0 && bytes <= maxData);
        // The value read by its name, into its size and into one byte fewer.
        if (std::char_traits<char16_t>::length(name.data()) != nameChars) {
            continue; // a name with a NUL cannot be asked for
        }
        std::vector<BYTE> again(std::max<DWORD>(bytes, 1));
        DWORD againBytes = bytes;
        DWORD againType = 0;
        const LONG q = RegQueryValueExW(key, name.data(), nullptr, &againType, again.data(), &againBytes);
        if (q == ERROR_SUCCESS) {
            FUZZ_CHECK(againBytes <= bytes);
        }
        if (bytes > 1) {
            std::vector<BYTE> small(bytes - 1);
            DWORD smallBytes = bytes - 1;
            (void)RegQueryValueExW(key, name.data(), nullptr, nullptr, small.data(), &smallBytes);
        }
    }
}

void Walk(HKEY key, int depth) {
    DWORD subkeys = 0;
    DWORD maxSubkey = 0;
    DWORD maxClass = 0;
    DWORD values = 0;
    DWORD maxValueName = 0;
    DWORD maxValue = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, &maxClass, &values,
                         &maxValueName, &maxValue, nullptr, nullptr) != ERROR_SUCCESS) {
        return;
    }
    WalkValues(key, values, maxValueName, maxValue);
    for (DWORD i = 0; i < subkeys + 1 && i < 64; ++i) {
        std::vector<char16_t> name(maxSubkey + 1);
        std::vector<char16_t> cls(maxClass + 1);
        DWORD nameChars = maxSubkey + 1;
        DWORD classChars = maxClass + 1;
        const LONG e =
            RegEnumKeyExW(key, i, name.data(), &nameChars, nullptr, cls.data(), &classChars, nullptr);
        if (i == subkeys) {
            FUZZ_CHECK(e == ERROR_NO_MORE_ITEMS);
            break;
        }
        FUZZ_CHECK(e == ERROR_SUCCESS && nameChars <= maxSubkey && name[nameChars] == 0);
        if (depth >= kMaxDepth) {
            continue;
        }
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name.data(), 0, KEY_READ, &child) == ERROR_SUCCESS) {
            Walk(child, depth + 1);
            RegCloseKey(child);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Store& s = OwnStore();
    Input in(data, size);
    WriteRows(s, in);
    Changed(s);
    Walk(HKEY_LOCAL_MACHINE, 0);
    // A write beside the rows, and a delete of what the rows put under the keys it can reach.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz\\Added", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        const DWORD one = 1;
        RegSetValueExW(key, u"One", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
        RegCloseKey(key);
    }
    (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Fuzz\\Added");
    // The next input starts from the hive's own first keys again.
    Exec(s, "DELETE FROM keys WHERE id > 3; DELETE FROM vals;");
    Changed(s);
    return 0;
}
