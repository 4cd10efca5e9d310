// The progress service may run on a print server: whatever it answers (any stream of bytes on
// each call's connection), the client's calls end, never write past the caller's buffer, and
// tell no more bytes returned than the buffer holds. Input: the buffer size of the job
// information asked for (u16), the information id (u8), then one answer per call, each a u16
// length and that many bytes sent as they are.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "engine/ProgressMeterAgent.h"
#include "ikw/machine.h"
#include "ikw/rpc.h"
#include "ikw/spooler.h"

namespace {

constexpr const char16_t* kPrinter = u"\\\\SRV\\Q7";

struct Server {
    ikw::RpcServer listener;
    DWORD job = 0;
};

Server& OwnServer() {
    static Server& server = *[] {
        std::filesystem::create_directories(fuzzroot::OwnRoot("progress-agent") + "/drive_c");
        ikw::SetSetting("IKW_OS", "2000");
        auto* s = new Server;
        ikw::spooler::PrinterSpec printer;
        printer.name = kPrinter;
        printer.driver = u"NORVA Q7";
        FUZZ_CHECK(ikw::spooler::AddPrinter(printer) == 0);
        s->job = ikw::spooler::AddJob(kPrinter, ikw::spooler::NewJob{});
        FUZZ_CHECK(s->job != 0);
        FUZZ_CHECK(s->listener.Listen(u"ncacn_np", u"SRV", u"\\pipe\\XDHPM_JK_CRSZ5_94",
                                      u"749286b0-bbf4-11d2-b3c8-0090cc003031"));
        return s;
    }();
    return server;
}

// Answers each connection with the next answer of the input, as it stands, until told to stop.
void Serve(Server& server, const std::vector<std::string>& answers, const std::atomic<bool>& stop) {
    std::size_t next = 0;
    while (!stop.load()) {
        pollfd p{server.listener.Socket(), POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
            continue;
        }
        const int fd = ::accept4(server.listener.Socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        BYTE head[4];
        if (::recv(fd, head, sizeof head, MSG_WAITALL) == 4) {
            const std::uint32_t length =
                head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
            std::vector<BYTE> request(std::min<std::uint32_t>(length, 1u << 16));
            (void)::recv(fd, request.data(), request.size(), MSG_WAITALL);
        }
        if (next < answers.size()) {
            const std::string& a = answers[next++];
            (void)::send(fd, a.data(), a.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Server& server = OwnServer();
    if (size < 3) {
        return 0;
    }
    const DWORD bufferSize = data[0] | ((data[1] & 0x3) << 8);
    const DWORD infoId = data[2];
    std::vector<std::string> answers;
    for (std::size_t at = 3; at + 2 <= size && answers.size() < 16;) {
        const std::size_t n = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        answers.emplace_back(reinterpret_cast<const char*>(data + at + 2), n);
        at += 2 + n;
    }
    std::atomic<bool> stop{false};
    std::thread peer([&] { Serve(server, answers, stop); });
    {
        ProgressMeterAgent agent;
        if (agent.NVMA_Load(u"nvipgi10.dll", kPrinter, server.job, nullptr) != 0) {
            const DWORD job = server.job;
            (void)agent.NVMA_Open(kPrinter, u"USB001", 2, &job, sizeof job);
            (void)agent.NVMA_Test(nullptr);
            const int current = agent.NVMA_GetCurrentJob(nullptr);
            (void)agent.NVMA_TestJob(nullptr, static_cast<DWORD>(current));
            // Exactly the buffer given, so a write past it is caught.
            std::vector<BYTE> buffer(std::max<DWORD>(bufferSize, 1), 0xEE);
            DWORD returned = 0xFFFFFFFF;
            (void)agent.NVMA_GetJobInfo(nullptr, static_cast<DWORD>(current), infoId, buffer.data(),
                                        bufferSize, &returned);
            FUZZ_CHECK(returned == 0xFFFFFFFF || returned <= bufferSize);
            const DWORD clear = 2;
            (void)agent.NVMA_SetJobInfo(nullptr, static_cast<DWORD>(current), 202, &clear);
            (void)agent.NVMA_StartProgress(nullptr, static_cast<DWORD>(current));
            (void)agent.NVMA_EndProgress(nullptr, static_cast<DWORD>(current));
        }
        agent.Cleanup();
    }
    stop = true;
    peer.join();
    return 0;
}
