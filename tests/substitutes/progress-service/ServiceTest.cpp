// The progress service's own contract: scenarios it refuses, calls it refuses, and replies
// bounded by what the caller asked for whatever the call claims.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../engine/ProgressServiceProcess.h"
#include "ikw/clock.h"
#include "ikw/machine.h"
#include "printersim/Simulator.h"
#include "progressservice/AgentScenario.h"
#include "progressservice/Service.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "win/rpc.h"

namespace {

using progresssvc::kInterfaceId;

// Each refused text must also leave a message in error. The well-formed scenario after the loop is
// the counterpart: it shows that jobs written this way do parse once their values are in range.
TEST(ProgressService, MalformedScenariosAreRefused) {
    // Several entries miss a valid form by one step. 4294967296 is 2^32, one past a DWORD; 65536
    // is one past 16 bits; a host length of 256 is one past a byte; the data "0" is half a byte;
    // and two paper ids stand where the longer list fails for its last value instead.
    const char* bad[] = {
        "",
        "[]",
        R"({"jobs": {}})",
        R"({"jobs": [{"win": 1}]})",
        R"({"jobs": [{"agent": 0, "win": 1}]})",
        R"({"jobs": [{"agent": 1, "win": -1}]})",
        R"({"jobs": [{"agent": 1, "win": 4294967296}]})",
        R"({"jobs": [{"agent": 1, "win": "0x1g"}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "paper_ids": [1, 2]}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "paper_ids": [1, 2, 65536]}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "host": {"data": "0"}}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "host": {"data": "zz"}}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "host": {"length": 256}}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "inkset": []}]})",
        R"({"jobs": [{"agent": 1, "win": 1, "document": 5}]})",
        R"({"behaviour": "sometimes"})",
        R"({"listen": "ncalrpc"})",
    };
    for (const char* json : bad) {
        // Both are made anew for each text, so that a message left by the text before cannot
        // satisfy the check for this one.
        progresssvc::Scenario scenario;
        std::string error;
        EXPECT_FALSE(progresssvc::ParseScenario(json, scenario, error)) << json;
        EXPECT_FALSE(error.empty()) << json;
    }
    progresssvc::Scenario scenario;
    std::string error;
    ASSERT_TRUE(progresssvc::ParseScenario(
        R"({"jobs": [{"agent": 1, "win": "0x10", "wait": "0x80000000", "host": {"length": 2, "data": "A0b1"}}]})",
        scenario, error))
        << error;
    // Numbers may come as hexadecimal strings: "0x10" is read as 16. The wait checked next has its
    // top bit set, so it must be kept as an unsigned 32-bit value.
    EXPECT_EQ(scenario.jobs[0].winId, 16u);
    EXPECT_EQ(scenario.jobs[0].wait, 0x80000000u);
    // The data of host starts at its third byte: "A0b1" gives 0xA0 at index 2 and 0xB1 at index 3.
    // The digits may be of either case.
    EXPECT_EQ(scenario.jobs[0].host[2], 0xA0);
    EXPECT_EQ(scenario.jobs[0].host[3], 0xB1);

    // The program says why and ends.
    ikw::testing::TestRoot root;
    // The job has an agent but no win value, which the parser refuses. The process therefore never
    // becomes ready, and Stop gives 1.
    progresstest::ServiceProcess program(root, R"({"jobs": [{"agent": 1}]})");
    EXPECT_FALSE(program.Ready());
    EXPECT_EQ(program.Stop(), 1);
}

// A timed job's page, progress and remaining time follow the clock from its first report, stand
// still while it is paused, and the job is gone once the clock has printed it all.
TEST(ProgressService, ATimedJobFollowsTheClock) {
    ikw::testing::TestRoot root;
    progresssvc::Scenario scenario;
    std::string error;
    ASSERT_TRUE(progresssvc::ParseScenario(
        R"({"jobs": [{"agent": 1, "win": 5, "sheets": [0, 12], "progress": [0, 200], "print_ms": 60000},
                     {"agent": 2, "win": 6, "sheets": [0, 3], "print_ms": 1}]})",
        scenario, error))
        << error;
    // The scenario is moved into the agent and must not be used after this.
    progresssvc::Agent agent(std::move(scenario), u"");
    // Asks for a block of two DWORDs and returns one of them. For 102 (page) and 103 (progress)
    // word 0 is the current value and word 1 the total; for 104 word 0 is the time left, in
    // seconds. The words start at zero, so a word the agent leaves alone reads as 0.
    const auto read = [&](DWORD job, DWORD info, int index) {
        DWORD words[2]{};
        DWORD got = 0;
        EXPECT_EQ(agent.GetJobInfo(job, info, reinterpret_cast<BYTE*>(words), sizeof words, &got), 1);
        return words[index];
    };
    // The first report: the first page, nothing printed, the whole minute left.
    EXPECT_EQ(read(1, 102, 0), 1u);
    EXPECT_EQ(read(1, 102, 1), 12u);
    EXPECT_EQ(read(1, 103, 1), 200u);
    // Item 201 set to 1 pauses the job. The pause comes before the next readings so that they can
    // be compared exactly later, however long the test itself takes.
    const DWORD pause = 1;
    ASSERT_EQ(agent.SetJobInfo(1, 201, reinterpret_cast<const BYTE*>(&pause), 4), 1);
    const DWORD progress = read(1, 103, 0);
    const DWORD remain = read(1, 104, 0);
    EXPECT_LT(progress, 200u);
    EXPECT_GE(remain, 1u);
    EXPECT_LE(remain, 60u);
    // Had the job run on evenly, two of its sixty seconds would add more than 6 of the 200 steps,
    // enough to show in the comparison.
    ikw::SleepVirtual(2000);
    EXPECT_EQ(read(1, 103, 0), progress) << "paused";
    EXPECT_EQ(read(1, 104, 0), remain);
    // A paused job still exists, so TestJob answers 1; 0 is kept for a job that is gone.
    EXPECT_EQ(agent.TestJob(1), 1);

    // A job of one millisecond: all three pages, then it tests as gone.
    EXPECT_EQ(read(2, 102, 0), 1u);
    // The read just before was the first report of job 2 and started its clock. Five virtual
    // milliseconds are more than its print time of one.
    ikw::SleepVirtual(5);
    EXPECT_EQ(read(2, 102, 0), 3u);
    // The scenario gives this job no progress range, so the test asks only that the progress has
    // reached its total, whatever that is.
    EXPECT_EQ(read(2, 103, 0), read(2, 103, 1));
    EXPECT_EQ(read(2, 104, 0), 0u);
    EXPECT_EQ(agent.TestJob(2), 0);
}

// A timed job on a simulated printer holds its page, progress and time left while an error stops
// the printer, in either form of the printer's status reply, and prints on once it is cleared.
TEST(ProgressService, ATimedJobHoldsWhileAnErrorStopsThePrinter) {
    // Both reply forms are covered, the coded one with two errors and the text one with a single
    // error; not every error is tried in both.
    const struct {
        const char* error;
        const char* form;
    } cases[] = {{"paper-out", "coded"}, {"paper-jam", "text"}, {"cover-open", "coded"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.error) + ", " + c.form);
        ikw::testing::TestRoot root;
        // Ten virtual milliseconds pass in one real one, which keeps the several waits of each
        // case short. It is set before the simulator and the agent start.
        ikw::SetSetting("IKW_TIME_SCALE", "10");
        printersim::Scenario printer;
        std::string error;
        ASSERT_TRUE(printersim::ParseScenario(
            std::string(R"({"printers": [{"name": "local", "socket": "sim/q7.sock", "status_form": ")") +
                c.form + R"("}]})",
            printer, error))
            << error;
        printersim::Simulator sim;
        ASSERT_TRUE(sim.Start(printer, error)) << error;
        ikw::regtool::RegError regError;
        // The last part of the key, Q7, is the printer name given to Open below, and the target is
        // the socket of the simulated printer above. The three places must agree, or the agent
        // would watch no printer.
        ASSERT_EQ(
            ikw::regtool::ImportText("Windows Registry Editor Version 5.00\r\n\r\n"
                                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\Q7]\r\n"
                                     "\"Target\"=\"unix:sim/q7.sock\"\r\n",
                                     &regError),
            0)
            << regError.message;
        progresssvc::Scenario scenario;
        ASSERT_TRUE(progresssvc::ParseScenario(
            R"({"jobs": [{"agent": 1, "win": 5, "sheets": [0, 12], "progress": [0, 200], "print_ms": 60000}]})",
            scenario, error))
            << error;
        progresssvc::Agent agent(std::move(scenario), u"");
        const DWORD win = 5;
        // The four bytes handed to Open hold 5, the win value of the scenario's job.
        ASSERT_NE(agent.Open(u"Q7", u"USB001", 1, reinterpret_cast<const BYTE*>(&win), 4), 0);
        const auto read = [&](DWORD info) {
            DWORD words[2]{};
            DWORD got = 0;
            EXPECT_EQ(agent.GetJobInfo(1, info, reinterpret_cast<BYTE*>(words), sizeof words, &got), 1);
            return words[0];
        };
        // Each wait is longer than the agent waits between two questions to the printer.
        const DWORD wait = 3 * progresssvc::PrinterWatch::kAskEveryMs / 2;
        // The value is not needed: this first report starts the job's clock. The wait after it is
        // one and a half asking intervals, so at least one question to the printer is due within
        // it.
        read(103);
        ikw::SleepVirtual(wait);
        const DWORD printing = read(103);
        EXPECT_GT(printing, 0u) << "the job prints";

        ASSERT_EQ(sim.Find("local")->Control(c.error), "OK");
        ikw::SleepVirtual(wait);
        // Nothing is read between the stop and this line, so the agent may learn of the error
        // late. The progress must still be that of the last report before the stop, with the time
        // in between taken back.
        EXPECT_EQ(read(103), printing) << "the time since the printer stopped is not printed";
        // Page and time left are first read once the stop is known, and then compared after
        // another full wait.
        const DWORD page = read(102);
        const DWORD left = read(104);
        ikw::SleepVirtual(wait);
        EXPECT_EQ(read(103), printing);
        EXPECT_EQ(read(102), page);
        EXPECT_EQ(read(104), left);

        ASSERT_EQ(sim.Find("local")->Control("ready"), "OK");
        ikw::SleepVirtual(wait);
        EXPECT_GT(read(103), printing) << "the job prints on";
        EXPECT_LT(read(104), left);
        sim.Stop();
    }
}

// Local sockets are open to every user of the machine, so the service answers only callers
// that run as its own user.
TEST(ProgressService, CallersOfAnotherUserAreRefused) {
    // Only root may change its user and group ids, so the test has no meaning for anyone else.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to switch to another user";
    }
    ikw::testing::TestRoot root;
    progresstest::ServiceProcess service(root, R"({"listen": {"protseq": "ncalrpc"}})");
    ASSERT_TRUE(service.Ready());
    // Makes one Load call from whichever process runs it and returns the RPC status, or -1 if
    // there was no binding to call through.
    const auto load = [] {
        RPC_BINDING_HANDLE binding = nullptr;
        WCHAR text[] = u"ncalrpc:";
        if (RpcBindingFromStringBindingW(text, &binding) != RPC_S_OK) {
            return -1;
        }
        ikw::RpcWriter params;
        params.PutWide(u"\\\\.\\Q7");
        params.PutWide(u"nvipgi10.dll");
        BYTE reply[64];
        DWORD length = 0;
        const RPC_STATUS status =
            IkwRpcCall(binding, nullptr, u"749286b0-bbf4-11d2-b3c8-0090cc003031", 1, params.Bytes().data(),
                       static_cast<DWORD>(params.Bytes().size()), reply, sizeof reply, &length);
        RpcBindingFree(&binding);
        return static_cast<int>(status);
    };
    // The child changes its user for good while the parent keeps its own for the second call. The
    // child leaves with _exit, so that neither the test framework nor the destructors of the
    // copied root and service run twice.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused. Exit code
        // 100 keeps a failed switch apart from the call's own outcomes, 0 and 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        ::_exit(load() == RPC_S_OK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 100) << "could not switch user";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "another user's call was answered";
    // A refused call must not even reach the record, which is why the list further down holds the
    // one Load of the parent.
    EXPECT_TRUE(service.Calls().empty());
    EXPECT_EQ(load(), RPC_S_OK) << "the same user's call is answered";
    EXPECT_EQ(service.CallNames(), (std::vector<std::string>{"Load"}));
}

// Hands calls to the service directly, without a process or a transport. SetUp makes the Load call
// and keeps the context it returns, which the tests pass on with their own calls.
class Calls : public ::testing::Test {
protected:
    // Load is call 1 and is made with context 0, as no context exists yet. Its reply holds a
    // 32-bit value and then the 64-bit context, and must be read in that order.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(progresssvc::ParseScenario(
            R"({"jobs": [{"agent": 9, "win": 4, "document": "A document name longer than the buffer"}]})",
            m_scenario, error));
        m_agent = std::make_unique<progresssvc::Agent>(m_scenario, u"");
        m_service = std::make_unique<progresssvc::Service>(*m_agent);
        ikw::RpcWriter load;
        load.PutWide(u"\\\\SRV\\Q7");
        load.PutWide(u"nvipgi10.dll");
        std::vector<BYTE> reply;
        ASSERT_EQ(Call(1, 0, load.Bytes(), reply), RPC_S_OK);
        ikw::RpcReader in(reply.data(), reply.size());
        EXPECT_EQ(in.Get32(), 7u);
        m_context = in.Get64();
        ASSERT_NE(m_context, 0u);
    }
    // Handle returns true for refused calls too; the refusal is in the status. The reply is
    // emptied first, so that bytes of an earlier call cannot pass for an answer to this one.
    RPC_STATUS Call(DWORD proc, std::uint64_t context, const std::vector<BYTE>& params,
                    std::vector<BYTE>& reply, const std::string& interfaceId = kInterfaceId) {
        RPC_STATUS status = 0;
        reply.clear();
        EXPECT_TRUE(m_service->Handle({interfaceId, proc, context, params}, status, reply));
        return status;
    }

    progresssvc::Scenario m_scenario;
    std::unique_ptr<progresssvc::Agent> m_agent;
    // Declared after the agent it is built on, so it is destroyed before it.
    std::unique_ptr<progresssvc::Service> m_service;
    std::uint64_t m_context{0};
};

TEST_F(Calls, RefusedCallsCarryNoReply) {
    // This one parameter, the job id 9, is accepted by call 12 first. The refusals that follow
    // therefore come from what each case changes.
    ikw::RpcWriter job;
    job.Put32(9);
    std::vector<BYTE> reply;
    EXPECT_EQ(Call(12, m_context, job.Bytes(), reply), RPC_S_OK);
    struct Case {
        DWORD proc;
        std::uint64_t context;
        std::vector<BYTE> params;
        std::string interfaceId;
        RPC_STATUS status;
    };
    // Three of the four bytes of the job id, so reading it must run out of data.
    const std::vector<BYTE> truncated(job.Bytes().begin(), job.Bytes().begin() + 3);
    const Case cases[] = {
        {12, m_context + 1, job.Bytes(), kInterfaceId, 6},               // a context it never made
        {12, 0, job.Bytes(), kInterfaceId, 6},                           // no context at all
        {12, m_context, truncated, kInterfaceId, RPC_X_BAD_STUB_DATA},   // short parameters
        {13, m_context, job.Bytes(), kInterfaceId, RPC_X_BAD_STUB_DATA}, // no info id nor block
        {19, m_context, {}, kInterfaceId, RPC_S_PROCNUM_OUT_OF_RANGE},
        {8, m_context, {}, "00000000-0000-0000-0000-000000000000", 1717},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.proc, c.context, c.params, reply, c.interfaceId), c.status) << c.proc;
        EXPECT_TRUE(reply.empty()) << c.proc;
    }
    // Freeing closes the context: the next call on it is refused.
    EXPECT_EQ(Call(2, m_context, {}, reply), RPC_S_OK);
    EXPECT_EQ(Call(8, m_context, {}, reply), 6);
}

TEST_F(Calls, RepliesAreBoundedAndTextsTerminated) {
    struct Case {
        DWORD size;
        std::size_t block; // bytes of the reply's block
        std::u16string text;
    };
    // Sizes count bytes and the text has two per character. Size 10 holds four characters and the
    // terminator; size 3 holds one whole unit, the terminator alone; size 1 holds none. The full
    // text has 38 characters, so with its terminator it takes 78 bytes.
    const Case cases[] = {
        {10, 10, u"A do"},
        {3, 2, u""},
        {1, 0, u""},
        {0xFFFFFFFF, 78, u"A document name longer than the buffer"}, // asks for everything, gets the text
    };
    for (const auto& c : cases) {
        // Call 15 takes the job id, the info id, the size the caller asks for and one more value,
        // in this order.
        ikw::RpcWriter params;
        params.Put32(9);
        params.Put32(23);
        params.Put32(c.size);
        params.Put32(0);
        std::vector<BYTE> reply;
        ASSERT_EQ(Call(15, m_context, params.Bytes(), reply), RPC_S_OK);
        // The reply is a 32-bit result, the block and the count of its bytes. The result is 1 when
        // there is a block and 0 when not even a terminator fitted.
        ikw::RpcReader in(reply.data(), reply.size());
        EXPECT_EQ(in.Get32(), c.block != 0 ? 1u : 0u) << c.size;
        const auto block = in.GetBlock();
        EXPECT_EQ(in.Get32(), c.block) << c.size;
        ASSERT_EQ(block.size(), c.block) << c.size;
        // The last two bytes are the terminator of the UTF-16 text. The string made from the block
        // below relies on it to find its end.
        if (!block.empty()) {
            EXPECT_EQ(block[block.size() - 1], 0);
            EXPECT_EQ(block[block.size() - 2], 0);
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(block.data())), c.text);
        }
    }
}

} // namespace
