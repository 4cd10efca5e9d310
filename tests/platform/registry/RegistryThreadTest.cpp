// Threads of one process share the hive connection: plain calls and a batch at the same time, and
// reads while another process writes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ikw/registry.h"
#include "ikw/text.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

// Four threads each write 60 values under a key of their own and read each one back at once, while
// a fifth makes 15 keys of three values inside transactions. The counts taken after the join show
// that no write was lost when calls and batches crossed.
TEST(RegistryThreads, CallsAndBatchesFromManyThreadsKeepEveryWrite) {
    ikw::testing::TestRoot root;
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    // One slot for each thread, the last for the batch thread. The vector is never resized while
    // they run and each thread touches only its own element, so no lock is needed.
    std::vector<int> failures(kThreads + 1, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::u16string path =
                u"Software\\Threads\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
            for (int i = 0; i < kRounds; ++i) {
                HKEY h = nullptr;
                const DWORD v = static_cast<DWORD>(i);
                DWORD back = 0;
                DWORD size = sizeof back;
                // Two letters keep the 60 names apart: round 0 gives vAA, round 27 vBB and round
                // 59 vHC. A repeated name would overwrite a value and make the count at the end
                // fall short of kRounds.
                const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                            std::u16string(1, static_cast<char16_t>(u'A' + i / 26));
                // The chain stops at the first call that fails, so a round adds at most one
                // failure, and back is compared only after a query that succeeded.
                if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr) != ERROR_SUCCESS ||
                    RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
                        ERROR_SUCCESS ||
                    RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back),
                                     &size) != ERROR_SUCCESS ||
                    back != v) {
                    ++failures[t];
                }
                RegCloseKey(h);
            }
        });
    }
    threads.emplace_back([&failures] {
        for (int i = 0; i < kRounds / 4; ++i) {
            // The batch opens before the key is made, so the creation and all three writes fall
            // within it, and it is committed after the handle is closed.
            ikw::registry::Transaction batch;
            HKEY h = nullptr;
            // kRounds / 4 is 15, so one letter from A to O is enough to give each round a new key.
            const std::u16string path =
                u"Software\\Threads\\Batch\\B" + std::u16string(1, static_cast<char16_t>(u'A' + i));
            LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &h, nullptr);
            const DWORD v = 1;
            for (const char16_t* name : {u"a", u"b", u"c"}) {
                // The first error sticks: the remaining writes are skipped, and the test below
                // then counts a failure without calling Commit.
                e = e == ERROR_SUCCESS
                        ? RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)
                        : e;
            }
            RegCloseKey(h);
            if (e != ERROR_SUCCESS || batch.Commit() != ERROR_SUCCESS) {
                ++failures[kThreads];
            }
        }
    });
    // The failures and the registry are looked at only after every writer has ended, so the counts
    // below are final.
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads + 1, 0));
    HKEY h = nullptr;
    DWORD subKeys = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Threads\\Batch", 0, KEY_READ, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // One subkey for each of the 15 batches; fewer would mean that a committed batch was lost.
    EXPECT_EQ(subKeys, static_cast<DWORD>(kRounds / 4));
    RegCloseKey(h);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Threads\\T2", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // T2 stands in for the four writer threads: 60 rounds with 60 different names must leave 60
    // values.
    EXPECT_EQ(values, static_cast<DWORD>(kRounds));
    RegCloseKey(h);
}

// Opens, reads and closes on each call, so it goes by path and holds no handle between calls. v is
// set to 0 first, so after a failed open the caller does not see the value of its previous read.
// The error returned is that of the open, or else that of the query.
LONG ReadDword(HKEY root, const std::u16string& key, const char16_t* name, DWORD& v) {
    HKEY h = nullptr;
    LONG e = RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h);
    DWORD size = sizeof v;
    v = 0;
    if (e == ERROR_SUCCESS) {
        e = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(h);
    }
    return e;
}

// Another process writes round after round and says so after each round's writes returned;
// threads of this process read all the while, through handles held open and by path, and never
// find a value older than the last round that process said it wrote, nor a key it deleted.
TEST(RegistryThreads, ReadsNeverFallBehindWhatAnotherProcessSaidItWrote) {
    ikw::testing::TestRoot root;
    constexpr DWORD kRounds = 1500;
    // The keys exist with the value 0 before the other process starts, so a reader's first pass
    // finds them and 0 is a valid floor. Still must keep this 0 to the end.
    for (const char16_t* key : {u"Software\\Loop\\A", u"Software\\Loop\\B", u"Software\\Loop\\Still"}) {
        HKEY h = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
        const DWORD v = 0;
        ASSERT_EQ(RegSetValueExW(h, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe; the read end is closed there,
    // as only this process reads.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = IKW_REGISTRY_CHILD;
    std::vector<std::string> args = {program, "rounds", "HKCU", "Software\\Loop", std::to_string(kRounds)};
    // The pointers look into the strings of args, which must stay unchanged until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const ikw::testing::SpawnEnvironment env;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.Get()), 0);
    // This process also gives up its copy of the write end here. While a copy stayed open, fgets
    // below would never see the end of the file, even after the child had ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The main thread stores the last round the child reported in said and ends the readers
    // through done; reads counts their finished passes.
    std::atomic<DWORD> said{0};
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::mutex lock;
    std::vector<std::string> faults;
    // Called from both readers, hence the lock. Ten texts are kept at most, so an error that
    // repeats on every pass does not flood the report.
    const auto fault = [&](std::string text) {
        std::lock_guard guard(lock);
        if (faults.size() < 10) {
            faults.push_back(std::move(text));
        }
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            HKEY a = nullptr;
            // This handle stays open for the whole loop, while B and the other keys are opened
            // anew on each pass, so both ways of reading are tried against the same writes.
            if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Loop\\A", 0, KEY_READ, &a) != ERROR_SUCCESS) {
                fault("cannot open A");
                return;
            }
            DWORD lastA = 0;
            while (!done.load(std::memory_order_acquire)) {
                // The floor must be loaded before the reads: whatever was reported by then has to
                // be visible. The child may be further on, so a newer value is fine. With floor 40
                // a read of 43 passes and one of 39 is a fault.
                const DWORD floor = said.load(std::memory_order_acquire);
                DWORD v = 0;
                DWORD size = sizeof v;
                LONG e = RegQueryValueExW(a, u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
                // The held handle must not go backwards either, even between two rounds not yet
                // reported: after a read of 43, a 42 is a fault although the floor is 40.
                if (e != ERROR_SUCCESS || v < floor || v < lastA) {
                    fault("A " + std::to_string(v) + " after round " + std::to_string(floor) + ", error " +
                          std::to_string(e));
                }
                lastA = v;
                e = ReadDword(HKEY_CURRENT_USER, u"Software\\Loop\\B", u"v", v);
                if (e != ERROR_SUCCESS || v < floor) {
                    fault("B " + std::to_string(v) + " after round " + std::to_string(floor));
                }
                e = ReadDword(HKEY_CURRENT_USER, u"Software\\Loop\\Still", u"v", v);
                if (e != ERROR_SUCCESS || v != 0) {
                    fault("a value nobody wrote read " + std::to_string(v));
                }
                // The round's key is made every 20 rounds, and the one of 20 rounds before deleted.
                const DWORD made = floor / 20 * 20;
                // A floor of 57 gives made 40: Made20 must be gone by then, and Made40 is the
                // latest key known to have been made. Below 40 there is no earlier key of the
                // series to look for.
                if (made >= 40) {
                    const std::u16string gone =
                        u"Software\\Loop\\Made" + ikw::FromUtf8(std::to_string(made - 20));
                    if (ReadDword(HKEY_CURRENT_USER, gone, u"v", v) != ERROR_FILE_NOT_FOUND) {
                        fault("a key deleted by round " + std::to_string(made) + " still read");
                    }
                    // Deleted meanwhile perhaps, when the other process went on.
                    const std::u16string current =
                        u"Software\\Loop\\Made" + ikw::FromUtf8(std::to_string(made));
                    e = ReadDword(HKEY_CURRENT_USER, current, u"v", v);
                    // A read that succeeds must bring the key's own round number. A failure is
                    // accepted only as not found or deleted: with floor 57 the child may already
                    // be at round 60 and have removed Made40, even between the open and the query.
                    if (e == ERROR_SUCCESS ? v != made
                                           : e != ERROR_FILE_NOT_FOUND && e != ERROR_KEY_DELETED) {
                        fault("the key of round " + std::to_string(made) + " read " + std::to_string(v) +
                              ", error " + std::to_string(e));
                    }
                }
                reads.fetch_add(1, std::memory_order_relaxed);
            }
            RegCloseKey(a);
        });
    }
    FILE* from = ::fdopen(out[0], "r");
    ASSERT_NE(from, nullptr);
    char line[32];
    DWORD last = 0;
    // Each line is a round number. The loop ends when the child's end of the pipe closes, and the
    // release store pairs with the readers' acquire load of said.
    while (std::fgets(line, sizeof line, from) != nullptr) {
        last = static_cast<DWORD>(std::strtoul(line, nullptr, 10));
        said.store(last, std::memory_order_release);
    }
    std::fclose(from);
    // Set only after the last line has been read, so the readers go on checking for as long as the
    // child reports rounds.
    done.store(true, std::memory_order_release);
    for (auto& th : readers) {
        th.join();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(last, kRounds);
    EXPECT_EQ(faults, std::vector<std::string>{});
    // An empty fault list proves something only if at least one pass was finished.
    EXPECT_GT(reads.load(), 0);
    DWORD v = 0;
    ASSERT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Loop\\A", u"v", v), ERROR_SUCCESS);
    EXPECT_EQ(v, kRounds);
}

} // namespace
