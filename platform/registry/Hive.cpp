#include "Hive.h"
#include "Hooks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "ikw/machine.h"
#include "ikw/registry.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"

namespace ikw::registry {
namespace {

// Long enough for another process's write call to finish, short enough that a stuck writer
// shows up as ERROR_CANTWRITE rather than a hang. IKW_REGISTRY_BUSY_MS changes it.
constexpr int kBusyTimeoutMs = 10000;

int BusyTimeoutMs() {
    const std::string text = Setting("IKW_REGISTRY_BUSY_MS");
    char* end = nullptr;
    const long ms = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end != nullptr && *end == 0 && ms >= 0 ? static_cast<int>(ms) : kBusyTimeoutMs;
}

// What tells one state of a file from another: a hive that failed is tried again once it changed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    std::int64_t modified = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Failure {
    FileIdentity file;
    LONG error = 0;
};

struct HiveTable {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Hive>> hives;
    std::map<std::string, Failure> failures;
    std::set<std::string> reported;
    struct Recent {
        std::uint64_t settings = 0; // the settings' count it was found under
        std::string root;
        std::string user;
        Hive* hive = nullptr;
    } recent[2]; // the machine's and the user's last answer
};

std::atomic<bool> g_forked{false};

HiveTable*& TablePointer() {
    // Never destroyed: static objects of the system use the registry in their destructors.
    static HiveTable* table = [] {
        // A connection's page cache then grows a page at a time as its hive is read, rather than
        // taking a block of twenty pages up front: hives are a few pages, and a program keeps a
        // connection open to each. Only taken before SQLite starts, which this is for the layer.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        ::pthread_atfork(nullptr, nullptr, [] { g_forked.store(true, std::memory_order_relaxed); });
        return new HiveTable;
    }();
    return table;
}

IKW_POLL_PATH HiveTable& Table() {
    HiveTable*& table = TablePointer();
    if (g_forked.load(std::memory_order_relaxed)) {
        // A SQLite connection must not cross a fork: the child leaves the parent's alone.
        g_forked.store(false, std::memory_order_relaxed);
        table = new HiveTable;
    }
    return *table;
}

// The batch of the calling thread (Transaction): hives with an open transaction, each held locked.
struct Batch {
    int depth = 0;
    std::vector<Hive*> hives;
    std::vector<std::unique_lock<std::recursive_mutex>> guards;
};
thread_local Batch t_batch;

std::string SafeFileComponent(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
            c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out.empty() ? std::string("%") : out;
}

// A host path as a SQLite file name URI.
std::string UriPath(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

using Seed = std::tuple<sqlite3_int64, sqlite3_int64, std::u16string_view>;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    class BLOB NOT NULL DEFAULT x'',
    written INTEGER NOT NULL DEFAULT 0,
    UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key INTEGER NOT NULL,
    name BLOB NOT NULL,
    folded BLOB NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
CREATE INDEX IF NOT EXISTS vals_order ON vals(key, id);
)sql";

// The change file beside the hive, shared by every process of the root. Its first word is the
// change number, which every write moves: odd from just before its commit until it ended. Then
// comes a list of what the latest writes changed, a ring of words: a value's hash, a deleted
// key, keys made, or everything. A write publishes the number first and its words after it, both
// before its commit; `reserved` moves before a write's words are stored and `listed` after, so
// that a reader tells a word overwritten while it read it (and one a writer that died while it
// listed left behind is read as a word like any other: it only drops more than needed).
constexpr std::uint64_t kListWords = 2048;
constexpr std::size_t kMostWordsOfAWrite = 256; // a write that changes more changes everything

} // namespace

struct SharedChanges {
    std::atomic<std::uint64_t> number;
    std::uint64_t unused0[7];
    std::atomic<std::uint64_t> listed;   // words listed so far, ever
    std::atomic<std::uint64_t> reserved; // words a write began to list
    std::uint64_t unused1[6];
    std::atomic<std::uint64_t> words[kListWords];
};

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the change file is shared by processes");
static_assert(offsetof(SharedChanges, number) == 0, "the change number stays the file's first word");

// A word of the list: the kind in its two low bits.
constexpr std::uint64_t kValueWord = 0; // the rest: the value's ValueHash
constexpr std::uint64_t kKeyWord = 1;   // the rest: the deleted key's row
constexpr std::uint64_t kTreeWord = 2;
constexpr std::uint64_t kAllWord = 3;

} // namespace

Hive::Hive(std::string file, sqlite3* db, bool readOnly)
    : m_file(std::move(file)), m_db(db), m_readOnly(readOnly) {
    static std::atomic<std::uint64_t> serials{0};
    m_serial = ++serials;
}

Statement::~Statement() {
    if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    if (m_live != nullptr) {
        --*m_live;
    }
}

Statement& Statement::Bind(int index, sqlite3_int64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

Statement& Statement::Bind(int index, std::string_view bytes) {
    static const char kEmpty = 0; // a zero-length blob, not NULL
    sqlite3_bind_blob(m_stmt, index, bytes.empty() ? &kEmpty : bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

std::string Statement::Blob(int column) const {
    const void* p = sqlite3_column_blob(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p != nullptr && n > 0 ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                                 : std::string();
}

std::u16string Statement::Text(int column) const {
    const std::string bytes = Blob(column);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

std::string NameBytes(std::u16string_view name) {
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * 2);
}

std::string FoldedBytes(std::u16string_view name) {
    std::string out;
    AppendFoldedBytes(out, name);
    return out;
}

void AppendFoldedBytes(std::string& out, std::u16string_view name) {
    std::size_t at = out.size();
    out.resize(at + name.size() * 2);
    for (char16_t c : name) {
        c = c < 0x80 ? (c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c) : FoldCase(c);
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
        out[at++] = static_cast<char>(c >> 8); // big-endian, so that blob order is code unit order
        out[at++] = static_cast<char>(c & 0xFF);
    }
}

namespace {

std::string FileIn(const std::string& root, HiveKind kind, const std::string& user) {
    const std::string dir = root + "/registry/";
    return kind == HiveKind::Machine ? dir + "machine.db" : dir + "user-" + SafeFileComponent(user) + ".db";
}

} // namespace

std::string Hive::FilePath(HiveKind kind) {
    return FileIn(RootDir(), kind, kind == HiveKind::User ? UserName() : std::string());
}

IKW_POLL_PATH Hive* Hive::Get(HiveKind kind, LONG& error) {
    // Every call asks for the hive of the same root and user as the one before, most likely; while
    // no setting changed, the root and user are those of that answer.
    const std::uint64_t settings = SettingsGeneration();
    HiveTable& t = Table();
    HiveTable::Recent& recent = t.recent[kind == HiveKind::User ? 1 : 0];
    {
        std::lock_guard guard(t.lock);
        if (recent.hive != nullptr && recent.settings == settings) {
            return recent.hive;
        }
    }
    std::string root = RootDir();
    std::string user = kind == HiveKind::User ? UserName() : std::string();
    std::lock_guard guard(t.lock);
    if (recent.hive != nullptr && recent.root == root && recent.user == user) {
        recent.settings = settings;
        return recent.hive;
    }
    const std::string file = FileIn(root, kind, user);
    auto it = t.hives.find(file);
    if (it != t.hives.end()) {
        recent = {settings, std::move(root), std::move(user), it->second.get()};
        return it->second.get();
    }
    const FileIdentity identity = IdentityOf(file);
    if (const auto failed = t.failures.find(file);
        failed != t.failures.end() && failed->second.file == identity) {
        error = failed->second.error;
        return nullptr;
    }
    std::unique_ptr<Hive> hive;
    std::string why;
    error = Open(file, kind, hive, why);
    if (error != ERROR_SUCCESS) {
        // One line per cause and file, however many calls meet it.
        if (t.reported.insert(file + '\n' + why).second) {
            std::fprintf(stderr, "registry: %s: %s\n", file.c_str(), why.c_str());
        }
        if (error == ERROR_BADDB || error == ERROR_CANTOPEN || error == ERROR_ACCESS_DENIED) {
            t.failures[file] = Failure{identity, error}; // until the file changes
        }
        return nullptr;
    }
    t.failures.erase(file);
    recent = {settings, std::move(root), std::move(user), hive.get()};
    return t.hives.emplace(file, std::move(hive)).first->second.get();
}

void Hive::CloseAll() {
    HiveTable& t = Table();
    std::lock_guard guard(t.lock);
    t.hives.clear();
    t.failures.clear();
    t.recent[0] = t.recent[1] = {};
}

LONG Hive::Open(const std::string& file, HiveKind kind, std::unique_ptr<Hive>& out, std::string& why) {
    const std::string dir = std::filesystem::path(file).parent_path().string();
    // The registry's folder is made in a machine root that is there; a missing root is a
    // mistyped one, and is left unmade.
    if (::mkdir(dir.c_str(), 0777) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        why = "the machine root " + std::filesystem::path(dir).parent_path().string() + " does not exist";
        return ERROR_PATH_NOT_FOUND;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            why = std::string("cannot open: ") + std::strerror(errno);
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTOPEN;
        }
        if (const LONG e = Create(file, kind, why); e != ERROR_SUCCESS) {
            return e;
        }
    } else if (!S_ISREG(st.st_mode)) {
        why = "cannot open: not a file";
        return ERROR_CANTOPEN;
    }
    // Writing needs the file and, for the write-ahead log, its folder.
    const bool readOnly = ::access(file.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0;
    std::unique_ptr<Hive> hive;
    if (const LONG e = Connect(file, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, hive, why);
        e != ERROR_SUCCESS) {
        return e;
    }
    if (const LONG e = hive->Check(why); e != ERROR_SUCCESS) {
        return e;
    }
    if (!readOnly) {
        // NORMAL sync keeps every committed write when a process dies.
        sqlite3_exec(hive->m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    std::string unmapped;
    hive->MapChangeFile(readOnly, unmapped); // without it nothing is kept, and writes are refused
    out = std::move(hive);
    return ERROR_SUCCESS;
}

LONG Hive::Connect(const std::string& file, int mode, std::unique_ptr<Hive>& out, std::string& why) {
    const bool readOnly = (mode & SQLITE_OPEN_READONLY) != 0;
    // A folder this user cannot write holds no log or shared index of a cleanly closed hive, and
    // none can be made: then nobody is writing the file, and it is read as it stands.
    std::string uri = "file:" + UriPath(file);
    if (readOnly && ::access((file + "-wal").c_str(), F_OK) != 0) {
        uri += "?immutable=1";
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(uri.c_str(), &db, mode | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        why = std::string("cannot open: ") + (db ? sqlite3_errmsg(db) : "no memory");
        sqlite3_close(db);
        return rc == SQLITE_NOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_CANTOPEN;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs());
    out.reset(new Hive(file, db, readOnly));
    return ERROR_SUCCESS;
}

LONG Hive::Create(const std::string& file, HiveKind kind, std::string& why) {
    // Made whole under a name of its own and then linked into place, so that no process ever
    // meets a half-made hive (an empty file is a damaged hive, not a new one).
    static std::atomic<unsigned> counter{0};
    const std::string temp = file + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const auto removeTemp = [&temp] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            ::unlink((temp + suffix).c_str());
        }
    };
    LONG e = ERROR_SUCCESS;
    {
        std::unique_ptr<Hive> hive;
        e = Connect(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, hive, why);
        if (e == ERROR_SUCCESS) {
            // WAL lets readers of other processes go on while one process writes.
            e = hive->Exec("PRAGMA journal_mode=WAL", true);
            e = e == ERROR_SUCCESS ? hive->CreateSchema(kind) : e;
            if (e != ERROR_SUCCESS) {
                why = std::string("cannot make the hive: ") + sqlite3_errmsg(hive->m_db);
            }
        }
    }
    if (e == ERROR_SUCCESS && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
        why = std::string("cannot make the hive: ") + std::strerror(errno);
        e = errno == EACCES || errno == EPERM || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    if (e == ERROR_CANTOPEN && ::access(std::filesystem::path(file).parent_path().c_str(), W_OK) != 0) {
        e = ERROR_ACCESS_DENIED;
    }
    removeTemp();
    return e; // EEXIST: another process made it meanwhile, and that one is used
}

LONG Hive::Check(std::string& why) {
    // Only a store this layer made serves: a file of another kind, or an empty one, is damage
    // to report, never a registry to start afresh in.
    const auto single = [this](const char* sql, sqlite3_int64& value, std::string& text) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int64(stmt, 0);
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                text = t != nullptr ? reinterpret_cast<const char*>(t) : "";
            }
        }
        sqlite3_finalize(stmt);
        return rc;
    };
    sqlite3_int64 tables = 0;
    std::string text;
    int rc = single("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('keys', 'vals')",
                    tables, text);
    if (rc == SQLITE_ROW && tables == 2) {
        sqlite3_int64 ignored = 0;
        rc = single("PRAGMA quick_check(1)", ignored, text);
        if (rc == SQLITE_ROW && text != "ok") {
            why = "damaged hive: " + text;
            return ERROR_BADDB;
        }
    }
    if (rc == SQLITE_ROW && tables == 2) {
        sqlite3_int64 root = 0;
        rc = single("SELECT count(*) FROM keys WHERE id = 1 AND parent = 0", root, text);
        if (rc == SQLITE_ROW && root == 1) {
            return ERROR_SUCCESS;
        }
    }
    if (rc == SQLITE_ROW) {
        why = "not a registry hive (its tables are missing)";
        return ERROR_BADDB;
    }
    why = std::string("not a registry hive: ") + sqlite3_errmsg(m_db);
    return Fail(rc, false, false);
}

LONG Hive::CreateSchema(HiveKind kind) {
    if (const LONG e = Exec("BEGIN IMMEDIATE", true); e != ERROR_SUCCESS) {
        return e;
    }
    LONG e = Exec(kSchema, true);
    if (e == ERROR_SUCCESS) {
        e = Exec("INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES(1, 0, x'', x'')", true);
    }
    if (e == ERROR_SUCCESS && kind == HiveKind::Machine) {
        // HKEY_CLASSES_ROOT is this hive's SOFTWARE\Classes; it exists from the start, as on Windows.
        sqlite3_int64 count = 0;
        {
            Statement probe = Prepare("SELECT count(*) FROM keys");
            if (!probe.Ok() || probe.Step() != SQLITE_ROW) {
                e = ERROR_BADDB;
            }
            count = probe.Ok() ? probe.Int(0) : 0;
        }
        if (e == ERROR_SUCCESS && count == 1) {
            for (const auto& [id, parent, name] : {Seed{2, 1, u"SOFTWARE"}, Seed{3, 2, u"Classes"}}) {
                Statement insert = Prepare("INSERT INTO keys(id, parent, name, folded) VALUES(?, ?, ?, ?)");
                if (!insert.Ok() || insert.Bind(1, id)
                                            .Bind(2, parent)
                                            .Bind(3, NameBytes(name))
                                            .Bind(4, FoldedBytes(name))
                                            .Step() != SQLITE_DONE) {
                    e = ERROR_BADDB;
                    break;
                }
            }
        }
    }
    if (e == ERROR_SUCCESS) {
        e = Exec("COMMIT", true);
    }
    if (e != ERROR_SUCCESS) {
        Exec("ROLLBACK", true);
    }
    return e;
}

LONG Hive::MapChangeFile(bool readOnly, std::string& why) {
    const std::string name = m_file + "-change";
    // Not waiting on a pipe put in its place.
    const int fd = readOnly ? ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                            : ::open(name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    const auto failed = [&why](const char* what, int error) {
        why = std::string(what) + std::strerror(error);
        return error == EACCES || error == EPERM || error == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    };
    if (fd < 0) {
        return failed("cannot open: ", errno); // a reader that cannot see the writers' count keeps nothing
    }
    constexpr off_t kWhole = sizeof(SharedChanges);
    constexpr off_t kNumber = sizeof(std::atomic<std::uint64_t>);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a file";
        return ERROR_CANTWRITE;
    }
    off_t size = st.st_size;
    int error = EINVAL;
    if (!readOnly && size < kWhole) {
        if (::ftruncate(fd, kWhole) == 0) {
            size = kWhole; // grown, never cut: other processes map it
        } else {
            error = errno;
        }
    }
    // A writer lists what it changes; a reader of a file that holds the number alone drops
    // everything whenever it moves.
    const off_t mapped = size >= kWhole ? kWhole : readOnly && size >= kNumber ? kNumber : 0;
    if (mapped > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(mapped),
                         readOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            m_shared = static_cast<SharedChanges*>(p);
            m_mapped = static_cast<std::size_t>(mapped);
            m_listed = mapped == kWhole;
            m_listedAt = m_listed ? m_shared->listed.load(std::memory_order_acquire) : 0;
        } else {
            error = errno;
        }
    }
    ::close(fd);
    return m_shared != nullptr ? ERROR_SUCCESS : failed("cannot map: ", error);
}

LONG Hive::ReadyToWrite() {
    if (m_readOnly && !Reopen()) {
        return ERROR_ACCESS_DENIED;
    }
    if (m_shared == nullptr) {
        // Looked at again at every write, so that writes go on once the file is right again.
        std::string why;
        if (const LONG e = MapChangeFile(false, why); e != ERROR_SUCCESS) {
            std::fprintf(stderr, "registry: %s-change: %s; the write is not made\n", m_file.c_str(),
                         why.c_str());
            return e;
        }
    }
    return ERROR_SUCCESS;
}

bool Hive::Reopen() {
    const std::string dir = std::filesystem::path(m_file).parent_path().string();
    if (::access(m_file.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0 || m_live != 0) {
        return false;
    }
    std::unique_ptr<Hive> fresh;
    std::string why;
    if (Connect(m_file, SQLITE_OPEN_READWRITE, fresh, why) != ERROR_SUCCESS ||
        fresh->Check(why) != ERROR_SUCCESS) {
        std::fprintf(stderr, "registry: %s: %s\n", m_file.c_str(), why.c_str());
        return false;
    }
    // The new connection takes the place of the old one; what was read through that is dropped,
    // and stamps taken under it no longer match.
    EndRead();
    for (auto& [sql, stmt] : m_statements) {
        sqlite3_finalize(stmt);
    }
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = std::exchange(fresh->m_db, nullptr);
    m_serial = fresh->m_serial;
    m_readOnly = false;
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (m_shared != nullptr) {
        ::munmap(m_shared, m_mapped);
        m_shared = nullptr;
        m_mapped = 0;
        m_listed = false;
    }
    MapChangeFile(false, why); // when it cannot be used, ReadyToWrite tells
    DropCache();
    ++m_epoch;
    return true;
}

std::uint64_t Hive::ValueHash(std::string_view item) {
    // The same in every process and program of the machine: the list of changes holds it.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ item.size();
    std::size_t at = 0;
    for (; at + 8 <= item.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, item.data() + at, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, item.data() + at, item.size() - at);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h & ~std::uint64_t{3};
}

const Hive::ValueRow* Hive::FindValue(std::uint64_t hash, std::string_view item) const {
    const auto it = m_values.find(hash);
    return it != m_values.end() && it->second.item == item ? &it->second : nullptr;
}

const Hive::ValueRow& Hive::KeepValue(std::uint64_t hash, ValueRow row) {
    ValueRow& slot = m_values[hash]; // another item of the same hash gives way
    slot = std::move(row);
    return slot;
}

void Hive::DropCache() {
    m_values.clear();
    m_children.clear();
    m_paths.clear();
    m_existing.clear();
    m_subkeys.clear();
}

void Hive::Drop(std::uint64_t word) {
    switch (word & 3) {
    case kValueWord:
        m_values.erase(word);
        return;
    case kKeyWord: {
        const KeyId id = static_cast<KeyId>(word >> 2);
        std::erase_if(m_values, [id](const auto& entry) {
            const std::string& item = entry.second.item;
            return item.size() >= sizeof id && std::memcmp(item.data(), &id, sizeof id) == 0;
        });
        m_existing.erase(id);
        [[fallthrough]];
    }
    case kTreeWord:
        m_children.clear();
        m_paths.clear();
        m_subkeys.clear();
        return;
    default:
        DropCache();
    }
}

bool Hive::StatementsAtRest() const {
    if (m_live == 0) {
        return true;
    }
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(m_db, nullptr); stmt != nullptr;
         stmt = sqlite3_next_stmt(m_db, stmt)) {
        if (sqlite3_stmt_busy(stmt) != 0) {
            return false; // stepped to a row: it holds the store as it was
        }
    }
    return true;
}

IKW_POLL_PATH Hive::Look Hive::Fresh() {
    if (m_writing || m_shared == nullptr) {
        return {}; // this process's own write: its reads go to the store, the cache stays
    }
    const std::uint64_t now = m_shared->number.load(std::memory_order_acquire);
    if (now == m_cachedAt && (now & 1) == 0) {
        return {true, true};
    }
    // What was kept and no write taken in changed answers even while a write is under way: that
    // write has not committed yet, or what it changes has been dropped.
    return {true, CatchUp(now)};
}

bool Hive::CatchUp(std::uint64_t seen) {
    ++m_epoch;
    SharedChanges& shared = *m_shared;
    if (!m_listed) {
        DropCache();
    } else {
        RunLookedHook();
        const std::uint64_t listed = shared.listed.load(std::memory_order_acquire);
        bool behind = listed < m_listedAt || listed - m_listedAt > kListWords;
        if (!behind) {
            for (std::uint64_t at = m_listedAt; at < listed; ++at) {
                Drop(shared.words[at % kListWords].load(std::memory_order_acquire));
            }
            // A word a later write stored over one of these while they were read shows here: its
            // writer moved `reserved` before it.
            behind = shared.reserved.load(std::memory_order_relaxed) - m_listedAt > kListWords;
        }
        if (behind) {
            DropCache();
        }
        m_listedAt = listed;
    }
    // What is read next must come from the store as it is from now on: a read transaction
    // begun before ends first, and one a statement still holds keeps this call from keeping (and
    // the next one looks again).
    const bool atRest = StatementsAtRest();
    if (!atRest) {
        return false;
    }
    EndRead();
    m_cachedAt = seen;
    // A write that began after `seen` was looked at may be listed above although it has not
    // committed: while one did, nothing read now is kept.
    return atRest && (seen & 1) == 0 && shared.number.load(std::memory_order_acquire) == seen;
}

void Hive::ChangedValue(std::string_view item) {
    m_changed.push_back(ValueHash(item) | kValueWord);
}

void Hive::ChangedKey(KeyId id) {
    m_changed.push_back(static_cast<std::uint64_t>(id) << 2 | kKeyWord);
}

void Hive::ChangedTree() {
    m_changed.push_back(kTreeWord);
}

void Hive::BeginChange() {
    m_writing = true;
}

void Hive::PublishChange() {
    if (m_shared == nullptr || m_mark != 0) {
        return;
    }
    SharedChanges& shared = *m_shared;
    // Only the holder of the store's write lock publishes; an earlier write whose end has not
    // come yet has committed, and this number stands for it too. A writer that died between its
    // publishing and its end leaves the number odd: nobody keeps anything new until the next
    // write ends.
    std::uint64_t now = shared.number.load(std::memory_order_relaxed);
    while (!shared.number.compare_exchange_weak(now, (now + 1) | 1, std::memory_order_seq_cst,
                                                std::memory_order_relaxed)) {
    }
    m_mark = (now + 1) | 1;
    if (!m_listed) {
        return;
    }
    std::sort(m_changed.begin(), m_changed.end());
    m_changed.erase(std::unique(m_changed.begin(), m_changed.end()), m_changed.end());
    if (m_changedAll || m_changed.empty() || m_changed.size() > kMostWordsOfAWrite) {
        m_changed.assign(1, kAllWord);
    }
    // Past the words of a writer that died while it listed them.
    const std::uint64_t from = shared.reserved.load(std::memory_order_relaxed);
    const std::uint64_t to = from + m_changed.size();
    shared.reserved.store(to, std::memory_order_relaxed);
    for (std::uint64_t at = from; at < to; ++at) {
        shared.words[at % kListWords].store(m_changed[at - from], std::memory_order_release);
    }
    shared.listed.store(to, std::memory_order_release);
}

void Hive::EndChange() {
    m_writing = false;
    if (m_mark != 0) {
        // Even again, unless the next write of another process published meanwhile: its end
        // moves the number on.
        std::uint64_t expected = m_mark;
        m_shared->number.compare_exchange_strong(expected, m_mark + 1, std::memory_order_release,
                                                 std::memory_order_relaxed);
        m_mark = 0;
    }
    m_changed.clear();
    m_changedAll = false;
}

int Hive::RunCached(const char* sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return rc;
        }
        it = m_statements.emplace(sql, stmt).first;
    }
    const int rc = sqlite3_step(it->second);
    sqlite3_reset(it->second);
    return rc;
}

void Hive::LeaveRead() {
    if (--m_reading == 0) {
        EndRead();
    }
}

void Hive::EndRead() {
    if (!m_readOpen) {
        return;
    }
    m_readOpen = false;
    // A read transaction left open would hold this connection to the hive as it was.
    if (RunCached("COMMIT") != SQLITE_DONE || sqlite3_get_autocommit(m_db) == 0) {
        RunCached("ROLLBACK");
    }
}

Hive::~Hive() {
    if (m_shared != nullptr) {
        ::munmap(m_shared, m_mapped);
    }
    for (auto& [sql, stmt] : m_statements) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(m_db);
}

Statement Hive::Prepare(const char* sql) {
    if (m_reading > 0 && !m_readOpen && sqlite3_get_autocommit(m_db) != 0) {
        m_readOpen = RunCached("BEGIN") == SQLITE_DONE;
    }
    const auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        return Statement(it->second, &m_live);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        Fail(rc, false);
        sqlite3_finalize(stmt);
        return Statement(nullptr);
    }
    m_statements.emplace(sql, stmt);
    return Statement(stmt, &m_live);
}

LONG Hive::Exec(const char* sql, bool writing) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc, writing);
}

LONG Hive::Fail(int rc, bool writing, bool report) {
    if (report) {
        std::fprintf(stderr, "registry: %s: %s (%d)\n", m_file.c_str(), sqlite3_errmsg(m_db), rc);
    }
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR: // a database that is not ours: wrong tables
    case SQLITE_SCHEMA:
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

WriteScope::WriteScope(Hive& hive) : m_hive(hive), m_guard(hive.Lock()) {
    m_status = hive.ReadyToWrite();
    if (m_status != ERROR_SUCCESS) {
        return;
    }
    hive.EndRead(); // the call read before it writes
    Batch& b = t_batch;
    if (b.depth > 0) {
        m_inBatch = true;
        bool begun = false;
        for (Hive* h : b.hives) {
            begun = begun || h == &hive;
        }
        if (!begun) {
            m_status = hive.Exec("BEGIN IMMEDIATE", true);
            if (m_status != ERROR_SUCCESS) {
                return;
            }
            hive.BeginChange();
            b.hives.push_back(&hive);
            b.guards.emplace_back(hive.Lock());
        }
        m_status = hive.Exec("SAVEPOINT call", true);
    } else {
        m_status = hive.Exec("BEGIN IMMEDIATE", true);
        if (m_status == ERROR_SUCCESS) {
            hive.BeginChange();
        }
    }
    m_open = m_status == ERROR_SUCCESS;
}

WriteScope::~WriteScope() {
    if (m_open) {
        Finish(ERROR_CANTWRITE);
    }
}

void WriteScope::ChangesValue(std::string_view item) {
    m_named = true;
    m_hive.ChangedValue(item);
}

void WriteScope::ChangesKey(KeyId id) {
    m_named = true;
    m_hive.ChangedKey(id);
}

void WriteScope::ChangesTree() {
    m_named = true;
    m_hive.ChangedTree();
}

namespace {

// Commits a hive's write transaction, what it changes published first; 0 or the commit's error.
LONG CommitChange(Hive& hive) {
    hive.PublishChange();
    RunPublishedHook();
    const LONG e = hive.Exec("COMMIT", true);
    if (e != ERROR_SUCCESS) {
        hive.Exec("ROLLBACK", true);
    }
    hive.EndChange();
    return e;
}

} // namespace

LONG WriteScope::Finish(LONG result) {
    if (!m_open) {
        return result != ERROR_SUCCESS ? result : m_status;
    }
    m_open = false;
    if (!m_named) {
        m_hive.ChangedAll();
    }
    if (m_inBatch) {
        if (result == ERROR_SUCCESS) {
            return m_hive.Exec("RELEASE call", true);
        }
        m_hive.Exec("ROLLBACK TO call", true);
        m_hive.Exec("RELEASE call", true);
        return result;
    }
    if (result == ERROR_SUCCESS) {
        return CommitChange(m_hive);
    }
    m_hive.Exec("ROLLBACK", true);
    m_hive.EndChange();
    return result;
}

Transaction::Transaction() {
    m_owner = t_batch.depth == 0;
    ++t_batch.depth;
}

Transaction::~Transaction() {
    if (!m_done) {
        --t_batch.depth;
        if (m_owner) {
            for (Hive* h : t_batch.hives) {
                h->Exec("ROLLBACK", true);
                h->EndChange();
            }
            t_batch.hives.clear();
            t_batch.guards.clear();
        }
    }
}

LONG Transaction::Commit() {
    if (m_done) {
        return ERROR_SUCCESS;
    }
    m_done = true;
    --t_batch.depth;
    if (!m_owner) {
        return ERROR_SUCCESS; // the outer transaction commits
    }
    LONG result = ERROR_SUCCESS;
    for (Hive* h : t_batch.hives) {
        if (result == ERROR_SUCCESS) {
            result = CommitChange(*h);
        } else {
            h->Exec("ROLLBACK", true);
            h->EndChange();
        }
    }
    t_batch.hives.clear();
    t_batch.guards.clear();
    return result;
}

std::string HiveFile(HKEY root) {
    return Hive::FilePath(root == HKEY_CURRENT_USER ? HiveKind::User : HiveKind::Machine);
}

void CloseHives() {
    Hive::CloseAll();
}

IKW_POLL_PATH bool CurrentReadStamp(HKEY root, ReadStamp& stamp) {
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE && root != HKEY_CLASSES_ROOT) {
        return false;
    }
    LONG error = ERROR_SUCCESS;
    Hive* hive = Hive::Get(root == HKEY_CURRENT_USER ? HiveKind::User : HiveKind::Machine, error);
    if (hive == nullptr || AnyInjectedFailure()) {
        return false;
    }
    std::lock_guard guard(hive->Lock());
    if (!hive->Fresh().keep) {
        return false;
    }
    stamp = {hive->Serial(), hive->CachedAt()};
    return true;
}

} // namespace ikw::registry
