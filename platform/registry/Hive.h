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

// A prepared statement of the hive, reset and unbound when the object goes.
class Statement {
public:
    Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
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
};

class Hive {
public:
    // The hive of the current machine root, opened on first use (a missing file is made). nullptr
    // with a Windows error code (ERROR_CANTOPEN, ERROR_BADDB, ...) when the file cannot serve;
    // the cause is reported once per process, and the file is left as it is.
    static Hive* Get(HiveKind kind, LONG& error);
    static std::string FilePath(HiveKind kind);
    static void CloseAll();

    ~Hive();
    std::recursive_mutex& Lock() { return m_lock; }
    const std::string& File() const { return m_file; }
    // A hive its folder or file lets this user read but not write: writes are refused.
    bool ReadOnly() const { return m_readOnly; }
    // A cached statement (locked by the caller); not Ok() when the database refuses it.
    Statement Prepare(const char* sql);
    // Runs a statement without results; 0 or a Windows error code.
    LONG Exec(const char* sql, bool writing);
    // The Windows error code for a SQLite result, with a trace line unless `report` is false.
    LONG Fail(int rc, bool writing, bool report = true);
    KeyId LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
    int Changes() const { return sqlite3_changes(m_db); }

    // What read calls found, kept while the hive is unchanged (locked by the caller). Every
    // process of the root counts its writes in a change number beside the hive; a number other
    // than the one the cache was filled under empties it, and while a write is under way
    // (odd) nothing is kept. Fresh() says whether what is read now may be kept.
    struct ValueRow {
        LONG error = 0;
        DWORD type = 0;
        std::string data;
    };
    struct SubkeyRow { // an enumeration's answer at one index
        LONG error = 0;
        std::u16string name;
        std::u16string cls;
    };
    bool Fresh();
    // The change number a Fresh() cache is filled under, and what tells this connection from
    // every other one the process opened.
    std::uint64_t CachedAt() const { return m_cachedAt; }
    std::uint64_t Serial() const { return m_serial; }
    std::unordered_map<std::string, ValueRow>& Values() { return m_values; }
    std::unordered_map<std::string, KeyId>& Children() { return m_children; }
    // Keys found down a path of several names from a key (its row and the names as written).
    std::unordered_map<std::string, KeyId>& Paths() { return m_paths; }
    std::unordered_map<KeyId, bool>& Existing() { return m_existing; }
    std::unordered_map<std::string, SubkeyRow>& Subkeys() { return m_subkeys; }
    // Around every write transaction, under the store's write lock.
    void BeginChange();
    void EndChange();
    // What this process's write under way changes: when no other process wrote since the cache
    // was filled, the write's end drops only these items and keeps the rest.
    void ChangedValue(std::string item) { m_changedValues.push_back(std::move(item)); }
    void ChangedChild(std::string item) { m_changedChildren.push_back(std::move(item)); }
    void ChangedSubkeys() { m_changedSubkeys = true; }
    void ChangedAll() { m_changedAll = true; }

private:
    Hive(std::string file, sqlite3* db, bool readOnly);
    static LONG Open(const std::string& file, HiveKind kind, std::unique_ptr<Hive>& out, std::string& why);
    static LONG Connect(const std::string& file, int mode, std::unique_ptr<Hive>& out, std::string& why);
    static LONG Create(const std::string& file, HiveKind kind, std::string& why);
    LONG CreateSchema(HiveKind kind);
    LONG Check(std::string& why);
    void MapChangeNumber(bool readOnly);

    std::string m_file;
    std::uint64_t m_serial{0};
    sqlite3* m_db{nullptr};
    bool m_readOnly{false};
    std::recursive_mutex m_lock;
    std::map<const char*, sqlite3_stmt*> m_statements;
    void DropCache();

    std::atomic<std::uint64_t>* m_change{nullptr}; // shared; none: nothing is kept
    std::uint64_t m_cachedAt{1};                   // odd: the cache is empty
    std::unordered_map<std::string, ValueRow> m_values;
    std::unordered_map<std::string, KeyId> m_children;
    std::unordered_map<std::string, KeyId> m_paths;
    std::unordered_map<KeyId, bool> m_existing;
    std::unordered_map<std::string, SubkeyRow> m_subkeys;
    // This process's write under way: the number it found, and what it changes.
    bool m_writing{false};
    std::uint64_t m_changeFrom{0};
    std::vector<std::string> m_changedValues;
    std::vector<std::string> m_changedChildren;
    bool m_changedSubkeys{false};
    bool m_changedAll{false};
};

// UTF-16 name <-> blob bytes; the folded lookup form of a name (its order is the enumeration
// order: case-insensitive, letters ordered as capitals, as Windows orders subkeys).
std::string NameBytes(std::u16string_view name);
std::string FoldedBytes(std::u16string_view name);
void AppendFoldedBytes(std::string& out, std::u16string_view name);

// One write call: a transaction of its own, or a savepoint inside the thread's batch.
class WriteScope {
public:
    explicit WriteScope(Hive& hive);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

    LONG Status() const { return m_status; }
    // What the call changes in the hive's read cache; a call that names nothing empties it all.
    void ChangesValue(std::string item);
    void ChangesChild(std::string item);
    void ChangesSubkeys();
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
