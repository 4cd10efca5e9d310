// Registry value reads and writes per call: one process alone, and with a second process
// writing other values of the same hive at the same time (as the poller and the status window
// write their status values), beside the store's own floor under the same two cases.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "ikw/registry.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

struct Fixture {
    ikw::testing::TestRoot root;
    HKEY key = nullptr;
    Fixture() {
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\IKWData\\NVLTarget\\P0000000000000001", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const DWORD v = 3;
        RegSetValueExW(key, u"ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    ~Fixture() { RegCloseKey(key); }
};

// A second process that writes to the hive until it is stopped: a value, or (`keys`) a key it
// makes and deletes, which changes every path.
class Writer {
public:
    explicit Writer(bool keys = false) {
        m_pid = ::fork();
        if (m_pid == 0) {
            HKEY h = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, nullptr);
            for (DWORD i = 0;; ++i) {
                if (keys) {
                    HKEY made = nullptr;
                    RegCreateKeyExW(h, u"Made", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
                    RegCloseKey(made);
                    RegDeleteKeyW(h, u"Made");
                } else {
                    RegSetValueExW(h, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
                }
            }
        }
    }
    ~Writer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

void QueryDword(benchmark::State& state, bool contended) {
    Fixture f;
    std::unique_ptr<Writer> writer(contended ? new Writer : nullptr);
    for (auto _ : state) {
        DWORD v = 0;
        DWORD size = sizeof v;
        benchmark::DoNotOptimize(
            RegQueryValueExW(f.key, u"ComStatus", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
    }
}

void SetDword(benchmark::State& state, bool contended) {
    Fixture f;
    std::unique_ptr<Writer> writer(contended ? new Writer : nullptr);
    DWORD v = 0;
    for (auto _ : state) {
        ++v;
        benchmark::DoNotOptimize(
            RegSetValueExW(f.key, u"ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v));
    }
}

// The value the second process keeps writing: most reads find it changed since the last one.
void QueryChangedDword(benchmark::State& state) {
    Fixture f;
    HKEY h = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &h, nullptr);
    Writer writer;
    for (auto _ : state) {
        DWORD v = 0;
        DWORD size = sizeof v;
        benchmark::DoNotOptimize(
            RegQueryValueExW(h, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size));
    }
    RegCloseKey(h);
}

enum class Writes { None, Values, Keys };

void OpenQueryClose(benchmark::State& state, Writes writes) {
    Fixture f;
    std::unique_ptr<Writer> writer(writes != Writes::None ? new Writer(writes == Writes::Keys) : nullptr);
    for (auto _ : state) {
        HKEY h = nullptr;
        DWORD v = 0;
        DWORD size = sizeof v;
        RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\NORVA\\IKW3\\IKWData\\NVLTarget\\P0000000000000001", 0,
                      KEY_READ, &h);
        RegQueryValueExW(h, u"ComStatus", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(h);
    }
}

// The store's own floor: the same value's row read straight from the hive file by a prepared
// statement, as the registry's first read of it does.
void PreparedPointLookup(benchmark::State& state, bool contended) {
    Fixture f;
    std::unique_ptr<Writer> writer(contended ? new Writer : nullptr);
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    sqlite3_stmt* lookup = nullptr;
    sqlite3_open_v2(ikw::registry::HiveFile(HKEY_CURRENT_USER).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_prepare_v2(db, "SELECT key, folded FROM vals WHERE name = ?", -1, &find, nullptr);
    const std::u16string name = u"ComStatus";
    sqlite3_bind_blob(find, 1, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    sqlite3_prepare_v3(db, "SELECT type, data FROM vals WHERE key = ? AND folded = ?", -1,
                       SQLITE_PREPARE_PERSISTENT, &lookup, nullptr);
    if (sqlite3_step(find) != SQLITE_ROW) {
        state.SkipWithError("the row is missing");
    } else {
        sqlite3_bind_int64(lookup, 1, sqlite3_column_int64(find, 0));
        sqlite3_bind_blob(lookup, 2, sqlite3_column_blob(find, 1), sqlite3_column_bytes(find, 1),
                          SQLITE_TRANSIENT);
        for (auto _ : state) {
            DWORD v = 0;
            if (sqlite3_step(lookup) == SQLITE_ROW && sqlite3_column_bytes(lookup, 1) == sizeof v) {
                std::memcpy(&v, sqlite3_column_blob(lookup, 1), sizeof v);
            }
            benchmark::DoNotOptimize(v);
            sqlite3_reset(lookup);
        }
    }
    sqlite3_finalize(find);
    sqlite3_finalize(lookup);
    sqlite3_close(db);
}

// Repetitions report the median per call beside the mean.
BENCHMARK_CAPTURE(QueryDword, one_process, false)->Repetitions(3);
BENCHMARK_CAPTURE(PreparedPointLookup, one_process, false)->Repetitions(3);
BENCHMARK_CAPTURE(QueryDword, two_processes, true)->Repetitions(3);
BENCHMARK_CAPTURE(PreparedPointLookup, two_processes, true)->Repetitions(3);
BENCHMARK(QueryChangedDword)->Repetitions(3);
BENCHMARK_CAPTURE(SetDword, one_process, false)->Repetitions(3);
BENCHMARK_CAPTURE(SetDword, two_processes, true)->Repetitions(3);
BENCHMARK_CAPTURE(OpenQueryClose, one_process, Writes::None)->Repetitions(3);
BENCHMARK_CAPTURE(OpenQueryClose, two_processes, Writes::Values)->Repetitions(3);
BENCHMARK_CAPTURE(OpenQueryClose, another_process_making_keys, Writes::Keys)->Repetitions(3);

} // namespace
