// One node of a BER-encoded reply: its tag, length, value and raw bytes, and, for a constructed
// node, its children. A node only views the bytes it was decoded from, which must outlive it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/BerLength.h"

class BerNode {
public:
    // No reply the system reads nests deeper; a deeper one is refused rather than followed.
    static constexpr int kMaxDepth = 8;

    // Decodes the node at the start of `data`, whose `size` bytes are all the node's own: a
    // constructed node takes every byte after its header as children, each of which must fit
    // whole in what remains. The raw byte count, or -1 (the node is then empty).
    int Decode(const BYTE* data, std::size_t size, int depth = 1);

    static bool IsConstructedTag(BYTE tag) { return tag == 0x30 || (tag & 0xA0) == 0xA0; }

    BYTE GetTag() const { return m_nTag; }
    const BerLength& GetLength() const { return m_Length; }
    std::span<const BYTE> GetValue() const { return m_value; }
    std::span<const BYTE> GetRaw() const { return m_raw; }
    const std::vector<BerNode>& GetChildren() const { return m_children; }
    std::vector<BerNode>& GetChildren() { return m_children; }

private:
    void Clear();

    BYTE m_nTag{0};
    BerLength m_Length;
    std::span<const BYTE> m_value;
    std::span<const BYTE> m_raw;
    std::vector<BerNode> m_children;
};
