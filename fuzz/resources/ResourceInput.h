// How the resource fuzz targets fill the program's own resource table from their input: two u16
// sizes, then two bodies of those sizes (each cut to what is left), then the last body. Each body
// is held in a block of exactly its size, so that a read past it is caught.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "ikw/resources.h"

namespace resourceinput {

struct Bodies {
    std::vector<std::uint8_t> first;
    std::vector<std::uint8_t> second;
    std::vector<std::uint8_t> rest;
};

// None when the input is shorter than its two sizes.
inline std::optional<Bodies> Split(const std::uint8_t* data, std::size_t size) {
    if (size < 4) {
        return std::nullopt;
    }
    const std::size_t firstSize = std::min<std::size_t>(data[0] | (data[1] << 8), size - 4);
    const std::size_t secondSize = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4 - firstSize);
    const std::uint8_t* at = data + 4;
    return Bodies{{at, at + firstSize},
                  {at + firstSize, at + firstSize + secondSize},
                  {at + firstSize + secondSize, data + size}};
}

// Points the table's entries, in order, at the bodies.
inline void Point(IkwResourceEntry* entries, std::initializer_list<const std::vector<std::uint8_t>*> bodies) {
    for (const std::vector<std::uint8_t>* body : bodies) {
        entries->data = body->data();
        entries->size = static_cast<std::uint32_t>(body->size());
        ++entries;
    }
}

} // namespace resourceinput
