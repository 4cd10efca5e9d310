// Registry redirection through the driver's registry library: when it applies, how the library
// is found and bound, what CRedirectRegKey reads on either side, and the library's failures.
#include <gtest/gtest.h>

#include <string>

#include "RedirectFixture.h"
#include "foundation/CRedirectRegKey.h"
#include "foundation/CRegistryKey.h"
#include "foundation/RegistryRedirect.h"
#include "ikw/modules.h"

namespace {

using namespace registry_access_test;

// What a redirected key and a plain key read of the test value.
struct Reads {
    std::u16string redirectedText;
    DWORD redirectedNumber;
    std::u16string plainText;
};

// Opens fresh keys on each call, so every read follows the redirection state of that moment. The
// defaults "dflt" and 99 differ from all stored values, which tells a failed read from one that
// reached either registry.
Reads ReadBoth() {
    CRedirectRegKey redirected(HKEY_LOCAL_MACHINE, kKey, FALSE);
    CRegistryKey plain(HKEY_LOCAL_MACHINE, kKey, FALSE);
    return {redirected.QueryString(u"Text", u"dflt"), redirected.QueryDword(u"Number", 99),
            plain.QueryString(u"Text", u"dflt")};
}

class Redirect : public ::testing::Test {
protected:
    // Redirection is process-wide state, so it is turned off even when an ASSERT leaves a test
    // early; otherwise the next test's enable would stay on the old library.
    void TearDown() override { DisableRegistryRedirect(); }
};

TEST_F(Redirect, AppliesFromNt5OnAndOtherwiseReadsTheSystemRegistry) {
    struct Case {
        const char* os;
        int enabled;
    };
    const Case cases[] = {{"95", 0}, {"98", 0}, {"me", 0}, {"nt4", 0}, {"2000", 1}, {"xp", 1}, {"vista", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.os);
        RedirectFixture m(c.os);
        m.InstallLibrary();
        // The result has three values: 1 when redirection is on, 0 when it does not apply, and -1
        // when it applies but no library could be bound.
        ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), c.enabled);
        EXPECT_EQ(g_bRegistryRedirect, c.enabled == 1 ? TRUE : FALSE);
        const Reads on = ReadBoth();
        EXPECT_EQ(on.redirectedText, c.enabled == 1 ? u"driver" : u"system");
        EXPECT_EQ(on.redirectedNumber, c.enabled == 1 ? 2u : 1u);
        EXPECT_EQ(on.plainText, u"system");
        // With redirection already on this is a second open of the same library. It must not add a
        // lasting hold, because the single disable below has to unload the module. The fixture's
        // Control and Query are avoided here for the same reason: they would keep the library
        // loaded.
        EXPECT_EQ(OpenDriverRegLibByDriver(kDriver), c.enabled);
        DisableRegistryRedirect();
        EXPECT_FALSE(ikw::IsModuleLoaded(u"DRVHLP01.DLL"));
        EXPECT_EQ(ReadBoth().redirectedText, u"system");
    }
}

TEST_F(Redirect, DefaultLibraryOfTheDriverFolderAndItsAbsence) {
    RedirectFixture m;
    // No library file: nothing to bind, redirection stays off.
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), -1);
    EXPECT_FALSE(g_bRegistryRedirect);
    EXPECT_EQ(ReadBoth().redirectedText, u"system");

    m.InstallLibrary();
    // The driver is found by name without regard to case.
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, u"ikw SAMPLE"), 1);
    EXPECT_TRUE(ikw::IsModuleLoaded(u"DRVHLP01.DLL"));
    EXPECT_EQ(ReadBoth().redirectedText, u"driver");
}

TEST_F(Redirect, TheDataFileNamesTheLibraryByPrinter) {
    RedirectFixture m;
    const std::string own = m.InstallOwnLibrary();
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_PRINTER, kPrinter), 1);
    EXPECT_EQ(ReadBoth().redirectedText, u"own library");
    EXPECT_TRUE(IsRegistryRedirectFor(REDIRECT_BY_PRINTER, u"ikw printer"));
    // The kind counts as well as the name: redirection turned on by printer does not answer for
    // that printer's driver.
    EXPECT_FALSE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kDriver));

    // The named file missing: no fallback to the default library.
    DisableRegistryRedirect();
    // Redirection has to be off before this point, or the enable below would keep the library
    // already bound and return 1.
    m.WriteDataFile("RUVUVI01=MISSING.DLL\r\n");
    // The default library is put in place so that a fallback to it would succeed and show up as 1
    // instead of -1.
    m.InstallLibrary();
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_PRINTER, kPrinter), -1);
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_PRINTER, u"No Such Printer"), -1);
}

TEST_F(Redirect, ASecondEnableKeepsTheFirstLibrary) {
    RedirectFixture m;
    m.InstallLibrary();
    // This driver is known to the spooler, but no library is laid out in its folder. Enabling for
    // it from the off state therefore gives -1, as the last line shows, so the 1 before that can
    // only come from the first library.
    ikw::spooler::DriverSpec other;
    other.name = u"Other Driver";
    other.driverFile = u"C:\\Other\\OTHER.DLL";
    other.dataFile = u"OTHER.INI";
    ikw::spooler::AddDriver(other);
    ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), 1);
    // The other driver has no library at all, yet the call stays on the first one.
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, u"Other Driver"), 1);
    EXPECT_TRUE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kDriver));
    EXPECT_FALSE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, u"Other Driver"));
    EXPECT_EQ(ReadBoth().redirectedText, u"driver");
    DisableRegistryRedirect();
    EXPECT_FALSE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kDriver));
    EXPECT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, u"Other Driver"), -1);
}

TEST_F(Redirect, AnEmptyNameIsNotApplicable) {
    RedirectFixture m;
    m.InstallLibrary();
    // An empty name gives 0, unlike an unknown printer name, which gives -1, although the library
    // is installed and could be bound.
    for (const int kind : {REDIRECT_BY_PRINTER, REDIRECT_BY_DRIVER}) {
        EXPECT_EQ(EnableRegistryRedirect(kind, nullptr), 0);
        EXPECT_EQ(EnableRegistryRedirect(kind, u""), 0);
    }
    EXPECT_EQ(OpenDriverRegLibByPrinter(u""), 0);
    EXPECT_EQ(OpenDriverRegLibByDriver(nullptr), 0);
    EXPECT_FALSE(g_bRegistryRedirect);
}

// The open operations by data file and by library path, and the binder deleted: its calls answer
// ERROR_INVALID_ACCESS until an open makes a new one.
TEST_F(Redirect, OpensByDataFileOrPathAndADeletedBinder) {
    RedirectFixture m;
    const std::string own = m.InstallOwnLibrary();
    const std::u16string dataFile = ikw::FromUtf8(kDriverDir + "\\IKWDRV.INI");
    struct Case {
        int (*open)(LPCWSTR);
        std::u16string name;
        int result;
    };
    const Case cases[] = {
        {OpenDriverRegLibByDataFile, dataFile, 1},
        {OpenDriverRegLibByDataFile, u"IKWDRV.INI", 0}, // no folder: never the current one
        {OpenDriverRegLibByDataFile, ikw::FromUtf8(kDriverDir + "\\MISSING.INI"), 0},
        {OpenDriverRegLibByPath, ikw::FromUtf8(own), 1},
        {OpenDriverRegLibByPath, u"IKWREG.DLL", 0},
        {OpenDriverRegLibByPath, ikw::FromUtf8(kDriverDir + "\\NONE.DLL"), 0},
        {OpenDriverRegLibByPath, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.name));
        EXPECT_EQ(c.open(c.name.c_str()), c.result);
        HKEY key = nullptr;
        // The key lives in the library's view as well as in the system registry, so an error here
        // means that no binder exists, not that the key is absent.
        EXPECT_EQ(DrvRegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key),
                  c.result == 1 ? ERROR_SUCCESS : ERROR_INVALID_ACCESS);
        if (c.result == 1) {
            EXPECT_TRUE(ikw::IsModuleLoaded(u"IKWREG.DLL"));
            // The key is closed before the binder is deleted, since the close goes through the
            // binder too.
            EXPECT_EQ(DrvRegCloseKey(key), ERROR_SUCCESS);
        }
        DeleteDriverRegLib();
        EXPECT_FALSE(ikw::IsModuleLoaded(u"IKWREG.DLL"));
        // By now the key is either null or already closed; without a binder the answer is the same
        // for both.
        EXPECT_EQ(DrvRegCloseKey(key), ERROR_INVALID_ACCESS);
        DeleteDriverRegLib(); // twice is harmless
    }
}

TEST_F(Redirect, KeysGoThroughTheLibraryWhileOn) {
    RedirectFixture m;
    m.InstallLibrary();
    // The first Control call loads the library for the fixture, so it has to follow
    // InstallLibrary; Hold throws when the file is not there.
    m.Control("reset");
    ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), 1);
    {
        CRedirectRegKey created(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\IKW3\\New", TRUE);
        ASSERT_TRUE(created.IsOpen());
        CRedirectRegKey again;
        // Create returns false because the key already exists, yet it leaves the key open. The
        // result tells whether the key is new, not whether the call worked.
        EXPECT_FALSE(again.Create(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\IKW3\\New"));
        EXPECT_TRUE(again.IsOpen());
        EXPECT_EQ(m.Query("open-keys"), "2");
    }
    // Created in the library's view, not in the system registry.
    EXPECT_FALSE(CRegistryKey(HKEY_LOCAL_MACHINE, u"Software\\NORVA\\IKW3\\New", FALSE).IsOpen());
    EXPECT_TRUE(CRegistryKey(HKEY_LOCAL_MACHINE,
                             u"SOFTWARE\\Inkwatch\\DriverRegistry\\DRVHLP01\\Software\\NORVA\\IKW3\\New",
                             FALSE)
                    .IsOpen());
    // Both objects closed their keys at the end of the block, which takes the library's count from
    // 2 to 0 with two RegCloseKey calls.
    EXPECT_EQ(m.Query("open-keys"), "0");
    EXPECT_EQ(m.Query("count RegCloseKey"), "2");

    // An empty subkey reaches the library as NULL, a name as its own copy.
    HKEY key = nullptr;
    ASSERT_EQ(DrvRegOpenKeyEx(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(DrvRegCloseKey(key), ERROR_SUCCESS);
    ReadBoth();
    const std::string calls = m.Query("calls");
    // The library's call log shows a NULL name as a dash.
    EXPECT_NE(calls.find("RegOpenKeyExW -\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("RegOpenKeyExW Software\\NORVA\\IKW3\\Driver\\IKW Sample\\Order\n"),
              std::string::npos);
    EXPECT_NE(calls.find("RegQueryValueExW Text\n"), std::string::npos);
    EXPECT_NE(calls.find("RegQueryValueExW Number\n"), std::string::npos);
}

TEST_F(Redirect, LibraryFailuresGiveTheDefaults) {
    RedirectFixture m;
    m.InstallLibrary();
    ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), 1);
    // This failure stays until it is cleared, so it covers both ReadBoth calls below. The open
    // still succeeds and only the queries fail, and the result is the default, not the system's
    // value.
    m.Control("fail RegQueryValueExW 5");
    EXPECT_EQ(ReadBoth().redirectedText, u"dflt");
    EXPECT_EQ(ReadBoth().redirectedNumber, 99u);
    m.Control("clear RegQueryValueExW");
    // Limited to one time, the failure is used up by the first open, so the ReadBoth after it
    // reaches the library again.
    m.Control("fail RegOpenKeyExW 2 times 1");
    EXPECT_FALSE(CRedirectRegKey(HKEY_LOCAL_MACHINE, kKey, FALSE).IsOpen());
    EXPECT_EQ(ReadBoth().redirectedText, u"driver");
}

TEST_F(Redirect, ATableIsBoundWholeOrNotAtAll) {
    {
        // Without wide ordinal 11 the whole wide table is cleared: redirection is on, and
        // every redirected create, open and query answers ERROR_INVALID_ACCESS.
        RedirectFixture m;
        m.InstallLibrary("C:\\IkwTest\\DRVHLP\\Without11\\DRVHLP01.DLL");
        ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), 1);
        HKEY key = nullptr;
        EXPECT_EQ(DrvRegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_INVALID_ACCESS);
        EXPECT_EQ(DrvRegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr),
                  ERROR_INVALID_ACCESS);
        EXPECT_EQ(DrvRegQueryValueEx(HKEY_LOCAL_MACHINE, u"Text", nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_ACCESS);
        EXPECT_FALSE(CRedirectRegKey(HKEY_LOCAL_MACHINE, kKey, TRUE).IsOpen());
        const Reads reads = ReadBoth();
        // The default and not "system": while redirection is on, a call that the library cannot
        // serve does not fall back to the system registry.
        EXPECT_EQ(reads.redirectedText, u"dflt");
        EXPECT_EQ(reads.redirectedNumber, 99u);
        EXPECT_EQ(reads.plainText, u"system");
        // The next block needs redirection off first, because an enable while it is on would keep
        // this library and never bind the other build.
        DisableRegistryRedirect();
    }
    {
        // Without ANSI ordinal 20 only the close entry is lost.
        RedirectFixture m;
        m.InstallLibrary("C:\\IkwTest\\DRVHLP\\Without20\\DRVHLP01.DLL");
        ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver), 1);
        HKEY key = nullptr;
        ASSERT_EQ(DrvRegOpenKeyEx(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(DrvRegCloseKey(key), ERROR_INVALID_ACCESS);
        // The key is still open because the redirected close was refused, so it is released
        // through the system call directly.
        RegCloseKey(key);
    }
}

TEST_F(Redirect, ClosingInAnotherStateThanOpenedIsCaughtInDebugBuilds) {
    // The key is declared after the fixture and destroyed at the end of the block, when
    // redirection is already off though it was on at the open. In a debug build the block runs in
    // a child process that must die with this text; with NDEBUG it simply runs in this process,
    // and no death is expected.
    EXPECT_DEBUG_DEATH(
        {
            RedirectFixture m;
            m.InstallLibrary();
            EnableRegistryRedirect(REDIRECT_BY_DRIVER, kDriver);
            CRedirectRegKey key(HKEY_LOCAL_MACHINE, kKey, FALSE);
            DisableRegistryRedirect();
        },
        "redirection state");
}

} // namespace
