#include <cstddef>
#include <cstdint>
#include <vector>

#include "StatusBuffRanges.h"
#include "engine/CStatusInfo.h"
#include "engine/StatusReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x20000) {
        return 0;
    }
    // The first byte picks the tag; the rest follows "hbm" (or stands alone, to reach the
    // prefix test).
    const BYTE tag = data[0];
    const bool bare = (tag & 1) != 0 && tag != 0xFF;
    const auto reply =
        bare ? WithPrefix("", 0, data + 1, size - 1) : WithPrefix("hbm", 3, data + 1, size - 1);
    const int length = static_cast<int>(reply.size());
    BYTE value = 0xA5;
    const int found = FindHbmTag(reply.data(), length, tag, &value);
    FUZZ_CHECK(found >= -1 && found <= 1);
    FUZZ_CHECK(found != -1 || bare);
    FUZZ_CHECK(found == 0 || value == 0xA5);
    FUZZ_CHECK(tag != 0xFF || found != 0); // the end mark is never a field

    int statusNo = -1;
    const int converted = CStatusInfo::ConvertHbmStatus(&statusNo, reply.data(), length);
    FUZZ_CHECK(converted == 0 ? statusNo == -1 : (converted == 1 && statusNo >= 0 && statusNo <= 0xFF));
    return 0;
}
