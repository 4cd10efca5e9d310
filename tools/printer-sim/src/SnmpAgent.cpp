/*
 * Answers SNMPv1 requests over loopback UDP on behalf of one simulated printer. A background
 * thread receives a datagram, has it turned into a reply, waits out any simulated delay and sends
 * the reply one or more times. Building the reply means decoding the request, resolving its
 * objects in order against the printer, encoding the result and finally letting the printer apply
 * a simulated fault. Some object names carry a printer command in their last arcs, so merely
 * reading such an object runs that command.
 */
#include "printersim/SnmpAgent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ikw/clock.h"
#include "printersim/Oids.h"

namespace printersim {
namespace {

// Outcome of looking up one object. The default kind is NoSuchName, so an early return of an
// untouched value refuses the object, while Drop silences the whole datagram.
struct Resolved {
    enum class Kind { Value, NoSuchName, Drop } kind = Kind::NoSuchName;
    std::string value;
    int delayMs = 0;
    int copies = 1;
};

// Turns the arcs from index from onwards into one byte each: 65.66 becomes "AB". It fails on an
// arc above 255 and when no arcs remain, so an empty command is never accepted.
bool ArcsToBytes(const snmp::Oid& oid, std::size_t from, std::string& out) {
    out.clear();
    for (std::size_t i = from; i < oid.size(); ++i) {
        if (oid[i] > 0xFF) {
            return false;
        }
        out.push_back(static_cast<char>(oid[i]));
    }
    return !out.empty();
}

Resolved FromAnswer(const Answer& a, bool leadingByte) {
    Resolved r;
    // UDP has no connection to close, so Close is treated like Drop and no reply goes out.
    if (a.kind == Answer::Kind::Drop || a.kind == Answer::Kind::Close) {
        r.kind = Resolved::Kind::Drop;
        return r;
    }
    if (a.kind != Answer::Kind::Data) {
        return r; // no status now or not available: the object has no value
    }
    r.kind = Resolved::Kind::Value;
    // Tunnel replies carry a zero byte before the data, so a 2-byte answer becomes 3 bytes.
    r.value = leadingByte ? std::string(1, '\0') + a.bytes : a.bytes;
    r.delayMs = a.delayMs;
    r.copies = a.copies;
    return r;
}

std::string ModelName(const std::string& deviceId) {
    const std::size_t at = deviceId.find("MDL:");
    if (at == std::string::npos) {
        return "printer";
    }
    const std::size_t end = deviceId.find(';', at);
    // In "MFG:X;MDL:P100;" the key is at 6 and the next semicolon at 14, which leaves 14 - 6 - 4 =
    // 4 characters, "P100". Without a closing semicolon the rest of the string is taken.
    return deviceId.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4);
}

// Maps an object name to its value. The tunnel prefixes are tested first because their names have
// a variable tail; the other objects must match exactly, with no further arcs.
Resolved Resolve(Printer& printer, const snmp::Oid& name) {
    Resolved r;
    std::string bytes;
    if (snmp::HasPrefix(name, oids::kTunnel)) {
        // This tunnel exists only for print server type 1, whereas the reset tunnel below accepts
        // any type that is not negative.
        if (printer.PrintServerType() != 1 || !ArcsToBytes(name, oids::kTunnel.size(), bytes)) {
            return r;
        }
        return FromAnswer(printer.Command(bytes), true);
    }
    if (snmp::HasPrefix(name, oids::kResetTunnel)) {
        const std::size_t at = oids::kResetTunnel.size();
        // The size test guarantees that the four header arcs read below exist.
        if (printer.PrintServerType() < 0 || name.size() < at + 4) {
            return r;
        }
        const std::uint32_t length = name[at + 3];
        // After the prefix come length + 3, 8, 0, length and then the command bytes. A 2-byte
        // command "AB" is therefore 5.8.0.2.65.66. Missing or surplus arcs make the object
        // unknown, and so does a length of 0, since ArcsToBytes rejects an empty tail.
        if (name[at] != length + 3 || name[at + 1] != 8 || name[at + 2] != 0 ||
            name.size() != at + 4 + length || !ArcsToBytes(name, at + 4, bytes)) {
            return r;
        }
        return FromAnswer(printer.Command(bytes), true);
    }
    if (name == oids::kStatus) {
        // No status now reads as an empty value; "not available" as no such object.
        const Answer a = printer.Status(kChannelSnmp);
        if (a.kind == Answer::Kind::None) {
            r.kind = Resolved::Kind::Value;
            return r;
        }
        return FromAnswer(a, false);
    }
    // The remaining objects are assumed to have a value; the final else takes that back for an
    // unknown name.
    r.kind = Resolved::Kind::Value;
    if (name == oids::kDeviceId) {
        r.value = printer.DeviceId();
    } else if (name == oids::kChannels) {
        // Each channel takes 8 bytes: the id in four and the mode in two, both low byte first,
        // then two zero bytes. Id 0x0102 with mode 3 gives 02 01 00 00 03 00 00 00.
        for (const Channel& c : printer.Channels()) {
            for (int i = 0; i < 4; ++i) {
                r.value.push_back(static_cast<char>((c.id >> (8 * i)) & 0xFFu));
            }
            r.value.push_back(static_cast<char>(c.mode & 0xFFu));
            r.value.push_back(static_cast<char>(c.mode >> 8));
            r.value.append(2, '\0');
        }
    } else if (name == oids::kSysDescr) {
        r.value = "NORVA " + ModelName(printer.DeviceId()) + " (simulated)";
    } else {
        r.kind = Resolved::Kind::NoSuchName;
    }
    return r;
}

// A Set reaches only the command tunnels: a command travels in the name whichever request
// carries it. Every other object is read-only, which an SNMPv1 agent answers as noSuchName.
bool Settable(const snmp::Oid& name) {
    return snmp::HasPrefix(name, oids::kTunnel) || snmp::HasPrefix(name, oids::kResetTunnel);
}

// The objects a walk visits, in lexicographic order. The tunnels are left out: reading one runs
// a printer command.
const snmp::Oid* const kWalked[] = {&oids::kSysDescr, &oids::kDeviceId, &oids::kChannels, &oids::kStatus};

// The first walked object after `name` that has a value (its name in `next`).
Resolved ResolveNext(Printer& printer, const snmp::Oid& name, snmp::Oid& next) {
    for (const snmp::Oid* candidate : kWalked) {
        // Only candidates strictly after name qualify, so asking with a returned name moves the
        // walk on. A shorter name that is a prefix sorts before its extensions, so a walk can
        // start from a subtree root.
        if (!std::lexicographical_compare(name.begin(), name.end(), candidate->begin(), candidate->end())) {
            continue;
        }
        Resolved r = Resolve(printer, *candidate);
        // An object without a value is passed over, but a Drop ends the search and reaches the
        // caller. When nothing is left, NoSuchName marks the end of the walk and next stays
        // unchanged.
        if (r.kind != Resolved::Kind::NoSuchName) {
            next = *candidate;
            return r;
        }
    }
    return Resolved();
}

// The response an SNMPv1 agent gives when the request cannot be answered as a whole: the
// request's own bindings with the error.
snmp::Message ErrorResponse(const snmp::Message& request, std::int32_t status, std::size_t index) {
    // Copying the request keeps its id and community, by which the sender matches the reply. The
    // index counts bindings from 1, and 0 points at none in particular.
    snmp::Message response = request;
    response.pduType = snmp::kGetResponse;
    response.errorStatus = status;
    response.errorIndex = static_cast<std::int32_t>(index);
    return response;
}

} // namespace

// For callers that do not need the number of copies.
std::optional<std::string> SnmpAgent::Respond(Printer& printer, std::string_view datagram, int& delayMs) {
    int copies = 1;
    return Respond(printer, datagram, delayMs, copies);
}

// Builds the reply to one datagram without touching the socket; no value means that nothing is to
// be sent. delayMs and copies tell the caller how late and how often to send it.
std::optional<std::string> SnmpAgent::Respond(Printer& printer, std::string_view datagram, int& delayMs,
                                              int& copies) {
    delayMs = 0;
    copies = 1;
    snmp::Message request;
    const bool decoded = snmp::Decode(datagram, request);
    // Counted before any check, so ignored and undecodable datagrams are included.
    printer.CountDatagram(!decoded);
    // An agent answers nothing it cannot read, nor another version or community.
    if (!decoded || request.version != 0 || request.community != printer.Community() || printer.Offline()) {
        return std::nullopt;
    }
    if (request.pduType != snmp::kGetRequest && request.pduType != snmp::kSetRequest &&
        request.pduType != snmp::kGetNextRequest) {
        return std::nullopt;
    }
    // Starts as a successful reply holding the request's bindings, so both lists have the same
    // indexes in the loop below.
    snmp::Message response = ErrorResponse(request, snmp::kNoError, 0);
    int commandCopies = 1;
    // A Set is all or nothing: no command runs when one of its objects cannot be set.
    for (std::size_t i = 0; request.pduType == snmp::kSetRequest && i < request.bindings.size(); ++i) {
        if (!Settable(request.bindings[i].name)) {
            response = ErrorResponse(request, snmp::kNoSuchName, i + 1);
            break;
        }
    }
    // Skipped entirely when the Set check above has failed. Otherwise bindings run in order, and a
    // later Drop or unknown name discards the values already gathered but does not undo commands
    // that ran.
    for (std::size_t i = 0; response.errorStatus == snmp::kNoError && i < request.bindings.size(); ++i) {
        snmp::VarBind& binding = response.bindings[i];
        const snmp::Oid& asked = request.bindings[i].name;
        // For a GetNext the binding's name is replaced by the object found. The request stays
        // unmodified, so an error reply can still echo the original names.
        const Resolved r = request.pduType == snmp::kGetNextRequest
                               ? ResolveNext(printer, asked, binding.name)
                               : Resolve(printer, asked);
        if (r.kind == Resolved::Kind::Drop) {
            return std::nullopt;
        }
        if (r.kind == Resolved::Kind::NoSuchName) {
            response = ErrorResponse(request, snmp::kNoSuchName, i + 1);
            break;
        }
        binding.valueTag = snmp::kOctetString;
        binding.value = r.value;
        // The slowest binding sets the delay: 100 and 300 ms give 300, not 400. Copies are
        // combined the same way.
        delayMs = std::max(delayMs, r.delayMs);
        commandCopies = std::max(commandCopies, r.copies);
    }
    std::string encoded = snmp::Encode(response);
    // The size is checked before the fault is applied, so the fault works on the tooBig reply when
    // the full one does not fit.
    if (encoded.size() > kMaxDatagramBytes) {
        response = ErrorResponse(request, snmp::kTooBig, 0);
        encoded = snmp::Encode(response);
    }
    // One datagram-level fault at a time: it either reshapes the encoded bytes or changes a
    // header field, which then needs a fresh encoding.
    const Answer fault = printer.SnmpFault(std::move(encoded));
    if (fault.kind == Answer::Kind::Drop || fault.kind == Answer::Kind::Close) {
        return std::nullopt;
    }
    // The fault's delay comes on top of the commands' delay: 300 and 200 ms give 500.
    delayMs += fault.delayMs;
    // A command's own fault (a late or doubled reply) reaches the datagram that carries it.
    copies = std::max(fault.copies, commandCopies);
    // With no header field to change, the fault's bytes go out as they are. Zero means unchanged
    // for the status and PDU type, but version uses a negative number because 0 is SNMPv1 itself.
    if (!fault.wrongId && fault.errorStatus == 0 && fault.pduType == 0 && fault.version < 0 &&
        !fault.wrongCommunity) {
        return fault.bytes;
    }
    if (fault.pduType != 0) {
        response.pduType = static_cast<std::uint8_t>(fault.pduType);
    }
    if (fault.version >= 0) {
        response.version = fault.version;
    }
    if (fault.wrongCommunity) {
        response.community += "-other";
    }
    if (fault.wrongId) {
        // Adding in unsigned arithmetic avoids signed overflow when the id is the largest 32-bit
        // value.
        response.requestId = static_cast<std::int32_t>(static_cast<std::uint32_t>(response.requestId) + 1);
    }
    if (fault.errorStatus != 0) {
        response.errorStatus = fault.errorStatus;
        response.errorIndex = 1;
    }
    return snmp::Encode(response);
}

// Binds to loopback only, so other hosts cannot reach the agent. For port 0 the system picks a
// free port, and getsockname reads it back for m_port.
bool SnmpAgent::Start(std::uint16_t port, std::string& error) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The message is built before the close, which could overwrite errno.
        error = "cannot bind UDP port " + std::to_string(port) + ": " + std::strerror(errno);
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Loop(); });
    return true;
}

// Does nothing when the agent is not running, so repeated calls are harmless. The thread is joined
// before the socket closes because Loop still uses the descriptor, which it may do for up to one
// 100 ms poll.
void SnmpAgent::Stop() {
    if (m_socket < 0) {
        return;
    }
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_socket);
    m_socket = -1;
}

void SnmpAgent::Loop() {
    // Larger than any UDP payload over IPv4, so recvfrom does not cut a datagram short.
    std::string buffer(65536, '\0');
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            continue;
        }
        int delayMs = 0;
        int copies = 1;
        const std::optional<std::string> reply =
            Respond(m_printer, std::string_view(buffer.data(), static_cast<std::size_t>(n)), delayMs, copies);
        if (!reply) {
            continue;
        }
        if (delayMs > 0) {
            const auto deadline = ikw::DeadlineAfter(static_cast<DWORD>(delayMs));
            // Sleeping in 10 ms steps lets Stop interrupt a long delay. Requests arriving
            // meanwhile wait in the socket, since this thread handles one at a time.
            while (!m_stop && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // A count of 2 sends the identical datagram twice to the same sender.
        for (int i = 0; i < copies; ++i) {
            ::sendto(m_socket, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
        }
    }
}

} // namespace printersim
