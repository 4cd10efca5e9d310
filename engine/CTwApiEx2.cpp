/*
 * Carries printer commands over SNMP when the selected channel is kSnmpChannel, and falls back to
 * the plain command channel otherwise. A command is escaped into the arcs of an object identifier,
 * wrapped in a fixed GetRequest, then stamped on sending with the printer's community and a fresh
 * request id. GetPrinterReply waits for the response carrying that id and community, and returns
 * its value without the first byte. The community and the stamp state are shared between sending
 * and receiving, so each send must be followed by its own read.
 */
#include "engine/CTwApiEx2.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/CSnmpPacket.h"
#include "engine/PrinterCommands.h"
#include "engine/TwTargetCommunity.h"
#include "foundation/CTraceLog.h"
#include "win/time.h"

namespace {

// Covers the whole wait for one response, dropped packets included.
constexpr int kSnmpReplyTimeoutMs = 2000;
constexpr BYTE kSnmpVersion1 = 0;
constexpr BYTE kTagGetResponse = 0xA2;
constexpr BYTE kMaxRequestId = 0x7F;
// Every length of the requests is written in one byte.
constexpr int kMaxShortLength = 0x7F;

// The GetRequest of a print server, up to the command arcs: version 0, community "public",
// request-id 1, no error, one binding named 1.3.6.1.4.1.2417.1.2.2.44.1.1.2.1. The lengths at
// the offsets of kD4Lengths grow by the escaped command's length.
constexpr BYTE kD4Head[] = {
    0x30, 0x2D, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA0, 0x20,
    0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x15, 0x30, 0x13, 0x06, 0x0F,
    0x2B, 0x06, 0x01, 0x04, 0x01, 0x92, 0x71, 0x01, 0x02, 0x02, 0x2C, 0x01, 0x01, 0x02, 0x01,
};
// The message, the PDU, the binding list, the binding and its name: each encloses the command, so
// each length grows with it. For 10 escaped bytes the first goes from 0x2D to 0x37.
constexpr int kD4Lengths[] = {1, 14, 25, 27, 29};
// The job reset request of a network interface, up to the arcs (L+3).8.0.L: the binding is
// named 1.3.6.1.4.1.2417.1.2.2.40.1.1.2 followed by those four arcs and the command's.
constexpr BYTE kNetRjHead[] = {
    0x30, 0x30, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',  0xA0, 0x23,
    0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x18, 0x30, 0x16, 0x06, 0x12,
    0x2B, 0x06, 0x01, 0x04, 0x01, 0x92, 0x71, 0x01, 0x02, 0x02, 0x28, 0x01, 0x01, 0x02,
};
constexpr int kNetRjLengths[] = {1, 14, 25, 27, 29};
// The NULL value that closes the binding in a request.
constexpr BYTE kNull[] = {0x05, 0x00};

constexpr int kD4Overhead = static_cast<int>(sizeof kD4Head + sizeof kNull);           // 47
// The 4 stands for the arcs written between the head and the command.
constexpr int kNetRjOverhead = static_cast<int>(sizeof kNetRjHead + 4 + sizeof kNull); // 50
// The longest escaped command each form can carry with one-byte lengths.
constexpr int kD4MaxEscaped = kMaxShortLength - kD4Head[1];       // 82
// The outermost length is the largest, so keeping it within 0x7F keeps the inner ones there too:
// 127 - 48 = 79.
constexpr int kNetRjMaxEscaped = kMaxShortLength - kNetRjHead[1]; // 79

// The plain job reset into `command`, with *outLength cleared first for the caller that
// refuses: its length, or 0 when refused.
int PlainRj(DWORD flags, BYTE kind, const char* data, int dataLength,
            BYTE (&command)[kRjHeaderSize + kRjMaxData], int* outLength) {
    if (outLength != nullptr) {
        *outLength = 0;
    }
    // A local length is needed because outLength may be null. 0 can stand for a refusal, since a
    // built command has at least its header.
    int length = 0;
    return CTwApiEx2::BuildLocalRJcommand(flags, kind, data, dataLength, command, sizeof command, &length)
               ? length
               : 0;
}

template <std::size_t N, std::size_t M>
void PutHead(BYTE* out, const BYTE (&head)[N], const int (&lengths)[M], int n) {
    // The caller must already have held n to the form's limit, or a length byte would pass 0x7F
    // and be read as a long-form length.
    std::memcpy(out, head, N);
    for (const int at : lengths) {
        out[at] = static_cast<BYTE>(head[at] + n);
    }
}

// A BER length field for `length` content bytes.
void PutBerLength(std::string& out, std::size_t length) {
    // Up to 127 the length is its own single byte. Above that, a first byte of 0x80 plus the
    // number of length bytes comes before them, high byte first: 200 gives 81 C8, 300 gives 82 01
    // 2C.
    if (length < 0x80) {
        out.push_back(static_cast<char>(length));
        return;
    }
    std::string bytes;
    for (std::size_t v = length; v != 0; v >>= 8) {
        bytes.insert(bytes.begin(), static_cast<char>(v & 0xFFu));
    }
    out.push_back(static_cast<char>(0x80 | bytes.size()));
    out += bytes;
}

void PutNode(std::string& out, BYTE tag, std::string_view content) {
    out.push_back(static_cast<char>(tag));
    PutBerLength(out, content.size());
    out.append(content);
}

std::string_view RawOf(const BerNode& node) {
    // A view without a copy, so it must be used while the node's bytes still exist.
    return {reinterpret_cast<const char*>(node.GetRaw().data()), node.GetRaw().size()};
}

bool IsRequestPdu(BYTE tag) {
    // GetRequest, GetNextRequest and SetRequest; a response or a trap is not stamped.
    return tag == 0xA0 || tag == 0xA1 || tag == 0xA3;
}

// Shared by all objects of the process, so that channels open at the same time draw different
// numbers from one sequence.
std::atomic<unsigned> g_nRequestIds{0};

// The packet keeps each community byte as one character.
bool IsCommunity(const std::u16string& got, const std::string& community) {
    // The cast to BYTE keeps bytes from 0x80 up comparable: a signed char of 0xE9 would otherwise
    // widen to a negative number and never equal the character 0x00E9.
    return std::equal(got.begin(), got.end(), community.begin(), community.end(),
                      [](char16_t a, char b) { return a == static_cast<BYTE>(b); });
}

} // namespace

CTwApiEx2::CTwApiEx2(int nameKind, LPCWSTR name, DWORD channelId) : CTwApiEx(nameKind, name, channelId) {}

BOOL CTwApiEx2::IsSnmpChannel() const {
    return GetSelectedChannel() == kSnmpChannel ? TRUE : FALSE;
}

BYTE CTwApiEx2::NextRequestId() {
    // Runs from 1 to 127 and round again: counter 126 gives 127, counter 127 gives 1. The id is
    // never 0, which StampRequest refuses, and it fits one BER byte without a sign bit.
    return static_cast<BYTE>(g_nRequestIds.fetch_add(1) % kMaxRequestId + 1);
}

BOOL CTwApiEx2::StampRequest(const BYTE* request, int length, const std::string& community, BYTE requestId,
                             std::string& out) {
    // Cleared before the checks, so a refused request leaves no partial message in the output.
    out.clear();
    if (request == nullptr || length <= 0 || requestId == 0 || requestId > kMaxRequestId ||
        community.size() > kMaxCommunityBytes) {
        return FALSE;
    }
    CSnmpPacket packet;
    BerNodePool pool;
    BerNode message;
    // Two decoders read the same bytes: the packet checks the form and gives the PDU type, the
    // node tree gives the raw fields to copy.
    if (packet.Decode(request, length) != 0 || !IsRequestPdu(packet.GetPduType()) ||
        message.Decode(request, static_cast<std::size_t>(length), pool) < 0) {
        return FALSE;
    }
    // The shape is the one the packet decoder took: version, community, PDU.
    const BerNode& pdu = message.GetChildren()[2];
    std::string pduContent;
    // The new id takes the place of child 0 of the PDU; the remaining fields are copied byte for
    // byte from child 1 on.
    PutNode(pduContent, 0x02, std::string_view(reinterpret_cast<const char*>(&requestId), 1));
    for (std::size_t i = 1; i < pdu.GetChildren().size(); ++i) {
        pduContent += RawOf(pdu.GetChildren()[i]);
    }
    // The message is rebuilt from the inside out because a community of another size changes the
    // outer length. A 57-byte request whose 6-byte community becomes 8 bytes long turns into 59
    // bytes, and its outer length goes from 0x37 to 0x39.
    std::string content = std::string(RawOf(message.GetChildren()[0]));
    PutNode(content, 0x04, community);
    PutNode(content, pdu.GetTag(), pduContent);
    PutNode(out, 0x30, content);
    return TRUE;
}

const std::string& CTwApiEx2::Community() {
    // A flag, not an empty string, marks the lookup as done, so an empty result is kept too.
    // Looking it up once also makes the reply check compare with the community that was sent.
    if (!m_bCommunityRead) {
        m_strCommunity = TwTargetCommunity(m_nNameKind, GetName());
        m_bCommunityRead = TRUE;
    }
    return m_strCommunity;
}

int CTwApiEx2::SendCommand(const char* command, int length) {
    // Cleared first, so that a command sent without a stamp is not matched against the id of an
    // earlier one.
    m_bRequestStamped = FALSE;
    if (!IsSnmpChannel()) {
        return CTwApiEx::SendCommand(command, length);
    }
    std::string stamped;
    const BYTE id = NextRequestId();
    // Bytes that are not a request this code can rebuild go out unchanged, and their reply is then
    // checked for its PDU type only.
    if (!StampRequest(reinterpret_cast<const BYTE*>(command), length, Community(), id, stamped)) {
        return CTwApiEx::SendCommand(command, length);
    }
    m_bRequestStamped = TRUE;
    m_nRequestId = id;
    return Send(stamped.data(), static_cast<int>(stamped.size()));
}

int CTwApiEx2::GetPrinterReply(char** reply) {
    if (!IsSnmpChannel()) {
        return CTwApiEx::GetPrinterReply(reply);
    }
    CTraceLog trace(u"CTwApiEx2::GetPrinterReply");
    if (reply != nullptr) {
        *reply = nullptr;
    }
    // Only the response to this very request counts: a late answer to an earlier one, a
    // duplicate, or a datagram of another agent, version or kind is dropped and the wait goes on.
    const DWORD start = GetTickCount();
    CSnmpPacket packet;
    for (int left = kSnmpReplyTimeoutMs;;) {
        char* raw = nullptr;
        const int received = ReceiveReply(&raw, left, trace, TRUE);
        if (received <= 0) {
            return received;
        }
        packet.Decode(reinterpret_cast<const BYTE*>(raw), received);
        FreeReply(raw);
        // A packet that cannot be parsed does not end the wait; the right response may still
        // follow.
        if (packet.GetParseStatus() != 0) {
            trace.Print(u"Packet result error\n");
        } else if (packet.GetPduType() != kTagGetResponse ||
                   (m_bRequestStamped &&
                    (packet.GetVersion() != kSnmpVersion1 || packet.GetRequestId() != m_nRequestId ||
                     !IsCommunity(packet.GetCommunity(), Community())))) {
            trace.Print(u"Packet dropped : version = %d, PDU type = %#x, request-id = %d (%d awaited)\n",
                        packet.GetVersion(), packet.GetPduType(), packet.GetRequestId(), m_nRequestId);
        } else {
            break;
        }
        // Every dropped packet uses up part of the same two seconds, so a stream of foreign
        // packets cannot hold the caller for longer.
        left = TimeLeft(start, kSnmpReplyTimeoutMs);
        if (left == 0) {
            return 0;
        }
    }
    // Kept in the object because the return value does not show it: an SNMP error gives 0, just as
    // silence does.
    m_nErrorStatus = packet.GetErrorStatus();
    if (packet.GetErrorStatus() != 0 || packet.GetErrorIndex() != 0) {
        trace.Print(u"Packet error : error status = %d, error index = %d\n", packet.GetErrorStatus(),
                    packet.GetErrorIndex());
        return 0;
    }
    const int bindings = packet.GetBindingCount();
    trace.Print(u"iObjectIDNum : %d\n", bindings);
    // The requests built here name one object, so a response with any other number of bindings is
    // not taken as the reply.
    if (bindings != 1) {
        return 0;
    }
    // The value's first byte is the printer's own and is not part of the reply.
    const BerNode* value = CSnmpPacket::GetBindingValue(*packet.GetBinding(0));
    // A value holding only its first byte carries no reply. A value of 21 bytes gives a reply of
    // 20.
    if (value == nullptr || value->GetValue().size() <= 1) {
        return 0;
    }
    const int length = static_cast<int>(value->GetValue().size() - 1);
    // Zeroed and one byte longer than the reply, so text in it ends with a NUL that the count
    // leaves out.
    char* buffer = new (std::nothrow) char[static_cast<std::size_t>(length) + 1]();
    if (buffer == nullptr) {
        return TW_SIZE_GIVEN;
    }
    std::memcpy(buffer, value->GetValue().data() + 1, static_cast<std::size_t>(length));
    if (reply != nullptr) {
        *reply = buffer;
    } else {
        FreeReply(buffer);
    }
    return length;
}

int CTwApiEx2::GetVornReplacementReset(char** reply) {
    if (reply != nullptr) {
        *reply = nullptr;
    }
    if (!IsChannelOpen()) {
        return TW_NOT_OPEN;
    }
    if (IsSnmpChannel()) {
        // Over SNMP the command goes only to a server of type kServerD4, the type CheckPrintServer
        // stores when a status request is answered.
        return GetPrintServerType() == kServerD4 ? GetVornReplacementResetNetWork(reply) : -1;
    }
    // On a plain channel the command is sent only if the selected one is kChipResetChannel; others
    // get -1 and nothing is sent.
    return GetSelectedChannel() == kChipResetChannel ? CTwApiEx::GetVornReplacementReset(reply) : -1;
}

int CTwApiEx2::GetVornReplacementResetNetWork(char** reply) {
    BYTE packet[kCommandBufferSize];
    const int n = WrapCommand(kCmdEx, sizeof kCmdEx, packet, sizeof packet);
    // The wrapped request still carries its template id and community; SendCommand replaces both
    // on the way out.
    return CommonTWSend(reinterpret_cast<const char*>(packet), n, reply);
}

int CTwApiEx2::GetPrinterStatus(char** reply) {
    BYTE packet[kCommandBufferSize];
    const int n = WrapCommand(kCmdSt, sizeof kCmdSt, packet, sizeof packet);
    return CommonTWSend(reinterpret_cast<const char*>(packet), n, reply);
}

// Decides in two steps: the device ID must list D4 among its commands, then a real status request
// must be answered. The channel must be open for the second step. The early returns leave the
// stored type as it was.
int CTwApiEx2::CheckPrintServer() {
    if (!IsSnmpChannel()) {
        return kServerUnknown;
    }
    CTraceLog trace(u"CTwApiEx2::CheckPrintServer");
    const std::u16string deviceId = TWGetDeviceID(m_nNameKind, GetName());
    const std::size_t at = deviceId.find(u"CMD:");
    const std::size_t end = at == std::u16string::npos ? at : deviceId.find(u';', at + 4);
    // Refuses an ID without "CMD:", without a closing semicolon, or with nothing between them.
    // From "CMD:BDC,D4;" the text searched is "BDC,D4".
    if (end == std::u16string::npos || end == at + 4) {
        return kServerUnknown;
    }
    if (deviceId.substr(at + 4, end - at - 4).find(u"D4") == std::u16string::npos) {
        return kServerUnknown;
    }
    char* reply = nullptr;
    const int result = GetPrinterStatus(&reply);
    FreeReply(reply);
    // One byte of reply is enough for kServerD4; silence, an SNMP error and a failed send all give
    // kServerInterface.
    m_nPrintServerType = result >= 1 ? kServerD4 : kServerInterface;
    trace.Print(u"result : Print Server Type = %d\n", m_nPrintServerType.load());
    return m_nPrintServerType;
}

BOOL CTwApiEx2::BuildLocalRJcommand(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                    int outSize, int* outLength) {
    if (outLength != nullptr) {
        *outLength = 0;
    }
    // Everything is checked before the first write, so a refusal leaves the output buffer
    // untouched and the length at 0.
    if (dataLength < 0 || dataLength > kRjMaxData || (dataLength > 0 && data == nullptr) || out == nullptr ||
        outSize < kRjHeaderSize + dataLength) {
        return FALSE;
    }
    // The third byte counts what follows the fourth: a zero, the kind, four flag bytes and the
    // data. The flags go low byte first. With 4 data bytes and flags 0x0102 the count is 10 and
    // the flag bytes are 02 01 00 00.
    const BYTE head[kRjHeaderSize] = {'r',
                                      'j',
                                      static_cast<BYTE>(dataLength + 6),
                                      0x00,
                                      0x00,
                                      kind,
                                      static_cast<BYTE>(flags & 0xFFu),
                                      static_cast<BYTE>((flags >> 8) & 0xFFu),
                                      static_cast<BYTE>((flags >> 16) & 0xFFu),
                                      static_cast<BYTE>(flags >> 24)};
    std::memcpy(out, head, sizeof head);
    if (dataLength > 0) {
        std::memcpy(out + kRjHeaderSize, data, static_cast<std::size_t>(dataLength));
    }
    if (outLength != nullptr) {
        *outLength = kRjHeaderSize + dataLength;
    }
    return TRUE;
}

BOOL CTwApiEx2::BuildNetWkRJcommand(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                    int outSize, int* outLength) {
    BYTE command[kRjHeaderSize + kRjMaxData];
    const int length = PlainRj(flags, kind, data, dataLength, command, outLength);
    if (length == 0 || out == nullptr || outSize < kCommandBufferSize) {
        return FALSE;
    }
    std::memset(out, 0, static_cast<std::size_t>(outSize));
    // The command's arcs follow the four of its length, escaped as in every tunnel: its first
    // six bytes are below 0x80 for every kind the system sends, and a higher kind must still
    // give a well-formed identifier.
    BYTE* arcs = out + sizeof kNetRjHead + 4;
    const int n = EscapeCommand(reinterpret_cast<const char*>(command), length, arcs, kNetRjMaxEscaped);
    if (n < 0) {
        // Escaping may have written part of the command before it ran out of room, so the buffer
        // is cleared again. The reported length is still 0 from PlainRj.
        std::memset(out, 0, static_cast<std::size_t>(outSize));
        return FALSE;
    }
    PutHead(out, kNetRjHead, kNetRjLengths, n);
    BYTE* p = out + sizeof kNetRjHead;
    *p++ = static_cast<BYTE>(length + 3);
    *p++ = 0x08;
    *p++ = 0x00;
    *p++ = static_cast<BYTE>(length);
    std::memcpy(arcs + n, kNull, sizeof kNull);
    if (outLength != nullptr) {
        *outLength = n + kNetRjOverhead;
    }
    return TRUE;
}

BOOL CTwApiEx2::BuildNetWkRJcommandMibD4(DWORD flags, BYTE kind, const char* data, int dataLength, BYTE* out,
                                         int outSize, int* outLength) {
    BYTE command[kRjHeaderSize + kRjMaxData];
    const int length = PlainRj(flags, kind, data, dataLength, command, outLength);
    if (length == 0) {
        return FALSE;
    }
    // The same reset command as in the other network form, but in the general tunnel, without the
    // four arcs in front.
    const int n = WrapCommand(reinterpret_cast<const char*>(command), length, out, outSize);
    if (outLength != nullptr) {
        *outLength = n;
    }
    return n > 0 ? TRUE : FALSE;
}

int CTwApiEx2::EscapeCommand(const char* command, int length, BYTE* out, int outSize) {
    if (length < 0 || (length > 0 && command == nullptr) || out == nullptr) {
        return -1;
    }
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const BYTE b = static_cast<BYTE>(command[i]);
        // Checked before each write, so nothing lands past outSize, though a refused command
        // leaves its first bytes in the output.
        if (n + (b >= 0x80 ? 2 : 1) > outSize) {
            return -1;
        }
        if (b >= 0x80) {
            // An identifier arc holds 7 bits per byte, so a value from 0x80 up takes two: 0xC5
            // becomes 81 45, which reads back as 128 + 69 = 197. Bytes up to 0x7F stay as they
            // are.
            out[n++] = 0x81;
            out[n++] = static_cast<BYTE>(b - 0x80);
        } else {
            out[n++] = b;
        }
    }
    return n;
}

int CTwApiEx2::WrapCommand(const char* command, int length, BYTE* out, int outSize) {
    BYTE escaped[kD4MaxEscaped];
    // The limit applies after escaping: 82 bytes below 0x80 fit, but only 41 from 0x80 up.
    const int n = EscapeCommand(command, length, escaped, sizeof escaped);
    if (n < 0) {
        if (out != nullptr && outSize > 0) {
            std::memset(out, 0, static_cast<std::size_t>(outSize));
        }
        return 0;
    }
    return MakeSnmpPacket(reinterpret_cast<const char*>(escaped), n, out, outSize);
}

int CTwApiEx2::MakeSnmpPacket(const char* escaped, int n, BYTE* out, int outSize) {
    // Cleared before the checks, so a refused packet leaves zeros and not the remains of an
    // earlier one.
    if (out != nullptr && outSize > 0) {
        std::memset(out, 0, static_cast<std::size_t>(outSize));
    }
    // Takes bytes that are already escaped and does not check them. An n of 0 is allowed and gives
    // the bare 47-byte request.
    if (out == nullptr || outSize < kCommandBufferSize || n < 0 || n > kD4MaxEscaped ||
        (n > 0 && escaped == nullptr)) {
        return 0;
    }
    PutHead(out, kD4Head, kD4Lengths, n);
    if (n > 0) {
        std::memcpy(out + sizeof kD4Head, escaped, static_cast<std::size_t>(n));
    }
    // The NULL follows the last command byte directly, so its place moves with n: 10 escaped bytes
    // put it at offset 55 of a 57-byte packet.
    std::memcpy(out + sizeof kD4Head + n, kNull, sizeof kNull);
    const int length = n + kD4Overhead;
    if (g_bTraceEnable) {
        CTraceLog trace(u"CTwApiEx2::MakeSnmpPacket");
        trace.Print(u"packet length = %d\n", length);
        trace.DumpBinary(out, length, u"SNMP packet:");
    }
    return length;
}
