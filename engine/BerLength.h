// A BER length field as it stands in a reply: the short form below 0x80, or 0x80 | k followed
// by k big-endian bytes (k from 1 to 4).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

struct BerLength {
    int nCount{0};          // encoded bytes, 0 = not a length this decoder takes
    BYTE bytes[5]{};        // the encoded bytes
    std::uint32_t value{0}; // the length

    // Reads the field at the start of `data`; a form it does not take, or a field cut short by
    // the end of the data, leaves the count 0 and the value 0.
    bool Decode(const BYTE* data, std::size_t size) {
        // Nearly every length of a reply is short: that form is read here, in the caller.
        if (data != nullptr && size > 0 && data[0] < 0x80) {
            *this = BerLength{1, {data[0]}, data[0]};
            return true;
        }
        return DecodeLong(data, size);
    }

private:
    bool DecodeLong(const BYTE* data, std::size_t size);
};
