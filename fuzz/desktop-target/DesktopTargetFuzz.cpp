// What the sample's browser hands on to the desktop's opener, from any argument it may be given:
// nothing (with the reason), an http or https address as given with no character an address
// never holds and within the length a browser takes, or a page inside the machine root.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DesktopOpener.h"
#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "ikw/text.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* scheme) {
    for (std::size_t i = 0; scheme[i] != 0; ++i) {
        if (i >= text.size() || (text[i] | 0x20) != scheme[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = fuzzroot::OwnRoot("desktop-target");
    std::u16string argument(size / 2, u'\0');
    for (size_t i = 0; i < argument.size(); ++i) {
        argument[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::string why;
    const std::string target = DesktopTarget(argument, why);
    if (target.empty()) {
        FUZZ_CHECK(!why.empty());
        return 0;
    }
    if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://")) {
        FUZZ_CHECK(target == ikw::ToUtf8(argument));
        FUZZ_CHECK(argument.size() <= 2048);
        FUZZ_CHECK(target.find_first_of(std::string("\"'`\x7F\0", 5)) == std::string::npos);
        FUZZ_CHECK(target.find("\xEF\xBF\xBD") == std::string::npos); // U+FFFD
        for (const char c : target) {
            FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20);
        }
        return 0;
    }
    FUZZ_CHECK(target.compare(0, root.size() + 1, root + "/") == 0);
    return 0;
}
