// What the sample's browser hands on to the desktop's own opener (xdg-open, found on PATH) when
// the machine's windows are shown on an X display: an http or https address, or an .htm or .html
// file of the machine root, so that the user's browser shows it. Nothing else is handed on: no
// other scheme, no address without a host, with a space, a control character, a quote or text
// that is not valid, or longer than a browser takes, no program, no file outside the root once
// its links and ".." are resolved.
#pragma once

#include <string>

// The host form of what is handed on ("" when it is refused, with `why` set): the address as
// given, or the file's resolved host path.
std::string DesktopTarget(const std::u16string& argument, std::string& why);
// Starts xdg-open with it and waits for it; false when it cannot be started, cannot be waited
// for, or fails.
bool OpenOnDesktop(const std::string& target);
