// The printer option of a start-up call ("/P") is any text a caller passes: its printer name is
// cut into a buffer of the size given, never past it, and is the option's text before its port.
// The first byte gives the buffer's size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "api/ProgramLaunch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t characters = data[0] % 64;
    std::u16string source((size - 1) / 2, u'\0');
    std::memcpy(source.data(), data + 1, source.size() * 2);
    source.resize(std::char_traits<char16_t>::length(source.c_str()));
    // Exactly the characters given, so that a write past them is caught.
    std::vector<char16_t> destination(characters, u'x');
    FUZZ_CHECK(SplitPrinterFriendlyName(source.c_str(), destination.data(), characters) == 1);
    if (characters == 0) {
        return 0;
    }
    const std::u16string cut(destination.data());
    FUZZ_CHECK(cut.size() < characters && source.compare(0, cut.size(), cut) == 0);
    FUZZ_CHECK(cut.find(u',') == std::u16string::npos);
    const std::size_t comma = std::min(source.find(u','), source.size());
    FUZZ_CHECK(cut.size() ==
               std::min(characters - 1, comma - (comma > 0 && source[comma - 1] <= u' ' ? 1 : 0)));
    return 0;
}
