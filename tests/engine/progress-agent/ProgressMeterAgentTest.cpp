// The progress agent in both forms: the interface library from the program's folder, and the
// progress service program in its own process, reached over the RPC run time on the binding
// the client composes, with the bindings, payloads and failures a worker meets.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "../ProgressServiceProcess.h"
#include "engine/ProgressMeterAgent.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/rpc.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace {

using progresstest::ServiceProcess;

constexpr char kLibrary[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
// The id under which the in-process server of the overlong-reply test listens; it must be the one
// the agent binds to, or the load there would fail.
constexpr char16_t kInterface[] = u"749286b0-bbf4-11d2-b3c8-0090cc003031";

// Gives one entry for each binding the client composed, in order, which lets tests count bindings
// as well as compare their text.
std::vector<std::string> Bindings(const ikw::testing::TestRoot& root) {
    std::vector<std::string> lines;
    std::string text = root.ReadFile("C:\\ikw-rpc.log");
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        // Without a final newline, end is npos and the count becomes huge; substr cuts it to the
        // rest of the text, and the next step then ends the loop.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Returns nothing because the ASSERT macros need a void function, hence the job id by pointer. A
// failed assertion leaves only this helper, not the calling test.
void AddNetworkPrinter(const std::u16string& name, const std::u16string& datatype, DWORD* jobId) {
    ikw::spooler::PrinterSpec printer;
    printer.name = name;
    printer.driver = u"NORVA Q7";
    ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    ikw::spooler::NewJob job;
    // The data type takes part in the choice of form: on a server's printer "NT EMF 1.008" leads
    // to the service, while "RAW" stays with the library.
    job.datatype = datatype;
    *jobId = ikw::spooler::AddJob(name, job);
    ASSERT_NE(*jobId, 0u);
}

// The body is pasted in before the closing brace, so it must be empty or start with a comma. The
// doubled backslashes are JSON escapes, since a raw string leaves them as they are.
std::string OnServer(const std::string& body, const std::string& server = "SRV") {
    return R"({"listen": {"protseq": "ncacn_np", "server": ")" + server +
           R"(", "endpoint": "\\pipe\\XDHPM_JK_CRSZ5_94"})" + body + "}";
}

// Before a load there is neither a library nor a binding to call, so the calls give 0 and the mode
// is -1, which belongs to neither form.
TEST(ProgressMeterAgent, NothingAnswersBeforeLoad) {
    ikw::testing::TestRoot root;
    ProgressMeterAgent agent;
    EXPECT_EQ(agent.NVMA_Test(nullptr), 0);
    EXPECT_EQ(agent.NVMA_Open(u"P", u"USB001", 1, nullptr, 0), 0);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(nullptr), 0);
    EXPECT_EQ(agent.GetMode(), -1);
}

TEST(ProgressMeterAgent, LocalFormFromTheProgramFolder) {
    ikw::testing::TestRoot root;
    root.CopyFromStage(kLibrary);
    // Two jobs are queued so that ending 41 has a successor to move on to.
    root.WriteFile("C:\\ikw-progress.json",
                   R"({"jobs": [{"agent": 41, "win": 5, "progress": [77, 100]}, {"agent": 42, "win": 6}]})");
    ProgressMeterAgent agent;
    // The library is in place, but the folder searched follows the running program's path; from
    // C:\Windows the load must fail.
    ikw::SetExecutablePath(u"C:\\Windows\\APP.EXE");
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"Q7", 5, nullptr), 0) << "not in the program's folder";
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    // The name is the driver's: only a file name of that folder is loaded.
    for (const char16_t* name : {u"..\\Progress\\nvipgi10.dll", u"C:nvipgi10.dll", u"/nvipgi10.dll", u""}) {
        EXPECT_EQ(agent.NVMA_Load(name, u"Q7", 5, nullptr), 0) << ikw::ToUtf8(name);
    }
    const int module = agent.NVMA_Load(u"nvipgi10.dll", u"Q7", 5, nullptr);
    ASSERT_NE(module, 0);
    EXPECT_EQ(agent.GetMode(), 0);
    const DWORD job = 5;
    const int h = agent.NVMA_Open(u"Q7", u"USB001", 1, &job, 4);
    ASSERT_NE(h, 0);
    // Open returns an int while the other calls take a HANDLE; going through INT_PTR widens it to
    // pointer size without changing its value.
    const auto handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(h));
    EXPECT_EQ(agent.NVMA_Test(handle), 1);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(handle), 41);
    DWORD value = 0;
    DWORD got = 0;
    // Id 3 gives the spooler's number for the job: agent job 41 was set up with "win" 5.
    EXPECT_EQ(agent.NVMA_GetJobInfo(handle, 41, 3, &value, 4, &got), 1);
    EXPECT_EQ(value, 5u);
    DWORD progress[2] = {};
    // The array has room for 8 bytes, but the agent must go by the size it is told.
    EXPECT_EQ(agent.NVMA_GetJobInfo(handle, 41, 103, progress, 4, &got), 0) << "8 bytes do not fit in 4";
    EXPECT_EQ(agent.NVMA_GetJobInfo(handle, 41, 103, progress, 8, &got), 1);
    EXPECT_EQ(progress[0], 77u);
    // Ending job 41 removes it, so testing it gives 0 and 42 becomes the current job.
    agent.NVMA_EndProgress(handle, 41);
    EXPECT_EQ(agent.NVMA_TestJob(handle, 41), 0);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(handle), 42);
    EXPECT_EQ(agent.NVMA_Close(handle), 1);
    // The load's result is the module, which the caller frees.
    EXPECT_EQ(agent.NVMA_Free(reinterpret_cast<HMODULE>(static_cast<INT_PTR>(module))), 1);
    // Exactly one free: closing the agent's handle did not already release the module.
    EXPECT_EQ(ikw::ModuleCallCounts(u"nvipgi10.dll").frees, 1);
    const std::string log = root.ReadFile("C:\\ikw-progress.log");
    // The log is written on the library's side, so it shows that the arguments arrived unchanged.
    EXPECT_NE(log.find("\"call\":\"Open\",\"printer\":\"Q7\",\"port\":\"USB001\",\"level\":1,\"job\":5"),
              std::string::npos);
    EXPECT_NE(log.find("\"call\":\"EndProgress\",\"job\":41"), std::string::npos);
}

TEST(ProgressMeterAgent, RemoteFormForAnEmfJobOnAServer) {
    ikw::testing::TestRoot root;
    // Each test here that expects the remote form sets this before its first load.
    ikw::SetSetting("IKW_OS", "2000");
    DWORD jobId = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7 Share", u"NT EMF 1.008", &jobId);
    // The load result 7 and the handle 3 are set apart from plain success values, so seeing them
    // below proves that they came from the service.
    ServiceProcess service(
        root, OnServer(R"(, "load_result": 7, "open_handle": 3, "jobs": [{"agent": 41, "win": )" +
                       std::to_string(jobId) + R"(, "document": "Quarterly report"}])"));
    ASSERT_TRUE(service.Ready());
    ProgressMeterAgent agent;
    ASSERT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7 Share", jobId, nullptr), 7);
    EXPECT_EQ(agent.GetMode(), 1);
    const DWORD job = jobId;
    EXPECT_EQ(agent.NVMA_Open(u"\\\\SRV\\Q7 Share", u"USB001", 2, &job, 4), 3);
    // In the remote form a null handle is enough, because the agent keeps the service's open
    // handle itself.
    EXPECT_EQ(agent.NVMA_Test(nullptr), 1);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(nullptr), 41);
    const DWORD clear = 0x2;
    EXPECT_EQ(agent.NVMA_SetJobInfo(nullptr, 41, 202, &clear), 1);
    BYTE ink[64] = {};
    EXPECT_EQ(agent.NVMA_SetJobInfo(nullptr, 41, 22, ink), 1);
    DWORD winJob = 0;
    DWORD got = 0;
    EXPECT_EQ(agent.NVMA_GetJobInfo(nullptr, 41, 3, &winJob, 4, &got), 1);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(winJob, jobId);
    // A text asked into a small buffer comes back cut and terminated, never beyond the buffer.
    WCHAR text[8];
    // The marks show how far the call writes. Ten bytes are five characters, "Quar" and its
    // terminator, so text[5] must still be a mark.
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(agent.NVMA_GetJobInfo(nullptr, 41, 23, text, 10, &got), 1);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::u16string(text), u"Quar");
    EXPECT_EQ(text[5], u'#');
    agent.Cleanup(); // closes the open agent and frees the context

    // A single entry: all the calls went over the binding made by the load.
    EXPECT_EQ(Bindings(root),
              (std::vector<std::string>{R"({"binding":"ncacn_np:SRV[\\pipe\\XDHPM_JK_CRSZ5_94]"})"}));
    const auto calls = service.Calls();
    // The final Close and Free come from Cleanup alone; the test made neither call itself.
    EXPECT_EQ(service.CallNames(),
              (std::vector<std::string>{"Load", "Open", "Test", "GetCurrentJob", "SetJobInfo", "SetJobInfo",
                                        "GetJobInfo", "GetJobInfo", "Close", "Free"}));
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[0]["printer"], "\\\\SRV\\Q7 Share");
    EXPECT_EQ(calls[0]["interface"], "nvipgi10.dll");
    // Load passes the full name with its server, whereas Open passes only the share, as the server
    // is already part of the binding.
    EXPECT_EQ(calls[1]["printer"], "Q7 Share");
    EXPECT_EQ(calls[1]["port"], "USB001");
    EXPECT_EQ(calls[1]["level"], 2);
    EXPECT_EQ(calls[1]["job"], jobId);
    // Id 202 sends its 4 bytes; id 22 has no size of its own and sends the 15-byte empty payload.
    EXPECT_EQ(calls[4]["size"], 4);
    EXPECT_EQ(calls[4]["value"], 2);
    EXPECT_EQ(calls[5]["size"], 15);
    // Sizes are in bytes, so the five-character text buffer appears as 10.
    EXPECT_EQ(calls[7]["size"], 10);
}

TEST(ProgressMeterAgent, ChoiceOfFormAndBindings) {
    ikw::testing::TestRoot root;
    root.CopyFromStage(kLibrary);
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    ikw::SetSetting("IKW_OS", "2000");
    DWORD rawJob = 0;
    AddNetworkPrinter(u"\\\\SRV\\Raw", u"RAW", &rawJob);
    DWORD dotJob = 0;
    // A server named "." is this machine: the job goes to the service, but over ncalrpc and
    // without a server name.
    AddNetworkPrinter(u"\\\\.\\Dot", u"NT EMF 1.008", &dotJob);
    {
        ProgressMeterAgent agent;
        EXPECT_NE(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Raw", rawJob, nullptr), 0);
        EXPECT_EQ(agent.GetMode(), 0) << "a job of another data type stays local";
    }
    // Started only after the RAW case, which therefore cannot have been answered by it. No
    // load_result is given; the loads below expect the service's 7.
    ServiceProcess local(root, R"({"listen": {"protseq": "ncalrpc"}})");
    ASSERT_TRUE(local.Ready());
    ProgressMeterAgent agent;
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\.\\Dot", dotJob, u"OTHER"), 7);
    // Loading again releases the first binding before binding anew.
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\.\\Dot", dotJob, u"OTHER"), 7);
    // Two loads compose two bindings. The last argument "OTHER" leaves no trace in either of them.
    EXPECT_EQ(Bindings(root),
              (std::vector<std::string>{R"({"binding":"ncalrpc:"})", R"({"binding":"ncalrpc:"})"}));
    // Read while the agent is still alive, so the second load has no Free yet.
    EXPECT_EQ(local.CallNames(), (std::vector<std::string>{"Load", "Free", "Load"}));
}

// Two agents of one process each hold their own binding: one to a server, one to the local
// service, used from two threads at once.
TEST(ProgressMeterAgent, AgentsKeepTheirOwnBindings) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_OS", "2000");
    DWORD srvJob = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7", u"NT EMF 1.008", &srvJob);
    DWORD dotJob = 0;
    AddNetworkPrinter(u"\\\\.\\Q7", u"NT EMF 1.008", &dotJob);
    // The two services differ in load result, current job and log file, so an answer that reached
    // the wrong agent would be noticed.
    ServiceProcess server(
        root, OnServer(R"(, "load_result": 11, "log": "C:\\srv.log", "jobs": [{"agent": 1, "win": 1}])"));
    ServiceProcess local(root,
                         R"({"listen": {"protseq": "ncalrpc"}, "load_result": 22, "log": "C:\\local.log",
                                   "jobs": [{"agent": 2, "win": 2}]})");
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(local.Ready());
    ProgressMeterAgent a;
    ProgressMeterAgent b;
    ASSERT_EQ(a.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", srvJob, nullptr), 11);
    ASSERT_EQ(b.NVMA_Load(u"nvipgi10.dll", u"\\\\.\\Q7", dotJob, nullptr), 22);
    // Both threads may count, so the counter is atomic, and it is checked only after they have
    // ended.
    std::atomic<int> wrong{0};
    auto poll = [&wrong](ProgressMeterAgent& agent, int expected) {
        for (int i = 0; i < 20; ++i) {
            if (agent.NVMA_GetCurrentJob(nullptr) != expected) {
                ++wrong;
            }
        }
    };
    // std::thread copies its arguments; std::ref makes both threads work on the agents loaded
    // above.
    std::thread ta(poll, std::ref(a), 1);
    std::thread tb(poll, std::ref(b), 2);
    // Both threads must end before the agents and services they use are destroyed at the end of
    // the test.
    ta.join();
    tb.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ProgressMeterAgent, FailingSilentOrAbsentServiceGivesZero) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_OS", "2000");
    DWORD jobId = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7", u"NT EMF 1.008", &jobId);
    {
        ProgressMeterAgent agent;
        EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 0) << "nobody listens";
        // The mode records which form was chosen, not whether it worked: an unreachable service
        // does not make the agent fall back to the library.
        EXPECT_EQ(agent.GetMode(), 1);
        EXPECT_EQ(agent.NVMA_Test(nullptr), 0);
    }
    // Each kind of trouble gets its own service and a new agent, so no binding carries over from
    // one turn to the next.
    for (const char* behaviour : {"fail", "drop", "silent"}) {
        ServiceProcess service(root, OnServer(std::string(R"(, "behaviour": ")") + behaviour + "\""));
        ASSERT_TRUE(service.Ready()) << behaviour;
        ProgressMeterAgent agent;
        EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 0) << behaviour;
        EXPECT_EQ(agent.NVMA_Test(nullptr), 0) << behaviour;
    }
    // A service that answers the load and then fails, or goes away, gives 0 from then on.
    ServiceProcess failing(root,
                           OnServer(R"(, "fail": ["GetJobInfo", "Test"], "jobs": [{"agent": 5, "win": 1}])"));
    ASSERT_TRUE(failing.Ready());
    ProgressMeterAgent agent;
    ASSERT_NE(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 0);
    DWORD value = 0;
    DWORD got = 0;
    EXPECT_EQ(agent.NVMA_GetJobInfo(nullptr, 5, 3, &value, 4, &got), 0);
    EXPECT_EQ(agent.NVMA_Test(nullptr), 0);
    // Two failed calls have not cost the agent its binding; a call that the service does answer
    // still gets through.
    EXPECT_EQ(agent.NVMA_GetCurrentJob(nullptr), 5);
    failing.Stop();
    EXPECT_EQ(agent.NVMA_GetCurrentJob(nullptr), 0);
}

// The client never keeps more than it asked for, whatever a service sends back.
TEST(ProgressMeterAgent, OverlongReplyIsCutToTheBuffer) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_OS", "2000");
    DWORD jobId = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7", u"NT EMF 1.008", &jobId);
    ikw::RpcServer server;
    ASSERT_TRUE(server.Listen(u"ncacn_np", u"SRV", u"\\pipe\\XDHPM_JK_CRSZ5_94", kInterface));
    // The server runs in this process because the reply has to break the size rule, so its bytes
    // are composed by hand.
    std::thread serve([&server] {
        for (int call = 0; call < 3; ++call) { // load, the read, free
            server.ServeOne([](const ikw::RpcRequest& r, RPC_STATUS& status, std::vector<BYTE>& reply) {
                status = RPC_S_OK;
                ikw::RpcWriter out;
                out.Put32(1);
                // Procedure 1 is answered with its result and a 64-bit value; the other calls get
                // a result, an 8-byte block and the block's size.
                if (r.procNum == 1) {
                    out.Put64(0xC0DE);
                } else {
                    // The first four bytes are 5 in little-endian order; the four nines are the
                    // surplus the client must drop.
                    const BYTE block[8] = {5, 0, 0, 0, 9, 9, 9, 9};
                    out.PutBlock(block, 8);
                    out.Put32(8);
                }
                reply = out.Bytes();
                return true;
            });
        }
    });
    ProgressMeterAgent agent;
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 1);
    // Four bytes are asked for and two more stand guard behind them, so a copy of the whole block
    // would overwrite 0xEE with 9.
    BYTE buffer[6] = {0, 0, 0, 0, 0xEE, 0xEE};
    DWORD got = 0;
    EXPECT_EQ(agent.NVMA_GetJobInfo(nullptr, 41, 3, buffer, 4, &got), 1);
    // Must come before the join: it sends the third call, the free, and the server thread waits
    // for that before it ends.
    agent.Cleanup();
    serve.join();
    // The reported size is cut as well: 4, although the service said 8.
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[4], 0xEE);
}

} // namespace
