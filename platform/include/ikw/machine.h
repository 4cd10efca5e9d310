// Settings of the simulated machine. Each is an environment variable, so the processes a test
// starts see the same machine; the setters change it for this process and its children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace ikw {

// IKW_OS: "95", "95osr2", "98", "me", "nt351", "nt4", "2000", "xp" (default), "vista", "7".
IKW_API std::string OsName();
// IKW_ACP: the ANSI code page (default 1251).
IKW_API UINT AnsiCodePage();
// IKW_LANG: the user's language id (default 0x0419, the language of the shipped resources).
IKW_API LANGID UserLanguage();
// IKW_SYSLANG: the system's language id (default: the user's).
IKW_API LANGID SystemLanguage();
// IKW_COMPUTER (default "IKWHOST"), IKW_USER (default "user").
IKW_API std::string ComputerName();
IKW_API std::string UserName();
// Reads any other setting; `fallback` when unset.
IKW_API std::string Setting(const char* name, const std::string& fallback = {});
IKW_API void SetSetting(const char* name, const std::string& value);
IKW_API void ClearSetting(const char* name);
// Counts this process's setting changes: what was derived from the settings under one count
// (the root's folder, the user's hive) still holds while the count stays.
IKW_API std::uint64_t SettingsGeneration();
// The whole environment ("NAME=value" each), taken under the lock that settings are changed
// under: a setting changed on another thread meanwhile moves the array behind `environ`. It
// carries the clock's epoch, so that a process started with it keeps this one's time.
IKW_API std::vector<std::string> EnvironmentCopy();

// Process-wide state of the layer that belongs to the machine of the moment (records of calls,
// scripted failures, counters, the clock's start) registers its reset here, at load. A test's
// fresh machine root runs them all, so that no case of a test program inherits what an earlier
// case left behind.
IKW_API void AddMachineReset(void (*reset)());
IKW_API void ResetMachineState();

} // namespace ikw
