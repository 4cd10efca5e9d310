/*
 * Turns the bytes of a reply into a tree of nodes that view those bytes. Decode handles the
 * outermost node and hands a constructed one to DecodeChildren, which appends all direct children
 * to the pool as one run and then descends into each constructed child. Lengths are checked
 * against the bytes that remain before a view is made.
 */
#include "engine/BerNode.h"

#include <climits>
#include <cstdint>

#include "engine/BerNodePool.h"

void BerNode::Clear() {
    *this = BerNode{};
}

int BerNode::Decode(const BYTE* data, std::size_t size, BerNodePool& pool, int depth) {
    Clear();
    if (data == nullptr || size < 2 || size > static_cast<std::size_t>(INT_MAX) || depth > kMaxDepth ||
        !m_Length.Decode(data + 1, size - 1)) {
        Clear();
        return -1;
    }
    m_nTag = data[0];
    const std::size_t header = 1 + static_cast<std::size_t>(m_Length.nCount);
    m_raw = std::span<const BYTE>(data, size);
    if (!IsConstructedTag(m_nTag)) {
        // Sums in 64 bits: a four-byte length must not wrap around into a fit.
        if (static_cast<std::uint64_t>(header) + m_Length.value > size) {
            Clear();
            return -1;
        }
        // For 02 01 05 the header is 2 and the value is the single byte 05.
        m_value = std::span<const BYTE>(data + header, m_Length.value);
        return static_cast<int>(size);
    }
    // The outermost node's children run to the end of the bytes, whatever its length says.
    m_value = std::span<const BYTE>(data + header, size - header);
    if (!DecodeChildren(pool, depth)) {
        Clear();
        return -1;
    }
    return static_cast<int>(size);
}

bool BerNode::DecodeChildren(BerNodePool& pool, int depth) {
    // First every child's header, so that the children take one run; then their own children.
    pool.BeginRun();
    const BYTE* at = m_value.data();
    std::size_t left = m_value.size();
    while (left > 0) {
        // At depth 8 a constructed node may still be empty, but a first child is refused.
        BerNode* child = depth < kMaxDepth && left >= 2 ? pool.Append() : nullptr;
        if (child == nullptr || !child->m_Length.Decode(at + 1, left - 1)) {
            return false;
        }
        const std::size_t header = 1 + static_cast<std::size_t>(child->m_Length.nCount);
        const std::uint64_t need = header + static_cast<std::uint64_t>(child->m_Length.value);
        if (need > left) {
            return false;
        }
        child->m_nTag = at[0];
        child->m_raw = std::span<const BYTE>(at, static_cast<std::size_t>(need));
        child->m_value = std::span<const BYTE>(at + header, child->m_Length.value);
        // Each child takes at least two bytes, so the loop ends.
        at += need;
        left -= static_cast<std::size_t>(need);
    }
    // Taken before the descent, because each nested call starts a new run. This finished run no
    // longer moves: growth copies only the current run, and older blocks stay until the pool is
    // cleared.
    m_children = pool.Run();
    for (BerNode& child : m_children) {
        if (IsConstructedTag(child.m_nTag) && !child.DecodeChildren(pool, depth + 1)) {
            m_children = {};
            return false;
        }
    }
    return true;
}
