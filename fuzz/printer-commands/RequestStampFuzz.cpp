// Restamps arbitrary bytes as the command channel does before a tunnelled command goes out, and
// reads the community of an arbitrary target text: a request that is refused leaves nothing, one
// that is taken decodes as a request with the community and request-id given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/CSnmpPacket.h"
#include "engine/CTwApiEx2.h"
#include "engine/TwTargetCommunity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::u16string target(data, data + size);
    if (CommunityOfTarget(target).size() > kMaxCommunityBytes) {
        __builtin_trap();
    }
    // The first byte picks the community's length and the request-id.
    const std::string community(size > 0 ? data[0] : 0, 'c');
    const BYTE id = static_cast<BYTE>(size > 0 ? data[0] % 0x7F + 1 : 1);
    std::string out;
    const int length = static_cast<int>(size);
    if (!CTwApiEx2::StampRequest(data, length, community, id, out)) {
        if (!out.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    CSnmpPacket packet;
    if (packet.Decode(reinterpret_cast<const BYTE*>(out.data()), static_cast<int>(out.size())) != 0 ||
        packet.GetRequestId() != id || packet.GetCommunity().size() != community.size() ||
        (packet.GetPduType() != 0xA0 && packet.GetPduType() != 0xA1 && packet.GetPduType() != 0xA3)) {
        __builtin_trap();
    }
    return 0;
}
