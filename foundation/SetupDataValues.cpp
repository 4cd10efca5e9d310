/*
 * Evaluates the value forms of setup data lines without keeping any state between calls.
 * Conditions are looked up in a constant table whose rows test a version record, and directory
 * words are replaced by directories the caller supplies. The shorter overloads fetch the running
 * system's version or directory and hand it to the full overloads, which depend on their arguments
 * alone. Failures show as empty text, zeros or FALSE, not as a separate error.
 */
#include "foundation/SetupDataValues.h"

#include <array>
#include <cstdint>
#include <limits>

#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/sysinfo.h"

namespace {

// One condition word and its test. The test is a plain function pointer, so the lambdas in the
// table cannot capture anything.
struct OsConditionRow {
    std::u16string_view name;
    bool (*holds)(const SetupOsVersion& os);
};

bool IsNt(const SetupOsVersion& os) {
    return os.dwPlatformId == kSetupPlatformNt;
}

// The conditions a setup data line may carry; any other word never holds. The system is a
// 32-bit build as far as the driver's setup data is concerned.
constexpr std::array<OsConditionRow, 8> kOsConditions{{
    {u"ALL", [](const SetupOsVersion&) { return true; }},
    {u"WIN9X", [](const SetupOsVersion& os) { return os.dwPlatformId == kSetupPlatformWin9x; }},
    {u"WINNT", [](const SetupOsVersion& os) { return IsNt(os); }},
    {u"WINNT40", [](const SetupOsVersion& os) { return IsNt(os) && os.dwMajorVersion == 4; }},
    {u"WIN2000", [](const SetupOsVersion& os) { return IsNt(os) && os.dwMajorVersion >= 5; }},
    {u"WIN2KLATER",
     [](const SetupOsVersion& os) {
         // Version 5.0 fails, while 5.1 and 6.0 hold; the minor number counts only for major
         // version 5.
         return IsNt(os) && ((os.dwMajorVersion == 5 && os.dwMinorVersion >= 1) || os.dwMajorVersion >= 6);
     }},
    {u"BUILD32", [](const SetupOsVersion&) { return true; }},
    {u"BUILD64", [](const SetupOsVersion&) { return false; }},
}};

constexpr std::u16string_view kDriverDir = u"DRIVERDIR";
constexpr std::u16string_view kSystemDir = u"SYSTEMDIR";

} // namespace

bool IsSetupBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// The result is a view into the caller's text, which must outlive it. A text of blanks alone gives
// an empty view.
std::u16string_view TrimSetupBlanks(std::u16string_view text) {
    while (!text.empty() && IsSetupBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSetupBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsQuoted(std::u16string_view text) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    return text.size() >= 2 && text.front() == u'"' && text.back() == u'"';
}

LONG ParseNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSetupBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // "0x" without a hex digit after it reads as the number 0 followed by other text.
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        ikw::HexDigitValue(text[i + 2]) >= 0) {
        base = 16;
        i += 2;
    }
    // Accumulate the magnitude with a ceiling just past the 32-bit range, so any length of
    // digits stays bounded.
    constexpr std::int64_t kCeiling = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = ikw::HexDigitValue(text[i]);
        // In base 10 the hex letters have values of 10 and above, so they end the number: "12ab"
        // gives 12.
        if (digit < 0 || digit >= base) {
            break;
        }
        // The magnitude is at most 2^32 before this step, so the largest result is 2^32 * 16 + 15,
        // which fits easily in 64 bits.
        magnitude = magnitude * base + digit;
        if (magnitude > kCeiling) {
            magnitude = kCeiling;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Out of range values are clamped, not wrapped: "0xFFFFFFFF" is 4294967295 and gives
    // 2147483647, not -1. "-2147483648" is in range and passes unchanged.
    if (value > std::numeric_limits<LONG>::max()) {
        return std::numeric_limits<LONG>::max();
    }
    if (value < std::numeric_limits<LONG>::min()) {
        return std::numeric_limits<LONG>::min();
    }
    return static_cast<LONG>(value);
}

SetupOsVersion CurrentSetupOsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExW(&info)) {
        // With the all-zero record, "ALL" and "BUILD32" still hold, and every other condition
        // fails.
        return {};
    }
    return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

std::u16string SystemDirectory() {
    WCHAR buffer[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    // When the buffer is too small, the call returns the size it needs instead of the length
    // written, so a value of MAX_PATH or more means there is no usable text.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::u16string_view dir(buffer, length);
    // A root such as "C:\" has three characters and keeps its backslash, because "C:" alone would
    // mean the current folder of that drive.
    if (dir.size() > 3 && dir.back() == u'\\') {
        dir.remove_suffix(1);
    }
    return std::u16string(dir);
}

BOOL MatchOsCondition(std::u16string_view condition) {
    return MatchOsCondition(condition, CurrentSetupOsVersion());
}

BOOL MatchOsCondition(std::u16string_view condition, const SetupOsVersion& os) {
    // The whole text must equal a row's name; blanks around the word are not trimmed here, so the
    // caller has to do it.
    for (const auto& row : kOsConditions) {
        if (ikw::EqualNoCase(condition, row.name)) {
            return row.holds(os) ? TRUE : FALSE;
        }
    }
    return FALSE;
}

std::u16string ExpandDirMacros(std::u16string_view value, std::u16string_view driverDir,
                               std::u16string_view systemDir) {
    // Only a word standing alone is matched without case. The search below is exact, so
    // "driverdir" expands but driverdir+"x" gives an empty text.
    if (ikw::EqualNoCase(value, kDriverDir)) {
        return std::u16string(driverDir);
    }
    if (ikw::EqualNoCase(value, kSystemDir)) {
        return std::u16string(systemDir);
    }
    std::u16string_view dir = driverDir;
    std::u16string_view word = kDriverDir;
    std::size_t at = value.find(kDriverDir);
    if (at == std::u16string_view::npos) {
        dir = systemDir;
        word = kSystemDir;
        at = value.find(kSystemDir);
    }
    if (at == std::u16string_view::npos) {
        return IsQuoted(value) ? std::u16string(value.substr(1, value.size() - 2)) : std::u16string();
    }
    // With C:\drv as the driver directory, DRIVERDIR+" \a.dll " gives C:\drv\a.dll. No separator
    // is inserted, so the backslash has to come from the quoted text. Blanks between the word, the
    // plus sign and the quote are not accepted.
    std::u16string_view rest = value.substr(at + word.size());
    if (rest.empty() || rest.front() != u'+') {
        return {};
    }
    rest.remove_prefix(1);
    if (!IsQuoted(rest)) {
        return {};
    }
    const std::u16string_view inside = TrimSetupBlanks(rest.substr(1, rest.size() - 2));
    if (inside.empty()) {
        return {};
    }
    std::u16string result(dir);
    result.append(inside);
    return result;
}

std::u16string ExpandDirMacros(std::u16string_view value, std::u16string_view driverDir) {
    return ExpandDirMacros(value, driverDir, SystemDirectory());
}
