/*
 * Keeps one printer's state, faults, counters and received frames behind a single lock, and
 * answers requests from them. A status read or command first gets its regular reply built from the
 * state, and that reply then passes through the fault set for its scope, which may cut, delay,
 * suppress or mark it. Text commands change the same state and faults, so a change shows in the
 * next answer. The public methods take the lock themselves and must not call one another while
 * holding it.
 */
#include "printersim/Printer.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <vector>

#include "printersim/Replies.h"
#include "printersim/Text.h"

namespace printersim {
namespace {

// Splits at runs of blanks, tabs and line ends, so no empty words come out: "ink  0 level 20\r\n"
// gives four words, and a blank line gives none.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') {
            ++i;
        }
        if (i > start) {
            out.emplace_back(text.substr(start, i - start));
        }
    }
    return out;
}

// The rest of the command from word `from` on, as written (for names and reply texts).
std::string Rest(std::string_view text, std::size_t from) {
    std::size_t i = 0;
    for (std::size_t w = 0; w < from; ++w) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        while (i < text.size() && text[i] != ' ') {
            ++i;
        }
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    std::string out(text.substr(i));
    // Drops only the line end of a control line. Blanks inside the text stay: from word 3 on, "job
    // start 7 My  file\n" gives "My  file".
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) {
        out.pop_back();
    }
    return out;
}

bool Byte(const std::string& text, std::uint8_t& out) {
    long long v = 0;
    // On failure `out` keeps its value. Hex is accepted as well, so "0xFF" gives 255 while "256"
    // and "-1" are refused.
    if (!ParseNumber(text, v) || v < 0 || v > 255) {
        return false;
    }
    out = static_cast<std::uint8_t>(v);
    return true;
}

// "NAVL" or a page count of the "IR:" reply's four hex digits.
bool ParseRemain(const std::string& text, int& out) {
    long long v = 0;
    if (text == "NAVL") {
        out = -1;
    } else if (ParseNumber(text, v) && v >= 0 && v <= 0xFFFF) {
        out = static_cast<int>(v);
    } else {
        return false;
    }
    return true;
}

// A letter sets the special state and leaves the stored level alone; a number clears the special
// state, so the level counts again. Values from 101 to 255 pass on purpose, as Ink::level allows
// them.
bool ParseLevel(const std::string& text, Ink& ink) {
    if (text == "n" || text == "r" || text == "w" || text == "i") {
        ink.special = text[0];
        return true;
    }
    std::uint8_t v = 0;
    if (!Byte(text, v)) {
        return false;
    }
    ink.special = 0;
    ink.level = v;
    return true;
}

struct KindName {
    const char* name;
    FaultKind kind;
};
// The words that the "fault" command accepts for each kind. A kind without an entry here can be
// set only through SetFault.
constexpr KindName kFaultKinds[] = {
    {"none", FaultKind::None},
    {"drop", FaultKind::Drop},
    {"late", FaultKind::Late},
    {"truncate", FaultKind::Truncate},
    {"garble", FaultKind::Garble},
    {"wrong-id", FaultKind::WrongId},
    {"close", FaultKind::Close},
    {"error-status", FaultKind::ErrorStatus},
    {"unavailable", FaultKind::Unavailable},
    {"empty", FaultKind::Empty},
    {"duplicate", FaultKind::Duplicate},
    {"wrong-pdu", FaultKind::WrongPdu},
    {"wrong-community", FaultKind::WrongCommunity},
    {"wrong-version", FaultKind::WrongVersion},
};

// The order must match FaultScope, because the index of a name is used directly as the index into
// m_faults. The loops in Control count these three scopes too.
constexpr const char* kScopeNames[] = {"status", "command", "snmp"};

void ClearError(PrinterState& s) {
    s.error = -1;
    // The state to return to depends on the job: 3 while one is active, 4 otherwise.
    s.state = s.job.active ? 3 : 4;
}

} // namespace

bool IsReplyKey(std::string_view letters) {
    // Codes up to the blank and from 0x7F on are refused. Bytes of 0x80 and above fail whether
    // char is signed or not.
    return letters.size() == 2 &&
           std::all_of(letters.begin(), letters.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

Printer::Printer(PrinterState state) : m_state(std::move(state)) {}

// Returns a copy, so the caller can read a consistent state while other threads go on changing the
// printer.
PrinterState Printer::Snapshot() const {
    std::lock_guard guard(m_lock);
    return m_state;
}

std::string Printer::Name() const {
    std::lock_guard guard(m_lock);
    return m_state.name;
}

std::string Printer::DeviceId() const {
    std::lock_guard guard(m_lock);
    return m_state.deviceId;
}

std::vector<Channel> Printer::Channels() const {
    std::lock_guard guard(m_lock);
    return m_state.channels;
}

bool Printer::HasChannel(std::uint32_t id) const {
    std::lock_guard guard(m_lock);
    return std::any_of(m_state.channels.begin(), m_state.channels.end(),
                       [id](const Channel& c) { return c.id == id; });
}

std::string Printer::Community() const {
    std::lock_guard guard(m_lock);
    return m_state.community;
}

int Printer::PrintServerType() const {
    std::lock_guard guard(m_lock);
    return m_state.printServer;
}

bool Printer::Offline() const {
    std::lock_guard guard(m_lock);
    return m_state.offline;
}

// Turns a finished reply into an Answer by applying the scope's current fault. The caller must
// hold m_lock, since the fault's counter changes here. A kind is not checked against the scope: it
// merely sets its field, and it uses up a count even where the reader of the Answer ignores that
// field.
Answer Printer::Shape(FaultScope scope, std::string reply) {
    Answer answer;
    answer.bytes = std::move(reply);
    Fault& fault = m_faults[static_cast<int>(scope)];
    if (fault.kind == FaultKind::None || fault.count == 0) {
        return answer;
    }
    if (fault.count > 0) {
        --fault.count; // this answer still gets the fault; it is cleared below when spent
    }
    switch (fault.kind) {
    case FaultKind::Drop:
        answer.kind = Answer::Kind::Drop;
        break;
    case FaultKind::Late:
        answer.delayMs = fault.arg;
        break;
    case FaultKind::Truncate: {
        const std::size_t keep =
            fault.arg > 0 ? static_cast<std::size_t>(fault.arg) : answer.bytes.size() / 2;
        // The minimum keeps a large arg from padding the reply with zero bytes. With arg 0, a
        // 7-byte reply is cut to 3 bytes; with arg 20 it stays whole.
        answer.bytes.resize(std::min(keep, answer.bytes.size()));
        break;
    }
    case FaultKind::Garble:
        // The first two bytes stay readable, and the rest are XORed with a fixed value, so the
        // length is unchanged and the damage is the same on every run.
        for (std::size_t i = 2; i < answer.bytes.size(); ++i) {
            answer.bytes[i] = static_cast<char>(answer.bytes[i] ^ 0x5A);
        }
        break;
    case FaultKind::WrongId:
        answer.wrongId = true;
        break;
    case FaultKind::Close:
        answer.kind = Answer::Kind::Close;
        break;
    case FaultKind::ErrorStatus:
        answer.errorStatus = fault.arg != 0 ? fault.arg : 2;
        break;
    case FaultKind::Unavailable:
        answer.kind = Answer::Kind::Unavailable;
        break;
    case FaultKind::Empty:
        answer.kind = Answer::Kind::None;
        break;
    case FaultKind::Duplicate:
        answer.copies = 2;
        break;
    case FaultKind::WrongPdu:
        // 0xA0 is the tag of a GetRequest, which a manager does not expect as a response.
        answer.pduType = fault.arg != 0 ? fault.arg : 0xA0;
        break;
    case FaultKind::WrongCommunity:
        answer.wrongCommunity = true;
        break;
    case FaultKind::WrongVersion:
        answer.version = fault.arg != 0 ? fault.arg : 1;
        break;
    case FaultKind::None:
        break;
    }
    // `fault` refers to the stored entry, so this resets the scope itself. With count 2, the first
    // answer leaves 1 and the second leaves 0 and lands here; a count of -1 never does.
    if (fault.count == 0) {
        fault = Fault();
    }
    return answer;
}

Answer Printer::Status(std::uint32_t channelId) {
    std::lock_guard guard(m_lock);
    ++m_stats.statusReads;
    // An offline printer still counts the read, but it leaves the fault alone, so a counted fault
    // is not used up until the printer is online again.
    if (m_state.offline) {
        Answer a;
        a.kind = Answer::Kind::Drop;
        return a;
    }
    return Shape(FaultScope::Status, StatusReplyFor(m_state, channelId));
}

Answer Printer::Command(std::string_view frame) {
    std::lock_guard guard(m_lock);
    ++m_stats.commands;
    // Recorded before the offline check, so frames sent to an offline printer are kept too. Only
    // this copy is cut; CommandReply gets the full frame.
    m_received.emplace_back(frame.substr(0, kMaxReceivedBytes));
    if (m_received.size() > kMaxReceivedFrames) {
        m_received.pop_front();
    }
    if (m_state.offline) {
        Answer a;
        a.kind = Answer::Kind::Drop;
        return a;
    }
    // CommandReply runs before Shape and may change m_state. A command therefore takes effect even
    // when the fault then drops or damages its reply, as when "rs" clears an error but the peer
    // hears nothing.
    return Shape(FaultScope::Command, CommandReply(m_state, frame));
}

Answer Printer::SnmpFault(std::string datagram) {
    std::lock_guard guard(m_lock);
    // Offline is not looked at here; only the fault of the SNMP scope is applied.
    return Shape(FaultScope::Snmp, std::move(datagram));
}

void Printer::SetFault(FaultScope scope, const Fault& fault) {
    std::lock_guard guard(m_lock);
    // Replaces the old fault together with its remaining count. A default Fault clears the scope.
    m_faults[static_cast<int>(scope)] = fault;
}

void Printer::CountDatagram(bool malformed) {
    std::lock_guard guard(m_lock);
    ++m_stats.datagrams;
    if (malformed) {
        ++m_stats.malformedDatagrams;
    }
}

PrinterStats Printer::Stats() const {
    std::lock_guard guard(m_lock);
    return m_stats;
}

std::vector<std::string> Printer::Received() const {
    std::lock_guard guard(m_lock);
    return {m_received.begin(), m_received.end()};
}

// Runs one command as a single step under the lock. Most branches check the verb and its argument
// count in their condition, some the values too, and what fails there falls through to the
// "unknown command" answer; failures inside a branch give "bad arguments". "state 300" thus ends
// as unknown, "error 300" as bad arguments.
std::string Printer::Control(std::string_view command) {
    const std::vector<std::string> w = Words(command);
    if (w.empty()) {
        return "ERR empty command";
    }
    // Held to the end of the command, so the branches work on m_state and m_faults directly;
    // calling SetFault or another locking method from here would deadlock.
    std::lock_guard guard(m_lock);
    PrinterState& s = m_state;
    const std::string& verb = w[0];
    const std::size_t n = w.size();
    auto bad = [&verb]() { return "ERR bad arguments for " + verb; };
    std::uint8_t b = 0;
    long long v = 0;

    if (verb == "state" && n == 2 && Byte(w[1], b)) {
        s.state = b;
    } else if (verb == "error" && n == 2) {
        if (w[1] == "none") {
            ClearError(s);
        } else if (Byte(w[1], b)) {
            // An error always puts the state at 0. Error 0 is a real value (cover-open uses it),
            // which is why "no error" is -1 and the job branch tests for a negative number.
            s.error = b;
            s.state = 0;
        } else {
            return bad();
        }
    } else if (verb == "paper-out" && n == 1) {
        s.state = 0;
        s.error = 6;
    } else if (verb == "paper-jam" && n == 1) {
        s.state = 0;
        s.error = 4;
    } else if (verb == "cover-open" && n == 1) {
        s.state = 0;
        s.error = 0;
    } else if (verb == "ready" && n == 1) {
        ClearError(s);
    } else if ((verb == "offline" || verb == "online") && n == 1) {
        s.offline = verb == "offline";
    } else if (verb == "warn" && n >= 2) {
        if (w[1] == "none") {
            s.warnings.clear();
        } else if ((w[1] == "add" || w[1] == "remove") && n == 3 && Byte(w[2], b)) {
            // Erasing first keeps the list free of a second copy: adding 5 to {5, 7} gives {7, 5}.
            // Removing a warning that is not set changes nothing.
            s.warnings.erase(std::remove(s.warnings.begin(), s.warnings.end(), b), s.warnings.end());
            if (w[1] == "add") {
                s.warnings.push_back(b);
            }
        } else {
            // Collected in a separate list, so one bad number leaves the old warnings as they
            // were.
            std::vector<std::uint8_t> list;
            for (std::size_t i = 1; i < n; ++i) {
                if (!Byte(w[i], b)) {
                    return bad();
                }
                list.push_back(b);
            }
            s.warnings = list;
        }
    } else if (verb == "ink" && n == 4 && ParseNumber(w[1], v) && v >= 0 && v < 10) {
        const auto i = static_cast<std::size_t>(v);
        if (i >= s.inks.size()) {
            // Slots skipped by the index get default inks: with two inks, "ink 3 level 20" also
            // creates slot 2 as black at 100 percent.
            s.inks.resize(i + 1);
        }
        Ink& ink = s.inks[i];
        long long x = 0;
        bool ok = false;
        if (w[2] == "level") {
            ok = ParseLevel(w[3], ink);
        } else if (w[2] == "code" && ParseNumber(w[3], x) && x >= 0 && x <= 0xFFFF) {
            ink.code = static_cast<std::uint16_t>(x);
            ok = true;
        } else if ((w[2] == "color" || w[2] == "extra") && Byte(w[3], b)) {
            (w[2] == "color" ? ink.color : ink.extra) = b;
            ok = true;
        }
        if (!ok) {
            return bad();
        }
    } else if (verb == "inks" && n == 2 && ParseNumber(w[1], v) && v >= 0 && v <= 10) {
        // Shrinking drops the highest slots, and growing adds default inks. The limit of 10
        // matches the indexes 0 to 9 of the "ink" command.
        s.inks.resize(static_cast<std::size_t>(v));
    } else if (verb == "ink-entry-size" && n == 2 && ParseNumber(w[1], v) && (v == 3 || v == 4)) {
        s.inkEntrySize = static_cast<int>(v);
    } else if (verb == "job" && n >= 2) {
        if (w[1] == "start" && n >= 3 && ParseNumber(w[2], v) && v >= 0 && v <= 0xFFFFFFFFLL) {
            s.job.active = true;
            s.job.id = static_cast<std::uint32_t>(v);
            s.job.name = Rest(command, 3);
            // A standing error keeps its state 0. The job is active all the same, so ClearError
            // later moves the state to 3.
            if (s.error < 0) {
                s.state = 3;
            }
        } else if (w[1] == "end" && n == 2) {
            // Resets the whole job, its kind included, while "job start" keeps a kind that was set
            // before it.
            s.job = Job();
            if (s.error < 0) {
                s.state = 4;
            }
        } else if (w[1] == "kind" && n == 3 && Byte(w[2], b)) {
            s.job.kind = b;
        } else {
            return bad();
        }
    } else if (verb == "cancel" && n == 2 && (w[1] == "on" || w[1] == "off")) {
        s.cancelRequest = w[1] == "on";
    } else if (verb == "logo" && n == 2 && w[1] == "chips") {
        // Needs its place before the hex branch, where "chips" would be refused as hex digits. The
        // stored logo bytes stay untouched.
        s.logoFromChips = true;
    } else if ((verb == "rc" || verb == "logo" || verb == "ext") && n == 2) {
        std::vector<std::uint8_t> bytes;
        if (!ParseHexBytes(w[1], bytes)) {
            return bad();
        }
        (verb == "rc" ? s.rcCode : verb == "logo" ? s.logo : s.ext) = bytes;
        if (verb == "logo") {
            // Explicit bytes end the mode that makes the logo word from the chips, so the last
            // "logo" command decides.
            s.logoFromChips = false;
        }
    } else if (verb == "rc-byte" && n == 2) {
        if (w[1] == "none") {
            s.rcByte = -1;
        } else if (Byte(w[1], b)) {
            s.rcByte = b;
        } else {
            return bad();
        }
    } else if (verb == "form" && n == 2 && (w[1] == "coded" || w[1] == "text")) {
        s.form = w[1] == "text" ? StatusForm::Text : StatusForm::Coded;
    } else if (verb == "terminator" && n == 2) {
        if (w[1] == "none") {
            s.textTerminator = -1;
        } else if (Byte(w[1], b)) {
            s.textTerminator = b;
        } else {
            return bad();
        }
    } else if (verb == "short" && n == 2 && Byte(w[1], b)) {
        s.shortStatusNo = b;
    } else if (verb == "print-server" && n == 2 && ParseNumber(w[1], v) && v >= -1 && v <= 1) {
        s.printServer = static_cast<int>(v);
    } else if (verb == "device-id" && n >= 2) {
        s.deviceId = Rest(command, 1);
    } else if (verb == "remain" && n == 3) {
        // Both values are parsed before either is stored, so a bad second one changes nothing.
        // "remain 120 NAVL" stores 120 and -1.
        int black = -1;
        int color = -1;
        if (!ParseRemain(w[1], black) || !ParseRemain(w[2], color)) {
            return bad();
        }
        s.remainBlack = black;
        s.remainColor = color;
    } else if (verb == "chip" && n >= 4 && ParseNumber(w[1], v) && v >= 0 && v < 10) {
        const auto i = static_cast<std::size_t>(v);
        if (i >= s.chips.size()) {
            // As with inks, skipped slots are filled with default chips, which count as genuine.
            s.chips.resize(i + 1);
        }
        Chip& c = s.chips[i];
        long long x = 0;
        const std::string& f = w[2];
        // The order of these tests matters. Fields that take words come first, then the number is
        // parsed with a 16-bit limit for ic1 and ic2, and the fields after the 0xFF test hold one
        // byte. "chip 0 ic1 0x1234" passes, while "chip 0 year 300" is refused.
        if (f == "log") {
            const std::string text = Rest(command, 3);
            if (!IsVendorText(text)) {
                return bad();
            }
            c.log = text;
        } else if (f == "genuine" && n == 4 && (w[3] == "yes" || w[3] == "no")) {
            c.genuine = w[3] == "yes";
        } else if (f == "terminator" && w[3] == "none") {
            c.terminator = -1;
        } else if (!ParseNumber(w[3], x) || x < 0 || x > 0xFFFF) {
            return bad();
        } else if (f == "ic1" || f == "ic2") {
            (f == "ic1" ? c.ic1 : c.ic2) = static_cast<std::uint16_t>(x);
        } else if (x > 0xFF) {
            return bad();
        } else if (f == "version") {
            c.version = static_cast<std::uint8_t>(x);
        } else if (f == "year") {
            c.year = static_cast<std::uint8_t>(x);
        } else if (f == "month") {
            c.month = static_cast<std::uint8_t>(x);
        } else if (f == "ik1") {
            c.ik1 = static_cast<std::uint8_t>(x);
        } else if (f == "ik2") {
            c.ik2 = static_cast<std::uint8_t>(x);
        } else if (f == "terminator") {
            c.terminator = static_cast<int>(x);
        } else {
            return bad();
        }
    } else if (verb == "reply" && n >= 3 && IsReplyKey(w[1])) {
        // Only a lone "none" removes the scripted reply. "reply ii none left" stores the text
        // "none left".
        if (n == 3 && w[2] == "none") {
            s.replies.erase(w[1]);
        } else {
            s.replies[w[1]] = Rest(command, 2);
        }
    } else if (verb == "fault" && n >= 3) {
        // Stays -1 for "all", which the loop at the end takes as every scope.
        int scope = -1;
        for (int i = 0; i < 3; ++i) {
            if (w[1] == kScopeNames[i]) {
                scope = i;
            }
        }
        if (scope < 0 && w[1] != "all") {
            return bad();
        }
        Fault fault;
        bool known = false;
        for (const KindName& k : kFaultKinds) {
            if (w[2] == k.name) {
                fault.kind = k.kind;
                known = true;
            }
        }
        if (!known) {
            return bad();
        }
        // Reads an optional arg, then an optional "times <count>" that must end the command.
        // "fault status late 500 times 3" has six words: arg is 500, "times" stands at index 4,
        // and 4 + 2 equals 6. Without "times" the count stays -1.
        std::size_t i = 3;
        if (i < n && w[i] != "times") {
            if (!ParseNumber(w[i], v) || v < 0 || v > 3600000) {
                return bad();
            }
            fault.arg = static_cast<int>(v);
            ++i;
        }
        if (i < n) {
            if (w[i] != "times" || i + 2 != n || !ParseNumber(w[i + 1], v) || v < 1 || v > kMaxFaultTimes) {
                return bad();
            }
            fault.count = static_cast<int>(v);
        }
        // A PDU type is one tag byte; a version travels as a one-byte INTEGER.
        if ((fault.kind == FaultKind::WrongPdu && fault.arg > 0xFF) ||
            (fault.kind == FaultKind::WrongVersion && fault.arg > 0x7F)) {
            return bad();
        }
        for (int sc = 0; sc < 3; ++sc) {
            if (scope < 0 || scope == sc) {
                // Stored only after all checks, so a refused command leaves the old faults
                // working. With "all", each scope gets its own copy and counts down separately.
                m_faults[sc] = fault;
            }
        }
    } else if (verb == "received" && n == 1) {
        std::string out;
        for (const std::string& frame : m_received) {
            out += (out.empty() ? "" : " ") + HexBytes(frame);
        }
        // The word "none" keeps the answer from being empty when no frame has arrived.
        return out.empty() ? "none" : out;
    } else if (verb == "dump" && n == 1) {
        std::ostringstream out;
        // The int conversions matter: a std::uint8_t would be written as a character, not as a
        // number.
        out << "state=" << int(s.state) << " error=" << s.error << " offline=" << int(s.offline) << " inks=";
        for (std::size_t i = 0; i < s.inks.size(); ++i) {
            out << (i != 0 ? "," : "");
            if (s.inks[i].special != 0) {
                // A special ink shows its letter instead of a level, so three slots may read
                // "inks=80,n,20".
                out << s.inks[i].special;
            } else {
                out << int(s.inks[i].level);
            }
        }
        out << " warnings=" << s.warnings.size() << " job=" << (s.job.active ? s.job.id : 0)
            << " cancel=" << int(s.cancelRequest) << " status-reads=" << m_stats.statusReads
            << " commands=" << m_stats.commands;
        return out.str();
    } else {
        return "ERR unknown command: " + std::string(command);
    }
    return "OK";
}

} // namespace printersim
