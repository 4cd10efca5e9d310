// The print-server agent as a service of the layer's service control manager, switched by the
// agent control library and by the two-way library's setup program; and the control of the
// control library for tests (the machine hive's control key, the call log). Every process of
// the root sees the same agent, settings and log.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace sagent {

inline constexpr const char16_t* kServiceName = u"NVSAgent";
inline constexpr const char16_t* kServiceProgram = u"C:\\Program Files\\NORVA\\TWPrinter\\TWSAGENT.EXE";
// The keys through which the two-way library's generations tell that the agent allows
// monitoring: the first's key, the second's and fourth's "AllowMonitoring".
inline constexpr const char16_t* kSAgentKey = u"Software\\NORVA\\TWPrinter\\SAgent";
inline constexpr const char16_t* kSAgent2Key = u"Software\\NORVA\\TWPrinter\\SAgent2";
inline constexpr const char16_t* kSAgent4Key = u"Software\\NORVA\\TWPrinter4\\SAgent4";

// Agent states as CheckSAgent reports them.
inline constexpr DWORD kStateNotRunning = 0;
inline constexpr DWORD kStateRunning = 1;
inline constexpr DWORD kStateStarting = 2;

// Each answers 0 when done (also when there was nothing to do), else the Win32 error.
// Installs the service (stopped).
DWORD Install();
// Starts (on) or stops the service; a running agent allows monitoring, a stopped one not.
DWORD Start(bool on);
// The agent's state; a missing service is not running.
DWORD State(DWORD& state);
// Stops and removes the service.
DWORD Uninstall();
// Whether the service is in the table.
bool IsInstalled();

// The control library's settings and log.
inline constexpr const char16_t* kControlKey = u"SOFTWARE\\Inkwatch\\SAgent";
inline constexpr const char16_t* kLogPath = u"C:\\ikw-sagent.log";

// One recorded call of the control library: the entry, the driver name (read through the ANSI
// code page), StartSAgent's flag, how many other calls of the library were running when it
// began, and the caller.
struct Call {
    std::string entry;
    std::string driver;
    int flag = 0;
    int busy = 0;
    DWORD process = 0;
    DWORD thread = 0;
};
std::vector<Call> ReadCalls();

// The entry answers `result` after recording, without touching the agent (scripted failures).
bool SetResult(const char* entry, DWORD result);
// CheckSAgent reports this state (with its result) in place of the agent's.
bool SetCheckState(DWORD state);
// Entries (blank-separated) that throw a C++ exception after recording.
bool SetThrow(std::u16string_view entries);
// A named event every entry waits for after recording, while it exists (at most ten virtual
// minutes); empty: no waiting.
bool SetHold(std::u16string_view eventName);
// Drops every setting.
bool ClearSettings();

} // namespace sagent
