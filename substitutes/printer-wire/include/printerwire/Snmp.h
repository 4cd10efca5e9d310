// SNMPv1 messages as the printer's agent and the two-way library read and write them: one BER
// encoder and decoder, every length checked against the bytes that are really there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace printerwire::snmp {

constexpr std::uint8_t kInteger = 0x02;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kNull = 0x05;
constexpr std::uint8_t kObjectId = 0x06;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kGetRequest = 0xA0;
constexpr std::uint8_t kGetNextRequest = 0xA1;
constexpr std::uint8_t kGetResponse = 0xA2;
constexpr std::uint8_t kSetRequest = 0xA3;

constexpr std::int32_t kNoError = 0;
constexpr std::int32_t kTooBig = 1;
constexpr std::int32_t kNoSuchName = 2;
constexpr std::int32_t kGenErr = 5;

// A request never carries more bindings than this; longer lists are refused, not read.
constexpr std::size_t kMaxBindings = 32;

using Oid = std::vector<std::uint32_t>;

struct VarBind {
    Oid name;
    std::uint8_t valueTag = kNull;
    std::string value; // content bytes of the value (primitive values only)
};

struct Message {
    std::int32_t version = 0;
    std::string community;
    std::uint8_t pduType = kGetRequest;
    std::int32_t requestId = 0;
    std::int32_t errorStatus = 0;
    std::int32_t errorIndex = 0;
    std::vector<VarBind> bindings;
};

// Decodes one whole datagram; false for anything that is not exactly one SNMP message.
bool Decode(std::string_view bytes, Message& out);
std::string Encode(const Message& message);

// A message as views of the datagram it was decoded from: what a reader of one answer needs,
// without a copy of any of it. It takes exactly the datagrams Decode takes.
struct MessageView {
    std::int32_t version = 0;
    std::string_view community;
    std::uint8_t pduType = 0;
    std::int32_t requestId = 0;
    std::int32_t errorStatus = 0;
    std::int32_t errorIndex = 0;
    std::size_t bindingCount = 0;
    // The first binding: its name's contents (an object identifier without tag and length), the
    // value's tag and contents.
    std::string_view firstName;
    std::uint8_t firstValueTag = kNull;
    std::string_view firstValue;
};
bool DecodeView(std::string_view bytes, MessageView& out);
// The bytes Encode gives for a GetRequest (version 0) of one object, its name given as the
// object identifier's contents (EncodeOid), written into `out` (whose room is kept for the next).
void EncodeGet(std::string& out, std::string_view community, std::string_view nameContent,
               std::int32_t requestId);

// Object identifier contents (without tag and length).
bool DecodeOid(std::string_view content, Oid& out);
std::string EncodeOid(const Oid& oid);
std::string OidToText(const Oid& oid);
bool OidFromText(std::string_view text, Oid& out);
bool HasPrefix(const Oid& oid, const Oid& prefix);

// A BER length field for `length` content bytes (short form below 128, else 0x81.. long form).
std::string EncodeLength(std::size_t length);

} // namespace printerwire::snmp
