// Feeds arbitrary datagrams to the decoder of the printer's SNMP responses: lengths of every
// form, deep nesting and cut-off data must never read outside the datagram, and every node of
// a decoded message must view bytes inside it.
#include <cstddef>
#include <cstdint>

#include "engine/BerNode.h"
#include "engine/BerNodePool.h"
#include "engine/CSnmpPacket.h"

namespace {

const BYTE* g_begin = nullptr;
const BYTE* g_end = nullptr;

void CheckInside(std::span<const BYTE> view) {
    if (!view.empty() && (view.data() < g_begin || view.data() + view.size() > g_end)) {
        __builtin_trap();
    }
}

void Walk(const BerNode& node, int depth) {
    if (depth > BerNode::kMaxDepth) {
        __builtin_trap();
    }
    CheckInside(node.GetRaw());
    CheckInside(node.GetValue());
    for (const BerNode& child : node.GetChildren()) {
        Walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_begin = data;
    g_end = data + size;
    BerNode node;
    BerNodePool pool;
    if (node.Decode(data, size, pool) >= 0) {
        Walk(node, 1);
    }
    if (size > 0x10000) {
        return 0; // no datagram is longer
    }
    CSnmpPacket packet;
    if (packet.Decode(data, static_cast<int>(size)) == 0 && packet.GetBindingList() != nullptr) {
        // The packet keeps a copy: its nodes view that copy, never the caller's bytes.
        const auto raw = packet.GetBindingList()->GetRaw();
        g_begin = raw.data();
        g_end = raw.data() + raw.size();
        Walk(*packet.GetBindingList(), 3);
        for (int i = 0; i < packet.GetBindingCount(); ++i) {
            const BerNode* binding = packet.GetBinding(i);
            if (binding == nullptr) {
                __builtin_trap();
            }
            (void)CSnmpPacket::GetBindingName(*binding);
            (void)CSnmpPacket::GetBindingValue(*binding);
        }
    }
    return 0;
}
