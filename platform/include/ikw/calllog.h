// Calls the layer answers by recording them (help, shell verbs, printer commands): one JSON
// object per line appended to a log file of the root, which tests read back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// The logs the layer writes.
inline constexpr const char16_t* kHelpLog = u"C:\\ikw-help.log";
inline constexpr const char16_t* kShellLog = u"C:\\ikw-shell.log";

// A log holds at most this many bytes: once a line takes it past, only its newest whole lines
// within half of it stay (the newest line always), so that a program that runs as long as the
// system does not fill the disk.
inline constexpr std::size_t kMaxCallLogBytes = 256 * 1024;

// Appends one line (a JSON object, without the newline) to the log at a Windows path; one write
// per line under the log's lock, so processes writing at once do not mix lines.
IKW_API void AppendCallRecord(std::u16string_view windowsPath, const std::string& jsonLine);

} // namespace ikw
