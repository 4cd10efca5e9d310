// The sample's browser on a machine whose windows show on an X display hands web addresses and
// the installation's pages to the desktop's opener, here a stand-in xdg-open first on PATH that
// writes down each call's arguments; nothing else is handed on, and nothing at all without a
// display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "ikw/machine.h"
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
        const HANDLE process = ikw::testing::StartProgram(kBrowser, u"\"" + argument + u"\"");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
        CloseHandle(process);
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
    EXPECT_EQ(HandedOn(), (std::vector<std::string>{"https://shop.example/ink?model=NQ-Q7&slot=2|",
                                                    "HTTP://support.example/q7|", page + "|"}));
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

TEST_F(Browser, WithoutADisplayNothingIsHandedOn) {
    ikw::ClearSetting("DISPLAY");
    Browse(u"https://shop.example/");
    Browse(u"C:\\Program Files\\NORVA\\Quillon Q7\\Help\\Start.htm");
    EXPECT_EQ(ikw::testing::ReadProcessRecords(root).size(), 2u);
    EXPECT_TRUE(HandedOn().empty());
}

} // namespace
