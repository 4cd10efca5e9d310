// One node of a BER-encoded reply: its tag, length, value and raw bytes, and, for a constructed
// node, its children. A node only views the bytes it was decoded from and the children the pool
// holds for it, which must both outlive it.
#pragma once

#include <cstddef>
#include <span>

#include "engine/BerLength.h"

class BerNodePool;

class BerNode {
public:
    // No reply the system reads nests deeper; a deeper one is refused rather than followed.
    static constexpr int kMaxDepth = 8;

    // Decodes the node at the start of `data`, whose `size` bytes are all the node's own: a
    // constructed node takes every byte after its header as children, each of which must fit
    // whole in what remains, and takes them from `pool`. The raw byte count, or -1 (the node is
    // then empty; what it took from the pool stays there until the pool is cleared).
    int Decode(const BYTE* data, std::size_t size, BerNodePool& pool, int depth = 1);

    static bool IsConstructedTag(BYTE tag) { return tag == 0x30 || (tag & 0xA0) == 0xA0; }

    BYTE GetTag() const { return m_nTag; }
    const BerLength& GetLength() const { return m_Length; }
    std::span<const BYTE> GetValue() const { return m_value; }
    std::span<const BYTE> GetRaw() const { return m_raw; }
    std::span<const BerNode> GetChildren() const { return m_children; }

private:
    void Clear();
    // The children of a constructed node whose value is set, from the pool; false when one
    // does not fit or nests too deep.
    bool DecodeChildren(BerNodePool& pool, int depth);

    BYTE m_nTag{0};
    BerLength m_Length;
    std::span<const BYTE> m_value;
    std::span<const BYTE> m_raw;
    std::span<BerNode> m_children;
};
