// Any bytes as the parameters of a call to the progress service (first byte: the procedure),
// or, with the top bit of the first byte set, as a scenario file. A reply never holds more
// than the service's bound, and a refused call carries no reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "progressservice/AgentScenario.h"
#include "progressservice/Service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    if ((data[0] & 0x80) != 0) {
        progresssvc::Scenario scenario;
        std::string error;
        if (!progresssvc::ParseScenario(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                        scenario, error) &&
            (error.empty() || !scenario.jobs.empty())) {
            std::abort();
        }
        return 0;
    }
    progresssvc::Scenario scenario;
    std::string error;
    if (!progresssvc::ParseScenario(
            R"({"jobs": [{"agent": 1, "win": 1, "document": "Report", "inkset": [2, 17, 18], "step": 10}]})",
            scenario, error)) {
        std::abort();
    }
    progresssvc::Agent agent(scenario, u"");
    progresssvc::Service service(agent);
    ikw::RpcWriter load;
    load.PutWide(u"\\\\SRV\\Q7");
    load.PutWide(u"nvipgi10.dll");
    RPC_STATUS status = 0;
    std::vector<BYTE> reply;
    service.Handle({progresssvc::kInterfaceId, 1, 0, load.Bytes()}, status, reply);
    ikw::RpcReader loaded(reply.data(), reply.size());
    loaded.Get32();
    const std::uint64_t context = loaded.Get64();
    if (status != RPC_S_OK || context == 0) {
        std::abort();
    }
    ikw::RpcRequest call{progresssvc::kInterfaceId, data[0] % 20u, context,
                         std::vector<BYTE>(data + 1, data + size)};
    reply.clear();
    service.Handle(call, status, reply);
    if ((status != RPC_S_OK && !reply.empty()) || reply.size() > 4 + 4 + 4096 + 4) {
        std::abort();
    }
    return 0;
}
