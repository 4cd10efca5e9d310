#include "engine/BerNode.h"

#include <climits>
#include <cstdint>

void BerNode::Clear() {
    m_nTag = 0;
    m_Length = BerLength{};
    m_value = {};
    m_raw = {};
    m_children.clear();
}

int BerNode::Decode(const BYTE* data, std::size_t size, int depth) {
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
        m_value = std::span<const BYTE>(data + header, m_Length.value);
        return static_cast<int>(size);
    }
    m_value = std::span<const BYTE>(data + header, size - header);
    for (std::size_t at = header; at < size;) {
        const std::size_t remaining = size - at;
        BerLength length;
        if (remaining < 2 || !length.Decode(data + at + 1, remaining - 1)) {
            Clear();
            return -1;
        }
        const std::uint64_t need = 1u + static_cast<std::uint64_t>(length.nCount) + length.value;
        if (need > remaining) {
            Clear();
            return -1;
        }
        BerNode& child = m_children.emplace_back();
        if (child.Decode(data + at, static_cast<std::size_t>(need), depth + 1) < 0) {
            Clear();
            return -1;
        }
        at += static_cast<std::size_t>(need);
    }
    return static_cast<int>(size);
}
