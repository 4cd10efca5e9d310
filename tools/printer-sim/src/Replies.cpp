/*
 * Turns a PrinterState into the byte strings a simulated printer sends back: coded, text and short
 * status, chip data, page counts and the answers to framed commands. CommandReply checks a frame,
 * applies the command's effect to the state and builds the answer, going through StatusReplyFor
 * when status is asked for. StatusReplyFor picks the layout from the channel and the state's form.
 * The status, chip and page builders take their input as const, so state changes are confined to
 * CommandReply and its helper ClearError.
 */
#include "printersim/Replies.h"

#include <cstdio>

namespace printersim {
namespace {

constexpr std::string_view kCodedHeader = "@BDC ST2\r\n";
constexpr std::string_view kTextHeader = "@BDC ST\r\n";
constexpr std::string_view kChipHeader = "@BDC PS\r\n";
// A coded field states its length in one byte, which bounds its data at 255.
constexpr std::size_t kMaxFieldData = 255;

// The digit count is a minimum width, not a cut: Hex(5, 2) gives "05", but Hex(0x123, 2) gives
// "123". Callers that need a fixed width must pass a value that fits it.
std::string Hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// Appends the code, the length and the data. Longer data is cut to 255 bytes, so the length byte
// agrees with what follows and a reader can find the next field.
void Field(std::string& body, std::uint8_t code, const std::string& data) {
    const std::size_t n = data.size() < kMaxFieldData ? data.size() : kMaxFieldData;
    body.push_back(static_cast<char>(code));
    body.push_back(static_cast<char>(n));
    body.append(data, 0, n);
}

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// The coded form has one byte per ink code: codes of 16 bits travel as their high byte, which
// the reader then replaces by the code paired with the colour.
char CodedInkCode(std::uint16_t code) {
    // 0x0041 travels as 0x41 and 0x1234 as 0x12.
    return static_cast<char>(code > 0xFF ? code >> 8 : code);
}

// A special letter wins over the numeric level. Both results are two characters wide, which lets
// TextStatusReply join the levels without a separator.
std::string TextLevel(const Ink& ink) {
    switch (ink.special) {
    case 'n':
        return "NA";
    case 'r':
        return "RE";
    case 'w':
        return "WE";
    case 'i':
        return "CI";
    default:
        return Hex(ink.level, 2);
    }
}

// Space is refused too. Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or
// unsigned (above 0x7F).
bool Printable(char c) {
    return c > 0x20 && c < 0x7F;
}

std::string ErrorReply(std::string_view frame) {
    std::string letters = "??";
    if (frame.size() >= 2 && Printable(frame[0]) && Printable(frame[1])) {
        letters.assign(frame.substr(0, 2));
    }
    return letters + ":NA;";
}

// An error of -1 means none. The state returned to depends on the job, so a caller that also drops
// the job must set the state itself afterwards.
void ClearError(PrinterState& p) {
    p.error = -1;
    p.state = p.job.active ? 3 : 4;
}

} // namespace

std::vector<Channel> DefaultLocalChannels() {
    return {
        {kChannelLocalCommand, 0x0007}, {kChannelStatusA, kModeStatus}, {kChannelShortStatus, kModeStatus}};
}

std::vector<Channel> DefaultNetworkChannels() {
    return {{kChannelSnmp, 0x8007}};
}

std::vector<Ink> DefaultInks(std::uint8_t level) {
    return {{3, 1, level, 0, 0}, {5, 3, level, 0, 0}, {4, 2, level, 0, 0}, {1, 0, level, 0, 0}};
}

// ChipInfoReply ends its fields with ";", so a semicolon inside this text would close the LOG
// field early. An empty text passes.
bool IsVendorText(const std::string& text) {
    if (text.size() > kMaxVendorText) {
        return false;
    }
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E || c == ';') {
            return false;
        }
    }
    return true;
}

// Bit i of the second byte marks chip i as not genuine: with chips 0 and 2 not genuine the result
// is 00 05. Chips beyond the eighth have no bit and are ignored.
std::vector<std::uint8_t> LogoFromChips(const std::vector<Chip>& chips) {
    std::uint8_t low = 0;
    for (std::size_t i = 0; i < chips.size() && i < 8; ++i) {
        if (!chips[i].genuine) {
            low = static_cast<std::uint8_t>(low | (1u << i));
        }
    }
    return {0x00, low};
}

std::string CodedStatusReply(const PrinterState& p) {
    std::string body;
    Field(body, 0x01, std::string(1, static_cast<char>(p.state)));
    // A negative error leaves the whole field out instead of sending a value for "none".
    if (p.error >= 0) {
        Field(body, 0x02, std::string(1, static_cast<char>(p.error)));
    }
    if (!p.warnings.empty()) {
        Field(body, 0x04, Bytes(p.warnings));
    }
    if (!p.inks.empty()) {
        // The first data byte tells the reader how long an ink entry is, so it must match the
        // bytes pushed in the loop. A size other than 4 counts as 3.
        const int size = p.inkEntrySize == 4 ? 4 : 3;
        std::string data(1, static_cast<char>(size));
        for (const Ink& ink : p.inks) {
            data.push_back(CodedInkCode(ink.code));
            data.push_back(static_cast<char>(ink.color));
            data.push_back(ink.special != 0 ? ink.special : static_cast<char>(ink.level));
            if (size == 4) {
                data.push_back(static_cast<char>(ink.extra));
            }
        }
        Field(body, 0x0F, data);
    }
    Field(body, 0x13, std::string(1, static_cast<char>(p.cancelRequest ? 0x81 : 0x00)));
    if (p.job.active) {
        std::string data(1, static_cast<char>(p.job.kind));
        // Low byte first: id 0x01020304 is sent as 04 03 02 01.
        for (int i = 0; i < 4; ++i) {
            data.push_back(static_cast<char>((p.job.id >> (8 * i)) & 0xFFu));
        }
        // The kind and the id already use 5 bytes, so the name gets at most 250 and Field has
        // nothing to cut.
        data += p.job.name.substr(0, kMaxFieldData - 5);
        Field(body, 0x19, data);
    }
    if (!p.rcCode.empty()) {
        Field(body, 0x0E, Bytes(p.rcCode));
    }
    // The value worked out from the chips takes precedence over a stored logo, so field 0x24
    // appears at most once.
    if (p.logoFromChips) {
        Field(body, 0x24, Bytes(LogoFromChips(p.chips)));
    } else if (!p.logo.empty()) {
        Field(body, 0x24, Bytes(p.logo));
    }
    if (!p.ext.empty()) {
        Field(body, 0x1F, Bytes(p.ext));
    }
    std::string out(kCodedHeader);
    // The body length goes low byte first: 300 is sent as 2C 01. At most nine fields of up to 257
    // bytes each keep it well within 16 bits.
    out.push_back(static_cast<char>(body.size() & 0xFFu));
    out.push_back(static_cast<char>((body.size() >> 8) & 0xFFu));
    return out + body;
}

std::string TextStatusReply(const PrinterState& p) {
    std::string out(kTextHeader);
    out += "ST:" + Hex(p.state, 2) + ";";
    if (p.error >= 0) {
        out += "ER:" + Hex(static_cast<unsigned>(p.error), 2) + ";";
    }
    if (!p.inks.empty()) {
        out += "IQ:";
        for (const Ink& ink : p.inks) {
            // Levels 50 and 'n' come out as "IQ:32NA;".
            out += TextLevel(ink);
        }
        out += ";";
    }
    if (!p.warnings.empty()) {
        out += "WR:";
        for (std::size_t i = 0; i < p.warnings.size(); ++i) {
            out += (i != 0 ? "," : "") + Hex(p.warnings[i], 2);
        }
        out += ";";
    }
    if (p.rcByte >= 0) {
        out += "RC:" + Hex(static_cast<unsigned>(p.rcByte), 2) + ";";
    }
    if (!p.inks.empty()) {
        out += "INK:";
        for (std::size_t i = 0; i < p.inks.size(); ++i) {
            out += (i != 0 ? "," : "") + Hex(p.inks[i].code, 4);
        }
        out += ";";
    }
    out += "CA:" + Hex(p.cancelRequest ? 0x81 : 0x00, 2) + ";";
    if (p.textTerminator >= 0) {
        out.push_back(static_cast<char>(p.textTerminator));
    }
    return out;
}

std::string ShortStatusReply(const PrinterState& p) {
    std::string out = "hbm";
    out += "\xFE\x02";
    out.push_back(static_cast<char>(p.shortStatusNo));
    // Zero bytes are pushed singly, since a zero inside an appended literal would end it.
    out.push_back('\0');
    out += "\xFF";
    out.push_back('\0');
    return out;
}

std::string StatusReplyFor(const PrinterState& p, std::uint32_t channelId) {
    // This channel gets the short layout whatever form the printer is set to.
    if (channelId == kChannelShortStatus) {
        return ShortStatusReply(p);
    }
    return p.form == StatusForm::Text ? TextStatusReply(p) : CodedStatusReply(p);
}

std::string ChipInfoReply(const Chip& c) {
    std::string out(kChipHeader);
    out += "II:" + Hex(c.version, 2) + ";";
    out += "PDY:" + Hex(c.year, 2) + ";";
    out += "PDM:" + Hex(c.month, 2) + ";";
    out += "IC1:" + Hex(c.ic1, 4) + ";";
    out += "IC2:" + Hex(c.ic2, 4) + ";";
    out += "IK1:" + Hex(c.ik1, 2) + ";";
    out += "IK2:" + Hex(c.ik2, 2) + ";";
    out += "LOG:" + c.log + ";";
    if (c.terminator >= 0) {
        out.push_back(static_cast<char>(c.terminator));
    }
    return out;
}

std::string RemainPagesReply(const PrinterState& p) {
    auto group = [](int v) {
        // The mask keeps a count at four digits: 291 black pages and -1 for colour give
        // "IR:0123NAVL;".
        return v < 0 ? std::string("NAVL") : Hex(static_cast<unsigned>(v) & 0xFFFFu, 4);
    };
    return std::string(kChipHeader) + "IR:" + group(p.remainBlack) + group(p.remainColor) + ";\x0C";
}

std::string CommandReply(PrinterState& p, std::string_view frame) {
    if (frame.size() < 4) {
        return ErrorReply(frame);
    }
    // The parameter length is low byte first, so "st" 01 00 01 is a whole frame with one parameter
    // byte. The casts to unsigned stop a byte above 0x7F from turning the length negative.
    const std::size_t plen = static_cast<std::uint8_t>(frame[2]) | (static_cast<std::uint8_t>(frame[3]) << 8);
    // The length must match exactly; a cut frame and one with trailing bytes are both refused,
    // before any state changes.
    if (frame.size() != 4 + plen) {
        return ErrorReply(frame);
    }
    const std::string letters(frame.substr(0, 2));
    const std::string_view params = frame.substr(4);
    std::string reply;
    if (letters == "st" && params == "\x01") {
        reply = StatusReplyFor(p, kChannelSnmp);
    } else if (letters == "pe" && params == "\x01") {
        // Other errors stay set, yet the command still answers OK.
        if (p.error == 6 || p.error == 18) {
            ClearError(p);
        }
        reply = "pe:01:OK;";
    } else if (letters == "pj" && params == "\x01") {
        if (p.error == 4) {
            ClearError(p);
        }
        reply = "pj:01:OK;";
    } else if (letters == "rs" && params == "\x01") {
        ClearError(p);
        p.cancelRequest = false;
        p.job = Job();
        // ClearError ran while the job was still there and may have chosen 3, so the idle value is
        // set after the job is dropped.
        p.state = 4;
        reply = "rs:OK;";
    } else if (letters == "rj" && params.size() >= 6 && params[0] == '\0') {
        p.cancelRequest = false;
        p.job = Job();
        // Dropping the job does not clear an error, so the state is left alone while one is set.
        if (p.error < 0) {
            p.state = 4;
        }
        reply = "rj:OK;";
    } else if (letters == "ex" && params == std::string_view("\0\0\0\0\x19\0", 6)) {
        reply = "ex:OK;";
    } else if (letters == "ii" && params == "\x01") {
        reply = RemainPagesReply(p);
    } else if (letters == "ii" && params.size() == 2 && params[0] == '\x01') {
        const std::size_t k = static_cast<std::uint8_t>(params[1]);
        // Slots count from 1, and 0 also means the first chip: 0 and 1 give index 0, 3 gives index
        // 2.
        const std::size_t slot = k == 0 ? 0 : k - 1;
        if (slot < p.chips.size()) {
            reply = ChipInfoReply(p.chips[slot]);
        } else {
            reply = ErrorReply(frame);
        }
    } else {
        reply = ErrorReply(frame);
    }
    // A scripted reply answers any well-framed command with these letters.
    if (const auto it = p.replies.find(letters); it != p.replies.end()) {
        // The lookup comes last, so a scripted text replaces the answer but not the effect: a
        // scripted "rs" still resets the job and the error.
        return it->second;
    }
    return reply;
}

} // namespace printersim
