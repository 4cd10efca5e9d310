#include <cstddef>
#include <cstdint>

#include "StatusBuffRanges.h"
#include "engine/CStatusInfo.h"

namespace {

// The text form fills none of the coded form's own fields, and never more than ten ink codes.
void CheckText(const StatusBuff& b) {
    CheckCommonRanges(b);
    for (int i = b.bInkCodeCount; i < STATUSBUFF_MAX_INKS; ++i) {
        FUZZ_CHECK(b.wInkCode[i] == 0);
    }
    for (int i = 0; i < STATUSBUFF_MAX_INKS; ++i) {
        FUZZ_CHECK(b.wInkColor[i] == 0 && b.bInkExtra[i] == 0xFF);
    }
    for (BYTE e : b.bExtData) {
        FUZZ_CHECK(e == 0xFF);
    }
    FUZZ_CHECK(b.dwExtCount == 0 && b.dwJobId == 0 && b.szJobName[0] == 0);
    FUZZ_CHECK(b.dwLogoResult == 0xFFFFFFFF && b.dwRCCode == 0xFFFFFFFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) {
        return 0;
    }
    static constexpr char kPrefix[] = "@BDC ST\r\n";
    const auto reply = WithPrefix(kPrefix, sizeof(kPrefix) - 1, data, size);
    StatusBuff b;
    const int result = CStatusInfo::ConvertStatusInfo(&b, reply.data(), static_cast<int>(reply.size()));
    // Each "ST:" field takes six bytes.
    FUZZ_CHECK(result >= 0 && static_cast<size_t>(result) * 6 <= size);
    CheckText(b);
    return 0;
}
