// The driver's print-server agent control library. Each entry records its call in the root's
// log, then either answers what the machine hive's control key scripts for it or switches the
// agent service (see include/sagent/AgentModel.h). The driver name comes in the ANSI code page.
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/codepage.h"
#include "ikw/text.h"
#include "sagent/AgentModel.h"
#include "win/registry.h"
#include "win/synch.h"
#include "win/sysinfo.h"

namespace {

// Long enough for any test that forgets to let go, short of a hang.
constexpr DWORD kHoldLimitMs = 10 * 60 * 1000;

// Counts the calls now inside the library in this process. Each call reads it before adding
// itself, so of two overlapping calls the first records busy 0 and the second 1.
std::atomic<int> g_running{0};

// A missing key, a missing value, another type and a text too long for the buffer all come back as
// an empty string, which callers take as "not set".
std::u16string ReadText(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sagent::kControlKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return {};
    }
    WCHAR text[256] = {};
    // One character is held back for the terminator, since registry text may be stored without
    // one: 512 - 2 = 510 bytes.
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        text[0] = 0;
    }
    RegCloseKey(key);
    // For a text that is too long, size comes back as the length needed, so it is clamped: 600
    // becomes 510, index 255, the last element.
    text[std::min<DWORD>(size, sizeof text - sizeof(WCHAR)) / sizeof(WCHAR)] = 0;
    return std::u16string(ikw::WideView(text));
}

// Use value only after true: a short value of another type may already have been copied into it
// when the type check fails.
bool ReadDword(const char16_t* name, DWORD& value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sagent::kControlKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = sizeof value;
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
    RegCloseKey(key);
    return ok;
}

// The blanks added around both sides make this a whole-word, case-sensitive match: " StartSAgent
// CheckSAgent " contains " CheckSAgent ", but "CheckSAgent2" would not match.
bool Listed(const std::u16string& list, const char* entry) {
    const std::string name(entry);
    const std::u16string wide = u" " + std::u16string(name.begin(), name.end()) + u" ";
    return (u" " + list + u" ").find(wide) != std::u16string::npos;
}

void Hold() {
    const std::u16string name = ReadText(u"Hold");
    if (name.empty()) {
        return;
    }
    // An event that does not exist means no waiting. A wait that times out is not reported; the
    // call simply goes on.
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    if (event != nullptr) {
        WaitForSingleObject(event, kHoldLimitMs);
        CloseHandle(event);
    }
}

// One call of an entry: recorded, then thrown or held as the control key says, then the scripted
// result or the agent's own.
class Entry {
public:
    // The record is written before the throw or the hold, so a test can see a call in the log
    // while it is still held.
    Entry(const char* entry, const char* driverName, int flag = 0) : m_entry(entry) {
        const int busy = g_running.fetch_add(1);
        const std::string ansi = driverName != nullptr ? driverName : "";
        const nlohmann::json record = {
            {"entry", entry},
            {"driver", ikw::ToUtf8(ikw::AnsiToWide(ansi))},
            {"flag", flag},
            {"busy", busy},
            {"process", GetCurrentProcessId()},
            {"thread", GetCurrentThreadId()},
        };
        // Invalid UTF-8 is replaced rather than thrown on, and the indent of -1 keeps the record
        // on one line.
        ikw::AppendCallRecord(sagent::kLogPath,
                              record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (Listed(ReadText(u"Throw"), entry)) {
            // The destructor does not run when the constructor throws, so the count is taken back
            // here.
            g_running.fetch_sub(1);
            throw std::runtime_error(std::string(entry) + " fails as the control key asks");
        }
        Hold();
    }
    ~Entry() { g_running.fetch_sub(1); }
    // A copy would lower the count twice for one call.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // The scripted answer, if any.
    bool Scripted(int& result) const {
        const std::string name(m_entry);
        const std::u16string wide(name.begin(), name.end());
        DWORD value = 0;
        if (!ReadDword(wide.c_str(), value)) {
            return false;
        }
        // Values above INT_MAX turn negative: 0xFFFFFFFF answers -1.
        result = static_cast<int>(value);
        return true;
    }

private:
    // Not a copy: the text must outlive the object, as the literals passed below do.
    const char* m_entry;
};

} // namespace

extern "C" {

IKW_API int InstallSAgent(const char* driverName) {
    const Entry call("InstallSAgent", driverName);
    int result = 0;
    return call.Scripted(result) ? result : static_cast<int>(sagent::Install());
}

IKW_API int StartSAgent(const char* driverName, int flag) {
    const Entry call("StartSAgent", driverName, flag);
    int result = 0;
    return call.Scripted(result) ? result : static_cast<int>(sagent::Start(flag != 0));
}

IKW_API int CheckSAgent(const char* driverName, DWORD* state) {
    const Entry call("CheckSAgent", driverName);
    // Checked after recording, so a call with a null state is still logged, and can still throw or
    // be held.
    if (state == nullptr) {
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    int result = 0;
    DWORD forced = 0;
    if (ReadDword(u"CheckState", forced)) {
        *state = forced;
        return call.Scripted(result) ? result : 0;
    }
    // Without a forced state, a scripted result leaves *state unwritten.
    if (call.Scripted(result)) {
        return result;
    }
    DWORD current = 0;
    result = static_cast<int>(sagent::State(current));
    *state = current;
    return result;
}

IKW_API int UninstallSAgent(const char* driverName) {
    const Entry call("UninstallSAgent", driverName);
    int result = 0;
    return call.Scripted(result) ? result : static_cast<int>(sagent::Uninstall());
}

} // extern "C"
