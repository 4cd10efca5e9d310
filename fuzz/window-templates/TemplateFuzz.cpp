// Dialog and menu templates come from modules' resources; the readers must refuse any bytes
// that do not form a template without reading past them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ikw/windowtest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so a read past the end is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    int count = 0;
    ikw::windowtest::ReadDialogTemplate(bytes.data(), bytes.size(), count);
    ikw::windowtest::ReadMenuTemplate(bytes.data(), bytes.size(), count);
    return 0;
}
