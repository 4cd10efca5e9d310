// Any UTF-16 text as the "Language" section of a profile: splitting must stay inside the text,
// and every language id picks an entry of the list, or none only for an empty list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CLanguageSection.h"
#include "foundation/LanguageChoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::vector<WCHAR> text(size / 2);
    std::memcpy(text.data(), data, text.size() * sizeof(WCHAR));
    const LANGID id = static_cast<LANGID>(data[0] | (data[1] << 8));
    CLanguageSection list;
    if (list.Parse(text.data(), static_cast<DWORD>(text.size())) != 0) {
        return 0;
    }
    const WCHAR* begin = text.data();
    const WCHAR* end = begin + text.size();
    for (int i = 0; i < list.GetCount(); ++i) {
        const LanguageEntry& e = list.GetEntries()[i];
        for (const auto view : {e.strSection, e.strPrimary, e.strSubLanguage}) {
            if (!view.empty() && (view.data() < begin || view.data() + view.size() > end)) {
                std::abort();
            }
        }
    }
    for (const LANGID ask : {id, LANGID{0x0409}, LANGID{0}}) {
        const LanguageEntry* picked = PickLanguageEntry(list.GetEntries(), list.GetCount(), ask);
        if ((picked == nullptr) != (list.GetCount() == 0) ||
            (picked != nullptr &&
             (picked < list.GetEntries() || picked >= list.GetEntries() + list.GetCount()))) {
            std::abort();
        }
    }
    return 0;
}
