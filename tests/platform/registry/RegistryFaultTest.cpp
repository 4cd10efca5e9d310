// The store when its files are not what they should be: a hive another process holds locked, a
// registry folder the user may only read, and damaged hive files. Reads and writes run in
// processes of their own, as the tray, the tools and the monitor do; what was stored before the
// fault is still there after it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ikw/registry.h"
#include "testing/SpawnEnvironment.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

// Runs `program` with `args`, as the user `as` when given (the test runs as root then).
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const passwd* as = nullptr) {
    Outcome r;
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return r;
    }
    std::vector<std::string> copy = args;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const ikw::testing::SpawnEnvironment env;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (as != nullptr &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as->pw_gid) != 0 || ::setuid(as->pw_uid) != 0)) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), env.Get());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buf[512];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.code = WEXITSTATUS(status);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string Code(LONG e) {
    return "error " + std::to_string(e) + "\n";
}

// A root with a few keys in both hives, written by other processes, with no connection open.
class RegistryFault : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("IKW_REGISTRY_BUSY_MS", "300", 1);
        for (const char* root : {"HKCU", "HKLM"}) {
            for (const char* key : {"Software\\Norva\\IKW3", "Software\\Norva\\IKW3\\IKWData\\P1"}) {
                ASSERT_EQ(Child({"fill", root, key, "v", "4"}).code, 0);
            }
        }
        // The children leave their writes in the hives' logs; the last connection to close
        // folds them into the files.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            HKEY h = nullptr;
            ASSERT_EQ(RegOpenKeyExW(root, u"Software\\Norva\\IKW3", 0, KEY_READ, &h), ERROR_SUCCESS);
            RegCloseKey(h);
        }
        ikw::registry::CloseHives();
        ASSERT_FALSE(fs::exists(ikw::registry::HiveFile(HKEY_CURRENT_USER) + "-wal"));
    }
    void TearDown() override {
        ::unsetenv("IKW_REGISTRY_BUSY_MS");
        ikw::registry::CloseHives();
    }

    Outcome Child(const std::vector<std::string>& args, const passwd* as = nullptr) {
        return RunProgram(IKW_REGISTRY_CHILD, args, as);
    }
    Outcome Export(const char* key, const passwd* as = nullptr) {
        return RunProgram(IKW_REGTOOL_PROGRAM, {"export", key, "--utf8"}, as);
    }
    // Both hives as .reg text.
    std::string Stored(const passwd* as = nullptr) {
        std::string text;
        for (const char* key : {"HKEY_CURRENT_USER\\Software", "HKEY_LOCAL_MACHINE\\Software"}) {
            const Outcome r = Export(key, as);
            EXPECT_EQ(r.code, 0) << key << ": " << r.err;
            text += r.out;
        }
        return text;
    }

    // As root, the user "nobody", who may pass down to the root's folders (the root then works
    // as that user, past whom file modes do not let it); otherwise nullptr. `why` tells when
    // there is no such user.
    const passwd* OtherUser(std::string& why) {
        if (::geteuid() != 0) {
            return nullptr;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            why = "running as root, and there is no user \"nobody\" to work as";
            return nullptr;
        }
        fs::permissions(m_root.Path(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        for (fs::path p = fs::path(m_root.Path()).parent_path(); p != p.root_path(); p = p.parent_path()) {
            if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
                why = p.string() + " cannot be passed by another user";
                return nullptr;
            }
        }
        return nobody;
    }

    ikw::testing::TestRoot m_root;
};

TEST_F(RegistryFault, ALockedHiveIsReadAtOnceAndAWriteFailsInBoundedTime) {
    const std::string before = Stored();
    ASSERT_NE(Count(before, "\"v3\"=dword:00000003"), 0);
    for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
        SCOPED_TRACE(lock);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(ikw::registry::HiveFile(HKEY_CURRENT_USER).c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, lock, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other,
                               "INSERT INTO vals(key, name, folded, type, data) VALUES(1, x'', x'', 4, x'')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << "the lock is a writer's, with a write under way";

        // Each read opens the hive afresh in a process of its own; one that waited for the lock
        // would fail, as it is never released meanwhile.
        const Outcome reading = Child({"get", "HKCU", "Software\\Norva\\IKW3\\IKWData\\P1", "v2", "20"});
        EXPECT_EQ(reading.out, "2\n") << reading.err;
        const Outcome exported = Export("HKEY_CURRENT_USER\\Software");
        EXPECT_EQ(exported.code, 0) << exported.err;
        EXPECT_EQ(exported.out + Export("HKEY_LOCAL_MACHINE\\Software").out, before);

        // A write waits for the lock once, for the set time, and says it could not write.
        const Outcome writing = Child({"set", "HKCU", "Software\\Norva\\IKW3", "v1", "7"});
        EXPECT_EQ(writing.out, Code(ERROR_CANTWRITE));
        EXPECT_GE(writing.seconds, 0.25);
        EXPECT_LT(writing.seconds, 20.0);
        // The other hive is not locked.
        EXPECT_EQ(Child({"set", "HKLM", "System\\Other", "w", "7"}).code, 0);
        EXPECT_EQ(Child({"get", "HKLM", "System\\Other", "w"}).out, "7\n");

        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(Stored(), before);
    }
    EXPECT_EQ(Child({"set", "HKCU", "Software\\Norva\\IKW3", "v1", "7"}).code, 0);
    EXPECT_EQ(Child({"get", "HKCU", "Software\\Norva\\IKW3", "v1"}).out, "7\n");
}

// The registry folder belongs to another user, who may have the hive open or not. As root the
// reads and writes run as "nobody"; otherwise the folder and files are made read-only.
TEST_F(RegistryFault, AFolderTheUserMayOnlyReadServesReadsAndRefusesWrites) {
    const std::string before = Stored();
    const fs::path registry = fs::path(ikw::registry::HiveFile(HKEY_CURRENT_USER)).parent_path();
    std::string why;
    const passwd* nobody = OtherUser(why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto lockDown = [&](bool on) {
        if (nobody == nullptr) {
            const fs::perms p = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            for (const auto& entry : fs::directory_iterator(registry)) {
                fs::permissions(entry.path(), p, on ? fs::perm_options::remove : fs::perm_options::add);
            }
            fs::permissions(registry, p, on ? fs::perm_options::remove : fs::perm_options::add);
        }
    };
    for (const bool ownerHasItOpen : {false, true}) {
        SCOPED_TRACE(ownerHasItOpen ? "the owner has the hive open" : "the hive is closed");
        HKEY h = nullptr;
        if (ownerHasItOpen) {
            ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &h),
                      ERROR_SUCCESS);
            ASSERT_TRUE(fs::exists(ikw::registry::HiveFile(HKEY_CURRENT_USER) + "-wal"));
        }
        lockDown(true);
        const Outcome reading = Child({"get", "HKCU", "Software\\Norva\\IKW3\\IKWData\\P1", "v3"}, nobody);
        EXPECT_EQ(reading.out, "3\n") << reading.err;
        EXPECT_EQ(Stored(nobody), before);
        EXPECT_EQ(Child({"set", "HKCU", "Software\\Norva\\IKW3", "v1", "9"}, nobody).out,
                  Code(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Child({"set", "HKLM", "Software\\New", "v", "9"}, nobody).out, Code(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Child({"get", "HKLM", "Software\\New", "v"}, nobody).out, Code(ERROR_FILE_NOT_FOUND));
        lockDown(false);
        RegCloseKey(h);
        ikw::registry::CloseHives();
        EXPECT_EQ(Stored(), before);
    }
}

// A writer that cannot use the change file beside the hive could tell no other process what it
// changes, and a process that keeps what it read would go on answering the value from before:
// its write is refused, with an error code and a line naming the file. Once the file is right
// again, writes go on and are seen.
TEST_F(RegistryFault, AWriteThatCannotBeToldToOtherProcessesIsRefused) {
    const std::string change = ikw::registry::HiveFile(HKEY_CURRENT_USER) + "-change";
    const fs::path registry = fs::path(change).parent_path();
    std::string why;
    const passwd* nobody = OtherUser(why);
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    HKEY held = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &held), ERROR_SUCCESS);
    ASSERT_TRUE(fs::is_regular_file(change));
    const auto read = [held](const char16_t* name) {
        DWORD v = 0;
        DWORD size = sizeof v;
        const LONG e = RegQueryValueExW(held, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
        return e == ERROR_SUCCESS ? std::to_string(v) + "\n" : Code(e);
    };
    // The writer may write the hive but not its change file: as root, the folder and its other
    // files are opened to "nobody", who writes.
    std::vector<std::pair<fs::path, fs::perms>> modes;
    const auto othersWrite = [&](bool on) {
        if (!on) {
            for (const auto& [path, mode] : modes) {
                fs::permissions(path, mode);
            }
            return;
        }
        modes = {{registry, fs::status(registry).permissions()}};
        for (const auto& entry : fs::directory_iterator(registry)) {
            modes.emplace_back(entry.path(), entry.status().permissions());
        }
        for (const auto& [path, mode] : modes) {
            if (nobody == nullptr && path == change) {
                fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
            } else if (nobody != nullptr && path != change) {
                const fs::perms rw = fs::perms::others_read | fs::perms::others_write;
                fs::permissions(path, path == registry ? rw | fs::perms::others_exec : rw,
                                fs::perm_options::add);
            }
        }
    };
    struct Case {
        const char* name;
        std::function<void(bool)> damage; // true: damaged, false: mended
        LONG error;
        const passwd* as;
    };
    const Case cases[] = {
        {"a folder in its place",
         [&](bool on) {
             if (on) {
                 fs::rename(change, change + ".kept");
                 fs::create_directory(change);
             } else {
                 fs::remove(change);
                 fs::rename(change + ".kept", change);
             }
         },
         ERROR_CANTWRITE, nullptr},
        {"a file the writer may not write", [&](bool on) { othersWrite(on); }, ERROR_ACCESS_DENIED, nobody},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        ASSERT_EQ(read(u"v1"), "1\n"); // kept from here on
        c.damage(true);
        const Outcome refused = Child({"set", "HKCU", "Software\\Norva\\IKW3", "v1", "9"}, c.as);
        c.damage(false);
        EXPECT_EQ(refused.out, Code(c.error));
        EXPECT_EQ(Count(refused.err, change), 1) << refused.err;
        // A later write of another value of the key, told to every process.
        const std::string later = std::to_string(100 + round);
        ASSERT_EQ(Child({"set", "HKCU", "Software\\Norva\\IKW3", "v2", later}).code, 0);
        EXPECT_EQ(read(u"v2"), later + "\n");
        EXPECT_EQ(read(u"v1"), Child({"get", "HKCU", "Software\\Norva\\IKW3", "v1"}).out)
            << "this process reads what a new one does";
    }
    RegCloseKey(held);
}

// A hive file that is not a whole store of this layer is reported, once, with its name; every
// call on it fails, and the file stays as it was.
TEST_F(RegistryFault, ADamagedHiveIsAnErrorNamingTheFileAndIsLeftAlone) {
    const std::string file = ikw::registry::HiveFile(HKEY_CURRENT_USER);
    const std::string good = FileBytes(file);
    ASSERT_GT(good.size(), 4096u);
    const std::string machineBefore = Export("HKEY_LOCAL_MACHINE\\Software").out;
    const auto otherStore = [](const std::string& path) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(
            db, "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) VALUES('x')",
            nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const Case cases[] = {
        {"cut to 0 bytes", [](const std::string& p) { fs::resize_file(p, 0); }},
        {"cut short", [&](const std::string& p) { fs::resize_file(p, good.size() / 2); }},
        {"not a database",
         [](const std::string& p) { std::ofstream(p, std::ios::trunc) << std::string(5000, 'x'); }},
        {"another program's database",
         [&](const std::string& p) {
             fs::remove(p);
             otherStore(p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage(file);
        const std::string damaged = FileBytes(file);

        const Outcome reading = Child({"get", "HKCU", "Software\\Norva\\IKW3", "v1", "50"});
        EXPECT_EQ(reading.code, 1);
        EXPECT_EQ(reading.out, Code(ERROR_BADDB));
        EXPECT_EQ(Count(reading.err, file), 1) << reading.err;
        const Outcome writing = Child({"set", "HKCU", "Software\\Norva\\IKW3", "v1", "5"});
        EXPECT_EQ(writing.out, Code(ERROR_BADDB));
        const Outcome exported = Export("HKEY_CURRENT_USER\\Software");
        EXPECT_NE(exported.code, 0);
        EXPECT_EQ(exported.out, "");
        EXPECT_EQ(Count(exported.err, file), 1) << exported.err;

        EXPECT_EQ(FileBytes(file), damaged) << "nothing is written over a damaged hive";
        EXPECT_EQ(Export("HKEY_LOCAL_MACHINE\\Software").out, machineBefore) << "the other hive serves";
        fs::remove(file + "-wal");
        fs::remove(file + "-shm");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    }
    EXPECT_EQ(Child({"get", "HKCU", "Software\\Norva\\IKW3", "v1"}).out, "1\n");
}

// This process meets the damage too, and tells it once; a mended file serves again.
TEST_F(RegistryFault, ADamagedHiveFailsEveryCallOfAProcessAndIsToldOnce) {
    const std::string file = ikw::registry::HiveFile(HKEY_CURRENT_USER);
    const std::string good = FileBytes(file);
    fs::resize_file(file, 0);
    ::testing::internal::CaptureStderr();
    HKEY h = nullptr;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &h), ERROR_BADDB);
        EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, u"Software\\X", &h), ERROR_BADDB);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, file), 1) << err;
    EXPECT_EQ(fs::file_size(file), 0u);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);
}

} // namespace

// Another writer may store a name, a class or data as text, where SQLite's length() stops at a
// NUL: the longest sizes a key tells are the bytes its rows are read as, so a caller's buffer of
// those sizes takes every name and value.
TEST_F(RegistryFault, RowsStoredAsTextAreMeasuredAsTheyAreRead) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(ikw::registry::HiveFile(HKEY_CURRENT_USER).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other,
                     "INSERT INTO vals(key, name, folded, type, data) VALUES(1, 'N' || char(0) || 'ame', "
                     "x'6e00', 1, 'da' || char(0) || 'ta')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(other);
    DWORD values = 0;
    DWORD maxName = 0;
    DWORD maxData = 0;
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, &maxName, &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    ASSERT_GE(values, 1u);
    EXPECT_GE(maxName, 2u) << "the name's 5 bytes read as 2 characters";
    EXPECT_GE(maxData, 5u);
    bool found = false;
    for (DWORD i = 0; i < values; ++i) {
        std::vector<char16_t> name(maxName + 1);
        std::vector<BYTE> data(maxData);
        DWORD chars = maxName + 1;
        DWORD bytes = maxData;
        ASSERT_EQ(
            RegEnumValueW(HKEY_CURRENT_USER, i, name.data(), &chars, nullptr, nullptr, data.data(), &bytes),
            ERROR_SUCCESS)
            << i;
        found = found ||
                std::string(reinterpret_cast<const char*>(data.data()), bytes) == std::string("da\0ta", 5);
    }
    EXPECT_TRUE(found);
}
