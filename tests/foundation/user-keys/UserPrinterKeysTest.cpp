// The current user's per-printer keys: where a key is created, how it is found, what the purge
// removes (only what the spooler says is gone), the notification defaults, and the defaults
// entry of the profile's monitoring library, reached through a real library loaded by path.
#include <gtest/gtest.h>

#include <string>

#include "SampleMachine.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/registry.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "win/error.h"

namespace {

using namespace sample_machine;

const std::u16string kLocalRoot = kLocalTargetRoot;
const std::u16string kNetworkRoot = kNetworkTargetRoot;
constexpr DWORD kRpcServerUnavailable = 1722;

std::u16string Local(int index) {
    std::u16string digits = u"0000000000000000";
    const std::u16string n(1, static_cast<char16_t>(u'0' + index));
    digits.replace(16 - n.size(), n.size(), n);
    return kLocalRoot + u"\\P" + digits;
}

std::u16string Network(int index) {
    return kNetworkRoot + Local(index).substr(kLocalRoot.size());
}

// A key as an older session or another process left it.
void MakeKey(const std::u16string& path, LPCWSTR name) {
    CRegistryKey key;
    key.Create(HKEY_CURRENT_USER, path.c_str());
    ASSERT_TRUE(key.IsOpen());
    if (name != nullptr) {
        key.SetString(u"Name", name);
    }
    key.SetDword(u"Setting", 0);
}

class UserKeys : public SampleMachine {};

TEST_F(UserKeys, CreationTakesTheFirstFreeIndexAndWritesTheFirstValues) {
    WCHAR out[MAX_PATH] = {};
    ASSERT_EQ(CreateTargetPrnKey(u"Printer A", FALSE, out, MAX_PATH), 0);
    EXPECT_EQ(std::u16string(out), Local(0));
    EXPECT_EQ(ReadString(Local(0), u"Name"), u"Printer A");
    EXPECT_EQ(ReadDword(Local(0), u"Setting"), 0u);
    EXPECT_EQ(ReadDword(Local(0), u"Timer"), 10u);

    ASSERT_EQ(CreateTargetPrnKey(u"Printer B", FALSE, out, MAX_PATH), 0);
    ASSERT_EQ(CreateTargetPrnKey(u"Printer C", FALSE, out, MAX_PATH), 0);
    ASSERT_EQ(DeleteUserKeyTree(Local(1).c_str()), 0);
    ASSERT_EQ(CreateTargetPrnKey(u"Printer D", FALSE, out, MAX_PATH), 0);
    EXPECT_EQ(std::u16string(out), Local(1));

    // A network target's key lies under its own root, named by the port.
    ASSERT_EQ(CreateTargetPrnKey(u"IP_10.0.0.5", TRUE, out, MAX_PATH), 0);
    EXPECT_EQ(std::u16string(out), Network(0));

    // The path does not fit the caller's buffer: the key is made, the output stays empty.
    WCHAR small[8] = {u'x'};
    EXPECT_EQ(CreateTargetPrnKey(u"Printer E", FALSE, small, 8), 5);
    EXPECT_EQ(small[0], 0);
    ikw::registry::FailCall(ikw::registry::Call::Create, u"HKCU\\" + kNetworkRoot, ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateTargetPrnKey(u"IP_10.0.0.6", TRUE, out, MAX_PATH), 4);
    ikw::registry::FailCall(ikw::registry::Call::Create, u"HKCU\\" + Local(4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateTargetPrnKey(u"Printer F", FALSE, out, MAX_PATH), 3);
}

TEST_F(UserKeys, LookupComparesNamesWithoutCase) {
    WCHAR out[MAX_PATH] = {};
    EXPECT_EQ(GetTargetPrnKey(kName, FALSE, out, MAX_PATH), 4); // no root yet
    MakeKey(Local(0), u"Other Printer");
    MakeKey(Local(1), nullptr);
    MakeKey(Local(2), kName);
    ASSERT_EQ(GetTargetPrnKey(u"norva QUILLON q7", FALSE, out, MAX_PATH), 0);
    EXPECT_EQ(std::u16string(out), Local(2));
    EXPECT_EQ(GetTargetPrnKey(u"Never Seen", FALSE, out, MAX_PATH), 1);
    WCHAR small[10] = {};
    EXPECT_EQ(GetTargetPrnKey(kName, FALSE, small, 10), 1);
    EXPECT_EQ(GetTargetPrnKey(kName, TRUE, out, MAX_PATH), 4); // local keys are not network ones
}

TEST_F(UserKeys, PurgeRemovesOnlyWhatTheSpoolerSaysIsGoneOneKeyPerIndex) {
    AddPrinter(u"Busy Printer", u"WinPrint");
    AddPrinter(u"Server Printer", u"WinPrint");
    AddPrinter(u"Bare Printer", u"");
    // A spooler that is not up yet or a server out of reach says nothing about the printer.
    ikw::spooler::FailOpenPrinter(u"Busy Printer", ERROR_ACCESS_DENIED);
    ikw::spooler::FailOpenPrinter(u"Server Printer", kRpcServerUnavailable);
    MakeKey(Local(0), kName);
    MakeKey(Local(1), u"Deleted Printer"); // never known to the spooler
    MakeKey(Local(2), u"Busy Printer");
    MakeKey(Local(3), u"Server Printer");
    MakeKey(Local(4), u"Bare Printer"); // no print processor
    MakeKey(Local(5), u"");             // right after a stale key: waits for the next purge
    MakeKey(Network(0), u"IP_10.0.0.5");
    MakeKey(Network(1), u"");
    MakeKey(Network(2), nullptr);

    ASSERT_EQ(PurgeTargetPrnKeys(), 0);
    EXPECT_TRUE(KeyExists(Local(0)));
    EXPECT_FALSE(KeyExists(Local(1)));
    EXPECT_TRUE(KeyExists(Local(2)));
    EXPECT_TRUE(KeyExists(Local(3)));
    EXPECT_FALSE(KeyExists(Local(4)));
    EXPECT_TRUE(KeyExists(Local(5)));
    EXPECT_TRUE(KeyExists(Network(0)));
    EXPECT_FALSE(KeyExists(Network(1)));
    EXPECT_TRUE(KeyExists(Network(2)));

    ASSERT_EQ(PurgeTargetPrnKeys(), 0);
    EXPECT_FALSE(KeyExists(Local(5)));
    EXPECT_FALSE(KeyExists(Network(2)));
    EXPECT_TRUE(KeyExists(Local(2)));
    EXPECT_TRUE(KeyExists(Local(3)));

    // Once the spooler answers that the printer does not exist, its key goes.
    ikw::spooler::ClearFailures();
    ikw::spooler::FailOpenPrinter(u"Busy Printer", ERROR_INVALID_PRINTER_NAME);
    ASSERT_EQ(PurgeTargetPrnKeys(), 0);
    EXPECT_FALSE(KeyExists(Local(2)));
}

TEST_F(UserKeys, AStaleLocalKeyIsMarkedBeforeItGoesANetworkKeyIsNot) {
    MakeKey(Local(0), u"Deleted Printer");
    MakeKey(Network(0), u"");
    // Deletions that fail leave the keys to look at.
    ikw::registry::FailCall(ikw::registry::Call::DeleteKey, u"HKCU\\" + Local(0), ERROR_ACCESS_DENIED);
    ikw::registry::FailCall(ikw::registry::Call::DeleteKey, u"HKCU\\" + Network(0), ERROR_ACCESS_DENIED);
    ASSERT_EQ(PurgeTargetPrnKeys(), 0);
    EXPECT_EQ(ReadDword(Local(0), u"Setting"), 255u);
    EXPECT_EQ(ReadDword(Network(0), u"Setting"), 0u);

    // Without the network root the purge reports it, after the local pass.
    ikw::registry::ClearFailures();
    ASSERT_EQ(DeleteUserKeyTree(kNetworkRoot.c_str()), 0);
    EXPECT_EQ(PurgeTargetPrnKeys(), -1);
}

TEST_F(UserKeys, TreeDeletionTakesEverythingBelowAndRefusesWhatItCannotOpen) {
    for (const std::u16string& path :
         {Local(0) + u"\\Notify", Local(0) + u"\\Notify\\Deep\\Deeper", Local(0) + u"\\IC_JP"}) {
        MakeKey(path, u"x");
    }
    EXPECT_EQ(DeleteUserKeyTree(Local(0).c_str()), 0);
    EXPECT_FALSE(KeyExists(Local(0)));
    EXPECT_TRUE(KeyExists(kLocalRoot));
    EXPECT_EQ(DeleteUserKeyTree(Local(0).c_str()), -1);
    EXPECT_EQ(DeleteUserKeyTree(u""), -1);

    MakeKey(Local(1) + u"\\Notify", u"x");
    ikw::registry::FailCall(ikw::registry::Call::Open, u"HKCU\\" + Local(1) + u"\\Notify",
                            ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteUserKeyTree(Local(1).c_str()), -1);
    EXPECT_TRUE(KeyExists(Local(1)));
    // A subkey that survives its own deletion ends the walk instead of looping on it.
    ikw::registry::ClearFailures();
    ikw::registry::FailCall(ikw::registry::Call::DeleteKey, u"HKCU\\" + Local(1) + u"\\Notify",
                            ERROR_ACCESS_DENIED);
    EXPECT_EQ(DeleteUserKeyTree(Local(1).c_str()), -1);
    EXPECT_TRUE(KeyExists(Local(1) + u"\\Notify"));
}

TEST_F(UserKeys, NotificationDefaultsFillOnlyWhatTheUserHasNotSet) {
    root.WriteFile("C:\\Test\\NOTIFY.INI",
                   "[M]\r\nITEMNUM=3\r\nITEM001=1\r\nITEM01=7\r\nITEM0005=3\r\n"
                   "ITEM002=0\r\nITEM003=-1\r\nITEM004=9\r\n[Empty]\r\nITEM001=1\r\n");
    const LPCWSTR profile = u"C:\\Test\\NOTIFY.INI";
    const std::u16string notify0 = Local(0) + u"\\Notify";
    MakeKey(Local(0), u"Printer A");
    ASSERT_TRUE(ImportNotifySettings(Local(0).c_str(), u"M", profile));
    EXPECT_EQ(ReadDword(notify0, u"001"), 1u);
    EXPECT_EQ(ReadDword(notify0, u"002"), 0u);
    EXPECT_EQ(ReadDword(notify0, u"003"), 0xFFFFFFFFu);
    for (LPCWSTR absent : {u"004", u"01", u"000", u"0005"}) {
        EXPECT_EQ(ReadDword(notify0, absent), 0xDEADu) << ikw::ToUtf8(absent);
    }

    // The user turned item 001 off and has no item 002 yet.
    const std::u16string notify1 = Local(1) + u"\\Notify";
    MakeKey(notify1, nullptr);
    {
        CRegistryKey key(HKEY_CURRENT_USER, notify1.c_str(), TRUE);
        key.SetDword(u"001", 0);
        key.DeleteValue(u"Setting");
    }
    ASSERT_TRUE(ImportNotifySettings(Local(1).c_str(), u"M", profile));
    EXPECT_EQ(ReadDword(notify1, u"001"), 0u);
    EXPECT_EQ(ReadDword(notify1, u"002"), 0u);
    EXPECT_EQ(ReadDword(notify1, u"003"), 0xFFFFFFFFu);

    EXPECT_FALSE(ImportNotifySettings(Local(2).c_str(), u"Empty", profile)); // no ITEMNUM
    EXPECT_FALSE(ImportNotifySettings(Local(2).c_str(), u"M", u"C:\\Test\\MISSING.INI"));
    const std::u16string deep = Local(2) + u"\\" + std::u16string(250, u'k');
    EXPECT_FALSE(ImportNotifySettings(deep.c_str(), u"M", profile));
}

TEST_F(UserKeys, ANewKeyGetsItsDefaultsFromTheProfilesLibraryOnce) {
    MakeKey(Local(0), u"Deleted Printer"); // purged first, so the new key takes its index
    PlaceStub(0);
    WCHAR out[MAX_PATH] = {};
    BOOL isNetwork = TRUE;
    int newTarget = -5;
    ASSERT_EQ(GetCurrentUserKey(kName, kPort, kModel, &isNetwork, out, MAX_PATH, &newTarget), 0);
    EXPECT_EQ(std::u16string(out), Local(0));
    EXPECT_EQ(ReadString(Local(0), u"Name"), kName);
    EXPECT_FALSE(isNetwork);
    EXPECT_EQ(newTarget, 1);
    std::u16string args[4];
    ASSERT_EQ(StubCalls(args), 1); // positive: DatFileName was NULL
    EXPECT_EQ(args[0], kName);
    EXPECT_EQ(args[1], kName); // the driver, from the spooler
    EXPECT_EQ(args[2], kPort);
    EXPECT_EQ(args[3], kModel);
    EXPECT_EQ(ikw::ModuleCallCounts(u"IKWMON01.DLL").frees, 1);

    newTarget = -5;
    ASSERT_EQ(GetCurrentUserKey(u"norva quillon q7", kPort, kModel, &isNetwork, out, MAX_PATH, &newTarget),
              0);
    EXPECT_EQ(std::u16string(out), Local(0));
    EXPECT_EQ(newTarget, -5);
    EXPECT_EQ(StubCalls(args), 1);
}

TEST_F(UserKeys, AKeyWhoseDefaultsFailStaysAndIsHandedOut) {
    PlaceStub(7);
    WCHAR out[MAX_PATH] = {};
    int newTarget = -5;
    EXPECT_EQ(GetCurrentUserKey(kName, kPort, kModel, nullptr, out, MAX_PATH, &newTarget), 7);
    EXPECT_EQ(std::u16string(out), Local(0));
    EXPECT_EQ(newTarget, 0);

    ikw::SetExportHidden(u"IKWMON01.DLL", "PrSetRegDefaultValue", true);
    EXPECT_EQ(AddTargetPrnKey(kName, kPort, kModel, FALSE, out, MAX_PATH), 5);
    EXPECT_EQ(std::u16string(out), Local(1));
    ikw::SetModuleLoadFails(u"IKWMON01.DLL", true);
    EXPECT_EQ(AddTargetPrnKey(kName, kPort, kModel, FALSE, out, MAX_PATH), 4);

    ikw::registry::FailCall(ikw::registry::Call::Create, u"HKCU\\" + kLocalRoot, ERROR_ACCESS_DENIED);
    newTarget = -5;
    EXPECT_EQ(GetCurrentUserKey(u"Printer B", kPort, kModel, nullptr, out, MAX_PATH, &newTarget), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(newTarget, 0);
}

TEST_F(UserKeys, APrinterKnownOnlyByItsPortGetsANetworkKeyWithoutDefaults) {
    PlaceStub(0);
    WCHAR out[MAX_PATH] = {};
    BOOL isNetwork = FALSE;
    // No driver can be found for an empty printer name, so no library is loaded.
    EXPECT_EQ(GetCurrentUserKey(u"", u"IP_10.0.0.5", kModel, &isNetwork, out, MAX_PATH, nullptr), 4);
    EXPECT_TRUE(isNetwork);
    EXPECT_EQ(std::u16string(out), Network(0));
    EXPECT_EQ(ReadString(Network(0), u"Name"), u"IP_10.0.0.5");
    std::u16string args[4];
    EXPECT_EQ(StubCalls(args), 0);
    EXPECT_EQ(GetCurrentUserKey(nullptr, u"ip_10.0.0.5", kModel, &isNetwork, out, MAX_PATH, nullptr), 0);
}

TEST_F(UserKeys, DriverAndPortComeFromTheSpooler) {
    WCHAR driver[MAX_PATH] = {};
    WCHAR port[MAX_PATH] = {};
    ASSERT_TRUE(GetPrinterDriverAndPort(kName, driver, MAX_PATH, port, MAX_PATH));
    EXPECT_EQ(std::u16string(driver), kName);
    EXPECT_EQ(std::u16string(port), kPort);
    WCHAR small[4] = {u'x'};
    EXPECT_TRUE(GetPrinterDriverAndPort(kName, small, 4, port, MAX_PATH)); // the port alone will do
    EXPECT_EQ(small[0], 0);
    EXPECT_FALSE(GetPrinterDriverName(kName, small, 4));
    EXPECT_FALSE(GetPrinterDriverName(u"Never Installed", driver, MAX_PATH));
    EXPECT_EQ(driver[0], 0);
}

} // namespace
