// How a started program is found from a command line, and how the line itself travels to the
// child: the readers of text that the Run value, tray menu items, the launcher and a starting
// process hand over.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// The command line a parent passed in the child's environment (hex UTF-16 code units); false
// when the text is not such a line.
IKW_API bool DecodeCommandLine(const char* text, std::u16string& line);

// The host file of a program name: ".exe" first when the name has no extension; a bare name
// is searched (the executable's folder when it lies in the root, then System32 and Windows), a
// name with folders is taken as written (relative to the current directory).
IKW_API bool FindProgram(std::u16string_view name, std::string& host, DWORD& error);

// The program of a command line without an application name: a quoted first argument, or the
// longest run of blank-separated words that names a program.
IKW_API bool ProgramOfCommandLine(std::u16string_view line, std::string& host, DWORD& error);

} // namespace ikw
