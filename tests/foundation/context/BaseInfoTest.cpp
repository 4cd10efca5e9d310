// The printer information of the monitoring context: what one call derives from the four names
// on the sample driver package, the three states, the port-only printer, the rebinding of
// redirection, and the nested call that adding a per-user key makes through the profile's
// monitoring library.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "SampleMachine.h"
#include "foundation/CMonitorContext.h"
#include "foundation/DriverPaths.h"
#include "foundation/RegistryRedirect.h"
#include "ikw/machine.h"
#include "ikw/text.h"

namespace {

using namespace sample_machine;

const std::u16string kInstall16 = kInstallW;
const std::u16string kNetworkKey0 = u"Software\\NORVA\\IKW3\\IKWData\\NVNTarget\\P0000000000000000";

class PrinterInformation : public SampleMachine {
protected:
    void SetUp() override {
        SampleMachine::SetUp();
        if (IsSkipped()) {
            return;
        }
        info().m_nEnablePrnInfo = -1;
    }
    void TearDown() override {
        DisableRegistryRedirect();
        SampleMachine::TearDown();
    }
    // The language choice needs the resource library beside the profile, not its contents.
    void PlaceResourceLibrary() const { root.WriteFile(kInstall + "IKWRES01.DLL", "MZ"); }
    static CBaseInfo& info() { return GetMonitorContext()->m_BaseInfo; }
    static int Set(LPCWSTR printer, LPCWSTR port, LPCWSTR profile = nullptr, LPCWSTR resource = nullptr,
                   int* newTarget = nullptr) {
        return info().SetPrinterInformation(printer, kName, port, kModel, profile, resource, newTarget);
    }
};

TEST_F(PrinterInformation, TheSamplePrinterIsDescribedCompletely) {
    PlaceResourceLibrary();
    PlaceStub(0);
    int newTarget = -5;
    ASSERT_EQ(Set(kName, kPort, nullptr, nullptr, &newTarget), 1);
    const CBaseInfo& i = info();
    EXPECT_EQ(i.IsEnablePrnInfo(), 1);
    EXPECT_EQ(i.m_strPrinterName, kName);
    EXPECT_EQ(i.m_strDriverName, kName);
    EXPECT_EQ(i.m_strPortName, kPort);
    EXPECT_EQ(i.m_strModelID, kModel);
    EXPECT_EQ(i.m_strProfileName, kProfileW);
    EXPECT_EQ(i.m_strResourceName, kInstall16 + u"IKWRES01.DLL");
    EXPECT_EQ(i.m_strBmpResName, kInstall16 + u"NQQ7BMP.DLL");
    EXPECT_EQ(i.m_strCurrentUserKey, kLocalKey0);
    EXPECT_EQ(i.m_strInstallPath, kInstall16);
    EXPECT_EQ(i.m_strIkwDriverKey, u"Software\\NORVA\\IKW3\\Driver\\NORVA Quillon Q7");
    EXPECT_EQ(i.m_strUtilityDllName, kInstall16 + u"NQQ7UTY.DLL");
    EXPECT_EQ(newTarget, 1);
    EXPECT_TRUE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kName)); // left on for the caller

    // The key exists now: found, not added again, and pNewTarget is left alone.
    newTarget = -5;
    ASSERT_EQ(Set(kName, kPort, nullptr, nullptr, &newTarget), 1);
    EXPECT_EQ(newTarget, -5);
    std::u16string args[4];
    EXPECT_EQ(StubCalls(args), 1);
}

// A refused call keeps the names it had, and nothing derived from them: a caller that goes on
// regardless meets no profile or library of the printer before.
TEST_F(PrinterInformation, MissingNamesKeepTheNamesAndLeaveNothingDerived) {
    PlaceResourceLibrary();
    PlaceStub(0);
    struct Row {
        LPCWSTR printer, driver, port, model;
    };
    const Row rows[] = {
        {kName, kName, u"", kModel},     {kName, kName, nullptr, kModel}, {kName, u"", kPort, kModel},
        {kName, nullptr, kPort, kModel}, {kName, kName, kPort, u""},      {u"", kName, u"", kModel},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(Set(kName, kPort), 1);
        EXPECT_EQ(info().SetPrinterInformation(row.printer, row.driver, row.port, row.model), -1);
        EXPECT_EQ(info().IsEnablePrnInfo(), -1);
        EXPECT_EQ(info().m_strPortName, kPort);
        EXPECT_EQ(info().m_strModelID, kModel);
        for (const std::u16string* derived :
             {&info().m_strProfileName, &info().m_strResourceName, &info().m_strBmpResName,
              &info().m_strCurrentUserKey, &info().m_strInstallPath, &info().m_strIkwDriverKey,
              &info().m_strUtilityDllName}) {
            EXPECT_EQ(*derived, u"");
        }
    }
}

TEST_F(PrinterInformation, GivenPathsAreTakenAsTheyAre) {
    PlaceStub(0);
    // No resource library and no language section is needed for a given one.
    ASSERT_EQ(Set(kName, kPort, u"C:\\Nowhere\\X.INI", u"C:\\Nowhere\\R.DLL"), 1);
    EXPECT_EQ(info().m_strProfileName, u"C:\\Nowhere\\X.INI");
    EXPECT_EQ(info().m_strResourceName, u"C:\\Nowhere\\R.DLL");
    // The utility entry is read from the given profile: none there, so the folder alone.
    EXPECT_EQ(info().m_strUtilityDllName, kInstall16);
}

TEST_F(PrinterInformation, WithoutALanguageLibraryTheRestIsStillDerived) {
    PlaceStub(0);
    ASSERT_EQ(Set(kName, kPort), 0);
    EXPECT_EQ(info().m_strResourceName, u"");
    EXPECT_EQ(info().m_strCurrentUserKey, kLocalKey0);
    EXPECT_EQ(info().m_strInstallPath, kInstall16);
    EXPECT_EQ(info().m_strUtilityDllName, kInstall16 + u"NQQ7UTY.DLL");
}

TEST_F(PrinterInformation, WithoutAProfileNothingFurtherIsDerived) {
    PlaceResourceLibrary();
    PlaceStub(0);
    ASSERT_EQ(Set(kName, kPort), 1);
    // A model that the setup data gives no profile of its own, and no driver profile file.
    std::remove(root.Host(kInstall + "NQQ7.INI").c_str());
    ASSERT_EQ(info().SetPrinterInformation(kName, kName, kPort, u"NQ-X9"), 0);
    EXPECT_EQ(info().m_strProfileName, u"");
    // Nothing of the previous call is left to be mistaken for this one's.
    EXPECT_EQ(info().m_strResourceName, u"");
    EXPECT_EQ(info().m_strCurrentUserKey, u"");
    EXPECT_EQ(info().m_strInstallPath, u"");
    EXPECT_EQ(info().m_strUtilityDllName, u"");
}

TEST_F(PrinterInformation, TheUtilityLibraryComesOnlyFromTheInstallFolder) {
    PlaceStub(0);
    // A profile of its own without "UTILITY": the install folder with its backslash.
    root.WriteFile("C:\\Profiles\\Q7.INI", "[NQ-Q7]\r\nINKCOLORNUM=4\r\n");
    ASSERT_EQ(Set(kName, kPort, u"C:\\Profiles\\Q7.INI", u"C:\\Profiles\\R.DLL"), 1);
    EXPECT_EQ(info().m_strUtilityDllName, kInstall16);
    // With no install folder there is no folder to take a library from: no path at all.
    root.WriteFile("C:\\Profiles\\Q7.INI", "[NQ-Q7]\r\nUTILITY=NQQ7UTY.DLL\r\n");
    std::filesystem::remove_all(root.Host("C:\\Program Files\\NORVA\\Quillon Q7"));
    ASSERT_EQ(Set(kName, kPort, u"C:\\Profiles\\Q7.INI", u"C:\\Profiles\\R.DLL"), 1);
    EXPECT_EQ(info().m_strInstallPath, u"");
    EXPECT_EQ(info().m_strUtilityDllName, u"");
}

TEST_F(PrinterInformation, RedirectionThatCannotBeBoundRefusesThePrinter) {
    PlaceResourceLibrary();
    PlaceStub(0);
    std::remove(root.Host(kDrivers + "DRVHLP01.DLL").c_str());
    EXPECT_EQ(Set(kName, kPort), -1);
    EXPECT_EQ(info().m_strPrinterName, kName); // the names were stored first
    EXPECT_EQ(info().m_strProfileName, u"");
    // Where redirection does not apply, nothing is refused.
    ikw::SetSetting("IKW_OS", "98");
    EXPECT_EQ(Set(kName, kPort), 1);
}

TEST_F(PrinterInformation, RedirectionIsBoundAgainForTheDriver) {
    PlaceResourceLibrary();
    PlaceStub(0);
    ASSERT_EQ(EnableRegistryRedirect(REDIRECT_BY_PRINTER, kName), 1);
    ASSERT_EQ(Set(kName, kPort), 1);
    EXPECT_TRUE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kName));
    EXPECT_FALSE(IsRegistryRedirectFor(REDIRECT_BY_PRINTER, kName));
}

TEST_F(PrinterInformation, APrinterKnownOnlyByItsPortIsReached) {
    PlaceResourceLibrary();
    PlaceStub(0);
    int newTarget = -5;
    // Its key is made, but no driver is found for an empty printer name, so no defaults.
    ASSERT_EQ(Set(u"", u"IP_10.0.0.5", nullptr, nullptr, &newTarget), 1);
    EXPECT_EQ(info().m_strPrinterName, u"");
    EXPECT_EQ(info().m_strPortName, u"IP_10.0.0.5");
    EXPECT_EQ(info().m_strProfileName, kProfileW);
    EXPECT_EQ(info().m_strCurrentUserKey, kNetworkKey0);
    EXPECT_EQ(newTarget, 0);
    EXPECT_EQ(Set(nullptr, u"IP_10.0.0.5"), 1);
}

// What the profile's monitoring library does when it writes a new key's defaults: it stores the
// printer information again, in the same context, with the profile it found itself.
struct Nested {
    int calls = 0;
    int state = -2;
    std::u16string profile;
    std::u16string resource;
};
Nested g_nested;

int StoreAgain(LPCWSTR printer, LPCWSTR driver, LPCWSTR port, LPCWSTR model, LPCWSTR /*datFile*/) {
    WCHAR profile[MAX_PATH] = {};
    GetProfilePath(profile, MAX_PATH, driver, model, printer);
    CBaseInfo& i = GetMonitorContext()->m_BaseInfo;
    ++g_nested.calls;
    g_nested.state = i.SetPrinterInformation(printer, driver, port, model, profile, nullptr);
    g_nested.profile = i.m_strProfileName;
    g_nested.resource = i.m_strResourceName;
    return 0;
}

TEST_F(PrinterInformation, TheNestedCallOfTheDefaultsLeavesTheCallersDescription) {
    PlaceStub(0, StoreAgain);
    int newTarget = -5;
    ASSERT_EQ(Set(kName, kPort, u"C:\\Caller\\Q7.INI", u"C:\\Caller\\RES.DLL", &newTarget), 1);
    // The nested call really replaced the description with its own (no language library here) ...
    ASSERT_EQ(g_nested.calls, 1);
    EXPECT_EQ(g_nested.state, 0);
    EXPECT_EQ(g_nested.profile, kProfileW);
    EXPECT_EQ(g_nested.resource, u"");
    // ... and the caller still gets its own, with the key path the nested call found.
    EXPECT_EQ(info().IsEnablePrnInfo(), 1);
    EXPECT_EQ(info().m_strProfileName, u"C:\\Caller\\Q7.INI");
    EXPECT_EQ(info().m_strResourceName, u"C:\\Caller\\RES.DLL");
    EXPECT_EQ(info().m_strPrinterName, kName);
    EXPECT_EQ(info().m_strCurrentUserKey, kLocalKey0);
    EXPECT_EQ(info().m_strInstallPath, kInstall16);
    EXPECT_EQ(newTarget, 1);
    EXPECT_TRUE(IsRegistryRedirectFor(REDIRECT_BY_DRIVER, kName));
}

TEST_F(PrinterInformation, ViewSettingsComeFromTheModelsSection) {
    CMonitorContext& context = *GetMonitorContext();
    EXPECT_EQ(context.m_nInkColorNum, 4); // the defaults until read
    EXPECT_EQ(context.m_nLastRealStatusNo, -1);
    EXPECT_EQ(context.m_pMonitorBuffer, nullptr);
    EXPECT_TRUE(context.m_bWinNT);
    root.WriteFile("C:\\Profiles\\V.INI", "[NQ-Q7]\r\nINKCOLORNUM=6\r\nSetupUtility=1\r\nLanguage=2\r\n"
                                          "CommErrDisableTime=30\r\n[Bare]\r\nX=1\r\n");
    context.ReadViewSettings(kModel, u"C:\\Profiles\\V.INI");
    EXPECT_EQ(context.m_nInkColorNum, 6);
    EXPECT_EQ(context.m_nSetupUtility, 1);
    EXPECT_EQ(context.m_nLanguage, 2);
    EXPECT_EQ(context.m_nCommErrDisableTime, 30);
    context.ReadViewSettings(u"Bare", u"C:\\Profiles\\V.INI");
    EXPECT_EQ(context.m_nInkColorNum, 4);
    EXPECT_EQ(context.m_nCommErrDisableTime, 0);

    // Without a profile of the caller's the printer's own is read.
    PlaceStub(0);
    ASSERT_EQ(Set(kName, kPort, u"C:\\Profiles\\V.INI", u"C:\\Profiles\\R.DLL"), 1);
    context.ReadViewSettings(kModel, nullptr);
    EXPECT_EQ(context.m_nInkColorNum, 6);
    context.ReadViewSettings(u"Bare", u"");
    EXPECT_EQ(context.m_nInkColorNum, 4);
}

TEST_F(PrinterInformation, PicturesComeFromTheResourceModuleUntilAnImageLibraryIsSet) {
    CMonitorContext& context = *GetMonitorContext();
    const HINSTANCE resources = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x10001000));
    const HINSTANCE images = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x10002000));
    context.SetResourceInstance(resources);
    EXPECT_EQ(context.GetImageResourceInstance(), resources);
    context.SetImageResourceInstance(images);
    EXPECT_EQ(context.GetImageResourceInstance(), images);
    EXPECT_EQ(context.GetResourceInstance(), resources);
    context.SetImageResourceInstance(nullptr);
    EXPECT_EQ(context.GetImageResourceInstance(), resources);
}

} // namespace
