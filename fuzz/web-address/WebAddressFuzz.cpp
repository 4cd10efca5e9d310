// The web address check on any text a driver value may hold: what goes to the shell is either
// nothing or an http or https address that keeps the given text whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "foundation/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::u16string address = WebAddressForShell(text);
    if (!address.empty()) {
        FUZZ_CHECK(IsWebAddress(address));
        FUZZ_CHECK(address.size() >= text.size() &&
                   address.compare(address.size() - text.size(), text.size(), text) == 0);
    }
    return 0;
}
