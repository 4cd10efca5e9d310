// Any cartridge type text of a driver data file made vertical: the result stays in the
// 128-character buffer, keeps every other character in order and turns each '/' into a line
// break, or the text is refused and left empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/CPrnInkInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WCHAR text[PRNINK_TEXT_CHARS];
    // Unterminated when the input fills the buffer: the conversion must not read past it.
    const std::size_t chars = std::min<std::size_t>(size / 2, PRNINK_TEXT_CHARS);
    std::memcpy(text, data, chars * sizeof(WCHAR));
    if (chars < PRNINK_TEXT_CHARS) {
        text[chars] = u'\0';
    }
    std::u16string input;
    for (std::size_t i = 0; i < PRNINK_TEXT_CHARS - 1 && text[i] != u'\0'; ++i) {
        input.push_back(text[i]);
    }
    std::u16string expected;
    for (const char16_t c : input) {
        expected += c == u'/' ? std::u16string(u"\r\n") : std::u16string(1, c);
    }
    const BOOL ok = CPrnInkInfo::MakeVertical(text);
    const bool fits = expected.size() < PRNINK_TEXT_CHARS;
    if ((ok != FALSE) != fits || (ok && std::u16string(text) != expected) || (!ok && text[0] != u'\0')) {
        std::abort();
    }
    return 0;
}
