// The store under the registry calls: shared by processes, one transaction per batch, bad hive
// files, and the testing hooks.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ikw/registry.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

extern char** environ;

namespace {

// Runs the child program with `args`; its exit code and what it printed.
struct ChildResult {
    int code = -1;
    std::string out;
};

// Starts the child with its output on a pipe; `more` adds to what the child's start does.
pid_t StartChild(const std::vector<std::string>& args, int* pipeRead,
                 posix_spawn_file_actions_t* more = nullptr) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t own;
    posix_spawn_file_actions_t& actions = more != nullptr ? *more : own;
    if (more == nullptr) {
        posix_spawn_file_actions_init(&own);
    }
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    std::string program = IKW_REGISTRY_CHILD;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    if (more == nullptr) {
        posix_spawn_file_actions_destroy(&own);
    }
    ::close(fds[1]);
    *pipeRead = fds[0];
    return pid;
}

ChildResult Finish(pid_t pid, int fd) {
    ChildResult r;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
    }
    return r;
}

ChildResult RunChild(const std::vector<std::string>& args) {
    int fd = -1;
    const pid_t pid = StartChild(args, &fd);
    return Finish(pid, fd);
}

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
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"software\\NORVA\\ikw3", u"LOG", &e), 5u);
    EXPECT_EQ(e, ERROR_SUCCESS);

    // And back, with this process's connection already open.
    ASSERT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\Norva\\IKW3\\Debug", u"EnableProgress", 1),
              ERROR_SUCCESS);
    const ChildResult r = RunChild({"get", "HKLM", "Software\\Norva\\IKW3\\Debug", "EnableProgress"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(RunChild({"get", "HKLM", "Software\\Norva\\IKW3\\Debug", "Missing"}).out, "error 2\n");
}

TEST(RegistryStore, ProcessesWritingAtOnceLoseNothing) {
    ikw::testing::TestRoot root;
    constexpr int kCount = 150;
    int fdA = -1;
    int fdB = -1;
    const pid_t a = StartChild({"fill", "HKCU", "Software\\Shared", "A", std::to_string(kCount)}, &fdA);
    const pid_t b = StartChild({"fill", "HKCU", "Software\\Shared", "B", std::to_string(kCount)}, &fdB);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Shared",
                             (u"C" + std::u16string(1, u'0' + i % 10)).c_str(), static_cast<DWORD>(i)),
                  ERROR_SUCCESS);
    }
    EXPECT_EQ(Finish(a, fdA).code, 0);
    EXPECT_EQ(Finish(b, fdB).code, 0);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(2 * kCount + 10));
    RegCloseKey(h);
}

// Both processes hold the key open and have read the value before, so a read answered from a
// stale copy shows at once.
TEST(RegistryStore, AWriteIsSeenByTheVeryNextReadOfAnotherProcess) {
    ikw::testing::TestRoot root;
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", u"Timer", 0), ERROR_SUCCESS);
    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    // Ends the child however the test ends: its input closes, and it leaves.
    struct Peer {
        pid_t pid = -1;
        int to = -1;
        FILE* from = nullptr;
        ~Peer() {
            ::close(to);
            if (from != nullptr) {
                std::fclose(from);
            }
            ::waitpid(pid, nullptr, 0);
        }
    } peer;
    int fromChild = -1;
    peer.pid = StartChild({"serve", "HKCU", "Software\\Norva\\IKW3", "Timer"}, &fromChild, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    peer.to = toChild[1];
    peer.from = ::fdopen(fromChild, "r");
    ASSERT_GT(peer.pid, 0);
    const auto ask = [&](const std::string& line) {
        const std::string text = line + "\n";
        char reply[64] = {};
        if (::write(peer.to, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            std::fgets(reply, sizeof reply, peer.from) == nullptr) {
            return std::string("no reply");
        }
        return std::string(reply);
    };
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_ALL_ACCESS, &h),
              ERROR_SUCCESS);
    const auto readHere = [&] {
        DWORD v = 0;
        DWORD size = sizeof v;
        const LONG e = RegQueryValueExW(h, u"Timer", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        return e == ERROR_SUCCESS ? v : 0xFFFFFFFFu;
    };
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
            ASSERT_EQ(RunChild({"delete", "HKCU", "Software\\Norva\\IKW3", "Timer"}).code, 0);
            DWORD v = 0;
            DWORD size = sizeof v;
            EXPECT_EQ(RegQueryValueExW(h, u"Timer", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size),
                      ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(ask("r"), "error 2\n");
            ASSERT_EQ(ask("w " + std::to_string(2 * i)), "ok\n");
        }
    }
    RegCloseKey(h);
}

TEST(RegistryStore, ATransactionStoresAllOrNothing) {
    ikw::testing::TestRoot root;
    {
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
        EXPECT_EQ(RegDeleteValueW(h, u"missing"), ERROR_FILE_NOT_FOUND);
        RegCloseKey(h);
        ASSERT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\Batch", u"b", 2), ERROR_SUCCESS);
        ASSERT_EQ(t.Commit(), ERROR_SUCCESS);
    }
    const ChildResult r = RunChild({"get", "HKLM", "Software\\Batch", "b"});
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Batch", u"a"), 1u);
}

TEST(RegistryStore, ABadHiveFileGivesAnErrorCodeAndStaysAsItWas) {
    ikw::testing::TestRoot root;
    const std::string machine = ikw::registry::HiveFile(HKEY_LOCAL_MACHINE);
    const std::string junk(4096, 'x');
    root.WriteFile("C:\\junk", junk);
    std::filesystem::copy_file(root.Host("C:\\junk"), machine);
    std::filesystem::create_directories(ikw::registry::HiveFile(HKEY_CURRENT_USER)); // a folder, not a file

    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &h), ERROR_BADDB);
    EXPECT_EQ(WriteDword(HKEY_LOCAL_MACHINE, u"Software\\X", u"v", 1), ERROR_BADDB);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &h), ERROR_CANTOPEN);
    EXPECT_EQ(root.ReadFile("C:\\junk"), junk);
    std::filesystem::copy_file(machine, root.Host("C:\\after"));
    EXPECT_EQ(root.ReadFile("C:\\after"), junk);
}

TEST(RegistryStore, ALockedHiveRefusesWritesButStillReads) {
    ikw::testing::TestRoot root;
    ::setenv("IKW_REGISTRY_BUSY_MS", "100", 1);
    ASSERT_EQ(WriteDword(HKEY_CURRENT_USER, u"Software\\L", u"v", 1), ERROR_SUCCESS);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(ikw::registry::HiveFile(HKEY_CURRENT_USER).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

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
    ikw::registry::FailCall(Call::Open, u"HKCU\\SOFTWARE\\norva\\IKW3", ERROR_ACCESS_DENIED, 1);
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
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.HTM"), ERROR_ACCESS_DENIED);
    ikw::registry::ClearFailures();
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
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].call, Call::Create);
    EXPECT_EQ(log[1].call, Call::SetValue);
    EXPECT_EQ(log[1].valueName, u"Setting");
    EXPECT_EQ(log[1].data, (std::vector<BYTE>{255, 0, 0, 0}));
    EXPECT_EQ(log[2].data, (std::vector<BYTE>{0, 0, 0, 0}));
    EXPECT_EQ(log[3].call, Call::DeleteKey);
    EXPECT_EQ(log[3].keyPath, u"HKEY_CURRENT_USER\\Software\\P");
}

} // namespace
