// The vendor texts that the chips of the maker's own cartridges carry in their LOG field;
// compared exactly, case included.
#pragma once

#include <string_view>

inline constexpr std::u16string_view GenuineVendorTexts[] = {u"NORVA", u"NORVA CORP"};

inline bool IsGenuineVendorText(std::u16string_view text) {
    for (const std::u16string_view genuine : GenuineVendorTexts) {
        if (text == genuine) {
            return true;
        }
    }
    return false;
}
