// The texts a window picture carries, read from any bytes: the chunk walk stays inside them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ikw/gditest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* keyword : {"Description", "State"}) {
        std::string text;
        if (ikw::gditest::PngText(bytes, keyword, text) && text.size() >= bytes.size()) {
            std::abort();
        }
    }
    return 0;
}
