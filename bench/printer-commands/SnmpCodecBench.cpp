// One tunnelled command's SNMP work, encode of the request and decode of the printer's
// response, by the system's own code and by net-snmp for the same PDUs, side by side. The
// system's runs also count the heap allocations they make per command.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/CSnmpPacket.h"
#include "engine/CTwApiEx2.h"
#include "engine/PrinterCommands.h"

namespace {
std::atomic<long> g_allocations{0};

// Out of line: GCC inlines the replaced operator delete into its callers and then takes the free()
// of a block that the replaced operator new allocated for a mismatched pair.
[[gnu::noinline]] void Release(void* p) noexcept {
    std::free(p);
}
} // namespace

// Every C++ allocation of this program is counted; net-snmp's own come from malloc.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}

namespace {

enum class Form { Tunnel, ResetTunnel };

struct Command {
    Form form;
    std::string bytes;    // the command frame
    std::string reply;    // the printer's reply to it
    std::string response; // the agent's whole response datagram (built by net-snmp)
    std::vector<oid> name;
};

const oid kTunnel[] = {1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 44, 1, 1, 2, 1};
const oid kResetTunnel[] = {1, 3, 6, 1, 4, 1, 2417, 1, 2, 2, 40, 1, 1, 2};
const char kJobName[] = "Quarterly report.pdf";

std::string RjCommand() {
    BYTE out[64];
    int length = 0;
    CTwApiEx2::BuildLocalRJcommand(0x8000012C, 1, kJobName, sizeof kJobName - 1, out, sizeof out, &length);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
}

netsnmp_session Session() {
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    session.community_len = 6;
    return session;
}

// The built message within net-snmp's buffer (a reverse build ends at the buffer's end).
const u_char* Message(const u_char* buffer, std::size_t bufferLength, std::size_t length) {
    return netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE)
               ? buffer + bufferLength - length
               : buffer;
}

Command Make(Form form, std::string bytes, std::string reply) {
    Command c{form, std::move(bytes), std::move(reply), {}, {}};
    if (form == Form::Tunnel) {
        c.name.assign(std::begin(kTunnel), std::end(kTunnel));
    } else {
        c.name.assign(std::begin(kResetTunnel), std::end(kResetTunnel));
        c.name.insert(c.name.end(),
                      {static_cast<oid>(c.bytes.size() + 3), 8, 0, static_cast<oid>(c.bytes.size())});
    }
    for (const unsigned char b : c.bytes) {
        c.name.push_back(b);
    }
    netsnmp_session session = Session();
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    pdu->version = SNMP_VERSION_1;
    pdu->community = reinterpret_cast<u_char*>(strdup("public"));
    pdu->community_len = 6;
    pdu->reqid = 1;
    const std::string value = std::string(1, '\0') + c.reply;
    snmp_pdu_add_variable(pdu, c.name.data(), c.name.size(), ASN_OCTET_STR, value.data(), value.size());
    std::size_t bufferLength = 1024;
    std::size_t length = 0;
    auto* buffer = static_cast<u_char*>(std::malloc(bufferLength));
    if (snmp_build(&buffer, &bufferLength, &length, &session, pdu) == 0) {
        c.response.assign(reinterpret_cast<const char*>(Message(buffer, bufferLength, length)), length);
    }
    std::free(buffer);
    snmp_free_pdu(pdu);
    return c;
}

const Command& Get(int which) {
    static const Command commands[] = {
        Make(Form::Tunnel, std::string(kCmdSt, sizeof kCmdSt), "@BDC ST2\r\n" + std::string(60, '\x11')),
        Make(Form::Tunnel, std::string(kCmdEx, sizeof kCmdEx), "ex:OK;"),
        Make(Form::Tunnel, std::string(kCmdIiLong, sizeof kCmdIiLong), "@BDC PS\r\nII:01105A1B2C0003NORVA;"),
        Make(Form::Tunnel, RjCommand(), "rj:OK;"),
        Make(Form::ResetTunnel, RjCommand(), "rj:OK;"),
    };
    return commands[which];
}

void BM_System(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Command& c = Get(which);
    BYTE request[kCommandBufferSize];
    const long allocationsBefore = g_allocations.load();
    for (auto _ : state) {
        int n = 0;
        if (c.form == Form::Tunnel) {
            n = CTwApiEx2::WrapCommand(c.bytes.data(), static_cast<int>(c.bytes.size()), request,
                                       sizeof request);
        } else {
            CTwApiEx2::BuildNetWkRJcommand(0x8000012C, 1, kJobName, sizeof kJobName - 1, request,
                                           sizeof request, &n);
        }
        benchmark::DoNotOptimize(n);
        CSnmpPacket packet;
        packet.Decode(reinterpret_cast<const BYTE*>(c.response.data()), static_cast<int>(c.response.size()));
        const BerNode* value =
            packet.GetBindingCount() == 1 ? CSnmpPacket::GetBindingValue(*packet.GetBinding(0)) : nullptr;
        if (value == nullptr || value->GetValue().size() != c.reply.size() + 1) {
            state.SkipWithError("the response did not decode");
            break;
        }
        benchmark::DoNotOptimize(value->GetValue().data());
    }
    state.counters["heap_allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - allocationsBefore), benchmark::Counter::kAvgIterations);
}

void BM_NetSnmp(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Command& c = Get(which);
    netsnmp_session session = Session();
    // A v1 parse reads the datagram without changing it.
    std::vector<u_char> response(c.response.begin(), c.response.end());
    std::size_t bufferLength = 1024;
    auto* buffer = static_cast<u_char*>(std::malloc(bufferLength));
    for (auto _ : state) {
        // The request: the command's arcs, a NULL value, the whole message.
        std::vector<oid> name;
        if (c.form == Form::Tunnel) {
            name.assign(std::begin(kTunnel), std::end(kTunnel));
        } else {
            name.assign(std::begin(kResetTunnel), std::end(kResetTunnel));
            name.insert(name.end(),
                        {static_cast<oid>(c.bytes.size() + 3), 8, 0, static_cast<oid>(c.bytes.size())});
        }
        for (const unsigned char b : c.bytes) {
            name.push_back(b);
        }
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        pdu->version = SNMP_VERSION_1;
        pdu->community = reinterpret_cast<u_char*>(strdup("public"));
        pdu->community_len = 6;
        pdu->reqid = 1;
        snmp_add_null_var(pdu, name.data(), name.size());
        std::size_t length = 0;
        snmp_build(&buffer, &bufferLength, &length, &session, pdu);
        benchmark::DoNotOptimize(length);
        snmp_free_pdu(pdu);

        // The response, and its one value.
        auto* parsed = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
        const int rc = snmp_parse(nullptr, &session, parsed, response.data(), response.size());
        if (rc != 0 || parsed->variables == nullptr || parsed->variables->val_len != c.reply.size() + 1) {
            snmp_free_pdu(parsed);
            state.SkipWithError("the response did not decode");
            break;
        }
        benchmark::DoNotOptimize(parsed->variables->val.string);
        snmp_free_pdu(parsed);
    }
    std::free(buffer);
}

// Each command's two runs one after the other.
const bool g_registered = [] {
    static const char* names[] = {"st", "ex", "ii", "rj_print_server", "rj_network_interface"};
    for (int i = 0; i < 5; ++i) {
        benchmark::RegisterBenchmark((std::string(names[i]) + "/system").c_str(), BM_System)->Arg(i);
        benchmark::RegisterBenchmark((std::string(names[i]) + "/net-snmp").c_str(), BM_NetSnmp)->Arg(i);
    }
    return true;
}();

} // namespace
