// The progress agent in both forms: the interface library from the program's folder, and the
// progress service reached over the RPC run time (a service thread of the test on the binding
// the client composes), with the bindings, payloads and failures a worker meets.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ProgressMeterAgent.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/rpc.h"
#include "ikw/spooler.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace {

constexpr char kLibrary[] = "C:\\Program Files\\NORVA\\Progress\\nvipgi10.dll";
constexpr char16_t kInterface[] = u"749286b0-bbf4-11d2-b3c8-0090cc003031";

struct Call {
    DWORD proc;
    std::uint64_t context;
    std::vector<BYTE> params;
};

// A progress service on one binding; `drop` makes it take calls and never answer them.
class Service {
public:
    Service(std::u16string_view protSeq, std::u16string_view server, std::u16string_view endpoint,
            bool drop = false)
        : m_drop(drop) {
        EXPECT_TRUE(m_server.Listen(protSeq, server, endpoint, kInterface));
        m_thread = std::thread([this] {
            while (!m_stop) {
                (void)m_server.ServeOne([this](const ikw::RpcRequest& r, RPC_STATUS& status,
                                         std::vector<BYTE>& reply) { return Answer(r, status, reply); });
            }
        });
    }
    ~Service() {
        m_stop = true;
        shutdown(m_server.Socket(), SHUT_RDWR); // wakes the accept
        m_thread.join();
    }
    std::vector<Call> Calls() {
        std::lock_guard hold(m_lock);
        return m_calls;
    }

private:
    bool Answer(const ikw::RpcRequest& r, RPC_STATUS& status, std::vector<BYTE>& reply) {
        {
            std::lock_guard hold(m_lock);
            m_calls.push_back({r.procNum, r.contextId, r.params});
        }
        if (m_drop) {
            return false;
        }
        status = RPC_S_OK;
        ikw::RpcWriter out;
        switch (r.procNum) {
        case 1:
            out.Put32(7);
            out.Put64(0xC0DE);
            break;
        case 6:
            out.Put32(3);
            break;
        case 11:
            out.Put32(41);
            break;
        case 15: {
            out.Put32(1);
            // More bytes than asked for: the client keeps only its buffer's worth.
            const BYTE block[8] = {5, 0, 0, 0, 9, 9, 9, 9};
            out.PutBlock(block, 8);
            out.Put32(8);
            break;
        }
        default:
            out.Put32(1);
        }
        reply = out.Bytes();
        return true;
    }

    ikw::RpcServer m_server;
    bool m_drop;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Call> m_calls;
    std::thread m_thread;
};

std::vector<std::string> Bindings(const ikw::testing::TestRoot& root) {
    std::vector<std::string> lines;
    std::string text = root.ReadFile("C:\\ikw-rpc.log");
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

void AddNetworkPrinter(const std::u16string& name, const std::u16string& datatype, DWORD* jobId) {
    ikw::spooler::PrinterSpec printer;
    printer.name = name;
    printer.driver = u"NORVA Q7";
    ASSERT_EQ(ikw::spooler::AddPrinter(printer), 0);
    ikw::spooler::JobSpec job;
    job.datatype = datatype;
    *jobId = ikw::spooler::AddJob(name, job);
    ASSERT_NE(*jobId, 0u);
}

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
    root.WriteFile("C:\\ikw-progress.txt", "job 41 5\njob 42 6\ninfo 41 103 77\n");
    ProgressMeterAgent agent;
    ikw::SetExecutablePath(u"C:\\Windows\\APP.EXE");
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"Q7", 5, nullptr), 0) << "not in the program's folder";
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    ASSERT_NE(agent.NVMA_Load(u"nvipgi10.dll", u"Q7", 5, nullptr), 0);
    EXPECT_EQ(agent.GetMode(), 0);
    const DWORD job = 5;
    const int h = agent.NVMA_Open(u"Q7", u"USB001", 1, &job, 4);
    ASSERT_NE(h, 0);
    const auto handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(h));
    EXPECT_EQ(agent.NVMA_Test(handle), 1);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(handle), 41);
    DWORD value = 0;
    DWORD got = 0;
    EXPECT_EQ(agent.NVMA_GetJobInfo(handle, 41, 3, &value, 4, &got), 1);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(agent.NVMA_GetJobInfo(handle, 41, 103, &value, 4, &got), 1);
    EXPECT_EQ(value, 77u);
    agent.NVMA_EndProgress(handle, 41);
    EXPECT_EQ(agent.NVMA_TestJob(handle, 41), 0);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(handle), 42);
    EXPECT_EQ(agent.NVMA_Close(handle), 1);
    const std::string log = root.ReadFile("C:\\ikw-progress.log");
    EXPECT_NE(log.find("\"call\":\"Open\",\"printer\":\"Q7\",\"port\":\"USB001\",\"level\":1,\"job\":5"),
              std::string::npos);
    EXPECT_NE(log.find("\"call\":\"EndProgress\",\"job\":41"), std::string::npos);
}

TEST(ProgressMeterAgent, RemoteFormForAnEmfJobOnAServer) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_OS", "2000");
    DWORD jobId = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7 Share", u"NT EMF 1.008", &jobId);
    Service service(u"ncacn_np", u"SRV", u"\\pipe\\XDHPM_JK_CRSZ5_94");
    ProgressMeterAgent agent;
    ASSERT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7 Share", jobId, nullptr), 7);
    EXPECT_EQ(agent.GetMode(), 1);
    const DWORD job = jobId;
    EXPECT_EQ(agent.NVMA_Open(u"\\\\SRV\\Q7 Share", u"USB001", 2, &job, 4), 3);
    EXPECT_EQ(agent.NVMA_Test(nullptr), 1);
    EXPECT_EQ(agent.NVMA_GetCurrentJob(nullptr), 41);
    const DWORD clear = 0x2;
    EXPECT_EQ(agent.NVMA_SetJobInfo(nullptr, 41, 202, &clear), 1);
    BYTE ink[64] = {};
    EXPECT_EQ(agent.NVMA_SetJobInfo(nullptr, 41, 22, ink), 1);
    BYTE buffer[4] = {};
    DWORD got = 0;
    EXPECT_EQ(agent.NVMA_GetJobInfo(nullptr, 41, 3, buffer, 4, &got), 1);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buffer[0], 5);
    agent.Cleanup(); // closes the open agent and frees the context

    const auto bindings = Bindings(root);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0], R"({"binding":"ncacn_np:SRV[\\pipe\\XDHPM_JK_CRSZ5_94]"})");
    const auto calls = service.Calls();
    std::vector<DWORD> procs;
    for (const auto& c : calls) {
        procs.push_back(c.proc);
        if (c.proc != 1) {
            EXPECT_EQ(c.context, 0xC0DEu) << c.proc;
        }
    }
    EXPECT_EQ(procs, (std::vector<DWORD>{1, 6, 8, 11, 13, 13, 15, 7, 2}));
    ikw::RpcReader load(calls[0].params.data(), calls[0].params.size());
    EXPECT_EQ(load.GetWide(), u"\\\\SRV\\Q7 Share");
    EXPECT_EQ(load.GetWide(), u"nvipgi10.dll");
    ikw::RpcReader open(calls[1].params.data(), calls[1].params.size());
    EXPECT_EQ(open.GetWide(), u"Q7 Share");
    EXPECT_EQ(open.GetWide(), u"USB001");
    EXPECT_EQ(open.Get32(), 2u);
    EXPECT_EQ(open.GetBlock().size(), 4u);
    // Id 202 sends its 4 bytes; id 22 has no size of its own and sends the empty payload.
    for (const auto& [index, expected] : {std::pair<int, std::string>{4, std::string("\x02\0\0\0", 4)},
                                          std::pair<int, std::string>{5, "YIXI_NOEXM_XXYT"}}) {
        ikw::RpcReader set(calls[index].params.data(), calls[index].params.size());
        set.Get32();
        set.Get32();
        const auto block = set.GetBlock();
        EXPECT_EQ(std::string(block.begin(), block.end()), expected);
    }
}

TEST(ProgressMeterAgent, ChoiceOfFormAndBindings) {
    ikw::testing::TestRoot root;
    root.CopyFromStage(kLibrary);
    ikw::SetExecutablePath(u"C:\\Program Files\\NORVA\\Progress\\APP.EXE");
    ikw::SetSetting("IKW_OS", "2000");
    DWORD rawJob = 0;
    AddNetworkPrinter(u"\\\\SRV\\Raw", u"RAW", &rawJob);
    DWORD dotJob = 0;
    AddNetworkPrinter(u"\\\\.\\Dot", u"NT EMF 1.008", &dotJob);
    {
        ProgressMeterAgent agent;
        EXPECT_NE(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Raw", rawJob, nullptr), 0);
        EXPECT_EQ(agent.GetMode(), 0) << "a job of another data type stays local";
    }
    Service local(u"ncalrpc", u"", u"");
    ProgressMeterAgent agent;
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\.\\Dot", dotJob, u"OTHER"), 7);
    // Loading again releases the first binding before binding anew.
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\.\\Dot", dotJob, u"OTHER"), 7);
    const auto bindings = Bindings(root);
    EXPECT_EQ(bindings, (std::vector<std::string>{R"({"binding":"ncalrpc:"})", R"({"binding":"ncalrpc:"})"}));
    std::vector<DWORD> procs;
    for (const auto& c : local.Calls()) {
        procs.push_back(c.proc);
    }
    EXPECT_EQ(procs, (std::vector<DWORD>{1, 2, 1}));
}

TEST(ProgressMeterAgent, FailingOrAbsentServiceGivesZero) {
    ikw::testing::TestRoot root;
    ikw::SetSetting("IKW_OS", "2000");
    DWORD jobId = 0;
    AddNetworkPrinter(u"\\\\SRV\\Q7", u"NT EMF 1.008", &jobId);
    {
        ProgressMeterAgent agent;
        EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 0) << "nobody listens";
        EXPECT_EQ(agent.GetMode(), 1);
        EXPECT_EQ(agent.NVMA_Test(nullptr), 0);
    }
    Service silent(u"ncacn_np", u"SRV", u"\\pipe\\XDHPM_JK_CRSZ5_94", true);
    ProgressMeterAgent agent;
    EXPECT_EQ(agent.NVMA_Load(u"nvipgi10.dll", u"\\\\SRV\\Q7", jobId, nullptr), 0) << "no answer";
    EXPECT_EQ(silent.Calls().size(), 1u);
}

} // namespace
