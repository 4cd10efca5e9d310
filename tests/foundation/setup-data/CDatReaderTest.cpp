// The reader against the layer's spooler and files: where the setup data file is found, by
// printer and by driver, and the empty answers when any piece is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "DriverFixture.h"
#include "foundation/CDatReader.h"
#include "foundation/CDatRegTable.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"

namespace {

using namespace setup_data_test;

// Follows a CDatReader query along its whole path: from a printer to its driver, or directly from
// a driver name, on to the driver data file, then to the setup data file it names, and last to a
// value under a key that the REGPATH and REGENTER lines describe. Each test first sets up a
// DriverFixture, then writes or breaks files, and only then asks. A break at any step tried here
// ends in the same missing answer. SystemDir fetches the folder that the SYSTEMDIR word must
// expand to, so the expected path follows the platform call.
std::u16string SystemDir() {
    WCHAR buffer[MAX_PATH] = {};
    GetSystemDirectoryW(buffer, MAX_PATH);
    return buffer;
}

TEST(CDatReader, AnswersByPrinterAndByDriverAlike) {
    DriverFixture m;
    // The fixture's REGPATH lines tie DRV and PRF to key paths, and the first field of each
    // REGENTER line picks one. Queries name that path without its HKEY_LOCAL_MACHINE root.
    // Unquoted DRIVERDIR and SYSTEMDIR expand to folders, a plus sign joins parts, and 0x4 is read
    // as hexadecimal.
    m.WriteSetupData("REGENTER=DRV,\"InstallPath\",DRIVERDIR\r\n"
                     "REGENTER=DRV,\"TWAPI32\",SYSTEMDIR+\"\\TWAPI.DLL\"\r\n"
                     "REGENTER=DRV,\"TWAPI_VERSION\",0x4,WINNT\r\n"
                     "REGENTER=PRF,\"IKWM01\",\"C:\\Profiles\\IKWM01.INI\"\r\n");
    const CDatReader reader;
    const std::u16string dir(kDriverDir);
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"InstallPath"), dir);
    EXPECT_EQ(reader.GetPrivateRegStringByDriver(kDriver, kDriverKey, u"InstallPath"), dir);
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"TWAPI32"), SystemDir() + u"\\TWAPI.DLL");
    EXPECT_EQ(reader.GetPrivateRegDword(kPrinter, kDriverKey, u"TWAPI_VERSION"), 4u);
    EXPECT_EQ(reader.GetPrivateRegDwordByDriver(kDriver, kDriverKey, u"TWAPI_VERSION"), 4u);
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, u"Software\\NORVA\\IKW3\\Profile", u"IKWM01"),
              u"C:\\Profiles\\IKWM01.INI");

    // One string serves all four lookups, so each must replace what the one before left in it. The
    // lookups are the steps a query goes through: driver name, driver data file, setup data file.
    std::u16string found;
    ASSERT_TRUE(CDatReader::GetDriverName(kPrinter, found));
    EXPECT_EQ(found, kDriver);
    ASSERT_TRUE(CDatReader::GetDriverDataFile(kPrinter, found));
    EXPECT_EQ(found, dir + u"\\IKWDRV.INI");
    ASSERT_TRUE(CDatReader::GetSetupDataPath(kPrinter, found));
    EXPECT_EQ(found, dir + u"\\IKWSETUP.DAT");
    ASSERT_TRUE(CDatReader::GetSetupDataPathByDriver(kDriver, found));
    EXPECT_EQ(found, dir + u"\\IKWSETUP.DAT");
}

TEST(CDatReader, ReadsTheFileAgainForEveryQuery) {
    DriverFixture m;
    m.WriteSetupData("REGENTER=DRV,\"LocalMonitoringTimer\",\"5\"\r\n");
    // The same reader lives across the rewrite. The answer moves from 5 to 9, so file contents are
    // not kept between queries and an updated file needs no new reader.
    const CDatReader reader;
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"LocalMonitoringTimer"), u"5");
    m.WriteSetupData("REGENTER=DRV,\"LocalMonitoringTimer\",\"9\"\r\n");
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"LocalMonitoringTimer"), u"9");
}

TEST(CDatReader, MissingPiecesGiveTheEmptyAnswer) {
    struct Case {
        const char* name;
        // Runs once a complete set of files is in place and takes away or spoils one piece; null
        // leaves the set whole, for rows whose fault lies in the arguments.
        void (*arrange)(const DriverFixture& m);
        // Null skips the query altogether, while an empty string is passed on as a name that must
        // be answered as missing.
        const char16_t* printer; // null: not asked by printer
        const char16_t* driver;  // null: not asked by driver
        const char16_t* key;
        const char16_t* dwordName;
        const char16_t* stringName;
    };
    const Case cases[] = {
        {"empty printer and driver", nullptr, u"", u"", kDriverKey, u"Timer", u"Name"},
        {"null key", nullptr, kPrinter, kDriver, nullptr, u"Timer", u"Name"},
        {"empty value name", nullptr, kPrinter, kDriver, kDriverKey, u"", u""},
        {"unknown printer and driver", nullptr, u"No Such", u"No Such", kDriverKey, u"Timer", u"Name"},
        // The driver is looked up by its exact name.
        {"driver name in other case", nullptr, nullptr, u"ikw sample", kDriverKey, u"Timer", u"Name"},
        {"printer cannot be opened",
         [](const DriverFixture&) { ikw::spooler::FailOpenPrinter(kPrinter, ERROR_ACCESS_DENIED); }, kPrinter,
         nullptr, kDriverKey, u"Timer", u"Name"},
        {"no setup data name",
         [](const DriverFixture& f) { f.WriteDataFile("[Other]\r\nSADatI=IKWSETUP.DAT\r\n"); }, kPrinter,
         kDriver, kDriverKey, u"Timer", u"Name"},
        {"setup data file missing",
         [](const DriverFixture& f) {
             // The section and entry are right, but nothing writes NONE.DAT, so the search fails
             // one step later than in the row before.
             f.WriteDataFile("[User Mode Printer Driver Information]\r\nSADatI=NONE.DAT\r\n");
         },
         kPrinter, kDriver, kDriverKey, u"Timer", u"Name"},
        // A pipe in the file's place is refused, not waited on.
        {"setup data file a pipe",
         [](const DriverFixture& f) {
             // mkfifo fails when the name is taken, so the regular file from the setup has to go
             // first. Host turns the Windows path into the one the host's own calls need.
             const std::string host = f.root.Host(kDriverDirA + "\\IKWSETUP.DAT");
             std::remove(host.c_str());
             ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);
         },
         kPrinter, kDriver, kDriverKey, u"Timer", u"Name"},
        {"data file missing",
         [](const DriverFixture& f) { std::remove(f.root.Host(kDriverDirA + "\\IKWDRV.INI").c_str()); },
         kPrinter, kDriver, kDriverKey, u"Timer", u"Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps one row's damage out of the next.
        DriverFixture m;
        // Both names are really declared, so in a row that breaks a file or a lookup the missing
        // answer comes from that break and not from an absent entry.
        m.WriteSetupData("REGENTER=DRV,\"Timer\",5\r\nREGENTER=DRV,\"Name\",\"x\"\r\n");
        if (c.arrange != nullptr) {
            c.arrange(m);
        }
        const CDatReader reader;
        if (c.printer != nullptr) {
            // The two kinds of query report a missing value differently: numbers through
            // kDatMissingDword, texts through an empty string.
            EXPECT_EQ(reader.GetPrivateRegDword(c.printer, c.key, c.dwordName), kDatMissingDword);
            EXPECT_EQ(reader.GetPrivateRegString(c.printer, c.key, c.stringName), u"");
        }
        if (c.driver != nullptr) {
            EXPECT_EQ(reader.GetPrivateRegDwordByDriver(c.driver, c.key, c.dwordName), kDatMissingDword);
            EXPECT_EQ(reader.GetPrivateRegStringByDriver(c.driver, c.key, c.stringName), u"");
        }
    }
}

TEST(CDatReader, TheWin9xFamilyReadsItsOwnKeyCutAtTheComma) {
    DriverFixture m;
    // On this family the file name comes from the driver's own section, where the fixture has
    // "52=IKW9X.DAT,IKWDRV.DLL". Only the part before the comma, IKW9X.DAT, is the setup data
    // file.
    ikw::SetSetting("IKW_OS", "98");
    // Both files declare the same name with different values, so the answer reveals which file was
    // read.
    m.WriteSetupData("REGENTER=DRV,\"Family\",\"nt\"\r\n");
    m.WriteSetupData("REGENTER=DRV,\"Family\",\"9x\",WIN9X\r\n", "IKW9X.DAT");
    const CDatReader reader;
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"Family"), u"9x");
    EXPECT_EQ(reader.GetPrivateRegStringByDriver(kDriver, kDriverKey, u"Family"), u"9x");
    // The reader made under the other setting now answers "nt": the family is looked up at each
    // query, not when the reader is made.
    ikw::SetSetting("IKW_OS", "2000");
    EXPECT_EQ(reader.GetPrivateRegString(kPrinter, kDriverKey, u"Family"), u"nt");
}

TEST(CDatReader, ADataFileWithAFolderIsTakenAsItIs) {
    DriverFixture m;
    ikw::spooler::DriverSpec driver;
    driver.name = u"IKW Other";
    driver.driverFile = u"IKWDRV.DLL";
    // A bare name would be joined to the driver directory; this one has its own folder and must
    // come back unchanged.
    driver.dataFile = u"C:\\Elsewhere\\OTHER.INI";
    ikw::spooler::AddDriver(driver);
    m.root.WriteFile("C:\\Elsewhere\\OTHER.INI",
                     "[User Mode Printer Driver Information]\r\nSADatI=IKWSETUP.DAT\r\n");
    m.WriteSetupData("REGENTER=DRV,\"InstallPath\",DRIVERDIR\r\n");
    std::u16string dataFile;
    std::u16string dir;
    // The data file and the driver directory are separate results because they may lie apart, as
    // here. SADatI holds a bare name, which is joined to the directory and not to C:\Elsewhere.
    ASSERT_TRUE(CDatReader::GetDriverFilesByName(u"IKW Other", dataFile, dir));
    EXPECT_EQ(dataFile, u"C:\\Elsewhere\\OTHER.INI");
    EXPECT_EQ(dir, kDriverDir);
    // The setup data file still lies in the driver directory.
    EXPECT_EQ(CDatReader().GetPrivateRegStringByDriver(u"IKW Other", kDriverKey, u"InstallPath"), kDriverDir);
}

} // namespace
