// One hive file of the registry store: a SQLite database shared by every process of the machine
// root. Keys form a tree of rows (the root key has id 1); names are kept as written and looked
// up through a folded column, so lookups ignore case and the first spelling stays.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win/types.h"

namespace ikw::registry {

using KeyId = sqlite3_int64;
constexpr KeyId kRootKey = 1;

enum class HiveKind { Machine, User };

struct SharedChanges; // the change file beside the hive

// A prepared statement of the hive, reset and unbound when the object goes. `live` counts the
// hive's statements in use.
class Statement {
public:
    Statement(sqlite3_stmt* stmt, int* live = nullptr)
        : m_stmt(stmt), m_live(stmt != nullptr ? live : nullptr) {
        if (m_live != nullptr) {
            ++*m_live;
        }
    }
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    Statement& Bind(int index, sqlite3_int64 value);
    Statement& Bind(int index, std::string_view bytes); // as a blob
    int Step() { return sqlite3_step(m_stmt); }
    sqlite3_int64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string Blob(int column) const;
    std::u16string Text(int column) const; // a UTF-16 name blob

private:
    sqlite3_stmt* m_stmt{nullptr};
    int* m_live{nullptr};
};

class Hive {
public:
    // The hive of the current machine root, opened on first use (a missing file, and the
    // registry's folder, are made; a missing root is not: ERROR_PATH_NOT_FOUND). nullptr with a
    // Windows error code (ERROR_CANTOPEN, ERROR_BADDB, ...) when the file cannot serve; the cause
    // is reported once per process, and the file is left as it is.
    static Hive* Get(HiveKind kind, LONG& error);
    static std::string FilePath(HiveKind kind);
    static void CloseAll();

    ~Hive();
    std::recursive_mutex& Lock() { return m_lock; }
    const std::string& File() const { return m_file; }
    // Whether a write may begin (locked by the caller): 0, or the error it is refused with. A hive
    // its folder or file let this user read but not write when it opened is looked at again, and
    // made writable once they let it. A write that no other process could be told of (the
    // change file cannot be used) is refused with a trace line: their kept reads would stay old.
    LONG ReadyToWrite();
    // A cached statement (locked by the caller); not Ok() when the database refuses it.
    Statement Prepare(const char* sql);
    // Runs a statement without results; 0 or a Windows error code.
    LONG Exec(const char* sql, bool writing);
    // The Windows error code for a SQLite result, with a trace line unless `report` is false.
    LONG Fail(int rc, bool writing, bool report = true);
    KeyId LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int Changes() const { return sqlite3_changes(m_db); }

    // What read calls found, kept until a write of any process changes it (locked by the caller).
    // Every process of the root counts the hive's writes in a change number beside the hive and
    // lists what each write changes; a reader that finds the number moved drops what the writes
    // since its last look changed (everything when it fell too far behind), and while a write is
    // under way (odd) nothing new is kept. Fresh() says whether what was kept may answer (not
    // while this process writes: its reads see its write) and whether what is read now may be
    // kept.
    struct ValueRow {
        std::string item; // the value's cache name
        LONG error = 0;
        DWORD type = 0;
        std::string data;
    };
    struct SubkeyRow { // an enumeration's answer at one index
        LONG error = 0;
        std::u16string name;
        std::u16string cls;
    };
    struct Look {
        bool use = false;
        bool keep = false;
    };
    Look Fresh();
    // Moves whenever Fresh() takes in other writes: an answer read before may be kept only while
    // the epoch it was read under stays.
    std::uint64_t Epoch() const { return m_epoch; }
    // The change number a Fresh() cache stands at, and what tells this connection from every
    // other one the process opened.
    std::uint64_t CachedAt() const { return m_cachedAt; }
    std::uint64_t Serial() const { return m_serial; }
    // A value's answer by its cache name (the key's row and the folded name) and that name's hash.
    static std::uint64_t ValueHash(std::string_view item);
    const ValueRow* FindValue(std::uint64_t hash, std::string_view item) const;
    const ValueRow& KeepValue(std::uint64_t hash, ValueRow row);
    // A cache name built for one lookup: its buffer serves every call (locked by the caller).
    std::string& Scratch() { return m_scratch; }
    std::unordered_map<std::string, KeyId>& Children() { return m_children; }
    // Keys found down a path of several names from a key (its row and the names as written).
    std::unordered_map<std::string, KeyId>& Paths() { return m_paths; }
    std::unordered_map<KeyId, bool>& Existing() { return m_existing; }
    std::unordered_map<std::string, SubkeyRow>& Subkeys() { return m_subkeys; }
    // Around every write transaction, under the store's write lock: Begin after it is begun,
    // Publish just before its commit (what it changes is told to every process), End after the
    // commit or the rollback.
    void BeginChange();
    void PublishChange();
    void EndChange();
    // What this process's write under way changes.
    void ChangedValue(std::string_view item);
    void ChangedKey(KeyId id); // deleted: its values, its place among its parent's subkeys
    void ChangedTree();        // keys made
    void ChangedAll() { m_changedAll = true; }
    // The statements of one read call run in one read transaction of the store, begun by the
    // first of them and ended with the outermost ReadScope (or when a write begins).
    void EnterRead() { ++m_reading; }
    void LeaveRead();
    void EndRead();

private:
    Hive(std::string file, sqlite3* db, bool readOnly);
    static LONG Open(const std::string& file, HiveKind kind, std::unique_ptr<Hive>& out, std::string& why);
    static LONG Connect(const std::string& file, int mode, std::unique_ptr<Hive>& out, std::string& why);
    static LONG Create(const std::string& file, HiveKind kind, std::string& why);
    LONG CreateSchema(HiveKind kind);
    LONG Check(std::string& why);

    // 0, or the error that kept the change file from being mapped, with its cause.
    LONG MapChangeFile(bool readOnly, std::string& why);
    // A read-only hive connected again for writing, once its file and folder let this user write.
    bool Reopen();
    bool CatchUp(std::uint64_t seen);
    void Drop(std::uint64_t word);
    void DropCache();
    bool StatementsAtRest() const;
    int RunCached(const char* sql);

    std::string m_file;
    std::uint64_t m_serial{0};
    sqlite3* m_db{nullptr};
    bool m_readOnly{false};
    std::recursive_mutex m_lock;
    std::map<const char*, sqlite3_stmt*> m_statements;
    int m_live{0}; // statements handed out and not yet reset

    SharedChanges* m_shared{nullptr}; // the change file; none: nothing is kept
    bool m_listed{false};             // the file lists what writes change
    std::size_t m_mapped{0};
    std::uint64_t m_cachedAt{1}; // the change number last taken in
    std::uint64_t m_listedAt{0}; // how far the list of changes was taken in
    std::uint64_t m_epoch{0};
    std::unordered_map<std::uint64_t, ValueRow> m_values; // by ValueHash of their item
    std::unordered_map<std::string, KeyId> m_children;
    std::unordered_map<std::string, KeyId> m_paths;
    std::unordered_map<KeyId, bool> m_existing;
    std::unordered_map<std::string, SubkeyRow> m_subkeys;
    std::string m_scratch;
    // This process's write under way: what it changes, and the change number it published.
    bool m_writing{false};
    std::uint64_t m_mark{0};
    std::vector<std::uint64_t> m_changed;
    bool m_changedAll{false};
    // The read call under way.
    int m_reading{0};
    bool m_readOpen{false};
};

// UTF-16 name <-> blob bytes; the folded lookup form of a name (its order is the enumeration
// order: case-insensitive, letters ordered as capitals, as Windows orders subkeys).
std::string NameBytes(std::u16string_view name);
std::string FoldedBytes(std::u16string_view name);
void AppendFoldedBytes(std::string& out, std::u16string_view name);

// One read call: its statements in one read transaction.
class ReadScope {
public:
    explicit ReadScope(Hive& hive) : m_hive(hive) { hive.EnterRead(); }
    ~ReadScope() { m_hive.LeaveRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Hive& m_hive;
};

// One write call: a transaction of its own, or a savepoint inside the thread's batch.
class WriteScope {
public:
    explicit WriteScope(Hive& hive);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    LONG Status() const { return m_status; }
    // What the call changes, for every process's read cache; a call that names nothing empties
    // them all.
    void ChangesValue(std::string_view item);
    void ChangesKey(KeyId id);
    void ChangesTree();
    // Commits (result 0) or rolls back; returns the result, or the commit's error.
    LONG Finish(LONG result);

private:
    Hive& m_hive;
    std::unique_lock<std::recursive_mutex> m_guard;
    bool m_inBatch{false};
    bool m_open{false};
    bool m_named{false};
    LONG m_status{0};
};

} // namespace ikw::registry
