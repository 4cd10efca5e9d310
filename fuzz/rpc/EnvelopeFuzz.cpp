// The run time's envelope on both sides: any frame a client sends is a call or a refusal, any
// frame a server answers is a status with a reply no larger than the caller's buffer; a call
// that decodes survives being written again, and a call to the progress service has its
// parameters read within its bytes. The same bytes also arrive as the stream of a connection, at
// a listening server (which reads its frame and answers) and at a client waiting for its reply
// (which takes at most its buffer's size, the first byte).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "ikw/rpc.h"

namespace {

constexpr const char16_t* kInterface = u"749286b0-bbf4-11d2-b3c8-0090cc003031";
constexpr const char* kInterfaceNarrow = "749286b0-bbf4-11d2-b3c8-0090cc003031";

struct Peer {
    ikw::RpcServer server;
    sockaddr_un address{};
    socklen_t addressLength = sizeof address;
    RPC_BINDING_HANDLE binding = nullptr;
};

Peer& OwnPeer() {
    static Peer& peer = *[] {
        std::filesystem::create_directories(fuzzroot::OwnRoot("rpc-envelope") + "/drive_c");
        auto* p = new Peer;
        FUZZ_CHECK(p->server.Listen(u"ncalrpc", u"", u"", kInterface));
        FUZZ_CHECK(::getsockname(p->server.Socket(), reinterpret_cast<sockaddr*>(&p->address),
                                 &p->addressLength) == 0);
        char16_t protSeq[] = u"ncalrpc";
        RPC_WSTR text = nullptr;
        FUZZ_CHECK(RpcStringBindingComposeW(nullptr, protSeq, nullptr, nullptr, nullptr, &text) == RPC_S_OK);
        FUZZ_CHECK(RpcBindingFromStringBindingW(text, &p->binding) == RPC_S_OK);
        RpcStringFreeW(&text);
        return p;
    }();
    return peer;
}

void SendAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::vector<BYTE> ReadToEnd(int fd) {
    std::vector<BYTE> all;
    BYTE chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return all;
        }
        all.insert(all.end(), chunk, chunk + n);
    }
}

// The service's way of reading a call's parameters: strings and numbers, never past the block.
void ReadParameters(const std::vector<BYTE>& params) {
    ikw::RpcReader in(params.data(), params.size());
    const std::u16string printer = in.GetWide();
    const std::string name = in.GetNarrow();
    const std::uint32_t size = in.Get32();
    const std::vector<BYTE> block = in.GetBlock(size);
    const std::uint64_t wide = in.Get64();
    (void)wide;
    if (!in.Failed()) {
        FUZZ_CHECK(printer.size() * 2 + name.size() + block.size() + 8 <= params.size());
    }
}

// The bytes as the stream a client sends to a listening server.
void ServeStream(Peer& peer, const std::uint8_t* data, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0 &&
               ::connect(fd, reinterpret_cast<const sockaddr*>(&peer.address), peer.addressLength) == 0);
    SendAll(fd, data, size);
    ::shutdown(fd, SHUT_WR);
    bool called = false;
    FUZZ_CHECK(peer.server.ServeOne(
        [&](const ikw::RpcRequest& request, RPC_STATUS& status, std::vector<BYTE>& reply) {
            called = true;
            status = RPC_S_OK;
            reply = request.params;
            return true;
        }));
    const std::vector<BYTE> answer = ReadToEnd(fd);
    ::close(fd);
    if (called) {
        FUZZ_CHECK(answer.size() >= 12); // length, status and the reply's count
    }
}

// The bytes as the stream a server answers a client's call with.
void AnswerCall(Peer& peer, const std::uint8_t* data, std::size_t size, std::uint32_t capacity) {
    std::thread server([&] {
        const int fd = ::accept4(peer.server.Socket(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        BYTE head[4];
        (void)::recv(fd, head, sizeof head, MSG_WAITALL);
        const std::uint32_t length =
            head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
        std::vector<BYTE> request(length);
        (void)::recv(fd, request.data(), request.size(), MSG_WAITALL);
        SendAll(fd, data, size);
        ::close(fd);
    });
    const BYTE params[] = {1, 0, 0, 0};
    std::vector<BYTE> reply(capacity + 1, 0xEE);
    DWORD length = 0;
    (void)IkwRpcCall(peer.binding, nullptr, kInterface, 3, params, sizeof params, reply.data(), capacity,
                     &length);
    server.join();
    FUZZ_CHECK(length <= capacity && reply[capacity] == 0xEE);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the frame's bytes, so a read past them is caught.
    const std::vector<BYTE> frame(data, data + size);
    ikw::RpcRequest request;
    if (ikw::DecodeRpcRequest(frame.data(), frame.size(), request)) {
        ikw::RpcWriter again;
        again.PutNarrow(request.interfaceId.c_str());
        again.Put32(request.procNum);
        again.Put64(request.contextId);
        again.PutBlock(request.params.data(), static_cast<std::uint32_t>(request.params.size()));
        ikw::RpcRequest second;
        if (!ikw::DecodeRpcRequest(again.Bytes().data(), again.Bytes().size(), second) ||
            second.interfaceId != request.interfaceId || second.procNum != request.procNum ||
            second.contextId != request.contextId || second.params != request.params) {
            __builtin_trap();
        }
        if (request.interfaceId == kInterfaceNarrow) {
            ReadParameters(request.params);
        }
    }
    const std::uint32_t capacity = size > 0 ? data[0] : 0;
    RPC_STATUS status = 0;
    std::vector<BYTE> reply;
    if (ikw::DecodeRpcReply(frame.data(), frame.size(), capacity, status, reply) && reply.size() > capacity) {
        __builtin_trap();
    }
    Peer& peer = OwnPeer();
    ServeStream(peer, data, size);
    AnswerCall(peer, data, size, capacity);
    return 0;
}
