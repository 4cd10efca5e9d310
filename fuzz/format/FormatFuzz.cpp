// Format templates come from resource and driver files, and 8-bit names from outside libraries:
// any format with any arguments stays inside its buffer, and any bytes convert both ways.
#include <cstddef>
#include <cstdint>
#include <string>

#include "win/codepage.h"
#include "win/format.h"

namespace {

// Puts one pair of templates and one argument list through each formatter. The results are not
// compared, so a fault shows only as a crash or a bad memory access; the seven-character buffer
// makes even short texts reach its end.
template <class... A>
void FormatAll(const std::u16string& wide, const std::string& narrow, const A&... args) {
    WCHAR small[7];
    WCHAR large[1024];
    char bytes[64];
    wsprintfW(large, wide.c_str(), args...);
    wsprintfW(small, wide.c_str(), args...);
    swprintf(small, 7, wide.c_str(), args...);
    _snwprintf(small, 7, wide.c_str(), args...);
    swprintf_s(small, wide.c_str(), args...);
    wsprintfA(bytes, narrow.c_str(), args...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string wide;
    // The wide template reuses the narrow one's bytes in pairs and drops an odd last one: four
    // input bytes give three narrow characters but one wide.
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const int number = -7;
    const char16_t* text = u"текст";
    const char* ansi = "ansi";
    const void* pointer = data;
    // The arguments are picked without regard to the template, so conversions may outnumber them
    // or differ in type; a first byte of 7 picks case 2.
    switch (data[0] % 5) {
    case 0:
        FormatAll(wide, narrow);
        break;
    case 1:
        FormatAll(wide, narrow, number);
        break;
    case 2:
        FormatAll(wide, narrow, text, number, ansi);
        break;
    case 3:
        FormatAll(wide, narrow, pointer, 1.5, 0xFFFFFFFFull, u'Ж', static_cast<const char16_t*>(nullptr));
        break;
    default:
        FormatAll(wide, narrow, number, number, number, text, text, text, text, text, text);
        break;
    }

    for (const UINT cp : {UINT{CP_UTF8}, 1251u, 1252u, 866u}) {
        // The call without a buffer only measures; the second writes into a string of exactly that
        // length, leaving no slack to hide an overrun.
        const int need =
            MultiByteToWideChar(cp, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
        std::u16string back(static_cast<std::size_t>(need > 0 ? need : 0), u'\0');
        if (need > 0) {
            MultiByteToWideChar(cp, 0, narrow.data(), static_cast<int>(narrow.size()), back.data(), need);
        }
        if (!wide.empty()) {
            BOOL used = FALSE;
            // For UTF-8 the used-default pointer has to be null, since Windows rejects the call
            // otherwise; the other code pages get a real one.
            const int bytes = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                                  0, nullptr, cp == CP_UTF8 ? nullptr : &used);
            std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
            if (bytes > 0) {
                WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), bytes,
                                    nullptr, cp == CP_UTF8 ? nullptr : &used);
            }
        }
    }
    return 0;
}
