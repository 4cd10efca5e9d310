// The run time's envelope on both sides: any frame a client sends is a call or a refusal, any
// frame a server answers is a status with a reply no larger than the caller's buffer; a call
// that decodes survives being written again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ikw/rpc.h"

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
    }
    const std::uint32_t capacity = size > 0 ? data[0] : 0;
    RPC_STATUS status = 0;
    std::vector<BYTE> reply;
    if (ikw::DecodeRpcReply(frame.data(), frame.size(), capacity, status, reply) && reply.size() > capacity) {
        __builtin_trap();
    }
    return 0;
}
