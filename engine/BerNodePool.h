// The nodes of one decoded reply. A node's children are appended as one run, so that they lie
// side by side; the first runs come from storage inside the pool, so a reply of the usual shape
// decodes without touching the heap, and a larger one takes blocks that stay until Clear().
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/BerNode.h"

class BerNodePool {
public:
    // One binding's message takes 11 nodes; a few bindings still fit.
    static constexpr std::size_t kInlineNodes = 32;

    BerNodePool() = default;
    // Nodes point at each other inside the pool.
    BerNodePool(const BerNodePool&) = delete;
    BerNodePool& operator=(const BerNodePool&) = delete;

    // Starts a new run: the nodes appended until the next start lie side by side.
    void BeginRun() {
        m_run = m_next;
        m_runCount = 0;
    }
    // An empty node at the end of the run, or null when memory runs out. A run that outgrows
    // its block moves whole to a new one, so a node is kept only through the run it ends in.
    BerNode* Append() {
        if (m_left == 0 && !Grow()) {
            return nullptr;
        }
        BerNode* node = new (m_next) BerNode;
        ++m_next;
        --m_left;
        ++m_runCount;
        return node;
    }
    std::span<BerNode> Run() const { return {m_run, m_runCount}; }
    // Every node handed out is given back; the blocks beyond the inline ones are freed.
    void Clear();

private:
    static_assert(std::is_trivially_copyable_v<BerNode> && std::is_trivially_destructible_v<BerNode>,
                  "runs move and nodes go without running code");

    bool Grow();
    BerNode* Inline() { return reinterpret_cast<BerNode*>(m_inline); }

    // Left raw: a node is made only when it is appended, so an unused pool costs nothing.
    alignas(BerNode) std::byte m_inline[kInlineNodes * sizeof(BerNode)];
    BerNode* m_next{Inline()};
    std::size_t m_left{kInlineNodes};
    BerNode* m_run{Inline()};
    std::size_t m_runCount{0};
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
};
