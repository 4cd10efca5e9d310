#include "engine/BerNodePool.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A block beyond the inline nodes: large enough that a long binding list takes few of them.
constexpr std::size_t kBlockNodes = 128;

} // namespace

bool BerNodePool::Grow() {
    if (m_runCount > SIZE_MAX / 2 / sizeof(BerNode)) {
        return false;
    }
    const std::size_t nodes = std::max(2 * m_runCount, kBlockNodes);
    // operator new[] of bytes aligns for every fundamental type, so for a node too.
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[nodes * sizeof(BerNode)]);
    if (block == nullptr) {
        return false;
    }
    try {
        m_blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // What is left of the old block is abandoned: a run is never split.
    auto* moved = reinterpret_cast<BerNode*>(m_blocks.back().get());
    if (m_runCount > 0) {
        std::memcpy(static_cast<void*>(moved), m_run, m_runCount * sizeof(BerNode));
    }
    m_run = moved;
    m_next = moved + m_runCount;
    m_left = nodes - m_runCount;
    return true;
}

void BerNodePool::Clear() {
    m_blocks.clear();
    m_next = m_run = Inline();
    m_left = kInlineNodes;
    m_runCount = 0;
}
