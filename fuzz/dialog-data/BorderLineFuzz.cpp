// The driver's ink-order thresholds ("BorderLine"), from any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "windows/CInkOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) {
        return 0;
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    DWORD thresholds[4] = {1, 2, 3, 4};
    ParseBorderLine(text, thresholds);
    // A text without a ',' is one field standing for all four.
    if (text.find(u',') == std::u16string::npos) {
        FUZZ_CHECK(thresholds[0] == thresholds[1] && thresholds[1] == thresholds[2] &&
                   thresholds[2] == thresholds[3]);
    }
    return 0;
}
