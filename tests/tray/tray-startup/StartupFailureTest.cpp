// The tray program started from its Run value when its start fails: a printer that is gone, or
// monitoring or the icon switched off, takes the start-up entry, the option file and the icon
// choice away; a missing or damaged file of the installation ends the start with a trace line
// naming it and leaves all three for the start after the repair. One fresh root per cause.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>

#include "ikw/text.h"
#include "regtool/RegTool.h"
#include "tray/TrayFixture.h"
#include "tray/TrayLog.h"

namespace {

using tray_test::TrayFixture;

const std::string kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";
const std::string kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
constexpr DWORD kNoKey = 0xFFFFFFFF;

struct StartupFailure {
    const char* name;
    std::function<void(TrayFixture&, ikw::testing::TestRoot&)> breakIt;
    bool cleanedUp;         // Run value and option file gone
    DWORD trayIconEnable;   // afterwards (kNoKey: the printer's key went with the printer)
    const char16_t* traced; // the trace line that names the cause (nullptr: none asked)
};

void Remove(ikw::testing::TestRoot& root, const std::string& file) {
    ASSERT_EQ(std::remove(root.Host(file).c_str()), 0) << file;
}

void MakePipe(ikw::testing::TestRoot& root, const std::string& file) {
    Remove(root, file);
    ASSERT_EQ(::mkfifo(root.Host(file).c_str(), 0600), 0) << file;
}

class StartupFailureTest : public TrayFixture, public ::testing::WithParamInterface<StartupFailure> {
public:
    // The fixture's helpers for the table's set-up functions.
    using TrayFixture::DeleteUserValue;
    using TrayFixture::RemovePrinter;
    using TrayFixture::SetUserDword;
};

TEST_P(StartupFailureTest, TheStartupEntryGoesOnlyWithThePrinterOrTheUsersChoice) {
    const StartupFailure& c = GetParam();
    tray_log::EnableTrayLog(root);
    // The option file as the start-up entry writes it: driver and port named, so that a printer
    // that is gone is found by the program's own check.
    const std::u16string file = WriteOptionFile(u"/P16 \"NORVA Quillon Q7\"\n/D16 \"NORVA Quillon Q7\"\n/O6 "
                                                u"\"USB001\"\n/M5 \"NQ-Q7\"\n/EF4 \"HKCU\"\n");
    SetRunValue(file);
    ASSERT_TRUE(RunValueExists());
    ASSERT_EQ(UserDword(u"TrayIconEnable"), 1u);
    ASSERT_NO_FATAL_FAILURE(c.breakIt(*this, root));

    const HANDLE tray = Start(u"/FU \"" + file + u"\" /EF \"HKCU\"");
    ASSERT_TRUE(WaitForExit(tray));
    // A broken installation is a failed start; the ends that take the entry away are the
    // program's own (the printer gone, monitoring or the icon switched off).
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeProcess(tray, &exitCode));
    EXPECT_EQ(exitCode, c.cleanedUp ? 0u : 1u);
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(RunValueExists(), !c.cleanedUp);
    EXPECT_EQ(Exists(file), !c.cleanedUp);
    EXPECT_EQ(UserDword(u"TrayIconEnable"), c.trayIconEnable);
    if (c.traced != nullptr) {
        bool logged = false;
        std::string lines;
        for (const auto& start : tray_log::ReadTrayStarts(root)) {
            for (const auto& line : start.lines) {
                logged = logged || line == c.traced;
                lines += ikw::ToUtf8(line) + "\n";
            }
        }
        EXPECT_TRUE(logged) << ikw::ToUtf8(c.traced) << " not in\n" << lines;
    }
}

const StartupFailure kCauses[] = {
    // The language choice finds no library beside the profile.
    {"LanguageLibraryDeleted", [](TrayFixture&, auto& root) { Remove(root, kInstall + "IKWRES01.DLL"); },
     false, 1, u"no language library found for the profile : C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"},
    {"LanguageLibraryNotALibrary",
     [](TrayFixture&, auto& root) { root.WriteFile(kInstall + "IKWRES01.DLL", std::string(4096, 'M')); },
     false, 1, u"language library missing or damaged : C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL"},
    {"ProfileDeleted", [](TrayFixture&, auto& root) { Remove(root, kInstall + "NQQ7.INI"); }, false, 1,
     u"profile missing or unreadable : C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"},
    {"ProfileIsAPipe", [](TrayFixture&, auto& root) { MakePipe(root, kInstall + "NQQ7.INI"); }, false, 1,
     u"profile missing or unreadable : C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI"},
    {"SetupDataDeleted", [](TrayFixture&, auto& root) { Remove(root, kDrivers + "NQQ7SETUP.DAT"); }, false, 1,
     u"setup data missing or unreadable : C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7SETUP.DAT"},
    {"MonitoringSwitchedOff",
     [](TrayFixture&, auto&) {
         ikw::regtool::RegError error;
         ASSERT_EQ(ikw::regtool::ImportText("Windows Registry Editor Version 5.00\n"
                                            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\"
                                            "Printers\\NORVA Quillon Q7\\PrinterDriverData]\n"
                                            "\"IKWSetting\"=dword:00000001\n",
                                            &error),
                   0)
             << error.message;
     },
     true, 0, u"Ikw is invalid."},
    {"IconSwitchedOff",
     [](TrayFixture& f, auto&) { static_cast<StartupFailureTest&>(f).SetUserDword(u"TrayIconEnable", 0); },
     true, 0, nullptr},
    {"IconChoiceMissing",
     [](TrayFixture& f, auto&) { static_cast<StartupFailureTest&>(f).DeleteUserValue(u"TrayIconEnable"); },
     true, 0, nullptr},
    {"PrinterGone", [](TrayFixture&, auto&) { StartupFailureTest::RemovePrinter(); }, true, kNoKey,
     u"Ikw is invalid."},
};

void PrintTo(const StartupFailure& c, std::ostream* out) {
    *out << c.name;
}

INSTANTIATE_TEST_SUITE_P(Causes, StartupFailureTest, ::testing::ValuesIn(kCauses),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
