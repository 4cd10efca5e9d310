/*
 * Converts text between UTF-16 and UTF-8 or single-byte code pages, for the ikw helpers and the
 * Windows-style API alike. A code page number is first resolved to a concrete one; UTF-8 then goes
 * to the ikw UTF-8 routines, and other numbers use a table built from iconv on first use and kept
 * in a shared cache. For an unsupported code page the helpers fall back to a plain mapping, while
 * the API conversions set an error and return 0. The latter build the whole result before looking
 * at the caller's buffer, so size queries and real calls share one path.
 */
#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ikw/codepage.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "win/codepage.h"
#include "win/error.h"

namespace {

struct CodePageName {
    UINT number;
    const char* iconvName;
};

// The single-byte code pages the layer converts, by their glibc iconv names.
constexpr CodePageName kCodePages[] = {
    {437, "IBM437"},       {737, "CP737"},         {775, "CP775"},        {850, "IBM850"},
    {852, "IBM852"},       {855, "IBM855"},        {857, "IBM857"},       {862, "IBM862"},
    {866, "IBM866"},       {874, "CP874"},         {1250, "CP1250"},      {1251, "CP1251"},
    {1252, "CP1252"},      {1253, "CP1253"},       {1254, "CP1254"},      {1255, "CP1255"},
    {1256, "CP1256"},      {1257, "CP1257"},       {1258, "CP1258"},      {20866, "KOI8-R"},
    {21866, "KOI8-U"},     {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"}, {28595, "ISO-8859-5"},
    {28597, "ISO-8859-7"}, {28605, "ISO-8859-15"},
};

// The OEM code page that goes with each ANSI code page.
constexpr std::pair<UINT, UINT> kOemOf[] = {{1250, 852}, {1251, 866}, {1252, 850}, {1253, 737},  {1254, 857},
                                            {1255, 862}, {1256, 720}, {1257, 775}, {1258, 1258}, {874, 874}};

// One single-byte code page as two tables, built once from iconv. Bytes that the code page does
// not define map to the code point of the same number, as Windows maps them.
struct ByteTable {
    std::array<char16_t, 256> toWide{};
    std::array<bool, 256> defined{};
    // Built by inverting toWide, so the code points filled in for undefined bytes convert back to
    // those bytes as well, unless a lower byte has the same character.
    std::unordered_map<char16_t, unsigned char> toByte;
};

const char* IconvName(UINT cp) {
    for (const auto& c : kCodePages) {
        if (c.number == cp) {
            return c.iconvName;
        }
    }
    return nullptr;
}

std::unique_ptr<ByteTable> BuildTable(const char* name) {
    iconv_t cd = ::iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    auto table = std::make_unique<ByteTable>();
    for (int b = 0; b < 256; ++b) {
        // Resetting the converter before each byte keeps a failed or held-back conversion from
        // leaking into the next one.
        char in = static_cast<char>(b);
        char out[16];
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof(out);
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<std::size_t>(-1)) {
            // Code pages with combining marks hold a base letter back until the next byte.
            ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        }
        const std::size_t produced = sizeof(out) - outLeft;
        // Only the first UTF-16 unit is kept, put together from little-endian bytes: 0xAC 0x20
        // gives U+20AC.
        if (r != static_cast<std::size_t>(-1) && produced >= 2) {
            table->toWide[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                     (static_cast<unsigned char>(out[1]) << 8));
            table->defined[b] = true;
        } else {
            table->toWide[b] = static_cast<char16_t>(b);
        }
    }
    ::iconv_close(cd);
    for (int b = 255; b >= 0; --b) { // the lowest byte of a character wins
        table->toByte[table->toWide[b]] = static_cast<unsigned char>(b);
    }
    return table;
}

// The lock is held through the build, so two threads asking for the same new code page do not both
// build it. Entries are never removed and each table sits behind its own unique_ptr, so the
// returned pointer stays valid after the lock is released. A failure is not cached and is tried
// again on the next call.
const ByteTable* TableFor(UINT cp) {
    static std::mutex lock;
    static std::map<UINT, std::unique_ptr<ByteTable>> tables;
    std::lock_guard guard(lock);
    const auto it = tables.find(cp);
    if (it != tables.end()) {
        return it->second.get();
    }
    const char* name = IconvName(cp);
    std::unique_ptr<ByteTable> table = name != nullptr ? BuildTable(name) : nullptr;
    const ByteTable* result = table.get();
    if (result != nullptr) {
        tables.emplace(cp, std::move(table));
    }
    return result;
}

// Decodes UTF-8; false when the bytes are no valid UTF-8 (the result then holds U+FFFD for each
// bad sequence).
bool DecodeUtf8(std::string_view in, std::u16string& out) {
    // Validity is found by a round trip: a bad sequence has become U+FFFD, which encodes as EF BF
    // BD and no longer matches the input, while a genuine U+FFFD encodes back to its own bytes.
    // The output is filled either way.
    out = ikw::FromUtf8(in);
    return ikw::ToUtf8(out) == in;
}

bool HasLoneSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return true;
            }
            // The low half has just been checked, so it must be skipped or the next turn would
            // take it for a lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Sets usedDefault when a character is missing from the table but never clears it, so the caller
// must start it at false.
std::string Narrow(const ByteTable& table, std::u16string_view text, char defaultChar, bool& usedDefault) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto it = table.toByte.find(text[i]);
        if (it != table.toByte.end()) {
            out.push_back(static_cast<char>(it->second));
            continue;
        }
        // A surrogate pair is one character and gets one default character.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        }
        out.push_back(defaultChar);
        usedDefault = true;
    }
    return out;
}

} // namespace

namespace ikw {

// Turns the placeholder numbers into real ones and passes other numbers through without checking
// that they are supported. With an ANSI code page of 1252, CP_OEMCP gives 850; an ANSI code page
// absent from kOemOf, such as UTF-8, gives 437.
UINT ResolveCodePage(UINT codePage) {
    const UINT acp = AnsiCodePage();
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return acp;
    case CP_OEMCP:
        for (const auto& [ansi, oem] : kOemOf) {
            if (ansi == acp) {
                return oem;
            }
        }
        return 437;
    default:
        return codePage;
    }
}

// Reports no error: a byte of an unsupported code page is widened to the code point of the same
// number, so 0xE9 becomes U+00E9.
std::u16string AnsiToWide(std::string_view text, UINT codePage) {
    const UINT cp = ResolveCodePage(codePage);
    if (cp == CP_UTF8) {
        return FromUtf8(text);
    }
    const ByteTable* table = TableFor(cp);
    std::u16string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(table != nullptr ? table->toWide[b] : static_cast<char16_t>(b));
    }
    return out;
}

// For UTF-8 the flag stays false. Without a table only ASCII survives, and each UTF-16 unit is
// replaced on its own, so a surrogate pair gives two '?' here but one through Narrow.
std::string WideToAnsi(std::u16string_view text, bool* usedDefault, UINT codePage) {
    const UINT cp = ResolveCodePage(codePage);
    bool used = false;
    std::string out;
    if (cp == CP_UTF8) {
        out = ToUtf8(text);
    } else if (const ByteTable* table = TableFor(cp)) {
        out = Narrow(*table, text, '?', used);
    } else {
        for (char16_t c : text) {
            const bool ascii = c < 0x80;
            out.push_back(ascii ? static_cast<char>(c) : '?');
            used = used || !ascii;
        }
    }
    if (usedDefault != nullptr) {
        *usedDefault = used;
    }
    return out;
}

} // namespace ikw

// Returns the number of UTF-16 units written, or needed when there is no output buffer or its size
// is 0. A result of 0 means failure, with the reason in SetLastError; empty input is an error too,
// so 0 has no second meaning.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (lpWideCharStr != nullptr && static_cast<const void*>(lpWideCharStr) == lpMultiByteStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = ikw::ResolveCodePage(CodePage);
    // A length of -1 means zero-terminated input, and the terminator is converted and counted too:
    // "abc" gives 4. An explicit length adds no terminator.
    const std::string_view in(lpMultiByteStr, cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1
                                                                : static_cast<std::size_t>(cbMultiByte));
    std::u16string out;
    if (cp == CP_UTF8) {
        if ((dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // DecodeUtf8 must stay on the left of the test, because it also fills the output; without
        // the flag, bad sequences pass as U+FFFD.
        if (!DecodeUtf8(in, out) && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else {
        const ByteTable* table = TableFor(cp);
        if (table == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // MB_PRECOMPOSED and MB_COMPOSITE exclude each other; apart from MB_ERR_INVALID_CHARS, the
        // accepted flags do not change the result.
        if ((dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS |
                                           MB_ERR_INVALID_CHARS)) != 0 ||
            ((dwFlags & MB_PRECOMPOSED) != 0 && (dwFlags & MB_COMPOSITE) != 0)) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        out.reserve(in.size());
        for (char c : in) {
            const auto b = static_cast<unsigned char>(c);
            if (!table->defined[b] && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            out.push_back(table->toWide[b]);
        }
    }
    if (lpWideCharStr == nullptr || cchWideChar == 0) {
        return static_cast<int>(out.size());
    }
    // A short buffer is left untouched instead of receiving a partial text.
    if (out.size() > static_cast<std::size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpWideCharStr, out.data(), out.size() * sizeof(WCHAR));
    return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
    if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (lpMultiByteStr != nullptr && static_cast<const void*>(lpMultiByteStr) == lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const UINT cp = ikw::ResolveCodePage(CodePage);
    const std::u16string_view in(lpWideCharStr, cchWideChar == -1 ? ikw::WideLength(lpWideCharStr) + 1
                                                                  : static_cast<std::size_t>(cchWideChar));
    std::string out;
    bool used = false;
    if (cp == CP_UTF8) {
        if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        if ((dwFlags & WC_ERR_INVALID_CHARS) != 0 && HasLoneSurrogate(in)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        out = ikw::ToUtf8(in);
    } else {
        const ByteTable* table = TableFor(cp);
        if (table == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        constexpr DWORD kKnown = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                 WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS;
        if ((dwFlags & ~kKnown) != 0) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // No best-fit replacements: a character the code page lacks is always reported, so a
        // caller can refuse a name that would otherwise reach an outside library altered.
        out =
            Narrow(*table, in, lpDefaultChar != nullptr && *lpDefaultChar != 0 ? *lpDefaultChar : '?', used);
    }
    // Set before the buffer checks, so a size query or a buffer that is too small also reports
    // whether a default character was needed.
    if (lpUsedDefaultChar != nullptr) {
        *lpUsedDefaultChar = used ? TRUE : FALSE;
    }
    if (lpMultiByteStr == nullptr || cbMultiByte == 0) {
        return static_cast<int>(out.size());
    }
    if (out.size() > static_cast<std::size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpMultiByteStr, out.data(), out.size());
    return static_cast<int>(out.size());
}

UINT GetACP() {
    return ikw::ResolveCodePage(CP_ACP);
}

UINT GetOEMCP() {
    return ikw::ResolveCodePage(CP_OEMCP);
}

// The placeholder numbers up to CP_THREAD_ACP are not code pages of their own and give FALSE. For
// a listed number the answer comes from finding or building its table, so it also depends on what
// iconv supports.
BOOL IsValidCodePage(UINT CodePage) {
    return (CodePage == CP_UTF8 || (CodePage > CP_THREAD_ACP && TableFor(CodePage) != nullptr)) ? TRUE
                                                                                                : FALSE;
}
