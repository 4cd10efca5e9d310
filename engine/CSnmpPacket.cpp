/*
 * Unpacks one SNMP message into plain fields and a list of variable bindings. Decode copies the
 * caller's bytes into the packet, builds a tree of BER nodes over that copy and checks its shape
 * before it stores a field. Binding pointers lead into the packet's node pool, so the next Decode
 * call invalidates them.
 */
#include "engine/CSnmpPacket.h"

#include <cstring>
#include <new>

namespace {

constexpr BYTE kTagInteger = 0x02;
constexpr BYTE kTagOctetString = 0x04;
constexpr BYTE kTagObjectId = 0x06;
constexpr BYTE kTagSequence = 0x30;

bool IsByteInteger(const BerNode& node) {
    return node.GetTag() == kTagInteger && node.GetValue().size() == 1;
}

} // namespace

// Drops the result of the previous parse. The binding list is cleared along with the pool it
// points into.
int CSnmpPacket::Fail() {
    m_nVersion = m_nPduType = m_nRequestId = m_nErrorStatus = m_nErrorIndex = 0;
    m_strCommunity.clear();
    m_BindingList = nullptr;
    m_pool.Clear();
    m_heapRaw.reset();
    m_nParseStatus = kParseFailed;
    return m_nParseStatus;
}

BYTE* CSnmpPacket::RawBuffer(std::size_t size) {
    if (size <= kInlineBytes) {
        return m_inlineRaw;
    }
    m_heapRaw.reset(new (std::nothrow) BYTE[size]);
    return m_heapRaw.get();
}

int CSnmpPacket::Decode(const BYTE* data, int size) {
    // Old nodes view the raw buffer, so they go before new bytes overwrite it.
    Fail();
    if (data == nullptr || size <= 0) {
        return Fail();
    }
    const auto length = static_cast<std::size_t>(size);
    BYTE* raw = RawBuffer(length);
    if (raw == nullptr) {
        return Fail();
    }
    std::memcpy(raw, data, length);
    BerNode message;
    if (message.Decode(raw, length, m_pool) < 0 || message.GetTag() != kTagSequence) {
        return Fail();
    }
    const std::span<const BerNode> parts = message.GetChildren();
    // The PDU tag must have bits 0x80 and 0x20 set: 0xA2 passes, while 0x30 leaves only 0x20 and
    // fails.
    if (parts.size() != 3 || !IsByteInteger(parts[0]) || parts[1].GetTag() != kTagOctetString ||
        (parts[2].GetTag() & 0xA0) != 0xA0) {
        return Fail();
    }
    const std::span<const BerNode> pdu = parts[2].GetChildren();
    if (pdu.size() < 3 || pdu.size() > 4 || !IsByteInteger(pdu[0]) || !IsByteInteger(pdu[1]) ||
        !IsByteInteger(pdu[2]) || (pdu.size() == 4 && pdu[3].GetTag() != kTagSequence)) {
        return Fail();
    }
    m_nVersion = parts[0].GetValue()[0];
    m_strCommunity.assign(parts[1].GetValue().begin(), parts[1].GetValue().end());
    m_nPduType = parts[2].GetTag();
    m_nRequestId = pdu[0].GetValue()[0];
    m_nErrorStatus = pdu[1].GetValue()[0];
    m_nErrorIndex = pdu[2].GetValue()[0];
    // A PDU of three children leaves the list null, which GetBindingCount reports as 0.
    if (pdu.size() == 4) {
        m_BindingList = &pdu[3];
    }
    m_nParseStatus = 0;
    return m_nParseStatus;
}

int CSnmpPacket::GetBindingCount() const {
    return m_BindingList != nullptr ? static_cast<int>(m_BindingList->GetChildren().size()) : 0;
}

const BerNode* CSnmpPacket::GetBinding(int index) const {
    return index >= 0 && index < GetBindingCount() ? &m_BindingList->GetChildren()[static_cast<size_t>(index)]
                                                   : nullptr;
}

const BerNode* CSnmpPacket::GetBindingName(const BerNode& binding) {
    const auto& parts = binding.GetChildren();
    return !parts.empty() && parts.front().GetTag() == kTagObjectId ? &parts.front() : nullptr;
}

// With a single child this is the same node GetBindingName looks at.
const BerNode* CSnmpPacket::GetBindingValue(const BerNode& binding) {
    const auto& parts = binding.GetChildren();
    return parts.empty() ? nullptr : &parts.back();
}
