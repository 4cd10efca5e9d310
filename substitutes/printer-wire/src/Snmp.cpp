#include "printerwire/Snmp.h"

#include <algorithm>
#include <charconv>

// What a status Get of every network poll runs is marked hot, and so laid out together: the poll
// comes after the process slept, when each page of code it meets costs more than many
// instructions.
namespace printerwire::snmp {
namespace {

// Reads tag-length-value items from a bounded view; every length is checked against what is
// left, so a lying length ends the read instead of running past the datagram.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    [[gnu::hot]] bool Next(std::uint8_t& tag, std::string_view& content) {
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

    [[gnu::hot]] bool Expect(std::uint8_t wanted, std::string_view& content) {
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

[[gnu::hot]] bool ReadInteger(Reader& reader, std::int32_t& out) {
    std::string_view content;
    return reader.Expect(kInteger, content) && DecodeInteger(content, out);
}

std::string Tlv(std::uint8_t tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    out += EncodeLength(content.size());
    out.append(content);
    return out;
}

// One binding's name contents, value tag and value contents.
[[gnu::hot]] bool ReadBinding(std::string_view content, std::string_view& name, std::uint8_t& tag,
                              std::string_view& value) {
    Reader reader(content);
    if (!reader.Expect(kObjectId, name) || !reader.Next(tag, value) || !reader.AtEnd()) {
        return false;
    }
    // Only primitive values can stand in a binding of the messages this agent handles.
    return (tag & 0x20u) == 0;
}

// The message's fields into `out` and each binding, in order, to `binding` (name contents, value
// tag, value contents), which answers false for a binding that is not valid.
template <class Binding>
[[gnu::hot]] bool DecodeWith(std::string_view bytes, MessageView& out, Binding&& binding) {
    out = MessageView();
    Reader outer(bytes);
    std::string_view message;
    if (!outer.Expect(kSequence, message) || !outer.AtEnd()) {
        return false;
    }
    Reader fields(message);
    std::string_view pdu;
    std::uint8_t pduTag = 0;
    if (!ReadInteger(fields, out.version) || !fields.Expect(kOctetString, out.community) ||
        !fields.Next(pduTag, pdu) || !fields.AtEnd() || (pduTag & 0xE0u) != 0xA0u) {
        return false;
    }
    out.pduType = pduTag;
    Reader pduFields(pdu);
    std::string_view list;
    if (!ReadInteger(pduFields, out.requestId) || !ReadInteger(pduFields, out.errorStatus) ||
        !ReadInteger(pduFields, out.errorIndex) || !pduFields.Expect(kSequence, list) || !pduFields.AtEnd()) {
        return false;
    }
    Reader bindings(list);
    while (!bindings.AtEnd()) {
        std::string_view content;
        std::string_view name;
        std::string_view value;
        std::uint8_t tag = 0;
        if (out.bindingCount == kMaxBindings || !bindings.Expect(kSequence, content) ||
            !ReadBinding(content, name, tag, value) || !binding(name, tag, value)) {
            return false;
        }
        if (out.bindingCount++ == 0) {
            out.firstName = name;
            out.firstValueTag = tag;
            out.firstValue = value;
        }
    }
    return true;
}

std::size_t LengthSize(std::size_t length) {
    if (length < 0x80) {
        return 1;
    }
    std::size_t count = 0;
    for (std::size_t v = length; v != 0; v >>= 8) {
        ++count;
    }
    return 1 + count;
}

[[gnu::hot]] void PutHeader(std::string& out, std::uint8_t tag, std::size_t length) {
    out.push_back(static_cast<char>(tag));
    if (length < 0x80) {
        out.push_back(static_cast<char>(length));
        return;
    }
    char bytes[sizeof(std::size_t)];
    std::size_t count = 0;
    for (std::size_t v = length; v != 0; v >>= 8) {
        bytes[count++] = static_cast<char>(v & 0xFFu);
    }
    out.push_back(static_cast<char>(0x80u | count));
    while (count > 0) {
        out.push_back(bytes[--count]);
    }
}

std::size_t TlvSize(std::size_t length) {
    return 1 + LengthSize(length) + length;
}

// The shortest two's complement form of an integer into `bytes`: its length.
std::size_t IntegerBytes(std::int32_t value, char (&bytes)[4]) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((v >> ((3 - i) * 8)) & 0xFFu);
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
    for (std::size_t i = start; i < 4; ++i) {
        bytes[i - start] = bytes[i];
    }
    return 4 - start;
}

std::string EncodeInteger(std::int32_t value) {
    char bytes[4];
    return Tlv(kInteger, std::string_view(bytes, IntegerBytes(value, bytes)));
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

namespace {

// Walks the arcs of an object identifier's contents, each given to `arc`; false when the contents
// are not a valid identifier.
template <class Arc>
bool WalkOid(std::string_view content, Arc&& put) {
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
                put(x);
                put(static_cast<std::uint32_t>(arc - x * 40));
                first = false;
            } else {
                put(static_cast<std::uint32_t>(arc));
            }
            arc = 0;
        }
    }
    return !inArc;
}

} // namespace

bool DecodeOid(std::string_view content, Oid& out) {
    out.clear();
    return WalkOid(content, [&out](std::uint32_t arc) { out.push_back(arc); });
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
    MessageView view;
    const bool ok =
        DecodeWith(bytes, view, [&out](std::string_view name, std::uint8_t tag, std::string_view value) {
            VarBind vb;
            if (!DecodeOid(name, vb.name)) {
                return false;
            }
            vb.valueTag = tag;
            vb.value.assign(value);
            out.bindings.push_back(std::move(vb));
            return true;
        });
    if (!ok) {
        out = Message();
        return false;
    }
    out.version = view.version;
    out.community.assign(view.community);
    out.pduType = view.pduType;
    out.requestId = view.requestId;
    out.errorStatus = view.errorStatus;
    out.errorIndex = view.errorIndex;
    return true;
}

[[gnu::hot]] bool DecodeView(std::string_view bytes, MessageView& out) {
    const bool ok = DecodeWith(bytes, out, [](std::string_view name, std::uint8_t, std::string_view) {
        return WalkOid(name, [](std::uint32_t) {});
    });
    if (!ok) {
        out = MessageView();
    }
    return ok;
}

[[gnu::hot]] void EncodeGet(std::string& out, std::string_view community, std::string_view nameContent,
                            std::int32_t requestId) {
    char id[4];
    const std::size_t idLength = IntegerBytes(requestId, id);
    const std::size_t binding = TlvSize(nameContent.size()) + 2; // the name and a NULL value
    const std::size_t list = TlvSize(binding);
    const std::size_t pdu = TlvSize(idLength) + 3 + 3 + TlvSize(list); // id, error status and index
    const std::size_t body = 3 + TlvSize(community.size()) + TlvSize(pdu);
    out.clear();
    out.reserve(TlvSize(body));
    PutHeader(out, kSequence, body);
    out.append("\x02\x01\x00", 3); // version 0
    PutHeader(out, kOctetString, community.size());
    out.append(community);
    PutHeader(out, kGetRequest, pdu);
    PutHeader(out, kInteger, idLength);
    out.append(id, idLength);
    out.append("\x02\x01\x00\x02\x01\x00", 6);
    PutHeader(out, kSequence, list);
    PutHeader(out, kSequence, binding);
    PutHeader(out, kObjectId, nameContent.size());
    out.append(nameContent);
    out.append("\x05\x00", 2);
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
