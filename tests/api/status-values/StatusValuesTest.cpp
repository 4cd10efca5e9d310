// The per-printer status values, the notification settings and items, the country code, the
// model check and the IC_JP key, on a fresh machine with the real registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TwApiMachine.h"
#include "api/StatusValues.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/ProcessHeap.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {

// Drives the status, notification and model functions through their public calls and then checks
// the registry values directly, so both the answer and what was stored are proved. A printer's
// data lives in a target key under HKEY_CURRENT_USER; tests make it with MakeTargetKey, act by
// printer and port name, then reopen the returned path with CRegistryKey. Some functions take
// their input from the shared monitor context or a profile file instead, which must be filled in
// before the call. The tests near the end run a second program, to show that values pass between
// processes through the registry.
constexpr char16_t kPort[] = u"IP_10.0.0.7";

// The target key path of a printer (by printer name) or a port (as a network printer).
std::u16string MakeTargetKey(LPCWSTR name, BOOL isNetwork) {
    // Zeroed and one element longer than the size passed, so the returned text ends in a NUL even
    // if the call fails. The check is an EXPECT because gtest's ASSERT macros need a function
    // returning void; after a failure the test carries on with whatever path holds.
    WCHAR path[261] = {};
    EXPECT_EQ(CreateTargetPrnKey(name, isNetwork, path, 260), 0);
    return path;
}

class StatusValuesTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object per test, so keys and files made under this root by one
    // test are not there for the next.
    ikw::testing::TestRoot m_root;
};

TEST_F(StatusValuesTest, StoresReplyChannelAndComStatusInTheTargetKeyByPrinterOrPort) {
    struct Case {
        const char16_t* printer;
        const char16_t* port;
        BOOL isNetwork;
    };
    // With a printer name, the key is found by that name. In the second case the name is empty and
    // the key was made for the port as a network printer, so the port has to lead to it.
    for (const Case& c : {Case{u"Printer A", u"USB001", FALSE}, Case{u"", kPort, TRUE}}) {
        const std::u16string path = MakeTargetKey(c.isNetwork ? c.port : c.printer, c.isNetwork);
        EXPECT_EQ(ReadComStatus(c.printer, c.port), COMSTATUS_TAKEN) << "a missing value reads as taken over";
        // The length is given because the text holds a NUL: 8 characters of "@BDC ST2", 2 for the
        // line end and 4 raw bytes make 14. Without it the string would stop after 12.
        const std::string reply("@BDC ST2\r\n\x01\x02\x00\x03", 14);
        EXPECT_EQ(
            WritePrinterStatus(c.printer, c.port, reply.data(), static_cast<DWORD>(reply.size()), 0x10000005),
            0);
        WriteComStatus(c.printer, c.port, COMSTATUS_OFFLINE);

        CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE);
        DWORD size = 0;
        // The block belongs to the caller and goes back through HeapFreeBlock. The null check must
        // come before the string is built from it.
        LPBYTE bytes = key.QueryBinary(u"Status", &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), reply)
            << "the full length, NULs too";
        HeapFreeBlock(bytes);
        EXPECT_EQ(key.QueryDword(u"Channel", 0), 0x10000005u);
        EXPECT_EQ(ReadComStatus(c.printer, c.port), COMSTATUS_OFFLINE);
    }
}

TEST_F(StatusValuesTest, PrinterWithoutTargetKey) {
    // Another printer's key exists on purpose: a lookup that fell back to whatever key it found
    // would store Printer B's reply here and be caught below.
    MakeTargetKey(u"Printer A", FALSE);
    const char reply[] = "@BDC ST2";
    EXPECT_EQ(WritePrinterStatus(u"Printer B", u"USB002", reply, 8, 4), 1);
    EXPECT_EQ(WritePrinterStatus(nullptr, nullptr, reply, 8, 4), 1);
    WriteComStatus(u"Printer B", u"USB002", COMSTATUS_OFFLINE);
    // No key and no value give different answers: without a key the result is 1, while a key that
    // lacks "ComStatus" reads as COMSTATUS_TAKEN.
    EXPECT_EQ(ReadComStatus(u"Printer B", u"USB002"), 1u) << "a missing key reads like a stored reply";
    // Nothing was written anywhere: the one key has no values beyond those it was made with.
    WCHAR path[261] = {};
    ASSERT_EQ(GetTargetPrnKey(u"Printer A", FALSE, path, 260), 0);
    EXPECT_EQ(CRegistryKey(HKEY_CURRENT_USER, path, FALSE).QueryValueSize(u"ComStatus"), 0u);
    // The answer is 1 while another printer's key exists. On a machine where no target key was
    // ever made, a later test expects 4 from the same call.
    EXPECT_EQ(GetTargetPrnKey(u"Printer B", FALSE, path, 260), 1) << "no key is created for another printer";
}

// One row of registry contents with the expected answer. The negative numbers leave parts out, so
// a missing value, a missing item and a missing subkey are told apart from a stored 0.
struct NotifyCase {
    const char* name;
    int soundEnable; // -1: no "SoundNotifyEnable"
    int notifyValue; // -1: no value "012"; -2: no "Notify" key
    int result;
    int sound;
    int popup;
};
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of NotifyCase.
// Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const NotifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class NotifySettingTest : public StatusValuesTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(NotifySettingTest, SoundOnlyWithPopup) {
    const NotifyCase& c = GetParam();
    const std::u16string path = MakeTargetKey(u"Printer A", FALSE);
    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE, KEY_ALL_ACCESS);
    if (c.soundEnable >= 0) {
        key.SetDword(u"SoundNotifyEnable", static_cast<DWORD>(c.soundEnable));
    }
    // With -2 the subkey is not made at all. With -1 it is made but holds just "011", so a lookup
    // of item 12 has to miss inside an existing key.
    if (c.notifyValue != -2) {
        CRegistryKey notify(key.GetHandle(), u"Notify", TRUE);
        notify.SetDword(u"011", 1); // another item must not count
        if (c.notifyValue >= 0) {
            notify.SetDword(u"012", static_cast<DWORD>(c.notifyValue));
        }
    }
    // 77 is neither on nor off, so an output the call forgets to set fails the comparison.
    int sound = 77;
    int popup = 77;
    // Notification number 12 is looked up as the value name "012", padded to three digits.
    EXPECT_EQ(GetNotifySetting(u"Printer A", u"USB001", 12, &sound, &popup), c.result);
    EXPECT_EQ(sound, c.sound);
    EXPECT_EQ(popup, c.popup);
}

// Sound is reported when both it and the popup are on: PopupOff has sound 1 and item 0, and gives
// 0 and 0. NoNotifyKey is the exception: the call answers 1 with sound still 1 and popup 0, so a
// caller must not take the sound output alone as a reason to play it.
INSTANTIATE_TEST_SUITE_P(Cases, NotifySettingTest,
                         ::testing::Values(NotifyCase{"PopupAndSound", 1, 1, 0, 1, 1},
                                           NotifyCase{"PopupOff", 1, 0, 0, 0, 0},
                                           NotifyCase{"PopupWithoutSound", 0, 1, 0, 0, 1},
                                           NotifyCase{"ItemMissing", 1, -1, 0, 0, 0},
                                           NotifyCase{"SoundMissing", -1, 1, 0, 0, 1},
                                           NotifyCase{"NoNotifyKey", 1, -2, 1, 1, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(StatusValuesTest, NotifySettingWithoutTargetKey) {
    int sound = 77;
    int popup = 77;
    // A failing call still writes both outputs: they go from 77 to 0.
    EXPECT_EQ(GetNotifySetting(u"Printer A", u"USB001", 12, &sound, &popup), 1);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(popup, 0);
}

// Without a key to keep them in (a user hive that cannot be written, for one), the model's
// profile defaults decide, as they would have been written into a new key; a missing profile
// leaves both off. Nothing is stored.
TEST_F(StatusValuesTest, NotifySettingWithoutTargetKeyTakesTheModelsDefaults) {
    const char16_t* profile = u"C:\\Program Files\\Norva\\NQQ7.INI";
    struct Case {
        const char* profileText; // nullptr: no profile
        int notifyNo;
        int sound;
        int popup;
    };
    // The second row turns item 11 off, which silences it although the sound switch is 1. The
    // third has the popup without sound. In the fourth the section belongs to another model, so
    // nothing in it applies to NQ-Q7.
    const Case cases[] = {
        {"[NQ-Q7]\nSoundNotifyEnable=1\nITEMNUM=2\nITEM012=1\nITEM011=0\n", 12, 1, 1},
        {"[NQ-Q7]\nSoundNotifyEnable=1\nITEMNUM=2\nITEM012=1\nITEM011=0\n", 11, 0, 0},
        {"[NQ-Q7]\nSoundNotifyEnable=0\nITEMNUM=1\nITEM012=1\n", 12, 0, 1},
        {"[NQ-Q9]\nSoundNotifyEnable=1\nITEM012=1\n", 12, 0, 0},
        {nullptr, 12, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profileText != nullptr ? c.profileText : "no profile") + " " +
                     std::to_string(c.notifyNo));
        // Clears the profile left by the previous round, which the last case depends on. In the
        // first round there is no file yet, so the result of remove is ignored.
        std::remove(m_root.Host(ikw::ToUtf8(profile)).c_str());
        if (c.profileText != nullptr) {
            m_root.WriteFile(ikw::ToUtf8(profile), c.profileText);
        }
        int sound = 77;
        int popup = 77;
        // The answer stays 1 even when the profile supplied the outputs. It tells that no stored
        // settings were found, not that sound and popup are unusable.
        EXPECT_EQ(GetNotifySetting(u"Printer A", u"USB001", c.notifyNo, &sound, &popup, u"NQ-Q7", profile),
                  1);
        EXPECT_EQ(sound, c.sound);
        EXPECT_EQ(popup, c.popup);
    }
    WCHAR path[261] = {};
    EXPECT_EQ(GetTargetPrnKey(u"Printer A", FALSE, path, 260), 4) << "no key was made";
}

// Two printers used in turn in one process keep their own keys, values and settings, and a
// change of one printer's key in between is seen at its next use, the other's left as it was.
TEST_F(StatusValuesTest, TwoPrintersInOneProcessKeepApart) {
    struct Printer {
        const char16_t* name;
        const char16_t* port;
        std::u16string key;
    };
    Printer printers[] = {{u"Printer A", u"USB001", {}}, {u"Printer B", u"USB002", {}}};
    for (Printer& p : printers) {
        p.key = MakeTargetKey(p.name, FALSE);
    }
    // Opening "Notify" with TRUE makes the subkey on the first call and reuses it on later ones,
    // so the same helper both sets up and changes a printer.
    const auto set = [](const Printer& p, DWORD sound, DWORD popup) {
        CRegistryKey key(HKEY_CURRENT_USER, p.key.c_str(), FALSE, KEY_ALL_ACCESS);
        key.SetDword(u"SoundNotifyEnable", sound);
        CRegistryKey(key.GetHandle(), u"Notify", TRUE).SetDword(u"012", popup);
    };
    set(printers[0], 1, 1);
    set(printers[1], 0, 0);
    const auto notify = [](const Printer& p) {
        int sound = 77;
        int popup = 77;
        EXPECT_EQ(GetNotifySetting(p.name, p.port, 12, &sound, &popup), 0);
        return std::pair(sound, popup);
    };
    // The first round reads the settings before any status is stored, the second after both
    // printers have stored theirs. Anything remembered for the wrong printer in round one would
    // show in round two.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(notify(printers[0]), std::pair(1, 1));
        EXPECT_EQ(notify(printers[1]), std::pair(0, 0));
        for (DWORD i = 0; i < 2; ++i) {
            const std::string reply = "reply of " + ikw::ToUtf8(printers[i].name);
            // The channel is 10 for Printer A and 11 for Printer B, and the reply carries the
            // printer's name, so a mix-up is visible in each value.
            EXPECT_EQ(WritePrinterStatus(printers[i].name, printers[i].port, reply.data(),
                                         static_cast<DWORD>(reply.size()), 10 + i),
                      0);
            WriteComStatus(printers[i].name, printers[i].port, i == 0 ? COMSTATUS_STORED : COMSTATUS_OFFLINE);
        }
    }
    set(printers[1], 1, 1);
    // Both printers now read 1 and 1, which alone would not tell them apart. The next change turns
    // off A's sound, and B is checked again at the end.
    EXPECT_EQ(notify(printers[1]), std::pair(1, 1));
    EXPECT_EQ(notify(printers[0]), std::pair(1, 1));
    set(printers[0], 0, 1);
    EXPECT_EQ(notify(printers[0]), std::pair(0, 1));
    // Reads the status values after the settings were changed, to show that those changes left
    // them as they were.
    for (DWORD i = 0; i < 2; ++i) {
        CRegistryKey key(HKEY_CURRENT_USER, printers[i].key.c_str(), FALSE);
        DWORD size = 0;
        LPBYTE bytes = key.QueryBinary(u"Status", &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size),
                  "reply of " + ikw::ToUtf8(printers[i].name));
        HeapFreeBlock(bytes);
        EXPECT_EQ(key.QueryDword(u"Channel", 0), 10 + i);
        EXPECT_EQ(ReadComStatus(printers[i].name, printers[i].port),
                  i == 0 ? COMSTATUS_STORED : COMSTATUS_OFFLINE);
    }
    // A key deleted in this process is missed at once, and one made again found.
    ASSERT_EQ(DeleteUserKeyTree(printers[0].key.c_str()), 0);
    // The path was known a moment ago, but the write must notice the key is gone: it answers 1, as
    // for a printer that never had a key.
    EXPECT_EQ(WritePrinterStatus(printers[0].name, printers[0].port, "x", 1, 1), 1);
    EXPECT_EQ(ReadComStatus(printers[0].name, printers[0].port), 1u);
    printers[0].key = MakeTargetKey(printers[0].name, FALSE);
    EXPECT_EQ(WritePrinterStatus(printers[0].name, printers[0].port, "x", 1, 1), 0);
    // The new key starts empty, and WritePrinterStatus does not set "ComStatus". So the state
    // reads as COMSTATUS_TAKEN even though a reply was just stored; callers that want another
    // state call WriteComStatus as well.
    EXPECT_EQ(ReadComStatus(printers[0].name, printers[0].port), COMSTATUS_TAKEN);
    EXPECT_EQ(notify(printers[1]), std::pair(1, 1));
}

// Adds a string library to the fresh machine, loaded for the length of one test. Tests pass its
// handle directly or set it in the monitor context.
class StringsTest : public StatusValuesTest {
protected:
    void SetUp() override {
        // Copies the built library from the host into the test machine, since LoadLibraryW is
        // given a path on that machine.
        m_root.WriteFile("C:\\IkwTest\\STRINGS.DLL", ReadHostFile(IKWMON_TEST_STRINGS));
        m_hStrings = LoadLibraryW(u"C:\\IkwTest\\STRINGS.DLL");
        ASSERT_NE(m_hStrings, nullptr);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so the handle may still be null
        // here.
        if (m_hStrings != nullptr) {
            FreeLibrary(m_hStrings);
        }
    }
    // Gives an empty string when the file cannot be opened. SetUp then writes an empty library,
    // and its check of the loaded handle reports the problem.
    static std::string ReadHostFile(const char* path) {
        std::string bytes;
        if (FILE* f = std::fopen(path, "rb")) {
            char chunk[65536];
            // Reads in binary chunks until fread gives 0, so NUL bytes are kept and a short last
            // chunk is appended at its true length.
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
                bytes.append(chunk, n);
            }
            std::fclose(f);
        }
        return bytes;
    }
    HMODULE m_hStrings{nullptr};
};

TEST_F(StringsTest, EnumeratesTheNotificationItemsThenStartsOver) {
    struct Item {
        std::u16string text;
        int notifyNo;
    };
    std::vector<Item> items;
    int index = 0;
    WCHAR text[260];
    int notifyNo = 0;
    // The index carries the position from call to call and must start at 0. A result of 0 means
    // text and notifyNo hold an item; 1 means the end.
    while (EnumNotifyItem(m_hStrings, &index, text, &notifyNo) == 0) {
        items.push_back({text, notifyNo});
        // Stops the loop if the end is never reported, which would otherwise fill the vector
        // without limit.
        ASSERT_LE(items.size(), 4u);
    }
    EXPECT_EQ(index, 0) << "the end resets the index";
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, u"Ошибка");
    EXPECT_EQ(items[0].notifyNo, 12);
    // Items come in the library's order, not sorted by number: 12, 11, 9, then 501.
    EXPECT_EQ(items[1].notifyNo, 11);
    EXPECT_EQ(items[2].notifyNo, 9);
    EXPECT_EQ(items[3].text, u"Звонок поддержки");
    EXPECT_EQ(items[3].notifyNo, 501);

    // 4 is the first index past the last item and -3 is below the range. Both answer 1 and reset
    // the index, so a caller with a bad index starts over on its next call. A null index is
    // refused with the same 1.
    index = 4;
    EXPECT_EQ(EnumNotifyItem(m_hStrings, &index, text, &notifyNo), 1);
    EXPECT_EQ(index, 0);
    index = -3;
    EXPECT_EQ(EnumNotifyItem(m_hStrings, &index, text, &notifyNo), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(EnumNotifyItem(m_hStrings, nullptr, text, &notifyNo), 1);
}

TEST_F(StringsTest, StatusAddressTextFollowsTheModelsSwitches) {
    m_root.WriteFile("C:\\IkwTest\\MODEL.INI", "[NQ-Q7]\r\nEnableStatUrl=1\r\nEnableStUrlHdr=0\r\n");
    // GetStatusUrlText has no parameter for the model, so the profile path, the model ID and the
    // library handle must all be in the shared context first.
    CMonitorContext* context = GetMonitorContext();
    context->m_BaseInfo.m_strProfileName = u"C:\\IkwTest\\MODEL.INI";
    context->m_BaseInfo.m_strModelID = u"NQ-Q7";
    context->SetResourceInstance(m_hStrings);
    std::u16string text;
    // FALSE goes by EnableStatUrl and TRUE by EnableStUrlHdr. The text comes back as the raw
    // format, with %s still to be filled in by the caller.
    EXPECT_TRUE(GetStatusUrlText(FALSE, &text));
    EXPECT_EQ(text, u"https://status.example/?ink=%s");
    // Emptied so that the check after the refused call proves it added nothing.
    text.clear();
    EXPECT_FALSE(GetStatusUrlText(TRUE, &text));
    EXPECT_TRUE(text.empty());
    // Switched on, but the language library lacks the format: no text.
    m_root.WriteFile("C:\\IkwTest\\MODEL.INI", "[NQ-Q7]\r\nEnableStUrlHdr=1\r\n");
    context->SetResourceInstance(context->GetInstance());
    EXPECT_FALSE(GetStatusUrlText(TRUE, &text));
}

TEST_F(StatusValuesTest, NationCodeFromTheDebugValueElseTheUsersLocation) {
    struct Case {
        const char16_t* debug; // nullptr: no value
        const char16_t* nation;
        int expected;
    };
    // A debug value wins when it is a number: 122 beats 7. An empty or non-numeric one is passed
    // over, so "abc" with "7" gives 7. When neither can be used the answer is -1.
    for (const Case& c :
         {Case{u"122", u"7", 122}, Case{nullptr, u"7", 7}, Case{u"", u"244", 244}, Case{u"abc", u"7", 7},
          Case{nullptr, nullptr, -1}, Case{nullptr, u"", -1}, Case{u"x", u"y", -1}}) {
        CRegistryKey debug(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3\\Debug", TRUE);
        CRegistryKey geo(HKEY_CURRENT_USER, u"Control Panel\\International\\Geo", TRUE);
        // Both values outlive a round because the registry does, so they are removed before the
        // case at hand sets its own.
        debug.DeleteValue(u"Debug_Nation");
        geo.DeleteValue(u"Nation");
        if (c.debug != nullptr) {
            debug.SetString(u"Debug_Nation", c.debug);
        }
        if (c.nation != nullptr) {
            geo.SetString(u"Nation", c.nation);
        }
        EXPECT_EQ(GetNationCode(), c.expected)
            << (c.debug ? ikw::ToUtf8(c.debug) : "-") << " / " << (c.nation ? ikw::ToUtf8(c.nation) : "-");
    }
}

TEST_F(StatusValuesTest, ModelFieldOfADeviceId) {
    struct Case {
        const char16_t* deviceId;
        BOOL found;
        const char16_t* model;
    };
    // The field counts only when a semicolon closes it: "MDL:Model A" at the very end is not
    // found, while "MDL:;" is found with an empty model. "MD" is shorter than the tag itself and
    // must not be read past its end.
    for (const Case& c : {Case{u"MFG:X;MDL:Model A;CMD:Y;", TRUE, u"Model A"}, Case{u"MDL:;", TRUE, u""},
                          Case{u"MFG:X;MDL:Model A", FALSE, u""}, Case{u"MFG:X;CMD:Y;", FALSE, u""},
                          Case{u"MD", FALSE, u""}, Case{u"", FALSE, u""}}) {
        std::u16string model;
        EXPECT_EQ(GetDeviceIdModel(c.deviceId, &model), c.found) << ikw::ToUtf8(c.deviceId);
        EXPECT_EQ(model, c.model) << ikw::ToUtf8(c.deviceId);
    }
}

// One device ID with the printer name and model to ask for. The device ID is narrow text because
// it is joined into a simulator command; the other two go to the wide API.
struct ModelCase {
    const char* name;
    const char* deviceId;
    const char16_t* printer;
    const char16_t* model;
    int expected;
};
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

// Does not build on StatusValuesTest, because the test body makes a whole TwApiMachine with a
// simulated printer.
class CheckModelTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(CheckModelTest, AgainstThePrintersDeviceId) {
    const ModelCase& c = GetParam();
    twtest::TwApiMachine machine;
    // The simulated printer must have its device ID before the check asks for it, so a refused
    // command ends the test here.
    ASSERT_EQ(machine.m_sim.Control(std::string("@local device-id ") + c.deviceId), "OK");
    EXPECT_EQ(CheckModelID(c.printer, c.model), c.expected);
}

// Upper and lower case are treated alike: "Model A" matches "model a" and gives 1. The answer -1
// covers a different model, an unfinished or absent field and a printer that cannot be reached, so
// a caller cannot tell these apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckModelTest,
    ::testing::Values(ModelCase{"SameModelAnyCase", "MFG:X;MDL:Model A;CMD:Y;", twtest::kLocal, u"model a",
                                1},
                      ModelCase{"OtherModel", "MFG:X;MDL:Model B;CMD:Y;", twtest::kLocal, u"model a", -1},
                      ModelCase{"ModelFieldNotEnded", "MFG:X;MDL:Model A", twtest::kLocal, u"Model A", -1},
                      ModelCase{"NoModelField", "MFG:X;CMD:Y;", twtest::kLocal, u"X", -1},
                      ModelCase{"EmptyPrinterName", "MFG:X;MDL:Model A;", u"", u"Model A", -1},
                      ModelCase{"UnknownPrinter", "MFG:X;MDL:Model A;", u"Nobody", u"Model A", -1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CheckModelUnusableLibraryTest, AnswersDifferent) {
    ikw::testing::TestRoot root; // no two-way library on this machine
    EXPECT_EQ(CheckModelID(u"NORVA Quillon Q7", u"Quillon Q7"), -1);
}

// CheckIniFlagIC_JP takes no printer name: it works under the user key path in the shared context.
// SetUp puts Printer A's key there and keeps the path of the "IC_JP" subkey expected below it.
class IcJpTest : public StatusValuesTest {
protected:
    void SetUp() override {
        GetMonitorContext()->m_BaseInfo.m_strCurrentUserKey = MakeTargetKey(u"Printer A", FALSE);
        m_userKey = GetMonitorContext()->m_BaseInfo.m_strCurrentUserKey + u"\\IC_JP";
    }
    static void MachineDefaults(DWORD initialize, DWORD disable) {
        // The machine-wide key name is the driver name followed by " IC_JP", so these defaults
        // belong to the "Driver Q" the tests pass.
        CRegistryKey machine(HKEY_LOCAL_MACHINE, u"SOFTWARE\\NORVA\\Driver Q IC_JP", TRUE);
        machine.SetDword(u"Initialize", initialize);
        machine.SetDword(u"Disable", disable);
    }
    std::u16string m_userKey;
};

TEST_F(IcJpTest, MadeFromTheMachineDefaultsOnceThenFound) {
    MachineDefaults(1, 1);
    int envCheck = 77;
    // The first call makes the user's key and answers 0. Later calls that find it answer 1, and
    // 255 means it could not be found or made.
    EXPECT_EQ(CheckIniFlagIC_JP(u"Driver Q", &envCheck), 0);
    EXPECT_EQ(envCheck, 1);
    {
        CRegistryKey user(HKEY_CURRENT_USER, m_userKey.c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_TRUE(user.IsOpen());
        EXPECT_EQ(user.QueryDword(u"Initialize", 77), 0u) << "initialised once";
        EXPECT_EQ(user.QueryDword(u"Disable", 77), 1u);
        EXPECT_EQ(user.QueryDword(u"EnvCheck", 77), 1u);
        // Differs from the 1 the key was made with, so the next call shows whether it reads the
        // stored value or applies the defaults again.
        user.SetDword(u"EnvCheck", 0);
    }
    envCheck = 77;
    EXPECT_EQ(CheckIniFlagIC_JP(u"Driver Q", &envCheck), 1);
    EXPECT_EQ(envCheck, 0) << "the user's own value";
    EXPECT_EQ(CheckIniFlagIC_JP(u"Driver Q", nullptr), 1);
    // The user's key answers without a driver; only making it needs the driver's defaults.
    for (LPCWSTR driver : {static_cast<LPCWSTR>(u""), static_cast<LPCWSTR>(nullptr)}) {
        envCheck = 77;
        EXPECT_EQ(CheckIniFlagIC_JP(driver, &envCheck), 1);
        EXPECT_EQ(envCheck, 0);
    }
    CRegistryKey(HKEY_CURRENT_USER, GetMonitorContext()->m_BaseInfo.m_strCurrentUserKey.c_str(), FALSE,
                 KEY_ALL_ACCESS)
        .DeleteSubKeyTree(u"IC_JP");
    // The defaults are still on the machine, but an empty driver name does not lead to them, so
    // the deleted key is not made again.
    EXPECT_EQ(CheckIniFlagIC_JP(u"", &envCheck), 255);
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, m_userKey.c_str(), FALSE).IsOpen());
}

TEST_F(IcJpTest, KeysThatDoNotOpen) {
    int envCheck = 77;
    EXPECT_EQ(CheckIniFlagIC_JP(u"Driver Q", &envCheck), 255) << "no machine-wide defaults";
    // A failed call leaves the output alone, unlike GetNotifySetting, which zeroes its outputs.
    EXPECT_EQ(envCheck, 77);
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, m_userKey.c_str(), FALSE).IsOpen());

    // The defaults now exist, so the empty user key path is the one remaining cause of failure.
    // The last check makes sure no "IC_JP" key was put directly under HKEY_CURRENT_USER instead.
    MachineDefaults(0, 0);
    GetMonitorContext()->m_BaseInfo.m_strCurrentUserKey.clear();
    EXPECT_EQ(CheckIniFlagIC_JP(u"Driver Q", &envCheck), 255) << "no key of the printer to put it under";
    EXPECT_FALSE(CRegistryKey(HKEY_CURRENT_USER, u"IC_JP", FALSE).IsOpen());
}

// Runs the writer program: another process stores its status values for Printer A.
void StoreFromAnotherProcess() {
    // The quotes keep the space in "Printer A" and any in the program's path within one argument.
    // Error output joins the pipe so it can be shown if the program fails.
    const std::string command = std::string("'") + STATUS_WRITER_PROGRAM + "' 'Printer A' USB001 2>&1";
    FILE* child = ::popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char line[512];
    // The pipe is read to its end before pclose waits, so a program with much output cannot block
    // on a full pipe.
    while (std::fgets(line, sizeof line, child) != nullptr) {
        output += line;
    }
    ASSERT_EQ(::pclose(child), 0) << output;
}

// One process stores a printer's status values (the writer program, on this machine root);
// this one reads them back.
TEST(StatusValuesAcrossProcessesTest, WrittenByAnotherProcess) {
    ikw::testing::TestRoot root;
    // The key has to exist before the other process starts, since storing status values does not
    // create one.
    const std::u16string path = MakeTargetKey(u"Printer A", FALSE);
    // An ASSERT inside a helper returns from the helper alone; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(StoreFromAnotherProcess());

    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE);
    DWORD size = 0;
    LPBYTE bytes = key.QueryBinary(u"Status", &size);
    ASSERT_NE(bytes, nullptr);
    // The 17 bytes are 7 for "@BDC ST", 2 for the line end, 6 for "ST:04;", then a NUL and 0x7f.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size),
              std::string("@BDC ST\r\nST:04;\0\x7f", 17));
    HeapFreeBlock(bytes);
    EXPECT_EQ(key.QueryDword(u"Channel", 0), 0x02000001u);
    EXPECT_EQ(ReadComStatus(u"Printer A", u"USB001"), COMSTATUS_STORED);
}

// A store of the values this process stored before writes them again once another process has
// changed them (the reply to one of the same length), though this process wrote these very bytes.
TEST(StatusValuesAcrossProcessesTest, StoringAgainOverAnotherProcesssValuesWritesThem) {
    ikw::testing::TestRoot root;
    const std::u16string path = MakeTargetKey(u"Printer A", FALSE);
    // As long as the writer program's reply and one digit apart, "ST:01" against "ST:04", so
    // comparing lengths would not reveal the change.
    const std::string mine("@BDC ST\r\nST:01;\0\x7f", 17);
    const auto store = [&] {
        EXPECT_EQ(
            WritePrinterStatus(u"Printer A", u"USB001", mine.data(), static_cast<DWORD>(mine.size()), 7), 0);
        WriteComStatus(u"Printer A", u"USB001", COMSTATUS_OFFLINE);
    };
    store();
    // The second store repeats values already in the key, the case in which a write could be
    // skipped. The third, after the other process, must not be skipped on the strength of what
    // this process remembers.
    store();
    ASSERT_NO_FATAL_FAILURE(StoreFromAnotherProcess());
    EXPECT_EQ(ReadComStatus(u"Printer A", u"USB001"), COMSTATUS_STORED);
    store();

    CRegistryKey key(HKEY_CURRENT_USER, path.c_str(), FALSE);
    DWORD size = 0;
    LPBYTE bytes = key.QueryBinary(u"Status", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), mine);
    HeapFreeBlock(bytes);
    // The channel and the state must be back too, not just the reply: the other process had
    // changed all three.
    EXPECT_EQ(key.QueryDword(u"Channel", 0), 7u);
    EXPECT_EQ(ReadComStatus(u"Printer A", u"USB001"), COMSTATUS_OFFLINE);
}

} // namespace
