// The value forms and conditions of setup data lines: numbers, directory macros and the
// operating-system conditions a line may carry.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

// What the conditions look at of the running system.
struct SetupOsVersion {
    DWORD dwPlatformId{0};
    DWORD dwMajorVersion{0};
    DWORD dwMinorVersion{0};
};

inline constexpr DWORD kSetupPlatformWin9x = 1;
inline constexpr DWORD kSetupPlatformNt = 2;

// Decimal, or hexadecimal after "0x"/"0X", read as a signed 32-bit integer: leading blanks and
// a sign allowed, reading stops at the first character that does not belong, no digits gives 0,
// values out of range give the largest or smallest 32-bit value.
LONG ParseNumber(std::u16string_view text);

// The running system (GetVersionExW).
SetupOsVersion CurrentSetupOsVersion();
// The system directory (GetSystemDirectoryW), without a trailing backslash.
std::u16string SystemDirectory();

// TRUE when the condition (compared without case) holds for the given system, or for the
// running one.
BOOL MatchOsCondition(std::u16string_view condition, const SetupOsVersion& os);
BOOL MatchOsCondition(std::u16string_view condition);

// "DRIVERDIR"/"SYSTEMDIR" alone give the directory; the word in capitals followed by "+" and a
// quoted text gives the directory followed by the unquoted, trimmed text; a quoted text gives
// its inside; anything else gives an empty text.
std::u16string ExpandDirMacros(std::u16string_view value, std::u16string_view driverDir,
                               std::u16string_view systemDir);
std::u16string ExpandDirMacros(std::u16string_view value, std::u16string_view driverDir);

// Blanks the setup data format trims: space, tab, CR, LF, VT, FF.
bool IsSetupBlank(char16_t c);
std::u16string_view TrimSetupBlanks(std::u16string_view text);
// A text of at least two characters that starts and ends with a double quote.
bool IsQuoted(std::u16string_view text);
