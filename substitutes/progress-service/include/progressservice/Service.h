// The progress service's side of the PM_RPCV2 interface: unmarshals each call, answers it from
// the scripted agent and marshals the reply the client expects. Context handles are made by
// the load procedure and checked on every later call.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "ikw/rpc.h"
#include "progressservice/AgentScenario.h"

namespace progresssvc {

inline constexpr const char* kInterfaceId = "749286b0-bbf4-11d2-b3c8-0090cc003031";

class Service {
public:
    explicit Service(Agent& agent) : m_agent(agent) {}
    // An ikw::RpcServer handler: false when the scenario wants the call left unanswered.
    bool Handle(const ikw::RpcRequest& request, RPC_STATUS& status, std::vector<BYTE>& reply);

private:
    RPC_STATUS Dispatch(const ikw::RpcRequest& request, ikw::RpcWriter& out);

    Agent& m_agent;
    std::set<std::uint64_t> m_contexts;
    std::uint64_t m_nextContext{0x5C0001};
};

} // namespace progresssvc
