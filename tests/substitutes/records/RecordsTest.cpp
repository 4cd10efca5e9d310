// What the substitutes keep of their calls stays within a fixed size, the newest whole entries
// first to stay, however long the system runs.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control/BoundedRecord.h"
#include "ikw/calllog.h"
#include "sagent/AgentModel.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

TEST(SubstituteRecords, TheNewestWholeEntriesStayWithinTheSize) {
    struct Case {
        const char* what;
        std::size_t maxBytes;
        std::vector<std::string> added;
        std::string kept;
    };
    // Only the entries count towards the size, not the separators Joined adds. With 10 allowed,
    // three entries of 4 make 12, so the first goes and 8 remain. With 9 allowed, 4 and 7 make 11,
    // so "aaaa" goes and the later "c" brings 7 up to 8.
    const Case cases[] = {
        {"the oldest goes first", 10, {"aaaa", "bbbb", "cccc"}, "bbbb|cccc|"},
        {"exactly the size stays", 8, {"aaaa", "bbbb"}, "aaaa|bbbb|"},
        {"an entry goes whole, never cut", 9, {"aaaa", "bbbbbbb", "c"}, "bbbbbbb|c|"},
        {"a newest entry over the size stays alone", 4, {"aa", "bbbbbbbb"}, "bbbbbbbb|"},
        {"nothing added", 4, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control::BoundedRecord record(c.maxBytes);
        for (const std::string& entry : c.added) {
            record.Add(entry);
        }
        EXPECT_EQ(record.Joined("|"), c.kept);
        // The same record must be empty after Clear, also when its one entry was larger than the
        // size.
        record.Clear();
        EXPECT_EQ(record.Joined("|"), "");
    }
}

// A substitute library opened from the staged machine, with its control entries.
struct Substitute {
    void* module = nullptr;
    int (*control)(const char*) = nullptr;
    int (*query)(const char*, char*, int) = nullptr;

    // Turns a Windows path into the staged file's host path: the first three characters, "C:\",
    // are cut off and each backslash becomes a slash below drive_c. It throws if the library
    // cannot be loaded or lacks either control entry, so a finished object can be used without
    // checks.
    Substitute(const std::string& windowsPath, const char* controlName, const char* queryName) {
        std::string relative = windowsPath.substr(3);
        for (char& c : relative) {
            c = c == '\\' ? '/' : c;
        }
        const std::string host = ikw::testing::TestRoot::StageRoot() + "/drive_c/" + relative;
        module = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        control = reinterpret_cast<int (*)(const char*)>(::dlsym(module, controlName));
        query = reinterpret_cast<int (*)(const char*, char*, int)>(::dlsym(module, queryName));
        if (control == nullptr || query == nullptr) {
            throw std::runtime_error("no control interface in " + host);
        }
    }
    // Pointers taken from Entry, control and query are not to be used after this.
    ~Substitute() { ::dlclose(module); }
    void* Entry(const char* name) const { return ::dlsym(module, name); }
    // The buffer of 1 MiB is larger than the 256 KiB a record may hold, so the bound seen by the
    // test is the record's own. A result of zero or less gives an empty text.
    std::string Calls() const {
        std::string out(1 << 20, '\0');
        const int n = query("calls", out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }
};

TEST(SubstituteRecords, DriverRegistryAndLanguageLibrariesKeepTheirNewestCallsWithin256KiB) {
    using QueryValue = LSTATUS (*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    using GetInformation = int (*)(int, int, void*, DWORD*);
    // One library and how to call it. The setup line is sent after the reset if it is not empty,
    // and call returns the line the record should hold for that call.
    struct Case {
        const char* path;
        const char* controlName;
        const char* queryName;
        const char* setup;
        // Makes call number i; its record line.
        std::function<std::string(const Substitute&, int)> call;
    };
    const Case cases[] = {
        {"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\DRVHLP01.DLL", "DrvHlpControl", "DrvHlpQuery",
         "fail RegQueryValueExW 2",
         [](const Substitute& s, int i) {
             const std::string name = "Value" + std::to_string(i);
             const std::u16string wide(name.begin(), name.end());
             reinterpret_cast<QueryValue>(s.Entry("DrvHlpRegQueryValueExW"))(
                 HKEY_LOCAL_MACHINE, wide.c_str(), nullptr, nullptr, nullptr, nullptr);
             return "RegQueryValueExW " + name;
         }},
        {"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7LMW.DLL", "LMWSimControl", "LMWSimQuery", "",
         [](const Substitute& s, int i) {
             reinterpret_cast<GetInformation>(s.Entry("LMWGetInformation"))(1, i, nullptr, nullptr);
             return "LMWGetInformation 1 " + std::to_string(i);
         }},
    };
    // Enough to overflow the record: the shorter of the two kinds of line has up to 25 characters,
    // which makes about 489,000 bytes in 20000 calls.
    constexpr int kCalls = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ikw::testing::TestRoot root;
        Substitute s(c.path, c.controlName, c.queryName);
        ASSERT_EQ(s.control("reset"), 0);
        if (*c.setup != 0) {
            ASSERT_EQ(s.control(c.setup), 0);
        }
        // The expected lines in call order; the record must equal the tail of this list.
        std::vector<std::string> made;
        for (int i = 0; i < kCalls; ++i) {
            made.push_back(c.call(s, i));
        }
        std::vector<std::string> lines;
        std::istringstream in(s.Calls());
        std::size_t bytes = 0;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
            // getline has removed the line end, so the sum counts the entries alone, as the limit
            // does.
            bytes += line.size();
        }
        ASSERT_FALSE(lines.empty());
        // Also keeps the iterator arithmetic below within the list of made calls.
        ASSERT_LE(lines.size(), made.size());
        EXPECT_LE(bytes, control::kMaxCallRecordBytes);
        // The newest line is as long as the longest. If it would still fit, the record has dropped
        // more than it had to.
        EXPECT_GT(bytes + made.back().size(), control::kMaxCallRecordBytes); // nothing more was let go
        // The newest calls, whole and in order.
        const std::vector<std::string> newest(made.end() - static_cast<std::ptrdiff_t>(lines.size()),
                                              made.end());
        EXPECT_EQ(lines, newest);
        ASSERT_EQ(s.control("reset"), 0);
    }
}

// The agent control library writes its calls to a log of the root, which the layer keeps within
// its size: the newest whole lines stay.
TEST(SubstituteRecords, TheAgentControlLibrarysLogKeepsItsNewestCallsWithinItsSize) {
    using Check = int (*)(const char*, DWORD*);
    // Made before the library is called, since the log is written inside this root and read back
    // from it.
    ikw::testing::TestRoot root;
    void* module = ::dlopen(
        (ikw::testing::TestRoot::StageRoot() + "/drive_c/Program Files/NORVA/Quillon Q7/NQQ7SAG.DLL").c_str(),
        RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    const auto check = reinterpret_cast<Check>(::dlsym(module, "CheckSAgent"));
    ASSERT_NE(check, nullptr);
    // A set result makes CheckSAgent answer without touching the agent, so that thousands of calls
    // only fill the log.
    ASSERT_TRUE(sagent::SetResult("CheckSAgent", 0)); // leaves the agent alone
    constexpr int kCalls = 4000;
    for (int i = 0; i < kCalls; ++i) {
        DWORD state = 0;
        check(("Driver " + std::to_string(i)).c_str(), &state);
    }
    ::dlclose(module);
    const std::vector<sagent::Call> calls = sagent::ReadCalls();
    ASSERT_FALSE(calls.empty());
    ASSERT_LT(calls.size(), static_cast<std::size_t>(kCalls)) << "the oldest calls were let go";
    // Measures the file itself and not the parsed calls, so whatever else its lines hold counts as
    // well.
    EXPECT_LE(root.ReadFile("C:\\ikw-sagent.log").size(), ikw::kMaxCallLogBytes);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The kept calls must be the last ones without a gap. If 1000 were kept, entry 0 would be
        // "Driver 3000" and entry 999 "Driver 3999".
        EXPECT_EQ(calls[i].driver, "Driver " + std::to_string(kCalls - calls.size() + i));
    }
}

} // namespace
