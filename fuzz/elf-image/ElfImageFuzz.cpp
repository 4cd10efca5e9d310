// Library files are checked against their own headers before the system loader maps them: a
// damaged or hostile header never reads outside the file.
#include <cstdint>
#include <cstring>

#include "ikw/elfsection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ikw::FileReader read = [&](std::uint64_t offset, void* into, std::size_t length) {
        if (offset > size || length > size - offset) {
            __builtin_trap();
        }
        std::memcpy(into, data + offset, length);
        return true;
    };
    ikw::ElfImageFits(read, size);
    return 0;
}
