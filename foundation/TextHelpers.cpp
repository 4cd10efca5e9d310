/*
 * Compares, parses, converts and composes short texts, keeping no state between calls. Case is
 * ignored for the letters A to Z only, through one folding helper, so other letters must match
 * exactly and the locale plays no part in it. Conversions between narrow and wide text use the
 * system's ANSI code page and run in two calls, the first to measure and the second to convert.
 * Results handed back through a pointer come with a return value that tells whether they are
 * valid.
 */
#include "foundation/TextHelpers.h"

#include <algorithm>

#include <climits>
#include <string>
#include <vector>

#include "ikw/text.h"
#include "win/codepage.h"
#include "win/error.h"
#include "win/string.h"

namespace {

// Gives an empty text for null, empty and unconvertible input alike, so callers cannot tell these
// apart.
std::u16string WidenAnsi(LPCSTR text) {
    if (text == nullptr || *text == '\0') {
        return {};
    }
    const int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::u16string wide(static_cast<size_t>(needed), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
    // The length -1 makes the call count and write the terminator too: "abc" needs 4, and the text
    // is cut back to 3.
    wide.resize(static_cast<size_t>(needed - 1));
    return wide;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

BOOL IsChmFile(LPCWSTR path) {
    if (path == nullptr || *path == u'\0') {
        return FALSE;
    }
    const std::u16string_view text(path);
    const size_t dot = text.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        return FALSE;
    }
    // Only the last dot counts, and text may follow the extension: "a.chm::/x" passes, but
    // "a.chm::/x.htm" does not, as its last dot starts ".htm".
    return StartsWithAsciiNoCase(text.substr(dot), u".chm");
}

// `count` is in characters of the widened texts, not in bytes. "abc" and "ABD" are equal for a
// count of 2 and give -1 for 3. A text that has ended reads as 0, so the shorter one sorts first.
int CompareAnsiNoCase(LPCSTR left, LPCSTR right, int count) {
    const std::u16string a = WidenAnsi(left);
    const std::u16string b = WidenAnsi(right);
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(i);
        const char16_t ca = n < a.size() ? FoldAscii(a[n]) : u'\0';
        const char16_t cb = n < b.size() ? FoldAscii(b[n]) : u'\0';
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both texts ended together; stopping here keeps a very large count cheap.
        if (ca == u'\0') {
            break;
        }
    }
    return 0;
}

BOOL EqualAsciiNoCase(std::u16string_view left, std::u16string_view right) {
    return left.size() == right.size() && StartsWithAsciiNoCase(left, right);
}

BOOL StartsWithAsciiNoCase(std::u16string_view text, std::u16string_view prefix) {
    // Needed before the loop, which indexes both texts up to the prefix's length. An empty prefix
    // matches any text.
    if (text.size() < prefix.size()) {
        return FALSE;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (FoldAscii(text[i]) != FoldAscii(prefix[i])) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL IsWebAddress(std::u16string_view address) {
    return StartsWithAsciiNoCase(address, u"http://") || StartsWithAsciiNoCase(address, u"https://");
}

std::u16string WebAddressForShell(std::u16string_view address) {
    if (IsWebAddress(address)) {
        return std::u16string(address);
    }
    // A host: letters, digits, dots and hyphens with at least one dot inside, then ":" and digits
    // at most; what follows it must start a path, a query or a fragment.
    const size_t end = address.find_first_of(u"/?#");
    const std::u16string_view authority = address.substr(0, end);
    const std::u16string_view host = authority.substr(0, authority.find(u':'));
    // A host shorter than the authority means that a colon was found; the port is what follows it.
    const std::u16string_view port = host.size() < authority.size() ? authority.substr(host.size() + 1) : u"";
    const auto hostChar = [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-';
    };
    const bool hostOk = !host.empty() && host.front() != u'.' && host.front() != u'-' &&
                        host.back() != u'.' && host.find(u'.') != std::u16string_view::npos &&
                        std::all_of(host.begin(), host.end(), hostChar);
    // Equal sizes mean there is no colon and no port to check. "a.b:" has a colon but an empty
    // port and is refused.
    const bool portOk = host.size() == authority.size() ||
                        (!port.empty() && std::all_of(port.begin(), port.end(),
                                                      [](char16_t c) { return c >= u'0' && c <= u'9'; }));
    if (!hostOk || !portOk) {
        return {};
    }
    return u"http://" + std::u16string(address);
}

// Windows reads a backslash in a mutex name as the end of a namespace such as "Global\", so those
// in `name` become slashes: \\srv\p turns into //srv/p. The prefix is copied as it is and may
// carry a namespace.
std::u16string MakeMutexName(std::u16string_view prefix, LPCWSTR name) {
    std::u16string out(prefix);
    for (const char16_t c : ikw::WideView(name)) {
        out.push_back(c == u'\\' ? u'/' : c);
    }
    return out;
}

BOOL ParseDecimal(std::u16string_view text, int* pValue) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Once past INT_MAX the value stops growing, at 21474836479 at most, while the loop still
        // runs over the remaining digits. Any length of input therefore stays within long long.
        if (value <= INT_MAX) {
            value = value * 10 + (text[i] - u'0');
        }
    }
    // No digit was read, as with "" or "-"; pValue is left untouched. Text after the digits is no
    // error: "12x" gives 12.
    if (i == first) {
        return FALSE;
    }
    // Clamped before the sign is applied, so results lie between -2147483647 and 2147483647.
    if (value > INT_MAX) {
        value = INT_MAX;
    }
    if (pValue != nullptr) {
        *pValue = static_cast<int>(negative ? -value : value);
    }
    return TRUE;
}

// "MFG:A;MDL:B 1;" gives "B 1". The tag must be in capitals, the closing semicolon is required,
// and blanks in the value are kept.
BOOL GetDeviceIdModel(std::u16string_view deviceId, std::u16string* pModel) {
    constexpr std::u16string_view tag = u"MDL:";
    const std::size_t start = deviceId.find(tag);
    if (start == std::u16string_view::npos) {
        return FALSE;
    }
    const std::size_t from = start + tag.size();
    const std::size_t end = deviceId.find(u';', from);
    if (end == std::u16string_view::npos) {
        return FALSE;
    }
    if (pModel != nullptr) {
        pModel->assign(deviceId.substr(from, end - from));
    }
    return TRUE;
}

BOOL HasRightToLeftText(LPCWSTR text) {
    if (text == nullptr || *text == u'\0') {
        return FALSE;
    }
    const int length = lstrlenW(text);
    std::vector<WORD> types(static_cast<size_t>(length) + 1, 0);
    if (!GetStringTypeExW(LOCALE_SYSTEM_DEFAULT, CT_CTYPE2, text, length, types.data())) {
        return FALSE;
    }
    for (int i = 0; i < length; ++i) {
        // CT_CTYPE2 gives each character one direction class, not a set of flags, hence the
        // comparison by equality.
        if (types[static_cast<size_t>(i)] == C2_RIGHTTOLEFT) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL AnsiToWideName(LPCSTR name, std::u16string* out) {
    out->clear();
    // Unlike WidenAnsi, this refuses bytes that the code page cannot convert instead of accepting
    // a changed name. `out` was cleared first, so it is empty after a failure.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (length <= 0) {
        return FALSE;
    }
    std::vector<WCHAR> wide(static_cast<std::size_t>(length), 0);
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length) <= 0) {
        return FALSE;
    }
    // Assigned from the pointer, so the copy ends at the terminator and does not include it.
    out->assign(wide.data());
    return TRUE;
}

// Returns the number of bytes including the terminator, or 0 on failure. With a null `out` it only
// measures, and outSize is ignored.
int WideToAnsi(LPSTR out, LPCWSTR wide, int outSize) {
    if (out != nullptr && outSize <= 0) {
        return 0;
    }
    if (wide == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, &usedDefault);
    if (needed <= 0) {
        return 0;
    }
    // A character missing from the code page would be replaced by a default one. The text is
    // refused instead, since the result would name something else.
    if (usedDefault) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (out == nullptr) {
        return needed;
    }
    if (needed > outSize) {
        // Leaves an empty string, so a caller that ignores the result does not read an old or
        // partial text.
        out[0] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return WideCharToMultiByte(CP_ACP, 0, wide, -1, out, outSize, nullptr, nullptr);
}

// "%s of %s" with the single text "1" gives "1 of ": markers without a text vanish, and surplus
// texts are ignored. The search runs over the template alone, so a "%s" inside an inserted text
// stays as it is.
std::u16string FillTemplate(std::u16string_view templ, std::initializer_list<std::u16string_view> texts) {
    std::u16string out;
    out.reserve(templ.size());
    const std::u16string_view* next = texts.begin();
    std::size_t pos = 0;
    for (std::size_t at = templ.find(u"%s"); at != std::u16string_view::npos; at = templ.find(u"%s", pos)) {
        out.append(templ.substr(pos, at - pos));
        if (next != texts.end()) {
            out.append(*next++);
        }
        pos = at + 2;
    }
    out.append(templ.substr(pos));
    return out;
}

std::u16string FillTemplateInOrder(std::u16string_view templ,
                                   std::initializer_list<std::u16string_view> markers,
                                   std::initializer_list<std::u16string_view> texts) {
    std::u16string out;
    out.reserve(templ.size());
    const std::u16string_view* text = texts.begin();
    std::size_t pos = 0;
    for (const std::u16string_view marker : markers) {
        // Each marker is searched only behind the one before. With "A %1 B %2" and the markers %2,
        // %1, only %2 is replaced; %1 is then not found, and the rest is copied unchanged. An
        // empty marker ends the filling too, as it would match anywhere.
        const std::size_t at = marker.empty() ? std::u16string_view::npos : templ.find(marker, pos);
        if (at == std::u16string_view::npos) {
            break;
        }
        out.append(templ.substr(pos, at - pos));
        if (text != texts.end()) {
            out.append(*text++);
        }
        pos = at + marker.size();
    }
    out.append(templ.substr(pos));
    return out;
}

IKW_POLL_PATH int FormatNumbered(LPWSTR out, std::size_t chars, std::u16string_view prefix, int number) {
    char16_t digits[12];
    std::size_t count = 0;
    // The magnitude as unsigned, so that the least int has one too.
    unsigned magnitude = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    // Runs at least once, so that 0 yields a digit. The digits are gathered from the last to the
    // first and written out backwards below.
    do {
        digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    const std::size_t width = count < 3 ? 3 : count; // "%03d": the sign counts toward the width
    const std::size_t sign = number < 0 ? 1 : 0;
    // 7 gives two zeros and "007", -7 gives one zero and "-07", and -45 gives none. The comparison
    // comes first because the subtraction would wrap for -123, where count and sign make 4.
    const std::size_t zeros = width > count + sign ? width - count - sign : 0;
    const std::size_t length = prefix.size() + sign + zeros + count;
    // `length` leaves out the terminator, so it must be below `chars`. This is settled before
    // anything is written, and a text that does not fit is never cut short.
    if (out == nullptr || length >= chars) {
        if (out != nullptr && chars > 0) {
            out[0] = 0;
        }
        return -1;
    }
    std::size_t at = prefix.copy(out, prefix.size());
    if (sign != 0) {
        out[at++] = u'-';
    }
    for (std::size_t i = 0; i < zeros; ++i) {
        out[at++] = u'0';
    }
    while (count > 0) {
        out[at++] = digits[--count];
    }
    out[at] = 0;
    return static_cast<int>(at);
}
