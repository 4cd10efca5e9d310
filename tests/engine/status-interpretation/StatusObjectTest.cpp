// Status objects made from the simulated printer's replies: the row with its buttons for the
// kind of connection, the display type, the parsed record, and what the spooler says.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "../TwApiMachine.h"
#include "StatusHelpers.h"
#include "engine/CPrinterStatus.h"
#include "engine/CStatusInfo.h"
#include "engine/CTwApiChannel.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "printersim/PrinterModel.h"

namespace {

using twtest::TwApiMachine;

// Checks the status objects built from a reply, a channel and an optional forced number: which
// table row they take, how its buttons are altered for the connection, and whether a parsed record
// stays behind. Most tests pass the printer's names in an environment of their own, while the last
// one reads real replies through the two-way library and relies on the shared monitor context.
// Jobs and printer attributes are set by importing registry text under the printer's key, which
// the simulated spooler then reports. A reply that cannot be parsed gives no object, but a missing
// reply gives one with a fallback row.
constexpr DWORD kLocal = printersim::kChannelLocalCommand;
constexpr DWORD kNet = printersim::kChannelSnmp;
constexpr DWORD kShort = printersim::kChannelShortStatus;
// Values imported here change the printer itself, and a numbered key under "Jobs" gives it a job.
constexpr char kPrinterKey[] =
    "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\NORVA Quillon Q7";

// The first six values are compared with the status row after its buttons have been adjusted. The
// picture comes from the display type row, which is found through the row's display type.
struct Expected {
    int statusNo;
    int mainMsg;
    int dispType;
    int sound;
    int button1;
    int button2;
    int pictureId;
};

// None stands for a null reply pointer, which is a different case from a reply that fails to
// parse.
enum class Form { Coded, Text, Short, None };

struct ObjectCase {
    const char* what;
    DWORD channel;
    Form form;
    const char* controls;
    int forced;
    BOOL remote;
    BOOL reset;
    Expected expected;
};

// Over the network the second button goes, and a first button other than 1600 becomes 1601: paper
// out turns from 1606 and 1608 into 1601 and 0. A reset channel also loses the second button but
// keeps 1606, except for paper jam, which still gets 1601. Rows with number -1 are fallbacks, and
// the channel decides which: 3528 without a known channel, 3529 on a status channel, 3530 for the
// short form.
const ObjectCase kCases[] = {
    {"ready on the local channel",
     kLocal,
     Form::Coded,
     "state 4",
     0,
     FALSE,
     FALSE,
     {1, 3504, 1, 0, 1600, 0, 511}},
    {"paper out keeps both buttons locally",
     kLocal,
     Form::Text,
     "paper-out",
     0,
     FALSE,
     FALSE,
     {5, 3512, 3, 16001, 1606, 1608, 512}},
    {"paper out on the network: stop only",
     kNet,
     Form::Coded,
     "paper-out",
     0,
     FALSE,
     FALSE,
     {5, 3512, 3, 16001, 1601, 0, 512}},
    {"paper out with a reset channel keeps its first button",
     kNet,
     Form::Coded,
     "paper-out",
     0,
     FALSE,
     TRUE,
     {5, 3512, 3, 16001, 1606, 0, 512}},
    {"paper jam's eject button always becomes stop",
     kNet,
     Form::Coded,
     "paper-jam",
     0,
     FALSE,
     TRUE,
     {6, 3510, 4, 16003, 1601, 0, 512}},
    {"the remote flag counts on the local channel id",
     kLocal,
     Form::Coded,
     "paper-out",
     0,
     TRUE,
     FALSE,
     {5, 3512, 3, 16001, 1601, 0, 512}},
    {"busy keeps OK on the network",
     kNet,
     Form::Coded,
     "state 2",
     0,
     FALSE,
     FALSE,
     {11, 3502, 1, 0, 1600, 0, 511}},
    {"ink low", kLocal, Form::Coded, "state 4; warn 18", 0, FALSE, FALSE, {20, 3555, 5, 16007, 1601, 0, 510}},
    {"service call",
     kLocal,
     Form::Text,
     "state 4; warn 32",
     0,
     FALSE,
     FALSE,
     {32, 3541, 8, 16011, 1601, 0, 510}},
    {"short form: communication error of its own kind",
     kShort,
     Form::Short,
     "short 22",
     0,
     FALSE,
     FALSE,
     {22, 3528, 6, 16009, 1601, 0, 512}},
    {"short form: any other number is the interface card row",
     kShort,
     Form::Short,
     "short 3",
     0,
     FALSE,
     FALSE,
     {-1, 3530, 6, 16009, 1601, 0, 512}},
    {"forced searching without a channel",
     0,
     Form::None,
     "",
     1000,
     FALSE,
     FALSE,
     {1000, 3527, 1, 0, 1600, 0, 511}},
    {"forced offline has no row without a channel",
     0,
     Form::None,
     "",
     59,
     FALSE,
     FALSE,
     {-1, 3528, 6, 16009, 1600, 0, 512}},
    {"no reply, no channel, nothing forced",
     0,
     Form::None,
     "",
     0,
     FALSE,
     FALSE,
     {-1, 3528, 6, 16009, 1600, 0, 512}},
    {"no reply on a status channel",
     kLocal,
     Form::None,
     "",
     0,
     FALSE,
     FALSE,
     {-1, 3529, 7, 16010, 1601, 0, 512}},
    {"a forced number replaces the reply's",
     kLocal,
     Form::Coded,
     "state 4",
     16,
     FALSE,
     FALSE,
     {16, 3525, 7, 16010, 1601, 0, 512}},
    {"a forced number without a row",
     kLocal,
     Form::Coded,
     "state 4",
     777,
     FALSE,
     FALSE,
     {-1, 3529, 7, 16010, 1601, 0, 512}},
    {"a reply on an unknown channel is not parsed",
     0x12345678,
     Form::Coded,
     "paper-out",
     0,
     FALSE,
     FALSE,
     {-1, 3528, 6, 16009, 1600, 0, 512}},
};

std::string ReplyOf(Form form, const char* controls) {
    switch (form) {
    case Form::Coded:
        return sttest::CodedReply(controls);
    case Form::Text:
        return sttest::TextReply(controls);
    case Form::Short:
        return sttest::ShortReply(controls);
    case Form::None:
        break;
    }
    // Reached for Form::None only; the caller then passes a null pointer in place of this empty
    // string.
    return {};
}

// The printer and the driver share one name here. The name must be one the spooler knows, since
// the offline rule looks the printer up by it.
StatusEnvironment Environment() {
    StatusEnvironment env;
    env.strPrinterName = twtest::kLocal;
    env.strDriverName = twtest::kLocal;
    env.strPortName = u"USB001";
    return env;
}

using StatusPtr = std::unique_ptr<CPrinterStatus, void (*)(CPrinterStatus*)>;

// The reply comes as a pointer so that a case can have none at all, which an empty string would
// not express. The returned pointer releases the object through DeleteStatusObject and may itself
// be null when the reply is refused.
StatusPtr Create(CStatusInfo& info, const StatusEnvironment& env, DWORD channel, const std::string* reply,
                 int forced = 0, BOOL remote = FALSE, BOOL reset = FALSE) {
    return StatusPtr(info.CreateStatusObject(env, channel, reply != nullptr ? reply->data() : nullptr,
                                             reply != nullptr ? static_cast<int>(reply->size()) : 0, forced,
                                             remote, reset),
                     DeleteStatusObject);
}

TEST(StatusObject, RepliesGiveTheirRowsButtonsAndDisplayTypes) {
    TwApiMachine m;
    // One CStatusInfo serves all the cases, so a button changed for one status must not show up in
    // the next. Paper out, for instance, appears with its full pair of buttons and then with them
    // reduced.
    CStatusInfo info;
    const StatusEnvironment env = Environment();
    for (const ObjectCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string reply = ReplyOf(c.form, c.controls);
        const StatusPtr status = Create(info, env, c.channel, c.form == Form::None ? nullptr : &reply,
                                        c.forced, c.remote, c.reset);
        // Ends the test on a null object, which is dereferenced just below.
        ASSERT_NE(status, nullptr);
        const StatusInfoRow& row = status->GetStatusInfo();
        EXPECT_EQ(row.StatusNo, c.expected.statusNo);
        EXPECT_EQ(row.MainMsgId, c.expected.mainMsg);
        EXPECT_EQ(row.DispType, c.expected.dispType);
        EXPECT_EQ(row.SoundResId, c.expected.sound);
        EXPECT_EQ(row.Button1Id, c.expected.button1);
        EXPECT_EQ(row.Button2Id, c.expected.button2);
        DispTypeRow disp{};
        EXPECT_EQ(status->GetDispTypeInfo(&disp), 1);
        EXPECT_EQ(disp.DispType, c.expected.dispType);
        EXPECT_EQ(disp.PictureId, c.expected.pictureId);
        EXPECT_EQ(status->GetTsInfo(nullptr), TROUBLESHOOT_TYPE_NONE);
        EXPECT_EQ(status->IsReset(), c.reset);
        // Only a parsed reply of the first kind leaves its record in the object.
        const bool parsed = c.form == Form::Coded || c.form == Form::Text;
        // The local and the network channel carry replies of the first kind. A forced number
        // replaces only the row: the case that forces 16 over a ready reply still expects the
        // record to be there.
        const bool kindOne = c.channel == kLocal || c.channel == kNet;
        StatusBuff buff;
        EXPECT_EQ(status->GetStatusBuff(&buff), parsed && kindOne ? 1 : 0);
        EXPECT_EQ(status->IsValid(), parsed && kindOne ? TRUE : FALSE);
    }
}

TEST(StatusObject, RepliesThatAreNotStatusRepliesGiveNoObject) {
    ikw::testing::TestRoot root;
    CStatusInfo info;
    const StatusEnvironment env;
    const std::string coded = sttest::CodedReply("state 4");
    // Half a reply keeps a valid beginning, so it must be refused for its missing rest and not for
    // its header.
    const std::string cut = coded.substr(0, coded.size() / 2);
    const std::string shortForm = sttest::ShortReply("short 5");
    const std::string junk = "@BDC XX\r\nnothing";
    const std::string noTag = std::string("hbm\x01\x01\x05\xFF", 7);
    // Each reply is paired with a channel it does not suit: the short form is refused on the local
    // channel just as the coded form is refused on the short one.
    struct {
        DWORD channel;
        const std::string* reply;
    } cases[] = {{kLocal, &cut},   {kLocal, &junk},  {kLocal, &shortForm}, {kNet, &junk},
                 {kShort, &coded}, {kShort, &noTag}, {kShort, &cut}};
    for (const auto& c : cases) {
        EXPECT_EQ(Create(info, env, c.channel, c.reply), nullptr) << c.channel << " " << *c.reply;
        // A forced status does not rescue a reply that is not one.
        EXPECT_EQ(Create(info, env, c.channel, c.reply, 1000), nullptr);
    }
    // Calls CreateStatusObject directly because the helper always takes the size from the string.
    // The data is a good reply, so only the negative size can be the reason for refusing it.
    const StatusPtr negative(info.CreateStatusObject(env, kLocal, coded.data(), -5, 0, FALSE, FALSE),
                             DeleteStatusObject);
    EXPECT_EQ(negative, nullptr);
}

TEST(StatusObject, ParsedRecordCarriesConditionBitsJobAndPrintingState) {
    ikw::testing::TestRoot root;
    CStatusInfo info;
    StatusEnvironment env;
    // Warning 16 is ink low in slot 0 and sets bit 0x1 of the warning word. The empty ink in slot
    // 3 sets 1 shifted by twelve bits, 0x1000, in the error word. Job 4660 is 0x1234, whose two
    // bytes differ, so reading them in the wrong order would give 13330.
    const std::string printing = sttest::CodedReply("state 3; job start 4660 Report; warn 16; ink 3 level 0");
    StatusPtr status = Create(info, env, kLocal, &printing);
    ASSERT_NE(status, nullptr);
    StatusBuff buff;
    ASSERT_EQ(status->GetStatusBuff(&buff), 1);
    EXPECT_EQ(buff.bStatus, 3);
    EXPECT_EQ(buff.dwWarningCondition, 0x1u);
    EXPECT_EQ(buff.dwErrorCondition, 0x1000u);
    // The printing state is 2 while printing, 1 for a parsed reply that is ready, and 0 when there
    // is no record.
    EXPECT_EQ(status->GetPrintingState(), 2);
    DWORD job = 0;
    EXPECT_TRUE(status->GetStatusJobID(&job));
    EXPECT_EQ(job, 4660u);
    EXPECT_FALSE(status->GetStatusJobID(nullptr));

    const std::string ready = sttest::TextReply("state 4");
    status = Create(info, env, kNet, &ready);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->GetPrintingState(), 1);

    // A short-form status has no record: every accessor of it says so.
    const std::string shortForm = sttest::ShortReply("short 22");
    status = Create(info, env, kShort, &shortForm);
    ASSERT_NE(status, nullptr);
    // The pattern shows that a refused call leaves the caller's buffer as it was. The cast to void
    // pointer marks the overwriting of a class object's bytes as intended.
    std::memset(static_cast<void*>(&buff), 0xAB, sizeof(buff));
    EXPECT_EQ(status->GetStatusBuff(&buff), 0);
    EXPECT_EQ(buff.bStatus, 0xAB);
    EXPECT_EQ(status->GetPrintingState(), 0);
    // The value 99 has the same purpose for the job number: the call must fail without writing to
    // it.
    job = 99;
    EXPECT_FALSE(status->GetStatusJobID(&job));
    EXPECT_EQ(job, 99u);
}

TEST(StatusObject, OfflineKeepsTheCancelButtonOnlyWhileThePrinterHasAJob) {
    TwApiMachine m;
    CStatusInfo info;
    StatusEnvironment env = Environment();
    // Forces status 59 without a reply and returns both buttons. A missing object gives -1 and -1,
    // which matches none of the expected pairs, so it fails the comparison instead of crashing.
    const auto buttons = [&](DWORD channel, BOOL remote) {
        const StatusPtr status = Create(info, env, channel, nullptr, 59, remote);
        return status ? std::make_pair(status->GetStatusInfo().Button1Id, status->GetStatusInfo().Button2Id)
                      : std::make_pair(-1, -1);
    };
    // The offline row has 1614 as its second button. The spooler knows this printer and finds no
    // job for it, so the button is taken out and 0 is left.
    EXPECT_EQ(buttons(kLocal, FALSE), std::make_pair(1600, 0));
    // Creating the key is enough to give the printer job 7, and from here on the row keeps its
    // 1614.
    twtest::ImportReg(std::string("[") + kPrinterKey +
                      "\\Jobs\\0000000007]\r\n\"Document\"=\"Report\"\r\n\r\n");
    EXPECT_EQ(buttons(kLocal, FALSE), std::make_pair(1600, 1614));
    // The offline rule stands in for the connection rule.
    EXPECT_EQ(buttons(kNet, TRUE), std::make_pair(1600, 1614));
    // A printer the spooler does not know leaves the row as it is.
    env.strPrinterName = u"No Such Printer";
    // The button is removed only when the spooler can say that there is no job. A failed lookup,
    // by an unknown or an empty name, therefore leaves 1614 in place.
    EXPECT_EQ(buttons(kLocal, FALSE), std::make_pair(1600, 1614));
    env.strPrinterName.clear();
    EXPECT_EQ(buttons(kLocal, FALSE), std::make_pair(1600, 1614));
}

TEST(StatusObject, CheckPrinterOfflineReadsTheWorkOfflineAttribute) {
    TwApiMachine m;
    EXPECT_EQ(CStatusInfo::CheckPrinterOffline(twtest::kLocal), 0);
    // 0x400 is the work offline attribute and 0x40 the local one. Testing 0x440 and then 0x400
    // alone shows that the other bit makes no difference.
    twtest::ImportReg(std::string("[") + kPrinterKey + "]\r\n\"Attributes\"=dword:00000440\r\n\r\n");
    EXPECT_EQ(CStatusInfo::CheckPrinterOffline(twtest::kLocal), 1);
    twtest::ImportReg(std::string("[") + kPrinterKey + "]\r\n\"Attributes\"=dword:00000400\r\n\r\n");
    EXPECT_EQ(CStatusInfo::CheckPrinterOffline(twtest::kLocal), 1);
    // An unknown printer and a null name both give 0, the same as a printer that is not set
    // offline, so callers cannot tell these apart.
    EXPECT_EQ(CStatusInfo::CheckPrinterOffline(u"No Such Printer"), 0);
    EXPECT_EQ(CStatusInfo::CheckPrinterOffline(nullptr), 0);
}

TEST(StatusObject, EmfSpoolByTheJobsDataType) {
    TwApiMachine m;
    // Jobs 7 and 8 differ only in their data type. The EMF type has a version after its name, so a
    // comparison with the bare name would miss it.
    twtest::ImportReg(std::string("[") + kPrinterKey +
                      "\\Jobs\\0000000007]\r\n\"Datatype\"=\"NT EMF 1.008\"\r\n\r\n[" + kPrinterKey +
                      "\\Jobs\\0000000008]\r\n\"Datatype\"=\"RAW\"\r\n\r\n");
    EXPECT_TRUE(CPrinterStatus::IsEMFSpool(7, twtest::kLocal, u"USB001"));
    EXPECT_FALSE(CPrinterStatus::IsEMFSpool(8, twtest::kLocal, u"USB001"));
    // There is no job 9, and the answer is the same false as for a raw job. An unknown printer or
    // a null name gives false too.
    EXPECT_FALSE(CPrinterStatus::IsEMFSpool(9, twtest::kLocal, u"USB001"));
    EXPECT_FALSE(CPrinterStatus::IsEMFSpool(7, u"No Such Printer", nullptr));
    EXPECT_FALSE(CPrinterStatus::IsEMFSpool(7, nullptr, nullptr));
}

} // namespace

namespace {

TEST(StatusObject, RefusalsAndRuleChangesLeaveTraceLines) {
    TwApiMachine m;
    // Writing a file is a way to have its folder exist in the test root; the file itself is not
    // read again.
    m.m_root.WriteFile("C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\keep", "");
    // Tracing is on only around the four creations and goes off before the log is read. The checks
    // between are of the kind that does not end the test, so the switch back is always reached.
    SetTraceEnable(TRUE);
    CStatusInfo info;
    const StatusEnvironment env = Environment();
    const std::string junk = "@BDC ST2\r\n\x05";
    EXPECT_EQ(Create(info, env, kLocal, &junk), nullptr);
    const std::string noTag = "hbm";
    EXPECT_EQ(Create(info, env, kShort, &noTag), nullptr);
    const std::string paperOut = sttest::CodedReply("paper-out");
    EXPECT_NE(Create(info, env, kNet, &paperOut), nullptr);
    EXPECT_NE(Create(info, env, kLocal, nullptr, 59), nullptr);
    SetTraceEnable(FALSE);
    const std::string log = m.LogText();
    // Only the presence of each text is checked, not its order or which of the four calls wrote
    // it.
    for (const char* line :
         {"Channel : 10000005", "not a status reply", "no status tag in the reply", "Button info changing",
          "Status is Offline", "Job Not found", "StatusNo : 59", "CreateStatusObject success"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

} // namespace

namespace {

// What the status window does with each reply: read it on the printer's status channel through
// the two-way library, then interpret it with the context's printer.
std::string ReadThroughLibrary(LPCWSTR printer, DWORD* channelId, BOOL* remote) {
    CTwApiChannel channel(TW_NAME_PRINTER, printer);
    // Takes the first status channel the printer accepts. The enumeration ends with 0, and the
    // channel and network flag are read after the loop, so the caller has them even when opening
    // fails.
    for (int i = 0; CTwApiChannel::EnumStatusChannel(i) != 0; ++i) {
        if (channel.SelectChannel(CTwApiChannel::EnumStatusChannel(i), TW_MODE_STATUS) == 1) {
            break;
        }
    }
    *channelId = channel.GetSelectedChannel();
    *remote = channel.IsNetworkChannel();
    if (channel.OpenChannel() <= 0) {
        return {};
    }
    int size = 0;
    std::string reply;
    // The first call has no buffer and only asks for the size; any other answer than TW_SIZE_GIVEN
    // leaves the reply empty.
    if (channel.GetStatus(nullptr, &size) == TW_SIZE_GIVEN) {
        // The buffer is one byte longer than the size the library is told. Afterwards the string
        // is cut to the bytes actually read, or to nothing if the second call fails.
        reply.resize(static_cast<std::size_t>(size) + 1);
        const int n = channel.GetStatus(reply.data(), &size);
        reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    channel.CloseChannel();
    return reply;
}

TEST(StatusObject, RepliesReadFromTheRunningPrintersThroughTheLibrary) {
    TwApiMachine m;
    CMonitorContext* context = GetMonitorContext();
    struct {
        const char* simName;
        const char16_t* printer;
        const char* controls;
        int statusNo;
        int button1;
        int button2;
    } cases[] = {
        {"local", twtest::kLocal, "paper-out", 5, 1606, 1608},
        {"net", twtest::kNet, "paper-out", 5, 1601, 0},
        {"local", twtest::kLocal, "ready; warn 19", 20, 1601, 0},
        {"net", twtest::kNet, "state 8", 19, 1601, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controls);
        std::stringstream lines(c.controls);
        for (std::string line; std::getline(lines, line, ';');) {
            // The prefix "@local" or "@net" picks the printer inside the one simulator all cases
            // share. Its state stays between cases, which is why the third case begins with
            // "ready" to end the paper out of the first.
            ASSERT_EQ(m.m_sim.Control(std::string("@") + c.simName + " " + line), "OK");
        }
        // The overload used below takes no environment, so the printer's name has to be in the
        // shared context before the status is created.
        context->m_BaseInfo.m_strPrinterName = c.printer;
        DWORD channel = 0;
        BOOL remote = FALSE;
        const std::string reply = ReadThroughLibrary(c.printer, &channel, &remote);
        ASSERT_FALSE(reply.empty());
        CStatusInfo info;
        const StatusPtr status(
            info.CreateStatusObject(channel, reply.data(), static_cast<int>(reply.size()), 0, remote, FALSE),
            DeleteStatusObject);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->GetStatusNo(), c.statusNo);
        EXPECT_EQ(status->GetStatusInfo().Button1Id, c.button1);
        EXPECT_EQ(status->GetStatusInfo().Button2Id, c.button2);
    }
    // The context outlives this test, so the name is cleared for those that run after it.
    context->m_BaseInfo.m_strPrinterName.clear();
}

} // namespace
