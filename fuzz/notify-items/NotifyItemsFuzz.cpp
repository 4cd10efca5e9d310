// Any UTF-16 text as the lines of a profile's notification section: an accepted line always
// names three digits that stand in it before an "=".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/UserPrinterKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(u'\0', start), text.size());
        const std::u16string line = text.substr(start, end - start);
        WCHAR digits[4] = {u'x', u'x', u'x', u'x'};
        DWORD value = 0;
        if (ParseNotifyItemLine(line.c_str(), digits, value)) {
            const std::u16string item = u"ITEM" + std::u16string(digits) + u"=";
            if (digits[3] != 0 || line.find(item) == std::u16string::npos) {
                std::abort();
            }
        }
        start = end + 1;
    }
    return 0;
}
