// Version blocks come from module files of the root: every query stays inside the block.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "win/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The block's own length word may claim more than there is; GetFileVersionInfoW never hands
    // out such a block, so the length is clamped as it would be.
    std::vector<std::uint8_t> block(data, data + size);
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(size, 0xFFFF));
    std::uint16_t claimed = 0;
    std::memcpy(&claimed, block.data(), 2);
    if (claimed > length) {
        std::memcpy(block.data(), &length, 2);
    }
    for (const char16_t* query :
         {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\041904E3\\ProductVersion"}) {
        void* value = nullptr;
        UINT n = 0;
        if (VerQueryValueW(block.data(), query, &value, &n) && value != nullptr) {
            volatile std::uint8_t sink = *static_cast<const std::uint8_t*>(value);
            (void)sink;
        }
    }
    return 0;
}
