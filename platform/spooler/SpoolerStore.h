// Where the spooler keeps its state: printer, driver and job keys of the machine hive (and the
// user's own device modes in the user's hive), read and written through the registry calls so
// that every process of the root sees the same spooler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/registry.h"
#include "win/spooler.h"

namespace ikw::spooler {

inline constexpr std::u16string_view kEnvironment = u"Windows NT x86";
inline constexpr std::u16string_view kDriverDirectory = u"C:\\Windows\\System32\\spool\\drivers\\w32x86";

// An open registry key, closed with the object.
class RegKey {
public:
    RegKey() = default;
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    LONG Open(HKEY root, std::u16string_view path, REGSAM access = KEY_READ);
    LONG Create(HKEY root, std::u16string_view path);
    HKEY Handle() const { return m_key; }

    std::u16string String(const char16_t* name, std::u16string_view fallback = {}) const;
    DWORD Dword(const char16_t* name, DWORD fallback = 0) const;
    std::optional<std::vector<BYTE>> Binary(const char16_t* name) const;
    std::vector<std::u16string> MultiString(const char16_t* name) const;
    std::vector<std::u16string> SubKeys() const;

    LONG SetString(const char16_t* name, std::u16string_view text, DWORD type = REG_SZ);
    LONG SetDword(const char16_t* name, DWORD value);
    LONG SetBinary(const char16_t* name, const void* data, std::size_t size);
    LONG SetMultiString(const char16_t* name, const std::vector<std::u16string>& list);

private:
    HKEY m_key{nullptr};
};

// "\" cannot stand in a key name: a printer's key keeps it as "," (not allowed in printer names).
std::u16string EscapeName(std::u16string_view name);
std::u16string UnescapeName(std::u16string_view key);

struct PrinterRecord {
    std::u16string name, server, share, port, driver, comment, location, sepFile, processor, datatype,
        parameters;
    DWORD attributes = 0, priority = 1, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0,
          jobs = 0;
    DWORD openError = 0;
    std::optional<std::vector<BYTE>> globalDevMode;
    std::optional<std::vector<BYTE>> userDevMode;
    bool IsConnection() const { return name.starts_with(u"\\\\"); }
};
LONG LoadPrinter(std::u16string_view name, PrinterRecord& record);
std::vector<std::u16string> PrinterNames();

struct DriverRecord {
    std::u16string name, driverPath, dataFile, configFile, helpFile, monitor, defaultDatatype;
    std::vector<std::u16string> dependentFiles; // full paths
    DWORD version = 3;
};
LONG LoadDriver(std::u16string_view name, DriverRecord& record);
std::vector<std::u16string> DriverNames();

struct JobRecord {
    DWORD id = 0;
    std::u16string document, datatype, user, machine;
    DWORD status = 0, priority = 1, totalPages = 0, pagesPrinted = 0, size = 0;
    SYSTEMTIME submitted{};
};
std::vector<JobRecord> LoadJobs(std::u16string_view printer);
std::u16string JobKeyPath(std::u16string_view printer, DWORD id);

// A stored device mode that is whole (its sizes agree with its bytes); nullopt otherwise.
std::optional<std::vector<BYTE>> CheckedDevMode(std::optional<std::vector<BYTE>> bytes);
std::vector<BYTE> DevModeBytes(const DEVMODEW* devMode);
inline constexpr std::u16string_view kUserDevModes = u"Printers\\DevModePerUser";

} // namespace ikw::spooler
