// The driver key getters: install folder, program and library paths with their defaults, and
// the empty output of every failure.
#include <gtest/gtest.h>

#include <string>

#include "DriverFixture.h"
#include "foundation/DriverPaths.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"

namespace {

using namespace setup_data_test;

// Tests the getters that turn entries of the setup data file into install, program, profile and
// library paths. Each test writes the install folder and the setup data through a DriverFixture,
// then calls a getter with a pre-filled Out buffer and checks both the result and the text left
// there. Most paths build on the "InstallPath" value, so a missing folder or entry makes the
// dependent getters fail as well. The current folder is set on purpose in places, to show that
// relative values are not resolved against it. The narrow form of the folder serves for writing
// files, the wide one with its backslash for expected results.
constexpr char kInstall[] = "C:\\Program Files\\NORVA\\IKW3";
constexpr char16_t kInstallSlash[] = u"C:\\Program Files\\NORVA\\IKW3\\";

// The setup data with the given "InstallPath" value and more lines.
void WriteInstall(const DriverFixture& m, const std::string& installValue, const std::string& more = {}) {
    // The whole setup data file is replaced, so lines from an earlier call are gone. Anything in
    // more must be complete lines with their own line ends.
    m.WriteSetupData("REGENTER=DRV,\"InstallPath\",\"" + installValue + "\"\r\n" + more);
}

// A getter's buffer, pre-filled so that an output left behind shows.
struct Out {
    WCHAR text[MAX_PATH];
    Out() {
        std::u16string(u"stale").copy(text, 6);
        // The copy moves the five letters of "stale" and adds no terminator, so index 5 is closed
        // by hand. The rest of the array stays uninitialised.
        text[5] = 0;
    }
    std::u16string str() const { return text; }
};

TEST(DriverPaths, InstallFolderEndsInOneBackslash) {
    DriverFixture m;
    // Writing any file brings the install folder into being, and the getter fails when that folder
    // does not exist.
    m.root.WriteFile(std::string(kInstall) + "\\IKWRUN01.EXE", "");
    // With or without a trailing backslash in the value, the result ends in exactly one, so
    // callers can append a file name directly.
    for (const std::string& value : {std::string(kInstall), std::string(kInstall) + "\\"}) {
        SCOPED_TRACE(value);
        WriteInstall(m, value);
        Out out;
        ASSERT_TRUE(GetInstallPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
        EXPECT_EQ(out.str(), kInstallSlash);
    }
    struct Case {
        const char* name;
        std::string value;
    };
    const Case failures[] = {
        {"folder missing", "C:\\Program Files\\NORVA\\NONE"},
        // A folder without its drive would be looked up from the current folder.
        {"relative folder", "NORVA\\IKW3"},
    };
    // From here "NORVA\IKW3" would lead to the folder that does exist. The relative row therefore
    // fails only because such values are refused, not because nothing is found.
    ikw::SetCurrentDirectoryPath(u"C:\\Program Files");
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        WriteInstall(m, c.value);
        Out out;
        EXPECT_FALSE(GetInstallPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
        EXPECT_EQ(out.str(), u"");
    }
}

TEST(DriverPaths, ArgumentsAndBuffersThatDoNotFitFail) {
    DriverFixture m;
    m.root.WriteFile(std::string(kInstall) + "\\IKWRUN01.EXE", "");
    WriteInstall(m, kInstall);
    Out out;
    // The size counts characters with the terminator: the path has 28, so 29 is enough and 28 is
    // not.
    const DWORD fits = std::u16string_view(kInstallSlash).size() + 1;
    EXPECT_TRUE(GetInstallPath(out.text, fits, kDriver, kModel, kPrinter));
    EXPECT_FALSE(GetInstallPath(out.text, fits - 1, kDriver, kModel, kPrinter));
    // The call before the failing one had filled this buffer with the path, so the empty text
    // shows that a failure clears earlier content.
    EXPECT_EQ(out.str(), u"");
    // An empty model or driver name is refused outright, although "InstallPath" itself is present.
    // Only the printer name may be left empty.
    EXPECT_FALSE(GetDriverKeyString(out.text, MAX_PATH, u"InstallPath", kDriver, u"", kPrinter));
    EXPECT_FALSE(GetDriverKeyString(out.text, MAX_PATH, u"InstallPath", u"", kModel, kPrinter));
    EXPECT_FALSE(GetInstallPath(nullptr, 0, kDriver, kModel, kPrinter));
    // A driver key path longer than 260 characters.
    const std::u16string longDriver(240, u'D');
    EXPECT_FALSE(GetDriverKeyString(out.text, MAX_PATH, u"InstallPath", longDriver.c_str(), kModel, u""));
}

TEST(DriverPaths, ProgramsFallBackToTheirFileInTheInstallFolder) {
    DriverFixture m;
    const std::string install(kInstall);
    const std::u16string folder(kInstallSlash);
    struct Case {
        const char* name;
        const char* lines;
        const char* files; // '|'-separated files to create
        // The program getters share one signature, so a single loop can run them all.
        BOOL (*getter)(LPWSTR, DWORD, LPCWSTR, LPCWSTR, LPCWSTR);
        std::u16string expected; // empty: fails
    };
    // A declared program is used only when its file exists; otherwise the default name in the
    // install folder is tried, and that must exist too. The tray falls back to IKWICON1.EXE, the
    // environment program to the launcher's IKWRUN01.EXE. The server's declared value is a bare
    // name that is joined to the folder.
    const Case cases[] = {
        {"tray declared", "REGENTER=DRV,\"IKWTRY\",\"C:\\Program Files\\NORVA\\IKW3\\IKWTRAY1.EXE\"\r\n",
         "IKWTRAY1.EXE|IKWICON1.EXE", GetTrayProgramPath, folder + u"IKWTRAY1.EXE"},
        {"tray declared but missing",
         "REGENTER=DRV,\"IKWTRY\",\"C:\\Program Files\\NORVA\\IKW3\\IKWTRAY1.EXE\"\r\n", "IKWICON1.EXE",
         GetTrayProgramPath, folder + u"IKWICON1.EXE"},
        {"tray and default missing",
         "REGENTER=DRV,\"IKWTRY\",\"C:\\Program Files\\NORVA\\IKW3\\IKWTRAY1.EXE\"\r\n", "",
         GetTrayProgramPath, u""},
        // A value without a drive never resolves against the current folder.
        {"tray relative", "REGENTER=DRV,\"IKWTRY\",\"IKWTRAY1.EXE\"\r\n", "IKWTRAY1.EXE", GetTrayProgramPath,
         u""},
        {"launcher default", "", "IKWRUN01.EXE", GetRunProgramPath, folder + u"IKWRUN01.EXE"},
        {"env default", "", "ikwrun01.exe", GetEnvProgramPath, folder + u"IKWRUN01.EXE"},
        {"env declared", "REGENTER=DRV,\"IKWENV\",\"C:\\Program Files\\NORVA\\IKW3\\IKWENV.EXE\"\r\n",
         "IKWENV.EXE|IKWRUN01.EXE", GetEnvProgramPath, folder + u"IKWENV.EXE"},
        // The server program's file is not checked.
        {"server default", "", "", GetServerProgramPath, folder + u"IKWSRP01.EXE"},
        {"server declared", "REGENTER=DRV,\"IKWSRV_NAME\",\"IKWSRV.EXE\"\r\n", "", GetServerProgramPath,
         folder + u"IKWSRV.EXE"},
    };
    // The current folder is the install folder itself, so a relative "IKWTRAY1.EXE" would be found
    // if it were looked up. Its default is absent in that row, which leaves failure as the only
    // right answer.
    ikw::SetCurrentDirectoryPath(u"C:\\Program Files\\NORVA\\IKW3");
    // Some rows create no program file at all; this one makes sure the install folder exists for
    // them.
    m.root.WriteFile(install + "\\keep", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so programs of the previous row have to go. IKWRUN01.EXE is
        // listed in both spellings because the host may treat them as two files.
        for (const char* name :
             {"IKWTRAY1.EXE", "IKWICON1.EXE", "IKWRUN01.EXE", "ikwrun01.exe", "IKWENV.EXE"}) {
            std::remove(m.root.Host(install + "\\" + name).c_str());
        }
        std::string files = c.files;
        // Splits at the bars. For "IKWTRAY1.EXE|IKWICON1.EXE" the bar is at 12, so the first name
        // is characters 0 to 11 and the next starts at 13; with no further bar the rest is taken
        // and the loop ends. An empty list must be skipped, or a file with an empty name would be
        // written.
        for (std::size_t at = 0; !files.empty() && at != std::string::npos;) {
            const std::size_t bar = files.find('|', at);
            m.root.WriteFile(install + "\\" + files.substr(at, bar - at), "");
            at = bar == std::string::npos ? bar : bar + 1;
        }
        WriteInstall(m, install, c.lines);
        Out out;
        // An empty expected path stands for failure, and the comparison below then also demands an
        // empty buffer.
        EXPECT_EQ(c.getter(out.text, MAX_PATH, kDriver, kModel, kPrinter), c.expected.empty() ? FALSE : TRUE);
        // Folder matching ignores case; compare the path without it.
        EXPECT_TRUE(ikw::EqualNoCase(out.str(), c.expected)) << ikw::ToUtf8(out.str());
    }
    // Without an install folder even the unchecked server path fails.
    m.WriteSetupData("REGENTER=DRV,\"IKWSRV_NAME\",\"IKWSRV.EXE\"\r\n");
    Out out;
    EXPECT_FALSE(GetServerProgramPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), u"");
}

TEST(DriverPaths, ProfileAndItsLibraries) {
    DriverFixture m;
    const std::string install(kInstall);
    // The section carries the model's name, and the library getters take their file names from it.
    // Neither library is created in this test, so their paths are returned without a check that
    // the files exist.
    m.root.WriteFile(install + "\\IKWM01.INI",
                     "[IKWM01]\r\nPrnDll=sub\\IKWMON01.DLL\r\nBmpDll=IKWBMP01.DLL\r\n");
    const std::string profileLine =
        "REGENTER=DRV,\"Profile\",\"C:\\Program Files\\NORVA\\IKW3\\IKWM01.INI\"\r\n";
    WriteInstall(m, install, profileLine);
    Out out;
    ASSERT_TRUE(GetProfilePath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), u"C:\\Program Files\\NORVA\\IKW3\\IKWM01.INI");
    // The library name is taken relative to the install folder even with a folder part.
    ASSERT_TRUE(GetPrnDllPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), std::u16string(kInstallSlash) + u"sub\\IKWMON01.DLL");
    ASSERT_TRUE(GetBmpDllPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), std::u16string(kInstallSlash) + u"IKWBMP01.DLL");

    // A "Profile" that does not exist gives way to the profile key's value for the model,
    // which is not checked.
    WriteInstall(m, install,
                 "REGENTER=DRV,\"Profile\",\"C:\\NONE.INI\"\r\n"
                 "REGENTER=PRF,\"IKWM01\",\"C:\\Program Files\\NORVA\\IKW3\\IKWM01.INI\"\r\n"
                 "REGENTER=PRF,\"IKWM02\",\"C:\\Missing\\IKWM02.INI\"\r\n");
    ASSERT_TRUE(GetProfilePath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), u"C:\\Program Files\\NORVA\\IKW3\\IKWM01.INI");
    // The model picks the entry under the profile key: IKWM02 gets its declared path although no
    // such file exists, while IKWM03 has no entry and fails.
    ASSERT_TRUE(GetProfilePath(out.text, MAX_PATH, kDriver, u"IKWM02", kPrinter));
    EXPECT_EQ(out.str(), u"C:\\Missing\\IKWM02.INI");
    EXPECT_FALSE(GetProfilePath(out.text, MAX_PATH, kDriver, u"IKWM03", kPrinter));
    EXPECT_EQ(out.str(), u"");
    // The profile path for this model can be had, but there is no file behind it to supply a
    // "PrnDll" name, so the library getter fails.
    EXPECT_FALSE(GetPrnDllPath(out.text, MAX_PATH, kDriver, u"IKWM02", kPrinter));
    EXPECT_EQ(out.str(), u"");

    // Without an install folder no library path is made, though profile and name are there.
    m.WriteSetupData(profileLine);
    // The profile value is a full path and needs no install folder, so this getter still succeeds
    // where the two library getters cannot.
    ASSERT_TRUE(GetProfilePath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_FALSE(GetPrnDllPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
    EXPECT_EQ(out.str(), u"");
    EXPECT_FALSE(GetBmpDllPath(out.text, MAX_PATH, kDriver, kModel, kPrinter));
}

TEST(DriverPaths, AnEmptyPrinterNameReadsByDriver) {
    DriverFixture m;
    WriteInstall(m, kInstall, "REGENTER=DRV,\"TWAPI_VERSION\",3\r\nREGENTER=DRV,\"ModelID\",\"IKWM01\"\r\n");
    m.root.WriteFile(std::string(kInstall) + "\\keep", "");
    Out out;
    EXPECT_TRUE(GetInstallPath(out.text, MAX_PATH, kDriver, kModel, u""));
    EXPECT_TRUE(GetInstallPath(out.text, MAX_PATH, kDriver, kModel, nullptr));
    // Only an empty or null printer name switches to the driver. An unknown one fails even though
    // the driver name beside it is valid.
    EXPECT_FALSE(GetInstallPath(out.text, MAX_PATH, kDriver, kModel, u"No Such"));

    // Either name is enough, and null stands for the one not known. When nothing can be found the
    // answer is 0, so 0 cannot be told from a version stored as 0.
    EXPECT_EQ(GetTwApiVersion(kDriver, nullptr), 3u);
    EXPECT_EQ(GetTwApiVersion(nullptr, kPrinter), 3u);
    EXPECT_EQ(GetTwApiVersion(kDriver, kPrinter), 3u);
    EXPECT_EQ(GetTwApiVersion(nullptr, nullptr), 0u);
    EXPECT_EQ(GetTwApiVersion(nullptr, u"No Such"), 0u);
    EXPECT_EQ(GetTwApiVersion(u"IKW Unknown", nullptr), 0u);

    std::u16string model = u"stale";
    // The return value is 1 both here and for the unknown printer below, so only the string shows
    // whether a model was found. It is emptied when there is none, and the printer name takes
    // precedence over a valid driver.
    EXPECT_EQ(GetModelIDFromDriverKey(kPrinter, kDriver, model), 1);
    EXPECT_EQ(model, u"IKWM01");
    EXPECT_EQ(GetModelIDFromDriverKey(u"No Such", kDriver, model), 1);
    EXPECT_EQ(model, u"");
}

TEST(DriverPaths, PrinterAndFileHelpers) {
    DriverFixture m;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterForUse(kPrinter, &printer, nullptr));
    // A handle from a successful open is the caller's to close.
    ClosePrinter(printer);
    EXPECT_FALSE(OpenPrinterForUse(u"No Such", &printer, nullptr));

    m.root.WriteFile("C:\\Folder\\File.txt", "x");
    EXPECT_TRUE(FileExists(u"C:\\Folder\\File.txt"));
    EXPECT_TRUE(FileExists(u"c:\\FOLDER\\file.TXT"));
    // Folders count as existing too, so TRUE does not mean that the path can be read as a file.
    EXPECT_TRUE(FileExists(u"C:\\Folder"));
    EXPECT_FALSE(FileExists(u"C:\\Folder\\None.txt"));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_FALSE(FileExists(nullptr));
}

} // namespace
