// What the system takes from the two-way library's answers: any count with any bytes gives a
// channel list within both, and any device ID bytes give text whose model the system reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/CTwApiBase.h"
#include "foundation/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return 0;
    }
    int count = 0;
    std::memcpy(&count, data, 4);
    // A copy of exactly the bytes the library wrote, so a read past them is caught.
    const std::vector<char> bytes(data + 4, data + size);
    std::unique_ptr<ChannelEntry[]> list;
    const int n = ChannelEntriesFromBytes(bytes, count, list);
    if (n < 0 || n > std::max(count, 0) ||
        static_cast<std::size_t>(n) * sizeof(ChannelEntry) > bytes.size() || (n > 0) != (list != nullptr)) {
        __builtin_trap();
    }
    // Every entry the count promises is read, as the channel search does.
    volatile WORD modes = 0;
    for (int i = 0; i < n; ++i) {
        modes = static_cast<WORD>(modes | list[i].wMode);
    }
    const std::u16string deviceId = DeviceIdFromBytes(bytes);
    if (deviceId.find(u'\0') != std::u16string::npos || deviceId.size() > bytes.size()) {
        __builtin_trap();
    }
    std::u16string model;
    if (GetDeviceIdModel(deviceId, &model) && model.size() > deviceId.size()) {
        __builtin_trap();
    }
    return 0;
}
