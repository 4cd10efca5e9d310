// progress-service: the progress service of a print server, answering the PM_RPCV2 procedures
// over the layer's RPC transport from a scripted job list (see README.md).
//
//   progress-service <scenario.json> [--with-parent]
//
// --with-parent: end when the process that started it ends (tests that die leave no service).
// Prints "ready" once it listens; runs until it is terminated.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ikw/root.h"
#include "ikw/rpc.h"
#include "ikw/text.h"
#include "progressservice/AgentScenario.h"
#include "progressservice/Service.h"

namespace {

constexpr char kUsage[] = "usage: progress-service <scenario.json> [--with-parent]\n";

int Help() {
    std::fputs(kUsage, stdout);
    std::fputs("Answers the print server's progress procedures (PM_RPCV2) over the layer's RPC transport\n"
               "from the scenario's job list; prints \"ready\" once it listens, and runs until ended.\n"
               "  <scenario.json>  the jobs, the listening endpoint and the call log (see README.md)\n"
               "  --with-parent    ends when the process that started it ends\n"
               "  --help           this text\n"
               "Exit code 1 for a scenario that cannot be read or an endpoint it cannot listen on,\n"
               "2 for bad arguments.\n",
               stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Help is looked for in every argument and before the other checks, so it works without a
    // usable root and beside otherwise wrong arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Help();
        }
    }
    if (!ikw::RootIsThere("progress-service")) {
        return 1;
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--with-parent") != 0)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argc == 3) {
        // The parent's id is taken before the death signal is requested. A parent that ends
        // between the two steps would send no signal, but the process then gets a new parent, so
        // the second getppid differs and the service ends itself.
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) {
            return 1; // the parent ended before the request took hold
        }
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "progress-service: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    progresssvc::Scenario scenario;
    std::string error;
    if (!progresssvc::ParseScenario(text.str(), scenario, error)) {
        std::fprintf(stderr, "progress-service: %s\n", error.c_str());
        return 1;
    }
    // The endpoint and log path are copied out first, because the scenario is moved into the agent
    // below and must not be read afterwards.
    const progresssvc::Listen where = scenario.listen;
    const std::u16string log = scenario.log.empty() ? u"C:\\ikw-progress-service.log" : scenario.log;
    progresssvc::Agent agent(std::move(scenario), log);
    progresssvc::Service service(agent);
    ikw::RpcServer server;
    if (!server.Listen(where.protSeq, where.server, where.endpoint,
                       ikw::FromUtf8(progresssvc::kInterfaceId))) {
        std::fprintf(stderr, "progress-service: cannot listen on %s:%s%s\n",
                     ikw::ToUtf8(where.protSeq).c_str(), ikw::ToUtf8(where.server).c_str(),
                     ikw::ToUtf8(where.endpoint).c_str());
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered in full, so without the flush a program waiting for "ready"
    // would not see it while the service runs.
    std::fflush(stdout);
    // The work happens in the condition: each pass hands a request to Handle, whose false result,
    // meaning no reply, goes back to the server. The loop ends when ServeOne itself returns false.
    while (
        server.ServeOne([&service](const ikw::RpcRequest& r, RPC_STATUS& status, std::vector<BYTE>& reply) {
            return service.Handle(r, status, reply);
        })) {
    }
    // Reached only when serving stops by itself, which counts as a failure; the usual end is a
    // signal.
    return 1;
}
