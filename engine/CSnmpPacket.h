// An SNMPv1 message as the printer answers a tunnelled command: version, community and a PDU
// of three one-byte integers and, optionally, the variable-binding list.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "engine/BerNode.h"
#include "engine/BerNodePool.h"

class CSnmpPacket {
public:
    static constexpr int kParseFailed = 255;

    // A datagram up to this size is copied into the packet itself; a longer one takes the heap.
    static constexpr std::size_t kInlineBytes = 1472;

    CSnmpPacket() = default;
    // The nodes view the packet's own copy of the bytes and point at each other.
    CSnmpPacket(const CSnmpPacket&) = delete;
    CSnmpPacket& operator=(const CSnmpPacket&) = delete;

    // 0 when the bytes hold a message of that shape, else kParseFailed (the parse status).
    int Decode(const BYTE* data, int size);

    int GetParseStatus() const { return m_nParseStatus; }
    BYTE GetVersion() const { return m_nVersion; }
    const std::u16string& GetCommunity() const { return m_strCommunity; }
    BYTE GetPduType() const { return m_nPduType; }
    BYTE GetRequestId() const { return m_nRequestId; }
    BYTE GetErrorStatus() const { return m_nErrorStatus; }
    BYTE GetErrorIndex() const { return m_nErrorIndex; }

    // The variable-binding list (null for a PDU without one) and its bindings.
    const BerNode* GetBindingList() const { return m_BindingList; }
    int GetBindingCount() const;
    const BerNode* GetBinding(int index) const;
    // A binding's name: its first child when that is an object identifier; its value: the last.
    static const BerNode* GetBindingName(const BerNode& binding);
    static const BerNode* GetBindingValue(const BerNode& binding);

private:
    int Fail();
    // Room for `size` bytes of the copy, or null when memory runs out.
    BYTE* RawBuffer(std::size_t size);

    BYTE m_nVersion{0};
    std::u16string m_strCommunity;
    BYTE m_nPduType{0};
    BYTE m_nRequestId{0};
    BYTE m_nErrorStatus{0};
    BYTE m_nErrorIndex{0};
    int m_nParseStatus{kParseFailed};
    const BerNode* m_BindingList{nullptr}; // in m_pool
    BerNodePool m_pool;
    BYTE m_inlineRaw[kInlineBytes];
    std::unique_ptr<BYTE[]> m_heapRaw;
};
