// A dialog template as the dialog manager reads it (both template forms).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "win/gdi.h"
#include "win/types.h"

namespace ikw::win {

struct NameOrId {
    bool present{false};
    bool isId{false};
    WORD id{0};
    std::u16string text;
};

struct ItemTemplate {
    DWORD helpId{0};
    DWORD exStyle{0};
    DWORD style{0};
    short x{0};
    short y{0};
    short cx{0};
    short cy{0};
    DWORD id{0};
    NameOrId cls;
    NameOrId text;
    std::vector<BYTE> extra;
};

struct DialogTemplate {
    DWORD style{0};
    DWORD exStyle{0};
    short x{0};
    short y{0};
    short cx{0};
    short cy{0};
    NameOrId menu;
    NameOrId cls;
    std::u16string title;
    bool hasFont{false};
    WORD pointSize{0};
    WORD weight{0};
    BYTE italic{0};
    BYTE charset{DEFAULT_CHARSET};
    std::u16string face;
    std::vector<ItemTemplate> items;
};

// The template in `data`, or nothing when it is malformed or its bytes end early.
std::optional<DialogTemplate> ParseTemplate(const BYTE* data, std::size_t size);

} // namespace ikw::win
