// The current user's start-up entry of a printer's tray program: a value under the Run key
// whose text is "\"<tray program>\" /FU \"<option file>\" /EF \"HKCU\"". The monitoring library
// writes it; both it and the tray program delete the option file an old entry names.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

inline constexpr WCHAR kRunKey[] = u"software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The quoted text after "/FU" (case ignored) in a Run value; empty when there is none.
std::u16string OptionFileOfRunValue(std::u16string_view value);
// TRUE when the path names a file directly in the user's temporary folder whose name begins
// with "IK_": the only files a Run value may have deleted, whatever else it names.
BOOL IsTempOptionFile(std::u16string_view path);
