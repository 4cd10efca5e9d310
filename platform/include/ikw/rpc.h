// The run time's wire form, shared by client stubs and the services of substitutes: marshalled
// parameters (little-endian 32-bit values, counted strings, counted byte blocks) and a server
// that takes one call at a time on the socket of a binding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/rpc.h"

namespace ikw {

// Every composed string binding is recorded here, one JSON object per line ("binding").
inline constexpr const char16_t* kRpcLog = u"C:\\ikw-rpc.log";

class IKW_API RpcWriter {
public:
    void Put32(std::uint32_t v);
    void Put64(std::uint64_t v);
    // Counted characters without the terminator; null is sent as an empty string.
    void PutWide(const char16_t* s);
    void PutNarrow(const char* s);
    void PutBlock(const void* p, std::uint32_t n);
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

private:
    std::vector<BYTE> m_bytes;
};

// Reads what RpcWriter wrote; any read beyond the bytes sets the failed flag and gives zeros.
class IKW_API RpcReader {
public:
    RpcReader(const BYTE* p, std::size_t n) : m_p(p), m_n(n) {}
    std::uint32_t Get32();
    std::uint64_t Get64();
    std::u16string GetWide();
    std::string GetNarrow();
    // The block's bytes, at most `limit` of them kept (the rest skipped).
    std::vector<BYTE> GetBlock(std::uint32_t limit = UINT32_MAX);
    bool Failed() const { return m_failed; }

private:
    const BYTE* Take(std::size_t n);
    const BYTE* m_p;
    std::size_t m_n;
    std::size_t m_pos{0};
    bool m_failed{false};
};

struct RpcRequest {
    std::string interfaceId; // lower case
    DWORD procNum{0};
    std::uint64_t contextId{0};
    std::vector<BYTE> params;
};

// The call a client's frame carries; false when the frame is not one.
IKW_API bool DecodeRpcRequest(const BYTE* frame, std::size_t size, RpcRequest& request);
// The status and reply a server's frame carries, the reply cut to `capacity` bytes; false when
// the frame is not one.
IKW_API bool DecodeRpcReply(const BYTE* frame, std::size_t size, std::uint32_t capacity, RPC_STATUS& status,
                            std::vector<BYTE>& reply);

class IKW_API RpcServer {
public:
    RpcServer() = default;
    ~RpcServer();
    RpcServer(const RpcServer&) = delete;
    RpcServer& operator=(const RpcServer&) = delete;

    // Listens where a client binding reaches it: "ncalrpc" by interface, "ncacn_np" by server
    // name and endpoint ("\pipe\NAME").
    bool Listen(std::u16string_view protSeq, std::u16string_view server, std::u16string_view endpoint,
                std::u16string_view interfaceId);
    // Takes one call and answers it with the handler's status and reply; a handler that returns
    // false answers nothing (the connection is dropped after the client gave up or at once).
    // Returns false when the listening socket failed.
    using Handler = std::function<bool(const RpcRequest&, RPC_STATUS& status, std::vector<BYTE>& reply)>;
    bool ServeOne(const Handler& handler);
    int Socket() const { return m_fd; }

private:
    int m_fd{-1};
};

// The address key of a binding's socket (the same text on both sides).
IKW_API std::string RpcAddressKey(std::u16string_view protSeq, std::u16string_view server,
                                  std::u16string_view endpoint, std::u16string_view interfaceId);

} // namespace ikw
