// The sample's browser on a machine whose windows show on an X display hands web addresses and
// the installation's pages to the desktop's opener, here a stand-in xdg-open first on PATH that
// writes down each call's arguments; nothing else is handed on, and nothing at all without a
// display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "DesktopOpener.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/ProcessRecords.h"
#include "testing/StartProgram.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

namespace fs = std::filesystem;
constexpr char16_t kBrowser[] = u"C:\\Program Files\\Browser\\browser.exe";

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        if (ikw::testing::TestRoot::StageRoot().empty()) {
            GTEST_SKIP() << "no staged root";
        }
        root.CopyFromStage("C:\\Program Files\\Browser\\browser.exe");
        root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\Help\\Start.htm", "<html></html>");
        root.WriteFile("C:\\Program Files\\NORVA\\Quillon Q7\\Readme.txt", "text");
        const fs::path bin = fs::path(root.Path()) / "bin";
        fs::create_directories(bin);
        {
            std::ofstream opener(bin / "xdg-open");
            opener << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << Calls()
                   << "'\necho >> '" << Calls() << "'\n";
        }
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        Keep("PATH");
        Keep("DISPLAY");
        ikw::SetSetting("PATH", bin.string() + ":" + ikw::Setting("PATH", "/usr/bin:/bin"));
        // The layer's setting for windows on X; no window is shown, so no server is needed.
        ikw::SetSetting("DISPLAY", ":99");
        ikw::SetSetting("IKW_DISPLAY", "x11");
    }
    void TearDown() override {
        for (const auto& [name, value] : kept) {
            if (value) {
                ikw::SetSetting(name.c_str(), *value);
            } else {
                ikw::ClearSetting(name.c_str());
            }
        }
    }
    void Keep(const char* name) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string Calls() const { return root.Path() + "/xdg-open.calls"; }
    // Each call of the stand-in: its arguments, each followed by "|".
    std::vector<std::string> HandedOn() const {
        std::ifstream in(Calls());
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        return calls;
    }
    // Runs the browser with one quoted argument, as ShellExecuteW starts it, to its end.
    void Browse(const std::u16string& argument) const {
        const HANDLE process = ikw::testing::StartProgram(kBrowser, Quoted(argument));
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
    // Browse, and the lines the browser wrote to standard error, which it shares with this
    // process.
    std::vector<std::string> BrowseTraced(const std::u16string& argument) const {
        const std::string file = root.Path() + "/browser.stderr";
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int traces = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(traces, 0);
        ::dup2(traces, STDERR_FILENO);
        ::close(traces);
        Browse(argument);
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // One argument of a command line: quoted, its quotes and the backslashes before them escaped.
    static std::u16string Quoted(const std::u16string& argument) {
        std::u16string line = u"\"";
        std::size_t slashes = 0;
        for (const char16_t c : argument) {
            if (c == u'\\') {
                ++slashes;
            } else {
                line.append(c == u'"' ? 2 * slashes + 1 : slashes, u'\\');
                slashes = 0;
            }
            line.push_back(c);
        }
        return line + std::u16string(slashes, u'\\') + u"\"";
    }
    std::string Host(const std::string& windowsPath) const {
        return fs::canonical(root.Host(windowsPath)).string();
    }

    ikw::testing::TestRoot root;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

TEST_F(Browser, AnAddressOrAPageOpenedOnTheDisplayReachesTheDesktopOnce) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = u"open";
    info.lpFile = u"https://shop.example/ink?model=NQ-Q7&slot=2";
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    EXPECT_EQ(HandedOn(), std::vector<std::string>{"https://shop.example/ink?model=NQ-Q7&slot=2|"});
    // The browser still records what it was given.
    ASSERT_EQ(ikw::testing::ReadProcessRecords(root).size(), 1u);

    Browse(u"HTTP://support.example/q7");
    Browse(u"C:\\PROGRAM FILES\\NORVA\\Quillon Q7\\Help\\..\\Help\\start.HTM");
    const std::string page = Host("C:\\Program Files\\NORVA\\Quillon Q7\\Help\\Start.htm");
    std::vector<std::string> expected{"https://shop.example/ink?model=NQ-Q7&slot=2|",
                                      "HTTP://support.example/q7|", page + "|"};
    EXPECT_EQ(HandedOn(), expected);

    // What a driver's shop and ordering addresses hold goes on whole: query strings, "&", "=",
    // "%"-escapes, a port, a fragment, text beyond ASCII, up to the length a browser takes.
    const std::u16string longest = u"https://shop.example/q7?pad=";
    for (const std::u16string& address : {
             std::u16string(
                 u"https://shop.example/ink?model=NQ-Q7&ink=BK%2CC&levels=100,0,NA,45&site=%D0%9C"),
             std::u16string(u"http://support.example:8080/q7/index.htm#paper;out"),
             std::u16string(u"http://user@[::1]/help"),
             std::u16string(u"https://магазин.example/чернила?модель=Q7"),
             longest + std::u16string(2048 - longest.size(), u'z'),
         }) {
        Browse(address);
        expected.push_back(ikw::ToUtf8(address) + "|");
    }
    EXPECT_EQ(HandedOn(), expected);
}

TEST_F(Browser, NothingElseIsHandedOn) {
    // A page outside the root, reached through a link inside it.
    const fs::path outside =
        fs::path(root.Path()).parent_path() / (fs::path(root.Path()).filename().string() + "-outside.htm");
    std::ofstream(outside) << "<html></html>";
    fs::create_symlink(outside, root.Host("C:\\Program Files\\NORVA\\Quillon Q7\\Link.htm"));
    for (const char16_t* refused :
         {u"ftp://files.example/driver.exe", u"file:///etc/passwd", u"mailto:ink@example",
          u"javascript:alert(1)", u"http://", u"C:\\Program Files\\Browser\\browser.exe",
          u"C:\\Program Files\\NORVA\\Quillon Q7\\Readme.txt",
          u"C:\\Program Files\\NORVA\\Quillon Q7\\Link.htm",
          u"C:\\Program Files\\NORVA\\Quillon Q7\\Missing.htm", u"Start.htm"}) {
        Browse(refused);
    }
    EXPECT_TRUE(HandedOn().empty());
    EXPECT_EQ(ikw::testing::ReadProcessRecords(root).size(), 10u) << "each was still recorded";
    fs::remove(outside);
}

// No text that is no real address reaches the desktop's opener, and the browser says so in the one
// trace line of every refusal.
TEST_F(Browser, AnAddressThatIsNoRealOneIsNotHandedOn) {
    const std::u16string shop = u"https://shop.example/ink?model=";
    const struct {
        const char* name;
        std::u16string address;
    } cases[] = {
        {"a space", u"http://a b"},
        {"a newline", u"http://shop.example/\nq7"},
        {"CR LF", u"http://shop.example/\r\nHost: other.example"},
        {"a tab", u"http://shop.example/\tq7"},
        {"DEL", u"http://shop.example/\x7Fq7"},
        {"back quotes and semicolons", u"http://x/`id`;id|id"},
        {"a double quote", u"http://shop.example/\"q7"},
        {"a single quote", u"http://shop.example/'q7"},
        {"a blank host", u"http:// "},
        {"an empty host", u"http:///etc/passwd"},
        {"a port alone", u"https://:443/q7"},
        {"a user alone", u"http://user@/q7"},
        {"a backslash for a host", u"http://\\etc\\passwd"},
        {"invalid UTF-8, as it arrives", u"http://shop.example/\xFFFDq7"},
        {"a lone surrogate", u"http://shop.example/\xD800q7"},
        {"a no-break space", u"http://shop.example/\u00A0q7"},
        {"a turned direction", u"https://shop.example/\u202Eexe.q7"},
        {"2049 characters", shop + std::u16string(2049 - shop.size(), u'7')},
        {"30 000 characters", shop + std::u16string(30000, u'7')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = HandedOn().size();
        const std::vector<std::string> traces = BrowseTraced(c.address);
        EXPECT_EQ(HandedOn().size(), before) << "handed on: " << HandedOn().back();
        const auto refusals = std::count_if(traces.begin(), traces.end(), [](const std::string& line) {
            return line.rfind("browser: http", 0) == 0 &&
                   line.find(" is not handed to the desktop: ") != std::string::npos;
        });
        EXPECT_EQ(refusals, 1) << ::testing::PrintToString(traces);
        EXPECT_EQ(traces.size(), 1u) << ::testing::PrintToString(traces);
    }
    EXPECT_EQ(ikw::testing::ReadProcessRecords(root).size(), std::size(cases)) << "each was still recorded";
}

// An opener whose end the browser cannot learn (SIGCHLD ignored: the system collects it unseen)
// has not opened the page as far as the browser knows.
TEST_F(Browser, AnOpenerThatCannotBeWaitedForIsNoSuccess) {
    EXPECT_TRUE(OpenOnDesktop("https://shop.example/"));
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
    const bool opened = OpenOnDesktop("https://shop.example/");
    ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(HandedOn(), (std::vector<std::string>{"https://shop.example/|", "https://shop.example/|"}));
}

TEST_F(Browser, WithoutADisplayNothingIsHandedOn) {
    ikw::ClearSetting("DISPLAY");
    Browse(u"https://shop.example/");
    Browse(u"C:\\Program Files\\NORVA\\Quillon Q7\\Help\\Start.htm");
    EXPECT_EQ(ikw::testing::ReadProcessRecords(root).size(), 2u);
    EXPECT_TRUE(HandedOn().empty());
}

} // namespace
