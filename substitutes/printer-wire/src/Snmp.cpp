#include "printerwire/Snmp.h"

#include <algorithm>
#include <charconv>

namespace printerwire::snmp {
namespace {

// Reads tag-length-value items from a bounded view; every length is checked against what is
// left, so a lying length ends the read instead of running past the datagram.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    bool Next(std::uint8_t& tag, std::string_view& content) {
        if (m_bytes.size() - m_pos < 2) {
            return false;
        }
        tag = static_cast<std::uint8_t>(m_bytes[m_pos]);
        std::size_t pos = m_pos + 1;
        const auto first = static_cast<std::uint8_t>(m_bytes[pos++]);
        std::size_t length = 0;
        if (first < 0x80) {
            length = first;
        } else {
            const std::size_t count = first & 0x7Fu;
            // Indefinite lengths (0x80) are not SNMP; more than four length bytes cannot fit a datagram.
            if (count == 0 || count > 4 || m_bytes.size() - pos < count) {
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                length = (length << 8) | static_cast<std::uint8_t>(m_bytes[pos++]);
            }
        }
        if (length > m_bytes.size() - pos) {
            return false;
        }
        content = m_bytes.substr(pos, length);
        m_pos = pos + length;
        return true;
    }

    bool Expect(std::uint8_t wanted, std::string_view& content) {
        std::uint8_t tag = 0;
        return Next(tag, content) && tag == wanted;
    }

    bool AtEnd() const { return m_pos == m_bytes.size(); }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
};

bool DecodeInteger(std::string_view content, std::int32_t& out) {
    if (content.empty() || content.size() > 4) {
        return false;
    }
    std::uint32_t value = (static_cast<std::uint8_t>(content[0]) & 0x80u) != 0 ? 0xFFFFFFFFu : 0u;
    for (char c : content) {
        value = (value << 8) | static_cast<std::uint8_t>(c);
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool ReadInteger(Reader& reader, std::int32_t& out) {
    std::string_view content;
    return reader.Expect(kInteger, content) && DecodeInteger(content, out);
}

std::string Tlv(std::uint8_t tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    out += EncodeLength(content.size());
    out.append(content);
    return out;
}

std::string EncodeInteger(std::int32_t value) {
    // Shortest two's complement form.
    std::string bytes;
    auto v = static_cast<std::uint32_t>(value);
    for (int i = 3; i >= 0; --i) {
        bytes.push_back(static_cast<char>((v >> (i * 8)) & 0xFFu));
    }
    std::size_t start = 0;
    while (start < 3) {
        const auto b0 = static_cast<std::uint8_t>(bytes[start]);
        const auto b1 = static_cast<std::uint8_t>(bytes[start + 1]);
        if ((b0 == 0x00 && (b1 & 0x80u) == 0) || (b0 == 0xFF && (b1 & 0x80u) != 0)) {
            ++start;
        } else {
            break;
        }
    }
    return Tlv(kInteger, std::string_view(bytes).substr(start));
}

bool DecodeBinding(std::string_view content, VarBind& out) {
    Reader reader(content);
    std::string_view name;
    std::string_view value;
    std::uint8_t tag = 0;
    if (!reader.Expect(kObjectId, name) || !DecodeOid(name, out.name) || !reader.Next(tag, value) ||
        !reader.AtEnd()) {
        return false;
    }
    // Only primitive values can stand in a binding of the messages this agent handles.
    if ((tag & 0x20u) != 0) {
        return false;
    }
    out.valueTag = tag;
    out.value.assign(value);
    return true;
}

} // namespace

std::string EncodeLength(std::size_t length) {
    if (length < 0x80) {
        return std::string(1, static_cast<char>(length));
    }
    std::string bytes;
    for (std::size_t v = length; v != 0; v >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xFFu));
    }
    return std::string(1, static_cast<char>(0x80u | bytes.size())) + bytes;
}

bool DecodeOid(std::string_view content, Oid& out) {
    out.clear();
    if (content.empty() || content.size() > 128) {
        return false;
    }
    std::uint64_t arc = 0;
    bool first = true;
    bool inArc = false;
    for (char c : content) {
        const auto b = static_cast<std::uint8_t>(c);
        if (!inArc && b == 0x80) {
            return false; // a sub-identifier may not start with a padding byte
        }
        arc = (arc << 7) | (b & 0x7Fu);
        if (arc > 0xFFFFFFFFu) {
            return false;
        }
        inArc = (b & 0x80u) != 0;
        if (!inArc) {
            if (first) {
                const std::uint32_t x = arc < 40 ? 0 : (arc < 80 ? 1 : 2);
                out.push_back(x);
                out.push_back(static_cast<std::uint32_t>(arc - x * 40));
                first = false;
            } else {
                out.push_back(static_cast<std::uint32_t>(arc));
            }
            arc = 0;
        }
    }
    return !inArc;
}

std::string EncodeOid(const Oid& oid) {
    std::string out;
    if (oid.size() < 2) {
        return out;
    }
    auto put = [&out](std::uint64_t arc) {
        char tmp[10];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>(arc & 0x7Fu);
            arc >>= 7;
        } while (arc != 0);
        while (n > 1) {
            out.push_back(static_cast<char>(static_cast<std::uint8_t>(tmp[--n]) | 0x80u));
        }
        out.push_back(tmp[0]);
    };
    put(static_cast<std::uint64_t>(oid[0]) * 40 + oid[1]);
    for (std::size_t i = 2; i < oid.size(); ++i) {
        put(oid[i]);
    }
    return out;
}

std::string OidToText(const Oid& oid) {
    std::string out;
    for (std::size_t i = 0; i < oid.size(); ++i) {
        if (i != 0) {
            out += '.';
        }
        out += std::to_string(oid[i]);
    }
    return out;
}

bool OidFromText(std::string_view text, Oid& out) {
    out.clear();
    if (!text.empty() && text.front() == '.') {
        text.remove_prefix(1);
    }
    while (!text.empty()) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::uint32_t value = 0;
        const auto res = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || res.ec != std::errc() || res.ptr != part.data() + part.size()) {
            return false;
        }
        out.push_back(value);
        if (dot == std::string_view::npos) {
            break;
        }
        text.remove_prefix(dot + 1);
    }
    return out.size() >= 2;
}

bool HasPrefix(const Oid& oid, const Oid& prefix) {
    return oid.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

bool Decode(std::string_view bytes, Message& out) {
    out = Message();
    Reader outer(bytes);
    std::string_view message;
    if (!outer.Expect(kSequence, message) || !outer.AtEnd()) {
        return false;
    }
    Reader fields(message);
    std::string_view community;
    std::string_view pdu;
    std::uint8_t pduTag = 0;
    if (!ReadInteger(fields, out.version) || !fields.Expect(kOctetString, community) ||
        !fields.Next(pduTag, pdu) || !fields.AtEnd() || (pduTag & 0xE0u) != 0xA0u) {
        return false;
    }
    out.community.assign(community);
    out.pduType = pduTag;
    Reader pduFields(pdu);
    std::string_view list;
    if (!ReadInteger(pduFields, out.requestId) || !ReadInteger(pduFields, out.errorStatus) ||
        !ReadInteger(pduFields, out.errorIndex) || !pduFields.Expect(kSequence, list) || !pduFields.AtEnd()) {
        return false;
    }
    Reader bindings(list);
    while (!bindings.AtEnd()) {
        std::string_view binding;
        if (out.bindings.size() == kMaxBindings || !bindings.Expect(kSequence, binding)) {
            return false;
        }
        VarBind vb;
        if (!DecodeBinding(binding, vb)) {
            return false;
        }
        out.bindings.push_back(std::move(vb));
    }
    return true;
}

std::string Encode(const Message& message) {
    std::string list;
    for (const VarBind& vb : message.bindings) {
        list += Tlv(kSequence, Tlv(kObjectId, EncodeOid(vb.name)) + Tlv(vb.valueTag, vb.value));
    }
    std::string pdu = EncodeInteger(message.requestId) + EncodeInteger(message.errorStatus) +
                      EncodeInteger(message.errorIndex) + Tlv(kSequence, list);
    std::string body =
        EncodeInteger(message.version) + Tlv(kOctetString, message.community) + Tlv(message.pduType, pdu);
    return Tlv(kSequence, body);
}

} // namespace printerwire::snmp
