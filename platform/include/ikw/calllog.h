// Calls the layer answers by recording them (help, shell verbs, printer commands): one JSON
// object per line appended to a log file of the root, which tests read back.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// The logs the layer writes.
inline constexpr const char16_t* kHelpLog = u"C:\\ikw-help.log";
inline constexpr const char16_t* kShellLog = u"C:\\ikw-shell.log";

// Appends one line (a JSON object, without the newline) to the log at a Windows path; one write
// per line, so processes writing at once do not mix lines.
IKW_API void AppendCallRecord(std::u16string_view windowsPath, const std::string& jsonLine);

} // namespace ikw
