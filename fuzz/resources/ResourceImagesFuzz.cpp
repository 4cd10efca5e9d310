// Bitmaps, cursor groups and string tables of a language or image library are read at run time:
// any bitmap is loaded as the layer's bitmap or refused and draws within its bytes, a cursor
// group of the library is never taken for an image (the layer's cursors are its own), and a
// string read into a narrow buffer of any size is terminated, fits and ends on a whole UTF-8
// character. Input: u16 bitmap size, u16 cursor group size, the bitmap, the group, then the
// string block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ResourceInput.h"
#include "ikw/resources.h"
#include "ikw/text.h"
#include "win/windows.h"

namespace {

IkwResourceEntry g_entries[] = {
    {nullptr, 2, u"FUZZB", 0, 0, nullptr, 0},  // RT_BITMAP
    {nullptr, 12, u"FUZZC", 0, 0, nullptr, 0}, // RT_GROUP_CURSOR
    {nullptr, 1, nullptr, 1, 0, nullptr, 0},   // RT_CURSOR 1
    {nullptr, 6, nullptr, 1, 0, nullptr, 0},   // RT_STRING, strings 0 to 15
};

// Whether `text` ends on a whole UTF-8 character.
bool WholeCharacters(const std::string& text) {
    std::size_t i = text.size();
    std::size_t continuation = 0;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) {
        return continuation == 0;
    }
    const auto lead = static_cast<unsigned char>(text[i - 1]);
    const std::size_t want = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return continuation == want;
}

} // namespace

extern "C" __attribute__((visibility("default")))
IkwResourceDirectory IkwResourceTable = {IKW_RESOURCE_MAGIC, 4, g_entries};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<resourceinput::Bodies> input = resourceinput::Split(data, size);
    if (!input) {
        return 0;
    }
    const auto& [bitmap, group, strings] = *input;
    // The cursor takes the bitmap's bytes.
    resourceinput::Point(g_entries, {&bitmap, &group, &bitmap, &strings});

    for (HBITMAP bm : {LoadBitmapW(nullptr, u"FUZZB"),
                       static_cast<HBITMAP>(LoadImageW(nullptr, u"FUZZB", IMAGE_BITMAP, 0, 0, 0))}) {
        if (bm == nullptr) {
            continue;
        }
        BITMAP info{};
        FUZZ_CHECK(GetObjectW(bm, sizeof info, &info) == sizeof info && info.bmWidth > 0);
        HDC source = CreateCompatibleDC(nullptr);
        HDC target = CreateCompatibleDC(nullptr);
        HBITMAP canvas = CreateBitmap(8, 8, 1, 32, nullptr);
        HGDIOBJ oldSource = SelectObject(source, bm);
        HGDIOBJ oldTarget = SelectObject(target, canvas);
        BitBlt(target, 0, 0, 8, 8, source, 0, 0, SRCCOPY);
        StretchBlt(target, 0, 0, 8, 8, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
        SelectObject(source, oldSource);
        SelectObject(target, oldTarget);
        DeleteObject(canvas);
        DeleteDC(source);
        DeleteDC(target);
        DeleteObject(bm);
    }
    // The library's cursor group is no image of the layer's.
    FUZZ_CHECK(LoadImageW(nullptr, u"FUZZC", IMAGE_CURSOR, 0, 0, 0) == nullptr);
    FUZZ_CHECK(LoadCursorW(GetModuleHandleW(nullptr), u"FUZZC") == nullptr);

    for (UINT id = 0; id < 16; ++id) {
        const WCHAR* view = nullptr;
        const int length = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&view), 0);
        const std::string whole =
            length > 0 ? ikw::ToUtf8(std::u16string_view(view, static_cast<std::size_t>(length)))
                       : std::string();
        for (const int max : {1, 2, 3, 4, 5, 7, 16, 64}) {
            // Exactly `max` bytes, so that a write past them is caught.
            std::vector<char> buffer(static_cast<std::size_t>(max), 'x');
            const int n = LoadStringA(nullptr, id, buffer.data(), max);
            FUZZ_CHECK(n >= 0 && n < max && buffer[static_cast<std::size_t>(n)] == 0);
            const std::string got(buffer.data(), static_cast<std::size_t>(n));
            FUZZ_CHECK(whole.compare(0, got.size(), got) == 0 && WholeCharacters(got));
            // Cut only as far as the last whole character that fits.
            FUZZ_CHECK(got.size() == whole.size() || got.size() + 4 > static_cast<std::size_t>(max - 1));
        }
    }
    return 0;
}
