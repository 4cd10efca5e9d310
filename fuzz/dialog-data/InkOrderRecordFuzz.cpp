// The texts of the ordering program's record (remaining ink, cartridge kinds, ink codes), from
// any three texts separated by a zero character.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "windows/CInkOrderInfo.h"

// Builds the three texts from little-endian byte pairs, gives one to each parser of a single
// record, then holds the parsed counts, amounts, kinds and codes to their ranges.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) {
        return 0;
    }
    std::u16string texts[3];
    int field = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // Only the first two zeros separate; later ones stay in the third text, so the units A 0 0
        // B 0 give "A", an empty text and "B" with a zero after it.
        if (c == u'\0' && field < 2) {
            ++field;
        } else {
            texts[field].push_back(c);
        }
    }
    CInkOrderInfo info;
    info.ParseInkRemain(texts[0]);
    info.ParseNotifyCode(texts[1]);
    info.SetInkCode(texts[2]);
    FUZZ_CHECK(info.m_bInkRemain == (texts[0].empty() ? FALSE : TRUE));
    FUZZ_CHECK(info.m_nInkQntCount >= 0 && info.m_nInkQntCount <= 4);
    // Each quantity takes two characters, so five characters allow at most two.
    FUZZ_CHECK(info.m_nInkQntCount <= static_cast<int>(texts[0].size() / 2));
    // Starts below and ends above the four slots, so indexes outside the count must answer -1.
    for (int i = -1; i <= 5; ++i) {
        const int amount = info.GetInkQuantity(i);
        FUZZ_CHECK(amount >= -1 && amount <= 255);
        FUZZ_CHECK((amount == -1) == (i < 0 || i >= info.m_nInkQntCount));
        // Two decimal digits at most.
        const int kind = info.GetCartridgeKind(i);
        FUZZ_CHECK(kind >= -1 && kind <= 99);
        for (int kindClass = 1; kindClass <= 2; ++kindClass) {
            const int row = info.FindCartridgeByKind(kindClass, i);
            FUZZ_CHECK(row >= -1 && row <= 3);
        }
    }
    for (const WORD code : info.m_wInkCode) {
        FUZZ_CHECK(code <= 99);
    }
    return 0;
}
