// One running simulated printer: its state behind a lock, the scripted faults, and the control
// commands that change it (from a scenario's timeline or from the control command line).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "printersim/PrinterModel.h"

namespace printersim {

// Where a fault strikes: status reads, command replies (local and tunnelled), or whole SNMP
// datagrams.
enum class FaultScope { Status, Command, Snmp, Count };

enum class FaultKind {
    None,
    Drop,           // no answer at all
    Late,           // answer after `arg` virtual milliseconds
    Truncate,       // only the first `arg` bytes (half when arg is 0)
    Garble,         // bytes after the first two flipped
    WrongId,        // SNMP: the response carries another request id
    Close,          // local: the connection is closed instead of answering
    ErrorStatus,    // SNMP: error-status `arg` (2 = noSuchName when 0)
    Unavailable,    // status: "status not available"
    Empty,          // status: no status now
    Duplicate,      // the answer is sent twice
    WrongPdu,       // SNMP: the response goes out as PDU type `arg` (a GetRequest when 0)
    WrongCommunity, // SNMP: the response carries another community
    WrongVersion,   // SNMP: the response carries version `arg` (SNMPv2c's 1 when 0)
};

struct Fault {
    FaultKind kind = FaultKind::None;
    int arg = 0;
    int count = -1; // how many answers it strikes; -1 = until cleared
};

// What the printer does with one request.
struct Answer {
    enum class Kind { Data, None, Unavailable, Drop, Close } kind = Kind::Data;
    std::string bytes;
    int delayMs = 0;
    bool wrongId = false;
    int errorStatus = 0;
    int copies = 1;
    int pduType = 0;  // 0: the response's own
    int version = -1; // -1: the request's own
    bool wrongCommunity = false;
};

struct PrinterStats {
    int statusReads = 0;
    int commands = 0;
    int datagrams = 0;
    int malformedDatagrams = 0;
};

// The command frames a printer keeps, newest last, and the bytes kept of each (the system's
// commands fit; the hex of all of them fits one control answer).
constexpr std::size_t kMaxReceivedFrames = 64;
constexpr std::size_t kMaxReceivedBytes = 256;

// A fault strikes at most this many answers when counted (beyond it: until cleared).
constexpr long long kMaxFaultTimes = 1000000000;

// A scripted reply's key: the two printable letters that a command frame starts with.
bool IsReplyKey(std::string_view letters);

class Printer {
public:
    explicit Printer(PrinterState state);

    PrinterState Snapshot() const;
    std::string Name() const;
    std::string DeviceId() const;
    std::vector<Channel> Channels() const;
    bool HasChannel(std::uint32_t id) const;
    std::string Community() const;
    int PrintServerType() const;
    bool Offline() const;

    Answer Status(std::uint32_t channelId);
    Answer Command(std::string_view frame);
    // The datagram-level fault for one encoded SNMP response (Kind::Data and the bytes as they
    // are when none strikes).
    Answer SnmpFault(std::string datagram);

    void SetFault(FaultScope scope, const Fault& fault);
    void CountDatagram(bool malformed);
    PrinterStats Stats() const;
    // The command frames received (local ones as framed, tunnelled ones as the tunnel carried
    // them), oldest first: the last kMaxReceivedFrames, each cut to kMaxReceivedBytes.
    std::vector<std::string> Received() const;

    // Applies one control command ("ink 0 level 20", "paper-out", "fault status drop", ...).
    // Returns "OK", an answer text ("dump"), or "ERR <reason>".
    std::string Control(std::string_view command);

private:
    Answer Shape(FaultScope scope, std::string reply);

    mutable std::mutex m_lock;
    PrinterState m_state;
    Fault m_faults[static_cast<int>(FaultScope::Count)];
    PrinterStats m_stats;
    std::deque<std::string> m_received;
};

} // namespace printersim
