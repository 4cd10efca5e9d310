/*
 * Puts a fixed header before the input, has ConvertStatusInfo parse the result and checks the
 * StatusBuff it leaves, after a result of 0 as well as 1, against the shared ranges and those of
 * coded replies.
 */
#include <cstddef>
#include <cstdint>

#include "StatusBuffRanges.h"
#include "engine/CStatusInfo.h"

namespace {

constexpr BYTE kInkCodes[] = {1, 3, 4, 5};

void CheckCoded(const StatusBuff& b) {
    CheckCommonRanges(b);
    FUZZ_CHECK(b.bInkCodeCount == b.bInkCount);
    for (int i = 0; i < STATUSBUFF_MAX_INKS; ++i) {
        bool known = false;
        for (BYTE code : kInkCodes) {
            known = known || b.wInkCode[i] == code;
        }
        // With bInkCount at 2, entries 0 and 1 need a code from kInkCodes, while the others must
        // hold 0, 0 and 0xFF.
        FUZZ_CHECK(i < b.bInkCount ? known
                                   : (b.wInkCode[i] == 0 && b.wInkColor[i] == 0 && b.bInkExtra[i] == 0xFF));
        FUZZ_CHECK(b.wInkColor[i] <= 0xFF);
    }
    FUZZ_CHECK(b.bRC == 0xFF);
    FUZZ_CHECK(b.dwExtCount <= 0xFF);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) {
        return 0;
    }
    static constexpr char kPrefix[] = "@BDC ST2\r\n";
    const auto reply = WithPrefix(kPrefix, sizeof(kPrefix) - 1, data, size);
    StatusBuff b;
    const int result = CStatusInfo::ConvertStatusInfo(&b, reply.data(), static_cast<int>(reply.size()));
    FUZZ_CHECK(result == 0 || result == 1);
    // The prefix takes 10 bytes, so success needs at least 5 bytes of input.
    FUZZ_CHECK(result == 0 || reply.size() >= 15); // the header and one state field
    CheckCoded(b);
    return 0;
}
