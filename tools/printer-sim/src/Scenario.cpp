// Reading a scenario file. The file comes from a person, so it is read in two bounded passes:
// the JSON parse refuses a file, a nesting or a list larger than a scenario needs while it
// reads, and the second pass checks every field, naming the printer and the field it refuses.
#include <algorithm>
#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>

#include "printersim/Printer.h"
#include "printersim/Simulator.h"
#include "printersim/SocketFile.h"
#include "printersim/Text.h"

namespace printersim {
namespace {

using nlohmann::json;

// A scenario nests five deep (printers, a printer, its inks, an ink); one spare level.
constexpr int kMaxDepth = 6;

// The number of members allowed under one key, with the words that finish the message "at most 10
// inks". The limit holds for an object as well as a list, as "replies" is an object.
struct ListLimit {
    const char* key;
    std::size_t most;
    const char* what;
};
// The lists a scenario holds, as long as the printer or the system can take them.
constexpr ListLimit kListLimits[] = {
    {"printers", 32, "printers"},
    {"inks", 10, "inks"},
    {"warnings", 30, "warnings"},
    {"chips", 10, "chips"},
    {"channels", 32, "channels"},
    {"faults", 16, "faults"},
    {"remain", 2, "remain values"},
    {"replies", 256, "replies"},
    {"timeline", 10000, "timeline entries"},
    {"do", 100, "commands in one entry"},
};
// Applies to keys outside the table, to the elements of lists and to the outermost value. It must
// stay above the number of fields ReadPrinter accepts, or a printer with many fields set would be
// refused.
constexpr ListLimit kOtherList{"", 64, "entries"};

// Raised by both passes and caught in ParseScenario, which turns it into the error text. It is a
// type of its own so that a refused limit can be told apart from a syntax error of the JSON
// library.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Counts the members of every open list and object while the parser reads them.
class Bounds {
public:
    // Called by the JSON parser at the start and end of lists and objects, at keys and at plain
    // values. It throws on a broken limit, which stops the parse at that point instead of after
    // the whole document is in memory.
    bool operator()(int depth, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start: {
            // The parser passes the number of levels already open, 0 for the outermost, so depths
            // 0 to 5 pass and a seventh level is refused.
            if (depth >= kMaxDepth) {
                throw ScenarioError(Where() + ": nested deeper than " + std::to_string(kMaxDepth) +
                                    " levels");
            }
            // The element is counted in its parent list before the new level is pushed, because
            // Count works on the innermost level. Where also relies on this when it takes the
            // index as count - 1.
            const bool inList = !m_open.empty() && m_open.back().array;
            if (inList) {
                Count();
            }
            // An element of a list has no key of its own. Using the last key seen would give an
            // ink object the limit meant for the "inks" list.
            const std::string key = inList ? std::string() : m_key;
            m_open.push_back({event == json::parse_event_t::array_start, key, 0, LimitFor(key)});
            break;
        }
        case json::parse_event_t::key:
            // Object members are counted here, by key, so the value that follows is not counted a
            // second time.
            Count();
            m_key = parsed.get<std::string>();
            break;
        case json::parse_event_t::value:
            // The document may be a single plain value with no level open, so the stack is checked
            // before it is used.
            if (!m_open.empty() && m_open.back().array) {
                Count();
            }
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            m_open.pop_back();
            break;
        }
        // Returning false would drop the value from the parsed document.
        return true;
    }

private:
    // One list or object still being read; count includes the member now being read.
    struct Open {
        bool array;
        std::string key; // the key it lies under; empty for an element of a list
        std::size_t count;
        ListLimit limit;
    };

    // The match is by key alone, wherever in the document the key stands.
    static ListLimit LimitFor(const std::string& key) {
        for (const ListLimit& l : kListLimits) {
            if (key == l.key) {
                return l;
            }
        }
        return kOtherList;
    }

    // Needs at least one open level. The member is counted first, so the eleventh ink raises the
    // count to 11 and is refused against a limit of 10.
    void Count() {
        Open& o = m_open.back();
        if (++o.count > o.limit.most) {
            throw ScenarioError(Where() + ": at most " + std::to_string(o.limit.most) + " " + o.limit.what);
        }
    }

    // The path of the innermost open list or object, as "printers[0].inks".
    std::string Where() const {
        // Starts at 1 because the outermost level has no name. Each further level is named through
        // its parent: a list gives the index of its current element, an object gives the key. With
        // one printer counted so far, its ink list becomes printers[0] and then .inks.
        std::string out;
        for (std::size_t i = 1; i < m_open.size(); ++i) {
            if (m_open[i - 1].array) {
                out += "[" + std::to_string(m_open[i - 1].count - 1) + "]";
            } else {
                out += (out.empty() ? "" : ".") + m_open[i].key;
            }
        }
        return out.empty() ? std::string("the scenario") : "\"" + out + "\"";
    }

    std::vector<Open> m_open;
    std::string m_key;
};

// One JSON object of the scenario with the words that name it in an error.
class Fields {
public:
    Fields(const json& object, std::string where, std::string prefix = "")
        : m_object(object), m_where(std::move(where)), m_prefix(std::move(prefix)) {
        // Refusing other types here lets the methods below look up and walk members without
        // testing the type again.
        if (!m_object.is_object()) {
            throw ScenarioError(m_where + ": expected an object" +
                                (m_prefix.empty() ? "" : " at \"" + m_prefix + "\""));
        }
    }

    // Does not return, which lets callers go on after a failed check without an else branch. With
    // the prefix "inks[2]." and the field "level" the message names "inks[2].level".
    [[noreturn]] void Fail(const std::string& field, const std::string& expected) const {
        throw ScenarioError(m_where + ", field \"" + m_prefix + field + "\": expected " + expected);
    }

    // Refuses unknown keys, so a misspelled field is reported instead of quietly leaving its
    // default in place.
    void Only(std::initializer_list<std::string_view> known) const {
        for (const auto& [key, value] : m_object.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                Fail(key, "no such field here");
            }
        }
    }

    // The pointer leads into the JSON object itself. It is null for a missing key but not for a
    // key whose value is JSON null; IsNull tells those two apart.
    const json* Find(const char* key) const {
        const auto it = m_object.find(key);
        return it != m_object.end() ? &*it : nullptr;
    }
    bool Has(const char* key) const { return Find(key) != nullptr; }
    bool IsNull(const char* key) const { return Has(key) && Find(key)->is_null(); }
    // For required fields, or after Has: a missing key throws here.
    const json& At(const char* key) const {
        const json* v = Find(key);
        if (v == nullptr) {
            Fail(key, "a value (it is missing)");
        }
        return *v;
    }

    // An integer written as a JSON number or as a decimal or "0x" text.
    static bool IntegerOf(const json& v, long long& n) {
        // Unsigned numbers must be tested first, because the library's is_number_integer is true
        // for them as well. Numbers with a fraction part, 3.0 included, match neither test and are
        // refused.
        if (v.is_number_unsigned()) {
            // get<long long> would wrap a value above 2^63 to a negative one.
            if (v.get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) {
                return false;
            }
            n = static_cast<long long>(v.get<unsigned long long>());
            return true;
        }
        if (v.is_number_integer()) {
            n = v.get<long long>();
            return true;
        }
        return v.is_string() && ParseNumber(v.get<std::string>(), n);
    }
    // Both bounds are inclusive. The readers below cast the result to narrower types without
    // another check, so hi must fit the type it is cast to.
    long long IntValue(const std::string& field, const json& v, long long lo, long long hi) const {
        long long n = 0;
        if (!IntegerOf(v, n) || n < lo || n > hi) {
            Fail(field, "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return n;
    }
    // The fallback is not held to the range, so it can mark absence: "udp_port" allows 0 to 65535
    // and falls back to -1. A field that is present but null is refused, not treated as missing.
    long long Int(const char* key, long long lo, long long hi, long long fallback) const {
        return Has(key) ? IntValue(key, At(key), lo, hi) : fallback;
    }
    // null is written for "none" in some fields.
    long long IntOrNull(const char* key, long long lo, long long hi, long long fallback,
                        long long none) const {
        // A missing field and a null one can differ: without "terminator" a chip reply ends in
        // 0x0C, with null it gets no end byte.
        return IsNull(key) ? none : Int(key, lo, hi, fallback);
    }
    std::string Text(const char* key, const std::string& fallback) const {
        if (!Has(key)) {
            return fallback;
        }
        if (!At(key).is_string()) {
            Fail(key, "a text");
        }
        return At(key).get<std::string>();
    }
    bool Flag(const char* key, bool fallback) const {
        if (!Has(key)) {
            return fallback;
        }
        // No conversion takes place: 1 or "true" is refused.
        if (!At(key).is_boolean()) {
            Fail(key, "true or false");
        }
        return At(key).get<bool>();
    }
    // There is no fallback, so a missing key throws; callers test Has first when the field is
    // optional.
    std::vector<std::uint8_t> Hex(const char* key) const {
        std::vector<std::uint8_t> out;
        if (!At(key).is_string() || !ParseHexBytes(At(key).get<std::string>(), out)) {
            Fail(key, "pairs of hex digits");
        }
        return out;
    }
    const json& List(const char* key) const {
        if (!At(key).is_array()) {
            Fail(key, "a list");
        }
        return At(key);
    }
    // Extends the prefix, so errors inside a nested object carry the whole path, such as
    // "inks[2].". The result refers to v and must not outlive it.
    Fields Object(const std::string& field, const json& v) const {
        return Fields(v, m_where, m_prefix + field + ".");
    }

private:
    // A reference, not a copy: the parsed document must stay alive and unchanged while this object
    // is in use.
    const json& m_object;
    std::string m_where;
    std::string m_prefix;
};

std::string Item(const char* key, std::size_t i) {
    return std::string(key) + "[" + std::to_string(i) + "]";
}

// A control command as the running printer would take it: the same words serve faults and
// the timeline, so one probe printer decides for both.
bool Understood(const std::string& command) {
    // A new printer for each question, so trying a command leaves no trace in the configured ones
    // or in the next check. A command that answers something other than "OK" is refused, even if
    // the printer knows it.
    Printer probe{PrinterState{}};
    return probe.Control(command) == "OK";
}

// Missing fields get the values given here; a missing level leaves the one a new Ink starts with.
Ink ReadInk(const Fields& f) {
    f.Only({"code", "color", "extra", "level"});
    Ink ink;
    ink.code = static_cast<std::uint16_t>(f.Int("code", 0, 0xFFFF, 1));
    ink.color = static_cast<std::uint8_t>(f.Int("color", 0, 255, 0));
    ink.extra = static_cast<std::uint8_t>(f.Int("extra", 0, 255, 0));
    if (f.Has("level")) {
        const json& v = f.At("level");
        const std::string text = v.is_string() ? v.get<std::string>() : std::string();
        long long n = 0;
        // The letters are tried before numbers, as both can be written as text. "n" sets special,
        // while "7" is no listed letter and goes on to IntegerOf as a level.
        if (text.size() == 1 && std::string_view("nrwi").find(text[0]) != std::string_view::npos) {
            ink.special = text[0];
        } else if (Fields::IntegerOf(v, n) && n >= 0 && n <= 255) {
            ink.level = static_cast<std::uint8_t>(n);
        } else {
            f.Fail("level", "a level from 0 to 255 or one of \"n\", \"r\", \"w\", \"i\"");
        }
    }
    return ink;
}

Chip ReadChip(const Fields& f) {
    f.Only({"version", "year", "month", "ic1", "ic2", "ik1", "ik2", "log", "terminator", "genuine"});
    Chip c;
    c.version = static_cast<std::uint8_t>(f.Int("version", 0, 255, 1));
    c.year = static_cast<std::uint8_t>(f.Int("year", 0, 255, 10));
    c.month = static_cast<std::uint8_t>(f.Int("month", 0, 255, 5));
    c.ic1 = static_cast<std::uint16_t>(f.Int("ic1", 0, 0xFFFF, 0));
    c.ic2 = static_cast<std::uint16_t>(f.Int("ic2", 0, 0xFFFF, 0));
    c.ik1 = static_cast<std::uint8_t>(f.Int("ik1", 0, 255, 0));
    c.ik2 = static_cast<std::uint8_t>(f.Int("ik2", 0, 255, 0));
    c.genuine = f.Flag("genuine", true);
    // Must follow the reading of "genuine", which decides the default text.
    c.log = f.Text("log", c.genuine ? "NORVA" : kOtherVendorText);
    if (!IsVendorText(c.log)) {
        f.Fail("log", "a text of at most 64 printable characters without \";\"");
    }
    c.terminator = static_cast<int>(f.IntOrNull("terminator", 0, 255, 0x0C, -1));
    return c;
}

PrinterConfig ReadPrinter(const json& j, std::size_t index, const std::string& source) {
    PrinterConfig cfg;
    PrinterState& s = cfg.state;
    // The name is not known yet, so errors about it point to the printer by index, as printers[0].
    // From f onward they use the name.
    const Fields first(j, source + ": " + Item("printers", index));
    s.name = first.Text("name", "printer" + std::to_string(index));
    if (s.name.empty()) {
        first.Fail("name", "a name that is not empty");
    }
    const Fields f(j, source + ": printer \"" + s.name + "\"");
    f.Only({"name",           "socket",          "udp_port",     "community", "device_id", "channels",
            "status_form",    "print_server",    "state",        "error",     "warnings",  "inks",
            "ink_entry_size", "cancel",          "job",          "rc_code",   "logo",      "ext",
            "rc_byte",        "text_terminator", "short_status", "chips",     "remain",    "replies",
            "offline",        "faults"});
    cfg.socketPath = f.Text("socket", std::string());
    // The path is stored as written and its resolved form is only tested here; ParseScenario
    // resolves it again to compare printers.
    if (f.Has("socket") && ResolveSocketPath(cfg.socketPath).empty()) {
        f.Fail("socket", "a socket path inside the machine root");
    }
    // -1 stands for no port given; 0 is an accepted value and counts as given.
    cfg.udpPort = static_cast<int>(f.Int("udp_port", 0, 65535, -1));
    s.community = f.Text("community", s.community);
    s.deviceId = f.Text("device_id", s.deviceId);
    if (f.Has("channels")) {
        const json& list = f.List("channels");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Fields c = f.Object(Item("channels", i), list[i]);
            c.Only({"id", "mode"});
            // Both values are required, since At throws on a missing one. The upper bounds are the
            // largest values the two target types hold.
            s.channels.push_back({static_cast<std::uint32_t>(c.IntValue("id", c.At("id"), 0, 0xFFFFFFFFLL)),
                                  static_cast<std::uint16_t>(c.IntValue("mode", c.At("mode"), 0, 0xFFFF))});
        }
    } else {
        // Depends on the socket and the port read above. A printer with a port and no socket gets
        // the network channels; one with both, or with neither, gets the local ones.
        s.channels =
            cfg.socketPath.empty() && cfg.udpPort >= 0 ? DefaultNetworkChannels() : DefaultLocalChannels();
    }
    const std::string form = f.Text("status_form", "coded");
    if (form != "coded" && form != "text") {
        f.Fail("status_form", "\"coded\" or \"text\"");
    }
    s.form = form == "text" ? StatusForm::Text : StatusForm::Coded;
    s.printServer = static_cast<int>(f.Int("print_server", -1, 1, 1));
    s.state = static_cast<std::uint8_t>(f.Int("state", 0, 255, 4));
    // Missing and null both give -1, for which the status replies leave the error out.
    s.error = static_cast<int>(f.IntOrNull("error", 0, 255, -1, -1));
    if (f.Has("warnings")) {
        const json& list = f.List("warnings");
        for (std::size_t i = 0; i < list.size(); ++i) {
            s.warnings.push_back(static_cast<std::uint8_t>(f.IntValue(Item("warnings", i), list[i], 0, 255)));
        }
    }
    if (f.Has("inks")) {
        const json& list = f.List("inks");
        for (std::size_t i = 0; i < list.size(); ++i) {
            s.inks.push_back(ReadInk(f.Object(Item("inks", i), list[i])));
        }
    } else {
        // Applies when the key is missing. An empty list is taken as given and adds no inks.
        s.inks = DefaultInks();
    }
    s.inkEntrySize = static_cast<int>(f.Int("ink_entry_size", 3, 4, 3));
    s.cancelRequest = f.Flag("cancel", false);
    // An object, even an empty one, starts a job, with id 1 and kind 0 unless it says otherwise.
    // Null counts as no job.
    if (f.Has("job") && !f.IsNull("job")) {
        const Fields job = f.Object("job", f.At("job"));
        job.Only({"id", "kind", "name"});
        s.job.active = true;
        s.job.id = static_cast<std::uint32_t>(job.Int("id", 0, 0xFFFFFFFFLL, 1));
        s.job.kind = static_cast<std::uint8_t>(job.Int("kind", 0, 255, 0));
        s.job.name = job.Text("name", std::string());
    }
    if (f.Has("rc_code")) {
        s.rcCode = f.Hex("rc_code");
    }
    if (f.Has("logo")) {
        // The word "chips" is tested before the hex reading, which would refuse it. It sets a flag
        // instead of bytes, so CodedStatusReply works the value out from the chips for each reply.
        if (f.At("logo").is_string() && f.At("logo").get<std::string>() == "chips") {
            s.logoFromChips = true;
        } else {
            s.logo = f.Hex("logo");
        }
    }
    if (f.Has("ext")) {
        s.ext = f.Hex("ext");
    }
    s.rcByte = static_cast<int>(f.IntOrNull("rc_byte", 0, 255, -1, -1));
    s.textTerminator = static_cast<int>(f.IntOrNull("text_terminator", 0, 255, 0x0C, -1));
    s.shortStatusNo = static_cast<std::uint8_t>(f.Int("short_status", 0, 255, 0));
    if (f.Has("chips")) {
        const json& list = f.List("chips");
        for (std::size_t i = 0; i < list.size(); ++i) {
            s.chips.push_back(ReadChip(f.Object(Item("chips", i), list[i])));
        }
    }
    if (f.Has("remain")) {
        const json& r = f.List("remain");
        // Bounds has already refused a longer list; this catches a shorter one before r[0] and
        // r[1] are read.
        if (r.size() != 2) {
            f.Fail("remain", "two page counts (black, colour), null for none");
        }
        // Null becomes -1, which RemainPagesReply writes as "NAVL".
        s.remainBlack = r[0].is_null() ? -1 : static_cast<int>(f.IntValue("remain[0]", r[0], 0, 0xFFFF));
        s.remainColor = r[1].is_null() ? -1 : static_cast<int>(f.IntValue("remain[1]", r[1], 0, 0xFFFF));
    }
    if (f.Has("replies")) {
        const json& replies = f.At("replies");
        if (!replies.is_object()) {
            f.Fail("replies", "an object of replies by command letters");
        }
        for (const auto& [letters, text] : replies.items()) {
            // CommandReply looks replies up by the two letters of a frame, so a key of another
            // shape could not match.
            if (!IsReplyKey(letters)) {
                f.Fail("replies." + letters, "two printable command letters as the key");
            }
            if (!text.is_string()) {
                f.Fail("replies." + letters, "a text");
            }
            s.replies[letters] = text.get<std::string>();
        }
    }
    s.offline = f.Flag("offline", false);
    if (f.Has("faults")) {
        const json& list = f.List("faults");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string field = Item("faults", i);
            const Fields fault = f.Object(field, list[i]);
            fault.Only({"scope", "kind", "arg", "times"});
            // Faults use the control command's words, so both places share one vocabulary.
            std::string cmd = "fault " + fault.Text("scope", "") + " " + fault.Text("kind", "");
            if (fault.Has("arg")) {
                // The optional parts are added in the order arg, then times: with arg 500 and
                // times 2 the text ends in "500 times 2". An absent part is left out of the text
                // instead of being written with a default.
                cmd += " " + std::to_string(fault.Int("arg", 0, 3600000, 0));
            }
            if (fault.Has("times")) {
                cmd += " times " + std::to_string(fault.Int("times", 1, kMaxFaultTimes, 1));
            }
            // A missing scope or kind was put in as empty text above, so judging it is left to the
            // probe printer.
            if (!Understood(cmd)) {
                f.Fail(field, "a fault the printer knows (scope, kind and arg as for \"fault\"), not \"" +
                                  cmd + "\"");
            }
            // The command is kept as text for the start of the printer; nothing is run on it here.
            cfg.startCommands.push_back(cmd);
        }
    }
    return cfg;
}

// Needs the names of all printers, so it runs after the last one is read. Entries may stand in any
// order in the file; out.timeline ends up sorted by time.
void ReadTimeline(const json& list, const std::set<std::string>& names, const std::string& source,
                  Scenario& out) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Fields e(list[i], source + ": " + Item("timeline", i));
        e.Only({"at_ms", "printer", "do"});
        const int at = static_cast<int>(e.IntValue("at_ms", e.At("at_ms"), 0, INT_MAX));
        const std::string printer = e.Text("printer", std::string());
        // A missing or empty name skips the lookup and is stored as empty.
        if (!printer.empty() && names.count(printer) == 0) {
            e.Fail("printer", "the name of a printer of the scenario, not \"" + printer + "\"");
        }
        const json& what = e.At("do");
        // A single command is wrapped in a list so that both spellings share the loop. A value
        // that is neither text nor list is wrapped too, and then refused there as not being a
        // string.
        const json commands = what.is_array() ? what : json::array({what});
        for (std::size_t k = 0; k < commands.size(); ++k) {
            const std::string field = what.is_array() ? Item("do", k) : std::string("do");
            if (!commands[k].is_string() || !Understood(commands[k].get<std::string>())) {
                e.Fail(field, "a control command the printer takes (see \"printer-sim ctl\")");
            }
            out.timeline.push_back({at, printer, commands[k].get<std::string>()});
        }
    }
    // The sort must be stable: commands of one "do" list share a time and have to keep their
    // order. Entries at 500, 100 and 500 ms become 100, then the two at 500 as they stood in the
    // file.
    std::stable_sort(out.timeline.begin(), out.timeline.end(),
                     [](const TimedCommand& a, const TimedCommand& b) { return a.atMs < b.atMs; });
}

} // namespace

// Returns true with out filled, or false with error set and out empty. On success error is left
// untouched, so callers should go by the return value.
bool ParseScenario(std::string_view text, Scenario& out, std::string& error, const std::string& source) {
    out = Scenario();
    try {
        if (text.size() > kMaxScenarioBytes) {
            throw ScenarioError(source + ": larger than " + std::to_string(kMaxScenarioBytes) + " bytes");
        }
        json j;
        try {
            // Bounds is handed over as the parser's callback, and its exceptions come out through
            // parse.
            j = json::parse(text.begin(), text.end(), Bounds());
        } catch (const ScenarioError& e) {
            // Bounds does not know the source, so it is put in front here; the second pass adds it
            // to its own messages.
            throw ScenarioError(source + ": " + e.what());
        } catch (const json::exception& e) {
            throw ScenarioError(source + ": not JSON: " + e.what());
        }
        const Fields top(j, source);
        top.Only({"printers", "timeline"});
        if (!top.Has("printers") || !top.At("printers").is_array() || top.At("printers").empty()) {
            top.Fail("printers", "a list of at least one printer");
        }
        const json& printers = top.At("printers");
        std::set<std::string> names;
        std::set<std::string> sockets;
        for (std::size_t i = 0; i < printers.size(); ++i) {
            PrinterConfig cfg = ReadPrinter(printers[i], i, source);
            // Built again because the Fields in ReadPrinter end with that call, and the errors
            // below should name the printer in the same way.
            const Fields f(printers[i], source + ": printer \"" + cfg.state.name + "\"");
            // insert reports false for a name already in the set, so the later of two equal
            // printers is the one refused.
            if (!names.insert(cfg.state.name).second) {
                f.Fail("name", "a name no other printer of the scenario has");
            }
            // Compares resolved paths, so two different spellings of one socket are refused too.
            // Printers without a socket are skipped, or two of them would clash.
            if (!cfg.socketPath.empty() && !sockets.insert(ResolveSocketPath(cfg.socketPath)).second) {
                f.Fail("socket", "a socket no other printer of the scenario has");
            }
            out.printers.push_back(std::move(cfg));
        }
        if (top.Has("timeline")) {
            ReadTimeline(top.List("timeline"), names, source, out);
        }
    } catch (const ScenarioError& e) {
        // Throws away the printers read before the error, so a caller does not see half a
        // scenario.
        out = Scenario();
        error = e.what();
        return false;
    }
    return true;
}

// Opens in binary so that the byte count and the content match the file on platforms that
// translate line ends.
bool LoadScenarioFile(const std::string& path, Scenario& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Read one byte past the limit, never more: a device or a huge file is refused unread.
    std::string text(kMaxScenarioBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early, which is the normal case, so gcount and not the stream
    // state gives the length. If the extra byte was read too, the text is over the limit and the
    // size check in ParseScenario refuses it.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseScenario(text, out, error, path);
}

} // namespace printersim
