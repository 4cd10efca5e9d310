/*
 * Reads the long form of a length field, one to four bytes gathered from the high end: 82 01 2C
 * gives the value 300 and an nCount of 3.
 */
#include "engine/BerLength.h"

bool BerLength::DecodeLong(const BYTE* data, std::size_t size) {
    *this = BerLength{};
    if (data == nullptr || size == 0) {
        return false;
    }
    const BYTE first = data[0];
    const std::size_t k = first & 0x7Fu;
    if (k == 0 || k > 4 || size < 1 + k) {
        return false;
    }
    std::uint32_t v = 0;
    for (std::size_t i = 1; i <= k; ++i) {
        v = (v << 8) | data[i];
    }
    for (std::size_t i = 0; i <= k; ++i) {
        bytes[i] = data[i];
    }
    nCount = static_cast<int>(1 + k);
    value = v;
    return true;
}
