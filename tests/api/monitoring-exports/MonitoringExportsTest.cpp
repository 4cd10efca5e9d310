// The monitoring exports on a fresh machine: the sample driver, a local and a network printer
// served by the printer simulator through the two-way substitute, the real registry.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "TwApiMachine.h"
#include "api/IkwMon01.h"
#include "api/MonitorBuffer.h"
#include "api/MonitoringExports.h"
#include "api/StatusValues.h"
#include "engine/CTwApi.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CRegistryKey.h"
#include "foundation/CTraceLog.h"
#include "foundation/ProcessHeap.h"
#include "foundation/UserPrinterKeys.h"
#include "ikw/modules.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

using twtest::kLocal;
using twtest::kNet;

constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
constexpr char16_t kModel[] = u"NQ-Q7";
constexpr char16_t kLocalPort[] = u"USB001";
constexpr char16_t kNetPort[] = u"IP_127.0.0.1";
// The fixture puts the test strings library here; starting with another path gives a monitor
// without its language library.
constexpr char16_t kStrings[] = u"C:\\IkwTest\\STRINGS.DLL";
// The timer tests rewrite this file before monitoring starts, to change the intervals the driver
// declares.
constexpr char kSetupData[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\NQQ7SETUP.DAT";

// Takes a real path of the host and not one below the test root, because the test strings library
// comes from outside the sample machine. A file that cannot be opened gives an empty string.
std::string ReadHostFile(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        // Reads in pieces of up to 64 KB; a count of 0 ends the loop at the end of the file as
        // well as on a read error.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
            bytes.append(chunk, n);
        }
        std::fclose(f);
    }
    return bytes;
}

// The outputs of one PrGetStatus call.
struct Status {
    // Start values that no test expects, so an output which the call leaves untouched is noticed.
    int result{-100};
    int popup{77};
    int sound{77};
    int printing{77};
    int real{77};
    int simple{77};
};

Status GetStatus(int errorsAsked = 0) {
    Status s;
    s.result = PrGetStatus(errorsAsked, &s.popup, &s.sound, &s.printing, &s.real, &s.simple);
    return s;
}

class MonitoringTest : public ::testing::Test {
protected:
    // The driver's helper library and the strings library have to be in place before any test
    // starts monitoring.
    MonitoringTest() {
        m_machine.m_root.CopyFromStage(std::string(twtest::kDrivers) + "DRVHLP01.DLL");
        m_machine.m_root.WriteFile("C:\\IkwTest\\STRINGS.DLL", ReadHostFile(IKWMON_TEST_STRINGS));
    }
    ~MonitoringTest() override {
        // Every start holds the library, even one that refuses its names: end as often as it
        // takes, so that the next case binds the library of its own machine.
        for (int i = 0; i < 16 && (GetMonitorContext()->m_pMonitorBuffer != nullptr ||
                                   ikw::IsModuleLoaded(u"TWAPI.DLL"));
             ++i) {
            // One call gives back one start. The bound of 16 ends the loop even if the buffer or
            // the library stays.
            PrMonitoringEnd();
        }
    }
    // The resource library can be replaced, which one test uses to start without a language
    // library.
    static int StartLocal(LPCWSTR resource = kStrings) {
        return PrMonitoringStart(nullptr, kLocal, kDriver, kLocalPort, kModel, nullptr, resource, nullptr);
    }
    static int StartNetwork() {
        return PrMonitoringStart(nullptr, kNet, kDriver, kNetPort, kModel, nullptr, kStrings, nullptr);
    }
    // The printer's target key (by printer name, or by port name for a port-only printer).
    static std::u16string TargetKey(LPCWSTR name, BOOL isNetwork = FALSE) {
        // The buffer is zeroed and one element longer than the size passed on, so the text is
        // terminated in any case. A key that is not found comes back as an empty string.
        WCHAR path[261] = {};
        return GetTargetPrnKey(name, isNetwork, path, 260) == 0 ? std::u16string(path) : std::u16string();
    }
    // Reads the last reply that a poll stored for the printer; a missing value and an empty one
    // both give an empty string.
    static std::string StoredReply(const std::u16string& key) {
        CRegistryKey k(HKEY_CURRENT_USER, key.c_str(), FALSE);
        DWORD size = 0;
        LPBYTE bytes = k.QueryBinary(u"Status", &size);
        std::string reply = bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), size) : "";
        // The block belongs to the caller and is released after its bytes were copied, since the
        // returned string must not point into it.
        HeapFreeBlock(bytes);
        return reply;
    }
    // The default 0xEEEE stands for a missing value; it is none of the channels or states the
    // tests expect.
    static DWORD Value(const std::u16string& key, LPCWSTR name, DWORD missing = 0xEEEE) {
        return CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE).QueryDword(name, missing);
    }
    // A failed ASSERT in here ends this helper alone and not the test that called it, though the
    // test is still marked as failed.
    void Sim(const std::string& line) { ASSERT_EQ(m_machine.m_sim.Control(line), "OK") << line; }

    // As a member, the machine exists before the constructor's body copies files into it and is
    // still there while the destructor's body ends the monitoring.
    twtest::TwApiMachine m_machine;
};

TEST_F(MonitoringTest, LocalPrinterFromStartToEnd) {
    // The model is in small letters on purpose: PrCheckModelID has to return 1 for it although the
    // start passes "NQ-Q7".
    Sim("@local device-id MFG:NORVA;MDL:nq-q7;CMD:NVPL,BDC;");
    ASSERT_EQ(StartLocal(), 0);
    EXPECT_EQ(StartLocal(), 0) << "a second start keeps the buffer";
    DWORD channel = 0;
    ASSERT_EQ(PrGetChannel(&channel), 0);
    EXPECT_EQ(channel, 0x10000005u) << "the first status channel of the table that the printer offers";
    EXPECT_EQ(PrCheckModelID(), 1);
    int network = 77;
    EXPECT_EQ(PrGetTimerValue(channel, &network), 3) << "the setup data's local interval";
    // The flag was 77 before the call, so the 0 for a local printer was really written.
    EXPECT_EQ(network, 0);

    const Status s = GetStatus();
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.real, 1) << "ready";
    EXPECT_EQ(s.simple, 1);
    EXPECT_EQ(s.printing, 1);
    EXPECT_EQ(s.popup, 0);
    EXPECT_EQ(s.sound, 0);
    const std::u16string key = TargetKey(kLocal);
    ASSERT_FALSE(key.empty());
    // A prefix test: the stored bytes have to begin with the library's reply header, whatever
    // status follows.
    EXPECT_EQ(StoredReply(key).rfind("@BDC ST", 0), 0u) << "the reply as the library gave it";
    EXPECT_EQ(Value(key, u"Channel"), 0x10000005u);
    EXPECT_EQ(Value(key, u"ComStatus"), COMSTATUS_STORED);

    EXPECT_EQ(PrMonitoringEnd(), 0);
    // The last end releases the buffer. A second start had kept the same buffer, so one end is
    // enough here.
    EXPECT_EQ(GetMonitorContext()->m_pMonitorBuffer, nullptr);
    EXPECT_EQ(GetStatus().result, -1) << "monitoring has ended";
}

TEST_F(MonitoringTest, NetworkPrinterFromStartToEnd) {
    ASSERT_EQ(StartNetwork(), 0);
    DWORD channel = 0;
    ASSERT_EQ(PrGetChannel(&channel), 0);
    EXPECT_EQ(channel, 4u);
    // 2 means another model. It is information for the caller and does not stop monitoring: the
    // poll below still delivers a status.
    EXPECT_EQ(PrCheckModelID(), 2) << "the device ID names \"Quillon Q7 Net\"";
    int network = 0;
    EXPECT_EQ(PrGetTimerValue(channel, &network), 10);
    EXPECT_EQ(network, 1);
    const Status s = GetStatus();
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.real, 1);
    EXPECT_EQ(Value(TargetKey(kNet), u"Channel"), 4u);
    EXPECT_EQ(PrMonitoringEnd(), 0);
}

// A printer that did not answer while PrGetChannel looked for its channel (one datagram lost, or
// the printer not up yet) is looked for again: the interval follows its channel once found, and
// the first poll after it answers reads it.
TEST_F(MonitoringTest, APrinterSilentAtTheStartIsReadOnceItAnswers) {
    // The first two rows lose or spoil a single datagram, so the next request already gets
    // through. In the third the printer stays off until after the first poll, and until then the
    // interval is the local one, 3 seconds with a network flag of 0.
    const struct {
        const char* name;
        const char* silence; // simulator lines before PrGetChannel
        const char* back;    // and after the first poll, or ""
        int seconds;         // PrGetTimerValue's interval and network flag
        int network;
        bool firstPollReads;
    } cases[] = {
        {"one datagram lost", "@net fault snmp drop times 1", "", 10, 1, true},
        {"one datagram garbled", "@net fault snmp garble times 1", "", 10, 1, true},
        {"up only after the start", "@net offline", "@net online", 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StartNetwork(), 0);
        // The fault is set after the start and before the channel is looked for, so that the
        // search is what it hits.
        Sim(c.silence);
        DWORD channel = 77;
        // Without a channel the call returns 1 and overwrites the caller's value with 0.
        EXPECT_EQ(PrGetChannel(&channel), 1);
        EXPECT_EQ(channel, 0u);
        // An empty text means the printer is already answering again, so its model can be asked
        // for even though the channel was not found.
        if (*c.back == 0) {
            EXPECT_EQ(PrCheckModelID(), 2) << "the printer answers";
        }
        int network = 77;
        EXPECT_EQ(PrGetTimerValue(channel, &network), c.seconds);
        EXPECT_EQ(network, c.network);
        // The simulator counts the status reads. Comparing with this count later shows that the
        // status came from the printer and was not made up on this side.
        const int readsBefore = m_machine.m_sim.Find("net")->Stats().statusReads;
        Status s = GetStatus();
        EXPECT_EQ(s.result, 1);
        if (!c.firstPollReads) {
            EXPECT_EQ(s.real, 0) << "no reply yet";
            Sim(c.back);
            s = GetStatus();
            EXPECT_EQ(s.result, 1);
            // The channel found now sets the interval the caller asks for again.
            EXPECT_EQ(PrGetTimerValue(0, &network), 10);
            EXPECT_EQ(network, 1);
        }
        EXPECT_EQ(s.real, 1) << "the first poll after the printer answers reads it";
        EXPECT_GT(m_machine.m_sim.Find("net")->Stats().statusReads, readsBefore);
        EXPECT_EQ(Value(TargetKey(kNet), u"Channel"), 4u);
        // The channel found by the poll is kept, so the polls that follow read the printer as
        // well.
        EXPECT_EQ(GetStatus().real, 1) << "and the polls after it";
        // Every row starts and ends its own monitoring, so no channel is carried over into the
        // next one.
        EXPECT_EQ(PrMonitoringEnd(), 0);
    }
}

TEST_F(MonitoringTest, EveryMonitoringExportRefusesWithoutStart) {
    DWORD channel = 77;
    EXPECT_EQ(PrGetChannel(&channel), 1);
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(PrCheckModelID(), 0);
    int network = 77;
    EXPECT_EQ(PrGetTimerValue(4, &network), -1);
    const Status s = GetStatus();
    EXPECT_EQ(s.result, -1) << "a refusal is no delivered status";
    // A refused poll still writes its outputs: all five go from 77 to 0, so a caller that ignores
    // the result does not work with leftovers.
    for (int output : {s.popup, s.sound, s.printing, s.real, s.simple}) {
        EXPECT_EQ(output, 0);
    }
    int popup = 77;
    // The output pointers are optional one by one; the one that is given is set to 0 here too.
    EXPECT_EQ(PrGetStatus(0, &popup, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(popup, 0);
    // Ending without a start is no error.
    EXPECT_EQ(PrMonitoringEnd(), 0);
}

TEST_F(MonitoringTest, StartRefusesUnusableNames) {
    // An empty port and a missing driver name are each enough for the start to return 1, and
    // neither leaves a buffer behind.
    EXPECT_EQ(PrMonitoringStart(nullptr, kLocal, kDriver, u"", kModel, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(PrMonitoringStart(nullptr, kLocal, nullptr, kLocalPort, kModel, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(GetMonitorContext()->m_pMonitorBuffer, nullptr);
}

TEST_F(MonitoringTest, ChannelOutputIsOptional) {
    ASSERT_EQ(StartLocal(), 0);
    EXPECT_EQ(PrGetChannel(nullptr), 0);
    EXPECT_EQ(GetStatus().real, 1) << "the channel was opened and kept";
}

TEST_F(MonitoringTest, ChannelThatDoesNotOpen) {
    // The substitute library is told to answer every opening of a channel with -7. The channel can
    // still be looked up, which is why the id is delivered although the call returns 1.
    m_machine.Control("force TWOpenChannel any -7");
    ASSERT_EQ(StartLocal(), 0);
    DWORD channel = 0;
    EXPECT_EQ(PrGetChannel(&channel), 1);
    EXPECT_EQ(channel, 0x10000005u) << "the id found is still told";
    const Status s = GetStatus();
    EXPECT_EQ(s.result, 1) << "no channel: a substitute status";
    EXPECT_EQ(s.real, 0);
    EXPECT_EQ(s.simple, 11) << "communication error";
}

TEST_F(MonitoringTest, SecondChannelReplacesTheFirst) {
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    // The handle has to be noted before the second call, which overwrites it in the buffer.
    const int first = GetMonitorContext()->m_pMonitorBuffer->dwStatusChannelHandle;
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    EXPECT_NE(GetMonitorContext()->m_pMonitorBuffer->dwStatusChannelHandle, first);
    // Closing the old handle by hand gives -5, because the second PrGetChannel had already closed
    // it. A handle left open would be closed here without an error.
    CTwApi twapi;
    EXPECT_EQ(twapi.TWCloseChannel(first), -5) << "the earlier handle was given back, not lost open";
}

TEST_F(MonitoringTest, PrinterKnownOnlyByItsPort) {
    ASSERT_EQ(PrMonitoringStart(nullptr, u"", kDriver, kLocalPort, kModel, nullptr, kStrings, nullptr), 0);
    DWORD channel = 0;
    ASSERT_EQ(PrGetChannel(&channel), 0) << "the port name reaches the printer";
    EXPECT_EQ(channel, 0x10000005u);
    EXPECT_EQ(PrCheckModelID(), 1) << "the simulated printer is the sample model";
    EXPECT_EQ(GetStatus().real, 1);
    // A printer without a name is kept under its port in the network keys, hence TRUE although the
    // port is a local one.
    const std::u16string key = TargetKey(kLocalPort, TRUE);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(Value(key, u"ComStatus"), COMSTATUS_STORED);
    // No key appears under the printer's real name, even though the same printer answered.
    EXPECT_TRUE(TargetKey(kLocal).empty());
}

TEST_F(MonitoringTest, MonitoredPrinterSurvivesAnotherPrintersExport) {
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    // Another export stores the network printer in the context in between.
    ASSERT_GE(GetMonitorContext()->m_BaseInfo.SetPrinterInformation(kNet, kDriver, kNetPort, kModel), 0);
    // The network printer has a key of its own now, so a reply stored in the wrong place would
    // have somewhere to go.
    ASSERT_FALSE(TargetKey(kNet).empty());
    EXPECT_EQ(GetStatus().real, 1);
    EXPECT_EQ(Value(TargetKey(kLocal), u"Channel"), 0x10000005u) << "the reply lands with its own printer";
    // The missing-value marker: the poll did not write a channel to the other printer's key.
    EXPECT_EQ(Value(TargetKey(kNet), u"Channel"), 0xEEEEu);
    // The poll put the monitored printer back into the shared context, which the other export had
    // changed.
    EXPECT_EQ(GetMonitorContext()->m_BaseInfo.m_strPrinterName, kLocal);
}

// The expected result is 1 for the same model, 2 for another one and 0 when no model can be read
// from the device ID.
struct ModelCase {
    const char* name;
    const char* deviceId;
    const char16_t* model;
    int expected;
};
// GoogleTest finds this by its name and prints the case with it instead of the bytes of the
// structure.
void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the machine and helpers from the fixture and adds the parameter; TEST_P needs both in one
// class.
class ModelCheckTest : public MonitoringTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelCheckTest, ComparesTheModelField) {
    const ModelCase& c = GetParam();
    // The device ID has to be set before monitoring starts, so that every later question to the
    // printer gets it.
    Sim(std::string("@local device-id ") + c.deviceId);
    ASSERT_EQ(PrMonitoringStart(nullptr, kLocal, kDriver, kLocalPort, c.model, nullptr, kStrings, nullptr),
              0);
    EXPECT_EQ(PrCheckModelID(), c.expected);
}

// In "FieldNotEnded" the text equals the model, but the semicolon that closes the field is
// missing, so the result is 0 and not 1. "ShortId" is shorter than the field's own name and must
// not be read beyond its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelCheckTest,
    ::testing::Values(ModelCase{"SameAnyCase", "MFG:X;MDL:Model A;CMD:Y;", u"model a", 1},
                      ModelCase{"Other", "MFG:X;MDL:Model B;CMD:Y;", u"Model A", 2},
                      ModelCase{"FieldNotEnded", "MFG:X;MDL:Model A", u"Model A", 0},
                      ModelCase{"NoField", "MFG:X;CMD:Y;", u"X", 0}, ModelCase{"ShortId", "MD", u"MD", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The expected value is an interval in seconds, or -1 when the declared text is not a positive
// number.
struct TimerCase {
    const char* name;
    const char* local; // the setup data's values; nullptr: declared empty
    const char* network;
    bool onNetwork;
    int expected;
};
void PrintTo(const TimerCase& c, std::ostream* os) {
    *os << c.name;
}

class TimerValueTest : public MonitoringTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerValueTest, FromTheSetupDataElseTheLanguageLibrary) {
    const TimerCase& c = GetParam();
    std::string data = m_machine.m_root.ReadFile(kSetupData);
    // Replaces whatever value the setup data has for the name, so the test does not depend on the
    // numbers declared there. A null value becomes an empty text, which sends the code to the
    // language library.
    const auto declare = [&](const char* name, const char* value) {
        const std::regex line(std::string("REGENTER = DRVKEY, \"") + name + "\", \"[^\"]*\"");
        data = std::regex_replace(
            data, line, std::string("REGENTER = DRVKEY, \"") + name + "\", \"" + (value ? value : "") + "\"");
    };
    declare("LocalMonitoringTimer", c.local);
    declare("NetworkMonitoringTimer", c.network);
    // The changed data has to be written before the start, for the library to find it when it
    // loads the driver's settings.
    m_machine.m_root.WriteFile(kSetupData, data);

    ASSERT_EQ(c.onNetwork ? StartNetwork() : StartLocal(), 0);
    DWORD channel = 0;
    ASSERT_EQ(PrGetChannel(&channel), 0);
    int network = 77;
    EXPECT_EQ(PrGetTimerValue(channel, &network), c.expected);
    EXPECT_EQ(network, c.onNetwork ? 1 : 0);
}

// "10,3" is read up to the comma and gives 10. Zero, a word and a negative number are errors and
// do not fall back to the default. An empty text does: 5 seconds for a local printer, and three
// times that, 15, on the network.
INSTANTIATE_TEST_SUITE_P(Cases, TimerValueTest,
                         ::testing::Values(TimerCase{"TextBeforeComma", "10,3", "10", false, 10},
                                           TimerCase{"Zero", "0", "10", false, -1},
                                           TimerCase{"NotANumber", "abc", "10", false, -1},
                                           TimerCase{"Negative", "-4", "10", false, -1},
                                           TimerCase{"LocalDefault", nullptr, "10", false, 5},
                                           TimerCase{"NetworkDefaultTripled", "3", nullptr, true, 15}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MonitoringTest, TimerDefaultNeedsTheLanguageLibrary) {
    // Both sources are taken away: the declared interval of 3 is emptied, and the start names a
    // language library that does not exist. With neither a value nor a default the result is -1.
    std::string data = m_machine.m_root.ReadFile(kSetupData);
    data = std::regex_replace(data, std::regex("\"LocalMonitoringTimer\", \"3\""),
                              "\"LocalMonitoringTimer\", \"\"");
    m_machine.m_root.WriteFile(kSetupData, data);
    ASSERT_EQ(StartLocal(u"C:\\IkwTest\\MISSING.DLL"), 0);
    EXPECT_EQ(PrGetTimerValue(0, nullptr), -1);
}

// The road of a status that could not be read: the library's answer to the size request (or
// the printer's state), the printer's spooler state and the caller's wish for error statuses.
struct SubstituteCase {
    // Each row sets one road up, polls once and checks the delivered status and the ComStatus
    // value left in the registry.
    const char* name;
    const char* twapi; // a control line of the two-way substitute, or "" (no channel: one that
                       // keeps the poll from opening it either)
    const char* sim;   // a control line of the simulator, or ""
    bool channel;      // PrGetChannel is called
    bool offline;      // the spooler holds the printer offline
    // The state stored before the poll. Rows in which it comes back unchanged show that the poll
    // left it alone.
    DWORD comStatusBefore;
    int errorsAsked;
    int result;
    int simple;
    DWORD comStatusAfter;
};
void PrintTo(const SubstituteCase& c, std::ostream* os) {
    *os << c.name;
}

class SubstituteStatusTest : public MonitoringTest, public ::testing::WithParamInterface<SubstituteCase> {};

TEST_P(SubstituteStatusTest, GivesTheTablesStatus) {
    const SubstituteCase& c = GetParam();
    if (c.offline) {
        // 0x440 contains 0x400, the spooler's attribute for a printer that is used offline. It is
        // imported before the start, so the poll finds it in place.
        twtest::ImportReg(
            "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NORVA Quillon "
            "Q7]\r\n\"Attributes\"=dword:00000440\r\n\r\n");
    }
    ASSERT_EQ(StartLocal(), 0);
    if (c.channel) {
        // The channel is opened before the fault is set. A fault in the status call then meets an
        // open channel, and the rows without one never get this far.
        ASSERT_EQ(PrGetChannel(nullptr), 0);
    }
    const std::u16string key = TargetKey(kLocal);
    ASSERT_FALSE(key.empty());
    // The state is written straight into the registry, in the printer's key that the start has
    // made.
    CRegistryKey(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS)
        .SetDword(u"ComStatus", c.comStatusBefore);
    if (*c.twapi != 0) {
        m_machine.Control(c.twapi);
    }
    if (*c.sim != 0) {
        Sim(c.sim);
    }
    const Status s = GetStatus(c.errorsAsked);
    EXPECT_EQ(s.result, c.result);
    // Status numbers are compared for a delivered status only; in the rows with result 0 or -1 the
    // table's simple status is just a filler.
    if (c.result == 1) {
        EXPECT_EQ(s.simple, c.simple);
        EXPECT_EQ(s.real, 0) << "no real status";
        EXPECT_EQ(s.printing, 0);
    }
    EXPECT_EQ(Value(key, u"ComStatus"), c.comStatusAfter);
    // A substitute status goes to the caller but is not stored as a reply, so a reader of the key
    // cannot take it for an answer of the printer.
    EXPECT_EQ(StoredReply(key), "") << "no reply is stored";
}

// With an open channel and no answer, an offline printer gives status 12 and state 5, a caller
// asking for errors gets 14 and state 4, and otherwise it is 11 and state 0. Without a channel the
// status is 11 throughout: the state becomes 5 when offline and otherwise stays as it was, 3 or 2.
// "NothingNow" and "StatusFailure" deliver no status and leave the state alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubstituteStatusTest,
    ::testing::Values(
        SubstituteCase{"NoAnswerOffline", "force TWGetStatus first -10", "", true, true, 2, 0, 1, 12, 5},
        SubstituteCase{"NoAnswerErrorsAsked", "force TWGetStatus first -10", "", true, false, 2, 1, 1, 14, 4},
        SubstituteCase{"NoAnswer", "force TWGetStatus first -10", "", true, false, 2, 0, 1, 11, 0},
        SubstituteCase{"DataCallFails", "force TWGetStatus second -8", "", true, false, 2, 0, 1, 11, 0},
        SubstituteCase{"LibraryThrows", "throw TWGetStatus", "", true, false, 2, 0, 1, 11, 0},
        SubstituteCase{"PrinterReportsCommError", "", "@local state 0", true, false, 2, 0, 1, 11, 0},
        SubstituteCase{"NoChannelOtherDevice", "force TWOpenChannel any -7", "", false, false, 3, 0, 1, 11,
                       3},
        SubstituteCase{"NoChannelOffline", "force TWOpenChannel any -7", "", false, true, 2, 0, 1, 11, 5},
        SubstituteCase{"NoChannel", "force TWOpenChannel any -7", "", false, false, 2, 1, 1, 11, 2},
        SubstituteCase{"NothingNow", "", "@local fault status empty times 1", true, false, 2, 0, 0, 0, 2},
        SubstituteCase{"StatusFailure", "", "@local fault status unavailable times 1", true, false, 2, 0, -1,
                       0, 2}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MonitoringTest, RepeatedBusyStatusWhilePrintingIsAnnouncedOnce) {
    Sim("@local warn 32"); // 0x20: service call, simple status 13
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    const std::u16string key = TargetKey(kLocal);
    // Opened for writing: the test sets the user's choices here, first the sound for the printer
    // and then the single item in the Notify key below it.
    CRegistryKey user(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS);
    user.SetDword(u"SoundNotifyEnable", 1);
    // TRUE creates the Notify key if it is not there yet; the item is written through a temporary
    // key object that closes at the end of the line.
    CRegistryKey(user.GetHandle(), u"Notify", TRUE).SetDword(u"501", 1);

    const Status first = GetStatus();
    EXPECT_EQ(first.real, 32);
    EXPECT_EQ(first.simple, 13);
    EXPECT_EQ(first.printing, 1);
    EXPECT_EQ(first.popup, 1);
    EXPECT_EQ(first.sound, 1);
    // Nothing has changed in between. The status is still delivered in full, and only the
    // announcement is held back.
    const Status second = GetStatus();
    EXPECT_EQ(second.real, 32);
    EXPECT_EQ(second.popup, 0) << "the same status again";
    EXPECT_EQ(second.sound, 0);
    // The number remembered in the context is what the second poll could compare with.
    EXPECT_EQ(GetMonitorContext()->m_nLastRealStatusNo, 32);
}

TEST_F(MonitoringTest, ErrorStatusPopsUpByTheUsersSettings) {
    Sim("@local paper-out");
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    const std::u16string key = TargetKey(kLocal);
    CRegistryKey user(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS);
    user.SetDword(u"SoundNotifyEnable", 1);
    // The paper-out message has an item of its own; the sound needs this item as well as the
    // setting for the whole printer.
    CRegistryKey(user.GetHandle(), u"Notify", TRUE).SetDword(u"012", 1);
    const Status s = GetStatus();
    EXPECT_EQ(s.real, 5);
    EXPECT_EQ(s.simple, 3);
    EXPECT_EQ(s.popup, 1);
    EXPECT_EQ(s.sound, 1);
    EXPECT_EQ(GetStatus().popup, 1) << "only a busy status is held back";
}

// Another process's write to the user's printer keys is what the next poll works with, however
// often this process found the printer's key before: here the printer's name moves to a new key
// whose settings pop up and sound on paper out.
TEST_F(MonitoringTest, TheNextPollFollowsAnotherProcessesWriteOfThePrintersKey) {
    // Paper out is an error that pops up on every poll as long as the settings allow it, so a
    // change of the settings shows in the very next poll.
    Sim("@local paper-out");
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    const std::u16string first = TargetKey(kLocal);
    ASSERT_FALSE(first.empty());
    // Two polls, so that the key has been found and used more than once before another process
    // moves the printer.
    for (int poll = 0; poll < 2; ++poll) {
        const Status s = GetStatus();
        ASSERT_EQ(s.real, 5);
        ASSERT_EQ(s.sound, 0) << "the first key's sound is off";
    }
    const std::string moved = ikw::ToUtf8(kLocalTargetRoot) + "\\P0000000000000009";
    // One import changes both keys: the old key's name becomes "Gone Printer" and the new key
    // takes the monitored printer's name, with sound and the paper-out item switched on. The old
    // key still exists, so following the name is the only way to the new settings.
    const std::string reg = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + ikw::ToUtf8(first) +
                            "]\n\"Name\"=\"Gone Printer\"\n\n[HKEY_CURRENT_USER\\" + moved +
                            "]\n\"Name\"=\"" + ikw::ToUtf8(kLocal) +
                            "\"\n\"Setting\"=dword:00000000\n\"SoundNotifyEnable\"=dword:00000001\n\n"
                            "[HKEY_CURRENT_USER\\" +
                            moved + "\\Notify]\n\"012\"=dword:00000001\n";
    m_machine.m_root.WriteFile("C:\\IkwTest\\moved.reg", reg);
    // The import runs as a program of its own, because the test is about a write that this process
    // did not make. The single quotes keep the shell from touching backslashes in the paths.
    const std::string command = std::string("'") + REGTOOL_PROGRAM + "' --root '" + m_machine.m_root.Path() +
                                "' import '" + m_machine.m_root.Host("C:\\IkwTest\\moved.reg") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Status s = GetStatus();
    EXPECT_EQ(s.sound, 1);
    EXPECT_EQ(s.popup, 1);
    const std::u16string now = TargetKey(kLocal);
    EXPECT_EQ(ikw::ToUtf8(now), ikw::ToUtf8(kLocalTargetRoot) + "\\P0000000000000009");
    EXPECT_EQ(StoredReply(now).rfind("@BDC ST", 0), 0u) << "the poll stored its reply under the new key";
}

// A poll keeps what it found of the printer's key while nobody writes the user's hive: another
// process's change of a setting, its deletion of the key and a new key for the printer are each
// what the very next poll works with, and a poll of an unchanged printer writes nothing.
TEST_F(MonitoringTest, KeptPrinterKeyFollowsEveryWriteOfAnotherProcess) {
    Sim("@local paper-out");
    ASSERT_EQ(StartLocal(), 0);
    ASSERT_EQ(PrGetChannel(nullptr), 0);
    ASSERT_EQ(GetStatus().real, 5);
    const std::u16string first = TargetKey(kLocal);
    ASSERT_FALSE(first.empty());
    // The assertion inside can leave just the lambda. The calls are therefore wrapped in
    // ASSERT_NO_FATAL_FAILURE, which ends the test when an import has failed.
    const auto import = [this](const std::string& body) {
        m_machine.m_root.WriteFile("C:\\IkwTest\\change.reg", "REGEDIT4\n\n" + body);
        const std::string command = std::string("'") + REGTOOL_PROGRAM + "' --root '" +
                                    m_machine.m_root.Path() + "' import '" +
                                    m_machine.m_root.Host("C:\\IkwTest\\change.reg") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    // Seven zeros and one digit make the eight digits of a dword, so the arguments have to be
    // between 0 and 9.
    const auto settings = [](const std::u16string& key, int sound, int popup) {
        return "[HKEY_CURRENT_USER\\" + ikw::ToUtf8(key) + "]\n\"SoundNotifyEnable\"=dword:0000000" +
               std::to_string(sound) + "\n\n[HKEY_CURRENT_USER\\" + ikw::ToUtf8(key) +
               "\\Notify]\n\"012\"=dword:0000000" + std::to_string(popup) + "\n\n";
    };

    // Logging starts after the first poll has stored its reply; the three polls that follow see
    // the same status and must not write.
    ikw::registry::StartWriteLog();
    for (int poll = 0; poll < 3; ++poll) {
        const Status s = GetStatus();
        ASSERT_EQ(s.real, 5);
        EXPECT_EQ(s.popup, 0);
        EXPECT_EQ(s.sound, 0);
    }
    EXPECT_TRUE(ikw::registry::TakeWriteLog().empty())
        << "an unchanged printer's values are not written again";

    ASSERT_NO_FATAL_FAILURE(import(settings(first, 1, 1)));
    Status s = GetStatus();
    EXPECT_EQ(s.popup, 1);
    EXPECT_EQ(s.sound, 1);
    // The sound setting stays 1 and just the item goes to 0, yet the sound is expected to stop as
    // well: it depends on both.
    ASSERT_NO_FATAL_FAILURE(import(settings(first, 1, 0)));
    s = GetStatus();
    EXPECT_EQ(s.popup, 0) << "the item switched off";
    EXPECT_EQ(s.sound, 0);

    // The minus sign in front of the key name deletes the key with everything below it.
    ASSERT_NO_FATAL_FAILURE(import("[-HKEY_CURRENT_USER\\" + ikw::ToUtf8(first) + "]\n\n"));
    EXPECT_EQ(GetStatus().result, 1) << "a poll without the printer's key still delivers";
    EXPECT_TRUE(TargetKey(kLocal).empty()) << "and makes no key";

    // The new key has another number than the deleted one, so a poll that kept using the old path
    // would not find these settings.
    const std::u16string again = std::u16string(kLocalTargetRoot) + u"\\P0000000000000004";
    ASSERT_NO_FATAL_FAILURE(import("[HKEY_CURRENT_USER\\" + ikw::ToUtf8(again) + "]\n\"Name\"=\"" +
                                   ikw::ToUtf8(kLocal) + "\"\n\n" + settings(again, 0, 1)));
    s = GetStatus();
    EXPECT_EQ(s.popup, 1) << "the new key's settings";
    // The reverse of the first change: the item is on and the printer's sound is off, so there is
    // a popup without a sound.
    EXPECT_EQ(s.sound, 0);
    EXPECT_EQ(StoredReply(again).rfind("@BDC ST", 0), 0u) << "the reply stored under the new key";
    EXPECT_EQ(Value(again, u"ComStatus"), COMSTATUS_STORED);

    // A changed status is written once; the next poll of it writes nothing again.
    Sim("@local ready");
    // Taking the log also empties it. What was written up to here is dropped, so the count below
    // belongs to the next poll alone.
    ikw::registry::TakeWriteLog();
    EXPECT_EQ(GetStatus().real, 1);
    EXPECT_EQ(ikw::registry::TakeWriteLog().size(), 1u) << "only the new reply";
    EXPECT_EQ(GetStatus().real, 1);
    EXPECT_TRUE(ikw::registry::TakeWriteLog().empty());
    ikw::registry::StopWriteLog();
    // This process has just written its own reply to the same hive. The import after it must still
    // be noticed and not be mistaken for that write.
    ASSERT_NO_FATAL_FAILURE(import(settings(again, 1, 1)));
    Sim("@local paper-out");
    s = GetStatus();
    EXPECT_EQ(s.popup, 1) << "a write after this process's own one is seen too";
    EXPECT_EQ(s.sound, 1);
}

// The block a printing program hands over: flag area and one job id item.
std::vector<BYTE> JobBlock(BYTE flag, const std::u16string& jobId) {
    // The parts follow one another: the table at 24, the flag area 16 bytes later at 40 and the
    // job id's text at 44. For "123" the text takes 6 bytes, so the block has 50.
    const DWORD tableOffset = 24;
    const DWORD flagOffset = tableOffset + 16;
    const DWORD dataOffset = flagOffset + 4;
    const DWORD dataSize = static_cast<DWORD>(jobId.size() * 2);
    std::vector<BYTE> block(dataOffset + dataSize);
    // Writes a 32-bit number with its low byte first: 24 at position 4 gives the bytes 24, 0, 0,
    // 0.
    const auto put = [&](std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) {
            block[at + i] = static_cast<BYTE>(v >> (8 * i));
        }
    };
    // The first number is the size of the whole block, and the second is where the table starts.
    put(0, static_cast<DWORD>(block.size()));
    put(4, tableOffset);
    put(8, 16);
    put(16, 1);
    put(20, 4);
    // The table's single entry says where the job id's text is and how many bytes it has; for
    // "123" that is 44 and 6.
    put(tableOffset, dataOffset);
    put(tableOffset + 4, dataSize);
    put(tableOffset + 8, 10);
    // The flag that decides is the third byte of the flag area, at 42 in the block. The bytes not
    // set here stay 0.
    block[flagOffset + 2] = flag;
    for (std::size_t i = 0; i < jobId.size(); ++i) {
        // Just the low byte is written; the high byte is already 0, which is enough for the plain
        // digits and letters used here.
        block[dataOffset + 2 * i] = static_cast<BYTE>(jobId[i]);
    }
    return block;
}

TEST(PortFileJobTest, RecognisedByFlagAndJobItem) {
    DWORD jobId = 0;
    // The block is a temporary that lives until the end of the whole statement, so the pointer
    // stays valid during the call.
    EXPECT_TRUE(IsPrintingPortFile(JobBlock(7, u"123").data(), &jobId));
    EXPECT_EQ(jobId, 123u);
    // The same job id with flag 8 is refused, so the item alone does not make a port-file job.
    EXPECT_FALSE(IsPrintingPortFile(JobBlock(8, u"123").data(), &jobId));
    // A value that the next call has to overwrite: text that is no number is still accepted as a
    // job, with the id 0.
    jobId = 77;
    EXPECT_TRUE(IsPrintingPortFile(JobBlock(7, u"x").data(), &jobId));
    EXPECT_EQ(jobId, 0u) << "an item without a number";
    std::vector<BYTE> broken = JobBlock(7, u"123");
    // Position 4 is the low byte of the table's offset, which turns from 24 into 200 while the
    // block has 50 bytes. The offset has to be checked against the size before the table is read.
    broken[4] = 200; // the entry table outside the block
    EXPECT_FALSE(IsPrintingPortFile(broken.data(), &jobId));
}

TEST_F(MonitoringTest, PortFileJobMakesNoBuffer) {
    m_machine.m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep",
                               "");
    SetTraceEnable(TRUE);
    // A block with a port-file job makes the start return 1, the same number as a refusal, and no
    // buffer is made. What did happen can be told from the trace log alone.
    EXPECT_EQ(PrMonitoringStart(nullptr, kLocal, kDriver, kLocalPort, kModel, nullptr, kStrings,
                                JobBlock(7, u"123").data()),
              1);
    EXPECT_EQ(GetMonitorContext()->m_pMonitorBuffer, nullptr);
    // The empty port is refused before the job is followed, so job 9 must not turn up in the log.
    EXPECT_EQ(
        PrMonitoringStart(nullptr, kLocal, kDriver, u"", kModel, nullptr, kStrings, JobBlock(7, u"9").data()),
        1)
        << "refused names still end the call";
    SetTraceEnable(FALSE);
    const std::string log = m_machine.LogText();
    // The log has the job number in hexadecimal: 123 is 7b.
    EXPECT_NE(log.find("JobID : 0000007b"), std::string::npos) << "job 123 is followed\n" << log;
    // The search begins at the job's own line, so the progress meter has to be set up after it; an
    // earlier entry would not count.
    EXPECT_NE(log.find("CProgressMeter::Initialize", log.find("JobID : 0000007b")), std::string::npos)
        << "by a progress meter\n"
        << log;
    EXPECT_EQ(log.find("JobID : 00000009"), std::string::npos) << "no job of a refused printer\n" << log;
    EXPECT_EQ(StartLocal(), 0) << "other job data is not a port-file job";
}

TEST_F(MonitoringTest, ExportsFoundByNameOrdinalAndDlsym) {
    const std::string dll = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWMON01.DLL";
    m_machine.m_root.CopyFromStage(dll);
    HMODULE module = LoadLibraryW(ikw::FromUtf8(dll).c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    // RTLD_NOLOAD gives a handle only if the file is already loaded, which shows that LoadLibraryW
    // loaded this very file. The handle counts as a further reference and is closed at the end.
    void* host = ::dlopen(m_machine.m_root.Host(dll).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(host, nullptr);
    for (const char* name : {"PrMonitoringStart", "PrGetChannel", "PrCheckModelID", "PrGetTimerValue",
                             "PrGetStatus", "PrMonitoringEnd"}) {
        const FARPROC byName = GetProcAddress(module, name);
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(reinterpret_cast<void*>(byName), ::dlsym(host, name)) << name;
        WORD ordinal = 0;
        // The ordinal comes from the export table the tests are built with, so a library whose
        // numbering differs from that table fails here.
        for (const IkwMonExport& e : g_IkwMonExports) {
            if (std::string(e.pszName) == name) {
                ordinal = e.wOrdinal;
            }
        }
        // An ordinal is passed in place of the name, as a small number in the pointer; it has to
        // lead to the same address as the name.
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), byName) << name;
    }
    auto* end = reinterpret_cast<PFN_PrMonitoringEnd>(GetProcAddress(module, "PrMonitoringEnd"));
    auto* status = reinterpret_cast<PFN_PrGetStatus>(GetProcAddress(module, "PrGetStatus"));
    int out[5] = {7, 7, 7, 7, 7};
    // The loaded library has a context of its own in which nothing was started, so its poll is
    // refused with -1.
    EXPECT_EQ(status(0, &out[0], &out[1], &out[2], &out[3], &out[4]), -1) << "the library's own context";
    EXPECT_EQ(end(), 0);
    ::dlclose(host);
    FreeLibrary(module);
}

} // namespace
