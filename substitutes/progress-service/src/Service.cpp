/*
 * Turns RPC requests into calls on the scripted agent and packs the results into replies. Handle
 * first applies the scenario's behaviour, which may leave a request unanswered, and otherwise
 * passes it to Dispatch, which checks interface, procedure number and context before reading
 * arguments. A successful load hands out a context id, and procedures numbered above it are
 * refused unless the request carries an id still held. Most procedures share the tail that writes
 * one 32-bit result, while load and the job information query write longer replies and return
 * early.
 */
#include "progressservice/Service.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace progresssvc {

namespace {

constexpr DWORD kProcLoad = 1;
constexpr DWORD kProcCount = 19;
// Larger replies than any job information block are never made, whatever size is asked.
constexpr DWORD kMaxInfoBytes = 4096;
// Longer than the run time waits for a reply.
constexpr auto kSilence = std::chrono::seconds(3);

constexpr RPC_STATUS kContextMismatch = 6;
constexpr RPC_STATUS kUnknownInterface = 1717;

} // namespace

// False means no reply is given, and status and reply then stay as the caller set them. With any
// status but RPC_S_OK the reply is emptied, so nothing half-written goes out with an error.
bool Service::Handle(const ikw::RpcRequest& request, RPC_STATUS& status, std::vector<BYTE>& reply) {
    const std::string& behaviour = m_agent.GetScenario().behaviour;
    if (behaviour == "drop") {
        return false;
    }
    if (behaviour == "silent") {
        std::this_thread::sleep_for(kSilence);
        return false;
    }
    ikw::RpcWriter out;
    status = Dispatch(request, out);
    reply = status == RPC_S_OK ? out.Bytes() : std::vector<BYTE>();
    return true;
}

RPC_STATUS Service::Dispatch(const ikw::RpcRequest& request, ikw::RpcWriter& out) {
    if (request.interfaceId != kInterfaceId) {
        return kUnknownInterface;
    }
    if (request.procNum >= kProcCount) {
        return RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    if (request.procNum > kProcLoad && m_contexts.count(request.contextId) == 0) {
        return kContextMismatch;
    }
    // "fail" alters only the answer: the agent is still called, so its own state moves on as it
    // would in a successful call.
    const bool fail = m_agent.GetScenario().behaviour == "fail";
    ikw::RpcReader in(request.params.data(), request.params.size());
    int result = 0;
    switch (request.procNum) {
    case kProcLoad: {
        const std::u16string printer = in.GetWide();
        const std::u16string library = in.GetWide();
        if (in.Failed()) {
            return RPC_X_BAD_STUB_DATA;
        }
        result = m_agent.Load(printer, library);
        std::uint64_t context = 0;
        // A refused or failing load answers with context 0 and registers nothing.
        if (result != 0 && !fail) {
            context = m_nextContext++;
            m_contexts.insert(context);
        }
        out.Put32(fail ? 0 : static_cast<std::uint32_t>(result));
        out.Put64(context);
        return RPC_S_OK;
    }
    case 2:
        result = m_agent.Free();
        // The context is dropped only when the caller is also told of success; under "fail" it
        // stays valid for further calls.
        if (result == 1 && !fail) {
            m_contexts.erase(request.contextId);
        }
        break;
    case 6: {
        const std::u16string share = in.GetWide();
        const std::u16string port = in.GetWide();
        const DWORD level = in.Get32();
        const std::vector<BYTE> data = in.GetBlock();
        if (in.Failed()) {
            return RPC_X_BAD_STUB_DATA;
        }
        result = m_agent.Open(share, port, level, data.data(), static_cast<DWORD>(data.size()));
        break;
    }
    case 7:
        result = m_agent.Close();
        break;
    case 8:
        result = m_agent.Test();
        break;
    case 11:
        result = m_agent.GetCurrentJob();
        break;
    case 12:
    case 16:
    case 17: {
        const DWORD job = in.Get32();
        if (in.Failed()) {
            return RPC_X_BAD_STUB_DATA;
        }
        result = request.procNum == 12   ? m_agent.TestJob(job)
                 : request.procNum == 16 ? m_agent.StartProgress(job)
                                         : m_agent.EndProgress(job);
        break;
    }
    case 13: {
        const DWORD job = in.Get32();
        const DWORD id = in.Get32();
        const std::vector<BYTE> data = in.GetBlock();
        if (in.Failed()) {
            return RPC_X_BAD_STUB_DATA;
        }
        result = m_agent.SetJobInfo(job, id, data.data(), static_cast<DWORD>(data.size()));
        break;
    }
    case 15: {
        const DWORD job = in.Get32();
        const DWORD id = in.Get32();
        const DWORD size = in.Get32();
        (void)in.Get32(); // the caller's returned size, in/out
        if (in.Failed()) {
            return RPC_X_BAD_STUB_DATA;
        }
        // The caller's size is capped before allocating: 10000 gives a 4096-byte buffer. Size 0
        // gives an empty one, and the agent is then not asked.
        std::vector<BYTE> buffer(std::min(size, kMaxInfoBytes));
        DWORD returned = 0;
        result = buffer.empty() ? 0
                                : m_agent.GetJobInfo(job, id, buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), &returned);
        if (fail) {
            result = 0;
            returned = 0;
        }
        out.Put32(static_cast<std::uint32_t>(result));
        // The block is cut to the buffer's size, while the count after it is the agent's own
        // figure.
        out.PutBlock(buffer.data(), std::min<DWORD>(returned, static_cast<DWORD>(buffer.size())));
        out.Put32(returned);
        return RPC_S_OK;
    }
    default:
        result = m_agent.Unused(request.procNum);
        break;
    }
    out.Put32(fail ? 0 : static_cast<std::uint32_t>(result));
    return RPC_S_OK;
}

} // namespace progresssvc
