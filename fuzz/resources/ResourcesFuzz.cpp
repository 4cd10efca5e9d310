// Resources a language or image library carries are read at run time: any icon group directory,
// icon image (colour rows and mask) and string table block is loaded, drawn and read within its
// bytes. Input: u16 group size, u16 image size, the group, the image, then the string block.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ResourceInput.h"
#include "ikw/resources.h"
#include "win/windows.h"

namespace {

IkwResourceEntry g_entries[] = {
    {nullptr, 14, u"FUZZ", 0, 0, nullptr, 0}, // RT_GROUP_ICON
    {nullptr, 3, nullptr, 1, 0, nullptr, 0},  // RT_ICON 1
    {nullptr, 6, nullptr, 1, 0, nullptr, 0},  // RT_STRING, strings 0 to 15
};

} // namespace

extern "C" __attribute__((visibility("default")))
IkwResourceDirectory IkwResourceTable = {IKW_RESOURCE_MAGIC, 3, g_entries};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<resourceinput::Bodies> input = resourceinput::Split(data, size);
    if (!input) {
        return 0;
    }
    const auto& [group, image, strings] = *input;
    resourceinput::Point(g_entries, {&group, &image, &strings});

    for (const int side : {0, 16, 48}) {
        auto* icon = static_cast<HICON>(LoadImageW(nullptr, u"FUZZ", IMAGE_ICON, side, side, 0));
        if (icon == nullptr) {
            continue;
        }
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateBitmap(16, 16, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(dc, bm);
        DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
        DestroyIcon(icon);
    }

    const auto* begin = reinterpret_cast<const WCHAR*>(strings.data());
    const auto* end = reinterpret_cast<const WCHAR*>(strings.data() + strings.size());
    for (UINT id = 0; id < 16; ++id) {
        WCHAR text[8];
        const int n = LoadStringW(nullptr, id, text, 8);
        if (n < 0 || n > 7 || text[n] != 0) {
            __builtin_trap();
        }
        const WCHAR* view = nullptr;
        const int length = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&view), 0);
        if (length > 0 && (view < begin || view + length > end)) {
            __builtin_trap(); // the read-only view must lie inside the block
        }
    }
    return 0;
}
