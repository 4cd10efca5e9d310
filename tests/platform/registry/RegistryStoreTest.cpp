// The store under the registry calls: shared by processes, one transaction per batch, bad hive
// files, and the testing hooks.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ikw/registry.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

// Runs the child program with `args`; its exit code and what it printed.
struct ChildResult {
    // Stays -1 when the child was not started or did not exit by itself, so it can't be mistaken
    // for an exit code, which is 0 to 255.
    int code = -1;
    std::string out;
};

// Starts the child with its output on a pipe; `more` adds to what the child's start does.
pid_t StartChild(const std::vector<std::string>& args, int* pipeRead,
                 posix_spawn_file_actions_t* more = nullptr) {
    int fds[2];
    // On this return *pipeRead is left as it was, which is why callers start their descriptor at
    // -1.
    if (::pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t own;
    // A caller's action list is used in place, and the caller both initialises and destroys it;
    // only the local list is managed here. The child carries out actions in the order they were
    // added, so the caller's own redirections come before the ones below.
    posix_spawn_file_actions_t& actions = more != nullptr ? *more : own;
    if (more == nullptr) {
        posix_spawn_file_actions_init(&own);
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // The child has no use for the read end. This process keeps its copy and hands it out through
    // pipeRead.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    // argv holds bare pointers into this string and into the copied arguments below, so both must
    // live until posix_spawn returns. They are writable copies because argv takes char* and not
    // const char*.
    std::string program = IKW_REGISTRY_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const ikw::testing::SpawnEnvironment env;
    // posix_spawn returns its error as a number and doesn't promise a usable pid on failure, so
    // pid is set back to -1, the value that callers test for.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.Get()) != 0) {
        pid = -1;
    }
    if (more == nullptr) {
        posix_spawn_file_actions_destroy(&own);
    }
    ::close(fds[1]);
    *pipeRead = fds[0];
    // By now this process has closed its own write end. If it kept it, the read loop in Finish
    // would never see end of file, even after the child is gone.
    return pid;
}

// Reads until the pipe closes and only then waits. The other way round, a child that prints more
// than the pipe holds would block on its write while this process blocks in waitpid. With a failed
// start, where pid and fd are both -1, the read fails at once and the result keeps code -1.
ChildResult Finish(pid_t pid, int fd) {
    ChildResult r;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int status = 0;
    // A child ended by a signal has no exit code, so code stays -1 for it; a test that expects 0
    // then fails as it should.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
    }
    return r;
}

// Returns only after the child has ended, so whatever the child wrote was written before the
// caller's next line. Tests rely on this to place a change of another process between two reads of
// their own.
ChildResult RunChild(const std::vector<std::string>& args) {
    int fd = -1;
    const pid_t pid = StartChild(args, &fd);
    return Finish(pid, fd);
}

// Opens the key by path for each read and closes it again. A failure gives 0, which a stored 0
// gives too, so a caller that must tell them apart passes `error`. A missing key and a missing
// value both come back there as ERROR_FILE_NOT_FOUND.
DWORD ReadDword(HKEY root, const char16_t* key, const char16_t* name, LONG* error = nullptr) {
    HKEY h = nullptr;
    DWORD v = 0;
    DWORD size = sizeof v;
    LONG e = RegOpenKeyExW(root, key, 0, KEY_READ, &h);
    if (e == ERROR_SUCCESS) {
        e = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(h);
    }
    if (error != nullptr) {
        *error = e;
    }
    return v;
}

// Makes the key, and the keys above it, when they are missing, so a test can write to a path
// without preparing it. The result is the first error of the two calls, and the value is not tried
// when the key can't be had.
LONG WriteDword(HKEY root, const char16_t* key, const char16_t* name, DWORD v) {
    HKEY h = nullptr;
    LONG e = RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
    if (e == ERROR_SUCCESS) {
        e = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(h);
    }
    return e;
}

TEST(RegistryStore, AWriteInOneProcessIsReadInAnother) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(RunChild({"set", "HKCU", "Software\\Norva\\IKW3", "log", "5"}).code, 0);
    LONG e = 0;
    // The key and value names differ in case from the ones the child used, so this also checks
    // that lookups ignore case.
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"software\\NORVA\\ikw3", u"LOG", &e), 5u);
    EXPECT_EQ(e, ERROR_SUCCESS);

    // And back, with this process's connection already open.
    ASSERT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\Norva\\IKW3\\Debug", u"EnableProgress", 1),
              ERROR_SUCCESS);
    const ChildResult r = RunChild({"get", "HKLM", "Software\\Norva\\IKW3\\Debug", "EnableProgress"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\n");
    // Error 2 is ERROR_FILE_NOT_FOUND: the key is there, the value is not.
    EXPECT_EQ(RunChild({"get", "HKLM", "Software\\Norva\\IKW3\\Debug", "Missing"}).out, "error 2\n");
}

// A stamp held while the hive is unchanged moves with a write of this process or another one, and
// with a new machine root; nothing may be kept while a test makes calls fail.
TEST(RegistryStore, TheReadStampMovesWithEveryWriteOfAnyProcess) {
    // Held in an optional so that the root can be torn down and a second one set up within the
    // same test.
    std::optional<ikw::testing::TestRoot> root;
    root.emplace();
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"log", 1), ERROR_SUCCESS);
    ikw::registry::ReadStamp first;
    ikw::registry::ReadStamp again;
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, first));
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    // Two stamps with no write between them must be equal, or nothing could ever be kept under a
    // stamp.
    EXPECT_EQ(first, again);

    ASSERT_EQ(RunChild({"set", "HKCU", "Software\\Norva\\IKW3", "log", "5"}).code, 0);
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    EXPECT_NE(first, again) << "another process wrote";
    ikw::registry::ReadStamp machine;
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_LOCAL_MACHINE, machine));
    // A stamp belongs to one hive: that of the machine hive must not pass for that of the user
    // hive.
    EXPECT_NE(machine, again) << "another hive";

    first = again;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"log", 6), ERROR_SUCCESS);
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    EXPECT_NE(first, again) << "this process wrote";

    first = again;
    {
        ikw::registry::Transaction batch;
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"log", 7), ERROR_SUCCESS);
        // Inside an open batch reads see writes that may yet be rolled back, so no stamp is given
        // that would let such a read be kept.
        EXPECT_FALSE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again)) << "a write under way";
        ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
    }
    // The failure is set for a key that this test doesn't touch, yet the stamp is refused for the
    // whole hive.
    ikw::registry::FailCall(ikw::registry::Call::QueryValue, u"HKCU\\Software\\Other", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    ikw::registry::ClearFailures();
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    // The stamp held since before the batch must differ now, because the batch was committed with
    // a new value.
    EXPECT_NE(first, again);

    first = again;
    root.reset();
    root.emplace();
    // The same write that the test began with, now in a fresh hive. A stamp from the old root must
    // not match it, although the key, name and data are the same.
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"log", 1), ERROR_SUCCESS);
    ASSERT_TRUE(ikw::registry::CurrentReadStamp(HKEY_CURRENT_USER, again));
    EXPECT_NE(first, again) << "a new machine root";
}

// Two children and this process write to one key at the same time. A write lost to a lock or to
// another writer would show as a failed call or as a missing value in the final count.
TEST(RegistryStore, ProcessesWritingAtOnceLoseNothing) {
    ikw::testing::TestRoot root;
    constexpr int kCount = 150;
    int fdA = -1;
    int fdB = -1;
    const pid_t a = StartChild({"fill", "HKCU", "Software\\Shared", "A", std::to_string(kCount)}, &fdA);
    const pid_t b = StartChild({"fill", "HKCU", "Software\\Shared", "B", std::to_string(kCount)}, &fdB);
    // This loop runs while both children are still writing. The name uses only the last digit of
    // i, so i = 37 writes C7, and the 150 writes end up in ten values, C0 to C9.
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Shared",
                             (u"C" + std::u16string(1, u'0' + i % 10)).c_str(), static_cast<DWORD>(i)),
                  ERROR_SUCCESS);
    }
    // The children are waited for only after this process's own writes, which is what lets the
    // three overlap. The count below is right only once both have ended.
    EXPECT_EQ(Finish(a, fdA).code, 0);
    EXPECT_EQ(Finish(b, fdB).code, 0);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // 150 values from A, 150 from B and the ten C values make 310.
    EXPECT_EQ(values, static_cast<DWORD>(2 * kCount + 10));
    RegCloseKey(h);
}

// A child that reads ("r") and writes ("w N") one value through the key it holds open, a line
// per request; it leaves when its input closes, however the test ends.
class Server {
public:
    // Sets up a pipe to the child's input beside the output pipe that StartChild makes. When a
    // step fails the members keep values that make Started() false, so a test must check it before
    // the first Ask.
    Server(const std::string& root, const std::string& key, const std::string& name) {
        int toChild[2];
        if (::pipe(toChild) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        // The child must not hold the write end of its own input. If it did, closing m_to here
        // would not end that input and the child would wait for ever.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        int fromChild = -1;
        m_pid = StartChild({"serve", root, key, name}, &fromChild, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        m_to = toChild[1];
        // With no descriptor to open, fdopen gives null, and Started() then reports the failure.
        m_from = ::fdopen(fromChild, "r");
    }
    // The input is closed before the wait, since its end is what makes the child leave; waiting
    // first would hang. Children started while a Server lives inherit a copy of m_to, so they must
    // have ended by now for the input to really close.
    ~Server() {
        ::close(m_to);
        if (m_from != nullptr) {
            std::fclose(m_from);
        }
        // After Kill the pid is -1, and there is nothing left to wait for.
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The object owns two descriptors and a process. A copy would close and wait for them a second
    // time.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Both are needed: the output pipe may be open although the process did not start.
    bool Started() const { return m_pid > 0 && m_from != nullptr; }
    // Strict question and answer: it blocks until the child has replied, so a write that was
    // answered with "ok" has returned in the child before the caller goes on. The reply keeps its
    // line end, hence the "ok\n" in the tests. The "no reply" of a broken pipe has none and so
    // can't equal a real answer.
    std::string Ask(const std::string& line) {
        const std::string text = line + "\n";
        char reply[64] = {};
        if (::write(m_to, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            std::fgets(reply, sizeof reply, m_from) == nullptr) {
            return std::string("no reply");
        }
        return std::string(reply);
    }
    // Ends the child at once, as a crash would.
    void Kill() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // The process has been waited for, and its number may be given to another one. Resetting
        // it keeps the destructor from waiting again.
        m_pid = -1;
    }

private:
    // Above zero while there is a child to wait for; -1 before the start, after a failed one and
    // after Kill.
    pid_t m_pid = -1;
    // The write end of the child's input; closing it is the request to leave.
    int m_to = -1;
    FILE* m_from = nullptr;
};

// Both processes hold the key open and have read the value before, so a read answered from a
// stale copy shows at once.
TEST(RegistryStore, AWriteIsSeenByTheVeryNextReadOfAnotherProcess) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"Timer", 0), ERROR_SUCCESS);
    Server peer("HKCU", "Software\\Norva\\IKW3", "Timer");
    ASSERT_TRUE(peer.Started());
    const auto ask = [&](const std::string& line) { return peer.Ask(line); };
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_ALL_ACCESS, &h),
              ERROR_SUCCESS);
    const auto readHere = [&] {
        DWORD v = 0;
        DWORD size = sizeof v;
        const LONG e = RegQueryValueExW(h, u"Timer", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        // The value written goes up to 600 only, so this number can't be taken for a read that
        // worked.
        return e == ERROR_SUCCESS ? v : 0xFFFFFFFFu;
    };
    // Odd values are written here and even ones by the peer. In round 1 the peer reads 0, this
    // process writes 1, the peer reads 1 and writes 2, and this process reads 2. Round 2 then
    // starts with the peer reading 2, which is 2 * 2 - 2.
    for (DWORD i = 1; i <= 300; ++i) {
        ASSERT_EQ(ask("r"), std::to_string(2 * i - 2) + "\n");
        const DWORD mine = 2 * i - 1;
        ASSERT_EQ(
            RegSetValueExW(h, u"Timer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mine), sizeof mine),
            ERROR_SUCCESS);
        ASSERT_EQ(ask("r"), std::to_string(mine) + "\n") << "round " << i;
        ASSERT_EQ(readHere(), mine);
        ASSERT_EQ(ask("w " + std::to_string(2 * i)), "ok\n");
        ASSERT_EQ(readHere(), 2 * i) << "round " << i;
        // A value deleted elsewhere is gone here too.
        if (i % 50 == 0) {
            ASSERT_EQ(ask("r"), std::to_string(2 * i) + "\n");
            // A third process does the deleting, so neither of the two that hold the key open
            // learns of it from a call of its own.
            ASSERT_EQ(RunChild({"delete", "HKCU", "Software\\Norva\\IKW3", "Timer"}).code, 0);
            DWORD v = 0;
            DWORD size = sizeof v;
            EXPECT_EQ(RegQueryValueExW(h, u"Timer", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(ask("r"), "error 2\n");
            // Puts the value back that the next round begins with: after round 50 that is 100, and
            // round 51 expects 2 * 51 - 2 = 100.
            ASSERT_EQ(ask("w " + std::to_string(2 * i)), "ok\n");
        }
    }
    RegCloseKey(h);
}

// The number of subkeys an enumeration of `key` walks through.
DWORD CountSubkeys(HKEY key) {
    DWORD n = 0;
    for (WCHAR name[256];; ++n) {
        // The call takes the room in the buffer through this variable and returns the name's
        // length in it, so it has to be set again for each subkey.
        DWORD chars = 256;
        if (RegEnumKeyExW(key, n, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return n;
        }
    }
}

// This process has read a value, a subkey list and a missing key, and writes values of its own
// before and after each change of another process: that change is still seen by its next read.
TEST(RegistryStore, OwnWritesKeepNoStaleCopyOfAnotherProcessChanges) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\Other", u"Shared", 0), ERROR_SUCCESS);
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\Mine", u"Own", 0), ERROR_SUCCESS);
    Server peer("HKCU", "Software\\Norva\\Other", "Shared");
    ASSERT_TRUE(peer.Started());
    // Written through a key held open, so that no read comes between the other's write and this.
    HKEY mine = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\Mine", 0, KEY_ALL_ACCESS, &mine),
              ERROR_SUCCESS);
    const auto writeOwn = [mine](DWORD v) {
        return RegSetValueExW(mine, u"Own", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    // In round 1 this process reads 0, writes its own 1, the peer writes 1, and this process
    // writes 1001. The reads that follow must give 1 and 1001.
    for (DWORD i = 1; i <= 200; ++i) {
        ASSERT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Norva\\Other", u"Shared"), i - 1);
        ASSERT_EQ(writeOwn(i), ERROR_SUCCESS);
        ASSERT_EQ(peer.Ask("w " + std::to_string(i)), "ok\n");
        // This own write comes between the peer's change and the next read. If it marked
        // everything held here as current, the peer's change would be passed over.
        ASSERT_EQ(writeOwn(i + 1000), ERROR_SUCCESS);
        ASSERT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Norva\\Other", u"Shared"), i) << "round " << i;
        ASSERT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Norva\\Mine", u"Own"), i + 1000);
    }
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva", 0, KEY_READ, &parent), ERROR_SUCCESS);
    for (DWORD i = 0; i < 5; ++i) {
        const std::string name = "New" + std::to_string(i);
        const std::u16string path =
            u"Software\\Norva\\New" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        LONG e = 0;
        // Reading the missing key first matters: its absence is an answer that could be kept, and
        // it must be dropped once the child makes the key.
        ReadDword(HKEY_CURRENT_USER, path.c_str(), u"v", &e);
        ASSERT_EQ(e, ERROR_FILE_NOT_FOUND);
        // Other and Mine are there from the start and each round adds one key: in round 0 the
        // count is 2 before the child's write and 3 after it.
        ASSERT_EQ(CountSubkeys(parent), 2 + i);
        ASSERT_EQ(RunChild({"set", "HKCU", "Software\\Norva\\" + name, "v", "7"}).code, 0);
        ASSERT_EQ(writeOwn(i), ERROR_SUCCESS);
        EXPECT_EQ(CountSubkeys(parent), 3 + i);
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, path.c_str(), u"v", &e), 7u);
        EXPECT_EQ(e, ERROR_SUCCESS);
    }
    RegCloseKey(parent);
    RegCloseKey(mine);
}

// A value read through a handle held open.
LONG QueryDword(HKEY key, const char16_t* name, DWORD& v) {
    DWORD size = sizeof v;
    v = 0;
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
}

// This process has read what another process then changes, and reads it again right after that
// process's write returned: every kind of change is seen at once, and a value nobody changed is
// still read right.
TEST(RegistryStore, EveryChangeOfAnotherProcessIsSeenByTheNextRead) {
    using Runs = std::vector<std::vector<std::string>>;
    // One row for each kind of change. `before` makes this process read what will change, `change`
    // is run by child processes one after the other, and `after` checks the very next reads.
    // `held` is opened before the change and may by then stand for a deleted key.
    struct Case {
        const char* what;
        std::function<void(HKEY held)> before; // this process's reads, with a handle on "K"
        Runs change;                           // the other process's calls
        std::function<void(HKEY held)> after;
    };
    const char16_t* const kKey = u"Software\\Seen\\K";
    // Packs the value and the error into one number so that a single comparison covers both: a
    // stored 7 gives 7, a missing value gives -2. This works only while the test's values are
    // small and not negative.
    const auto dword = [](const char16_t* key, const char16_t* name) {
        LONG e = 0;
        const DWORD v = ReadDword(HKEY_CURRENT_USER, key, name, &e);
        return e == ERROR_SUCCESS ? static_cast<LONG>(v) : -e;
    };
    // A key that can't be opened gives 0xFFFFFFFF, which keeps it apart from a key with no
    // subkeys.
    const auto subkeys = [](const char16_t* key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return DWORD{0xFFFFFFFF};
        }
        const DWORD n = CountSubkeys(h);
        RegCloseKey(h);
        return n;
    };
    const std::string k = "Software\\Seen\\K";
    const Case cases[] = {
        {"a value made",
         [&](HKEY) { EXPECT_EQ(dword(kKey, u"new"), -ERROR_FILE_NOT_FOUND); },
         {{"set", "HKCU", k, "new", "7"}},
         [&](HKEY) { EXPECT_EQ(dword(kKey, u"NEW"), 7); }},
        {"a value overwritten",
         [&](HKEY held) {
             DWORD v = 0;
             // The value is read through the held handle and by path, before the change and after
             // it, so that neither way may answer with the old value.
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_SUCCESS);
             EXPECT_EQ(dword(kKey, u"v"), 1);
         },
         {{"set", "HKCU", k, "v", "2"}},
         [&](HKEY held) {
             DWORD v = 0;
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_SUCCESS);
             EXPECT_EQ(v, 2u);
             EXPECT_EQ(dword(kKey, u"v"), 2);
         }},
        {"a value deleted",
         [&](HKEY) { EXPECT_EQ(dword(kKey, u"v"), 1); },
         {{"delete", "HKCU", k, "v"}},
         [&](HKEY held) {
             DWORD v = 0;
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(dword(kKey, u"v"), -ERROR_FILE_NOT_FOUND);
         }},
        {"a key deleted",
         [&](HKEY held) {
             DWORD v = 0;
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_SUCCESS);
             EXPECT_EQ(QueryDword(held, u"missing", v), ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(dword(kKey, u"v"), 1);
             // The two are K and Other; once K is deleted only Other is left.
             EXPECT_EQ(subkeys(u"Software\\Seen"), 2u);
         },
         {{"delete-key", "HKCU", k}},
         [&](HKEY held) {
             DWORD v = 0;
             // The handle reports that its key was deleted, while an open by path further down
             // just finds no such key.
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_KEY_DELETED);
             // The absence of this value was read before the change. It must not go on being
             // answered as a missing value now that the key itself is gone.
             EXPECT_EQ(QueryDword(held, u"missing", v), ERROR_KEY_DELETED);
             EXPECT_EQ(dword(kKey, u"v"), -ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(subkeys(u"Software\\Seen"), 1u);
         }},
        {"a key deleted and made again",
         [&](HKEY) { EXPECT_EQ(dword(kKey, u"v"), 1); },
         {{"delete-key", "HKCU", k}, {"set", "HKCU", k, "v", "4"}},
         [&](HKEY held) {
             DWORD v = 0;
             // A handle stands for the key it was opened on and not for the path, so a new key of
             // the same name doesn't bring it back to life.
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_KEY_DELETED) << "the handle's key is gone";
             EXPECT_EQ(dword(kKey, u"v"), 4);
         }},
        {"a subtree deleted",
         [&](HKEY held) {
             // An ASSERT in here leaves only this lambda; the loop below would still go on to the
             // change and the checks.
             ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Seen\\K\\Deep\\Er", u"v", 3), ERROR_SUCCESS);
             EXPECT_EQ(dword(u"Software\\Seen\\K\\Deep\\Er", u"v"), 3);
             EXPECT_EQ(CountSubkeys(held), 1u);
             EXPECT_EQ(subkeys(u"Software\\Seen\\K\\Deep"), 1u);
         },
         {{"delete-tree", "HKCU", k}},
         [&](HKEY held) {
             EXPECT_EQ(dword(u"Software\\Seen\\K\\Deep\\Er", u"v"), -ERROR_FILE_NOT_FOUND);
             // Deep can't be opened at all, which differs from a Deep that is there and empty.
             EXPECT_EQ(subkeys(u"Software\\Seen\\K\\Deep"), 0xFFFFFFFFu);
             DWORD v = 0;
             EXPECT_EQ(QueryDword(held, u"v", v), ERROR_KEY_DELETED);
             EXPECT_EQ(subkeys(u"Software\\Seen"), 1u);
         }},
        {"keys made",
         [&](HKEY held) {
             // Neither New nor Sub is there yet. The child's one call makes both, so the missing
             // path and the empty subkey list of K are out of date together.
             EXPECT_EQ(dword(u"Software\\Seen\\K\\New\\Sub", u"v"), -ERROR_FILE_NOT_FOUND);
             EXPECT_EQ(CountSubkeys(held), 0u);
         },
         {{"set", "HKCU", k + "\\New\\Sub", "v", "9"}},
         [&](HKEY held) {
             EXPECT_EQ(dword(u"Software\\Seen\\K\\New\\Sub", u"v"), 9);
             EXPECT_EQ(CountSubkeys(held), 1u);
             EXPECT_EQ(subkeys(u"Software\\Seen\\K\\New"), 1u);
         }},
        {"more writes since the last read than the change file lists",
         [&](HKEY) { EXPECT_EQ(dword(kKey, u"v"), 1); },
         {{"set", "HKCU", k, "v", "2"}, {"fill", "HKCU", "Software\\Seen\\Many", "x", "2500"}},
         [&](HKEY) {
             // The overwrite of v is followed by 2500 further writes. A reader that looked only at
             // the changes still listed would not find it and would answer 1.
             EXPECT_EQ(dword(kKey, u"v"), 2);
             EXPECT_EQ(dword(u"Software\\Seen\\Many", u"x2499"), 2499);
         }},
        {"one write of more values than a write lists",
         [&](HKEY held) {
             DWORD v = 0;
             // The first, a middle and the last name of the batch are read as missing, so a list
             // cut short at any length below 300 would leave at least one of them wrong.
             for (const char16_t* name : {u"x0", u"x150", u"x299"}) {
                 EXPECT_EQ(QueryDword(held, name, v), ERROR_FILE_NOT_FOUND);
             }
         },
         {{"batch", "HKCU", k, "x", "300"}},
         [&](HKEY held) {
             DWORD v = 0;
             for (const DWORD i : {0u, 150u, 299u}) {
                 const std::u16string name = u"x" + ikw::FromUtf8(std::to_string(i));
                 EXPECT_EQ(QueryDword(held, name.c_str(), v), ERROR_SUCCESS);
                 EXPECT_EQ(v, i);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own root, so the deletions of one can't reach the next.
        ikw::testing::TestRoot root;
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, kKey, u"v", 1), ERROR_SUCCESS);
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Seen\\Other", u"u", 5), ERROR_SUCCESS);
        HKEY held = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &held), ERROR_SUCCESS);
        // Read before the change so that this process has an answer for it too; the same read
        // after the change shows that it is still right.
        EXPECT_EQ(dword(u"Software\\Seen\\Other", u"u"), 5);
        c.before(held);
        for (const auto& run : c.change) {
            ASSERT_EQ(RunChild(run).code, 0) << run[0];
        }
        c.after(held);
        EXPECT_EQ(dword(u"Software\\Seen\\Other", u"u"), 5) << "nobody changed it";
        RegCloseKey(held);
    }
}

// The other process's write that a read of this process makes while it looks at what was written
// (the hook of that read runs it once), with the reply of that process.
Server* g_heldWriter = nullptr;
// The hook is passed as a plain function pointer and can capture nothing, so the writer and its
// reply go through these two globals.
std::string g_heldReply;

void HeldWriteOfTheOtherProcess() {
    // The hook is taken out before the peer is asked. Were it to run again, it would send a second
    // request to a peer that is waiting for "go".
    ikw::registry::SetChangeHooks(nullptr, nullptr);
    // "h 2" makes the peer announce a write of 2 and hold it before the commit; it answers
    // "published" and goes on when it is told "go".
    g_heldReply = g_heldWriter->Ask("h 2");
}

// A write of another process tells of itself just after this process saw the change number move
// and before it looked at the list of changes; it commits only after this process read the value.
// What was read meanwhile is the value before that write: it is not kept, and the next read sees
// the write.
TEST(RegistryStore, AWriteToldWhileAReaderLooksAtTheChangesIsSeenByItsNextRead) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"Timer", 0), ERROR_SUCCESS);
    Server peer("HKCU", "Software\\Norva\\IKW3", "Timer");
    ASSERT_TRUE(peer.Started());
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD v = 0;
    // This first read gives the process an answer that it could keep, which the writes below then
    // make out of date.
    ASSERT_EQ(QueryDword(h, u"Timer", v), ERROR_SUCCESS);
    ASSERT_EQ(peer.Ask("w 1"), "ok\n"); // the next read here takes it in
    g_heldWriter = &peer;
    g_heldReply.clear();
    // The hook is set only after the peer wrote 1, so the read below has a change to look into and
    // passes through the point where the hook is called.
    ikw::registry::SetChangeHooks(&HeldWriteOfTheOtherProcess, nullptr);
    EXPECT_EQ(QueryDword(h, u"Timer", v), ERROR_SUCCESS);
    // Cleared again in case the read never reached the hook. `peer` is local to this test, and a
    // hook left set would use it after it is gone.
    ikw::registry::SetChangeHooks(nullptr, nullptr);
    ASSERT_EQ(g_heldReply, "published\n") << "the other process's write was not held in the read";
    // The read must give the committed 1: neither the 0 read earlier nor the 2 that is only
    // announced.
    EXPECT_EQ(v, 1u) << "the held write has not committed";
    ASSERT_EQ(peer.Ask("go"), "ok\n");
    EXPECT_EQ(QueryDword(h, u"Timer", v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    // A process that has read nothing before confirms that 2 is what the hive holds.
    EXPECT_EQ(RunChild({"get", "HKCU", "Software\\Norva\\IKW3", "Timer"}).out, "2\n");
    RegCloseKey(h);
}

// A writer killed at any point of its writes leaves nothing that this process reads differently
// from a process that reads the hive afresh.
TEST(RegistryStore, AWriterKilledMidWriteLeavesNoStaleRead) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Loop\\A", u"v", 0), ERROR_SUCCESS);
    HKEY a = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Loop\\A", 0, KEY_READ, &a), ERROR_SUCCESS);
    // Each round waits for seven more lines than the last, 7 in round 1 and 56 in round 8, so the
    // kill falls at different points.
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        DWORD v = 0;
        ASSERT_EQ(QueryDword(a, u"v", v), ERROR_SUCCESS); // kept from here on
        int fd = -1;
        // The count is far above what is waited for, so the writer is still busy when it is
        // killed.
        const pid_t writer = StartChild({"rounds", "HKCU", "Software\\Loop", "100000"}, &fd);
        ASSERT_GT(writer, 0);
        // Killed after a few rounds of its own, somewhere inside a later one.
        char buf[64];
        int said = 0;
        for (ssize_t n = 1; said < round * 7 && n > 0;) {
            // One read can bring several lines or part of one, so line ends are counted and not
            // reads. An end of file stops the loop and leaves `said` too low, which the check
            // after the kill reports.
            n = ::read(fd, buf, sizeof buf);
            said += n > 0 ? static_cast<int>(std::count(buf, buf + n, '\n')) : 0;
        }
        ::kill(writer, SIGKILL);
        // Empties the pipe, closes it and waits for the dead writer. Its result is not looked at,
        // since a killed child has no exit code.
        Finish(writer, fd);
        ASSERT_GE(said, round * 7) << "the writer stopped by itself";
        const ChildResult fresh = RunChild({"get", "HKCU", "Software\\Loop\\A", "v"});
        ASSERT_EQ(QueryDword(a, u"v", v), ERROR_SUCCESS);
        // Where the kill fell is not known, so the value is compared with what a new process reads
        // and not with a fixed number.
        EXPECT_EQ(std::to_string(v) + "\n", fresh.out);
        EXPECT_GE(v, static_cast<DWORD>(round * 7)) << "the rounds it said it wrote";
        // B is checked as well because the kill may have come between the writes to the two keys.
        EXPECT_EQ(std::to_string(ReadDword(HKEY_CURRENT_USER, u"Software\\Loop\\B", u"v")) + "\n",
                  RunChild({"get", "HKCU", "Software\\Loop\\B", "v"}).out);
    }
    RegCloseKey(a);
}

// What this process writes replaces what it had read: values set and deleted, keys made and
// deleted, and a batch that is rolled back.
TEST(RegistryStore, OwnWritesAreReadBackAtOnce) {
    ikw::testing::TestRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\Own", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto query = [](HKEY h, DWORD& v) {
        DWORD size = sizeof v;
        v = 0;
        return RegQueryValueExW(h, u"V", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    };
    const auto set = [](HKEY h, DWORD v) {
        return RegSetValueExW(h, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    DWORD v = 0;
    // The missing value is read before it is set, so a kept "not found" would show in the read
    // after the first set.
    EXPECT_EQ(query(key, v), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(set(key, 1), ERROR_SUCCESS);
    EXPECT_EQ(query(key, v), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(set(key, 2), ERROR_SUCCESS);
    EXPECT_EQ(query(key, v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    {
        ikw::registry::Transaction batch;
        ASSERT_EQ(set(key, 3), ERROR_SUCCESS);
        EXPECT_EQ(query(key, v), ERROR_SUCCESS);
        EXPECT_EQ(v, 3u); // the batch reads its own write
    }                     // rolled back
    // The batch read 3 while it was open. After the rollback the answer must be 2 again, so
    // nothing read inside the batch may outlive it.
    EXPECT_EQ(query(key, v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(RegDeleteValueW(key, u"V"), ERROR_SUCCESS);
    EXPECT_EQ(query(key, v), ERROR_FILE_NOT_FOUND);

    // A missing key and an empty subkey list, then the key made below them.
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, u"Sub\\Deep", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CountSubkeys(key), 0u);
    // Makes Sub and Deep in one call. Only Sub lies directly below `key`, so the count there goes
    // from 0 to 1.
    ASSERT_EQ(RegCreateKeyExW(key, u"Sub\\Deep", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(CountSubkeys(key), 1u);
    ASSERT_EQ(set(sub, 4), ERROR_SUCCESS);
    EXPECT_EQ(query(sub, v), ERROR_SUCCESS);
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key, u"Sub\\Deep", 0, KEY_READ, &again), ERROR_SUCCESS);
    RegCloseKey(again);

    // And deleted: its handle's reads and the lists that held it answer so.
    ASSERT_EQ(RegDeleteKeyW(key, u"Sub\\Deep"), ERROR_SUCCESS);
    EXPECT_EQ(query(sub, v), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(key, u"Sub\\Deep", 0, KEY_READ, &again), ERROR_FILE_NOT_FOUND);
    HKEY middle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key, u"Sub", 0, KEY_READ, &middle), ERROR_SUCCESS);
    EXPECT_EQ(CountSubkeys(middle), 0u);
    RegCloseKey(middle);
    RegCloseKey(sub);
    RegCloseKey(key);
}

// A write whose call has returned is in the hive even when its process is killed right after.
TEST(RegistryStore, AWriteSurvivesItsProcessKilledRightAfter) {
    ikw::testing::TestRoot root;
    // Each turn starts a new writer and writes another number, so a write lost in the kill would
    // show as the previous turn's value.
    for (int i = 1; i <= 10; ++i) {
        Server writer("HKCU", "Software\\Norva\\IKW3", "Durable");
        ASSERT_TRUE(writer.Started());
        ASSERT_EQ(writer.Ask("w " + std::to_string(i)), "ok\n");
        writer.Kill();
        EXPECT_EQ(RunChild({"get", "HKCU", "Software\\Norva\\IKW3", "Durable"}).out,
                  std::to_string(i) + "\n");
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"Durable"), static_cast<DWORD>(i));
    }
}

TEST(RegistryStore, ATransactionStoresAllOrNothing) {
    ikw::testing::TestRoot root;
    {
        // One transaction covers both hives: the writes below go to the user's and to the
        // machine's, and both are dropped when it ends without Commit.
        ikw::registry::Transaction t;
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a", 1), ERROR_SUCCESS);
        ASSERT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"b", 2), ERROR_SUCCESS);
        EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a"), 1u)
            << "the batch sees its own writes";
        // Not committed: dropped.
    }
    LONG e = 0;
    ReadDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a", &e);
    EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);
    ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"b", &e);
    EXPECT_EQ(e, ERROR_FILE_NOT_FOUND);

    {
        ikw::registry::Transaction t;
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a", 1), ERROR_SUCCESS);
        // A call that fails inside the batch leaves nothing of itself.
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Batch", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
        // The failed delete must not spoil the batch: the write before it and the one after it are
        // both there after Commit.
        EXPECT_EQ(RegDeleteValueW(h, u"missing"), ERROR_FILE_NOT_FOUND);
        RegCloseKey(h);
        ASSERT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"b", 2), ERROR_SUCCESS);
        ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    }
    // Read by another process, which shows that the batch reached the hive and not only this
    // process's view of it.
    const ChildResult r = RunChild({"get", "HKLM", "Software\\Batch", "b"});
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a"), 1u);
}

TEST(RegistryStore, ABadHiveFileGivesAnErrorCodeAndStaysAsItWas) {
    ikw::testing::TestRoot root;
    const std::string machine = ikw::registry::HiveFile(HKEY_LOCAL_MACHINE);
    const std::string junk(4096, 'x');
    root.WriteFile("C:\\junk", junk);
    // The junk is put in place before any registry call of this test, so the store's first open of
    // this hive meets it.
    std::filesystem::copy_file(root.Host("C:\\junk"), machine);
    std::filesystem::create_directories(ikw::registry::HiveFile(HKEY_CURRENT_USER)); // a folder, not a file

    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &h), ERROR_BADDB);
    EXPECT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\X", u"v", 1), ERROR_BADDB);
    // A path that can't be opened as a file gives another code than a file that is no database.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &h), ERROR_CANTOPEN);
    EXPECT_EQ(root.ReadFile("C:\\junk"), junk);
    // The hive file is copied to a place on the test's C: drive so that ReadFile can fetch it.
    // Equal bytes show that neither the failed read nor the failed write touched it.
    std::filesystem::copy_file(machine, root.Host("C:\\after"));
    EXPECT_EQ(root.ReadFile("C:\\after"), junk);
}

// A machine root that is not there is a mistyped one: the store makes neither it nor a hive in
// it, says so once, and serves once the root is made. In a root that is there, a missing
// registry folder is made.
TEST(RegistryStore, AMissingRootIsNamedAndNotMade) {
    ikw::testing::TestRoot root;
    // Two levels are missing, so making either of them would show in the check for the folder
    // "typo".
    const std::string missing = root.Path() + "/typo/root";
    ikw::SetRootDir(missing);
    ::testing::internal::CaptureStderr();
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // Two rounds of a read and a write make four failing calls for each hive, all of which may
        // give only one message.
        for (int call = 0; call < 2; ++call) {
            LONG error = ERROR_SUCCESS;
            ReadDword(hive, u"Software", u"v", &error);
            EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
            EXPECT_EQ(WriteDword(hive, u"Software\\X", u"v", 1), ERROR_PATH_NOT_FOUND);
        }
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(root.Path() + "/typo"));
    for (const std::string& file :
         {ikw::registry::HiveFile(HKEY_LOCAL_MACHINE), ikw::registry::HiveFile(HKEY_CURRENT_USER)}) {
        const std::string line = "registry: " + file + ": the machine root " + missing + " does not exist\n";
        const std::size_t at = said.find(line);
        EXPECT_NE(at, std::string::npos) << said;
        // Searches on from just behind the first find. Had there been none, at + 1 wraps round to
        // 0 and the whole text is searched again, which does no harm.
        EXPECT_EQ(said.find(line, at + 1), std::string::npos) << "told once\n" << said;
    }

    std::filesystem::create_directories(missing);
    // The root is not set again before this call: an earlier failure must not be remembered once
    // the folder is there.
    EXPECT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\X", u"v", 2), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\X", u"v"), 2u);

    ikw::SetRootDir(root.Path());
    // Closes the store's open hives before their folder is removed; the next write then has to
    // make both the folder and the hive.
    ikw::registry::CloseHives();
    std::filesystem::remove_all(root.Path() + "/registry");
    EXPECT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\X", u"v", 3), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(ikw::registry::HiveFile(HKEY_CURRENT_USER)));
    ikw::registry::CloseHives();
}

TEST(RegistryStore, ALockedHiveRefusesWritesButStillReads) {
    ikw::testing::TestRoot root;
    ::setenv("IKW_REGISTRY_BUSY_MS", "100", 1);
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\L", u"v", 1), ERROR_SUCCESS);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(ikw::registry::HiveFile(HKEY_CURRENT_USER).c_str(), &other), SQLITE_OK);
    // In SQLite this takes the write lock at once without changing anything. Other connections can
    // still read, but none can start a write until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    // The write gives up with an error code instead of waiting for ever. The read after it must
    // still give 1, the value from before the refused write.
    EXPECT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\L", u"v", 2), ERROR_CANTWRITE);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\L", u"v"), 1u);

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\L", u"v", 3), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\L", u"v"), 3u);
    ::unsetenv("IKW_REGISTRY_BUSY_MS");
}

TEST(RegistryStore, ChosenCallsFailForAChosenKey) {
    ikw::testing::TestRoot root;
    using ikw::registry::Call;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"Setting", 0), ERROR_SUCCESS);
    // The last argument limits this to one failure: the first open below is refused and the same
    // call right after it works. The key is given in another case than the calls use.
    ikw::registry::FailCall(Call::Open, u"HKCU\\SOFTWARE\\norva\\IKW3", ERROR_ACCESS_DENIED, 1);
    // Bound to one value name: setting "timer" fails, whatever its case, while "Setting" in the
    // same key can still be written. The root is spelled out here and shortened in the other two,
    // and both forms must match.
    ikw::registry::FailValueCall(Call::SetValue, u"HKEY_CURRENT_USER\\Software\\Norva\\IKW3", u"Timer",
                                 ERROR_CANTWRITE);
    ikw::registry::FailCall(Call::DeleteKey, u"HKCR\\.htm", ERROR_ACCESS_DENIED);

    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_ALL_ACCESS, &h),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_ALL_ACCESS, &h),
              ERROR_SUCCESS);
    const DWORD v = 255;
    EXPECT_EQ(RegSetValueExW(h, u"timer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_CANTWRITE);
    EXPECT_EQ(RegSetValueExW(h, u"Setting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    RegCloseKey(h);

    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u".HTM", &h), ERROR_SUCCESS);
    RegCloseKey(h);
    // HKEY_CLASSES_ROOT shows Software\Classes of the machine hive, so the failure set for
    // HKCR\.htm must also catch the delete by this path.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.HTM"), ERROR_ACCESS_DENIED);
    ikw::registry::ClearFailures();
    // The key is still there because the refused delete removed nothing, and with the failures
    // cleared the same delete works.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u".HTM"), ERROR_SUCCESS);
}

TEST(RegistryStore, TheWriteLogShowsWritesInOrder) {
    ikw::testing::TestRoot root;
    using ikw::registry::Call;
    ikw::registry::StartWriteLog();
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\P", u"Setting", 255), ERROR_SUCCESS);
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\P", u"Setting", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\P"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\P"), ERROR_FILE_NOT_FOUND);
    const auto log = ikw::registry::TakeWriteLog();
    ikw::registry::StopWriteLog();
    // The first write logs a create and a set. The second finds the key there and logs only its
    // set. The delete that works is the fourth entry, and the one that fails adds none.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].call, Call::Create);
    EXPECT_EQ(log[1].call, Call::SetValue);
    EXPECT_EQ(log[1].valueName, u"Setting");
    // A REG_DWORD is stored with its lowest byte first, so 255 is the byte 255 and three zeros.
    EXPECT_EQ(log[1].data, (std::vector<BYTE>{255, 0, 0, 0}));
    EXPECT_EQ(log[2].data, (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(log[3].call, Call::DeleteKey);
    // The log gives the full path, with the root's long name.
    EXPECT_EQ(log[3].keyPath, u"HKEY_CURRENT_USER\\Software\\P");
}

} // namespace
