// The two-way library's setup program. With "/Act=Ch" and "/Agt=On" or "/Agt=Off" it switches
// the print-server agent (installed and started, or stopped and removed), then posts the message
// of "/Ret=WM:<window>;<message>" to that window, which may belong to another process. Every run
// appends one JSON line to C:\ikw-twapiset.log. The machine hive's key
// HKLM\SOFTWARE\Inkwatch\TwapiSetup holds what tests script: "NoReply" (DWORD, non-zero: post
// nothing) and "Hold" (an event name: wait for it before switching, at most ten virtual minutes).
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/text.h"
#include "sagent/AgentModel.h"
#include "twapiset/SetupCommandLine.h"
#include "win/windows.h"

namespace {

constexpr const char16_t* kLogPath = u"C:\\ikw-twapiset.log";
constexpr const char16_t* kControlKey = u"SOFTWARE\\Inkwatch\\TwapiSetup";
constexpr DWORD kHoldLimitMs = 10 * 60 * 1000;

int Help() {
    std::fputs("usage: twapiset.exe /Act=Ch /Agt=On|Off [/Ret=WM:<window>;<message>]\n"
               "Switches the print-server agent and tells the caller; each run appends a JSON line to\n"
               "C:\\ikw-twapiset.log.\n"
               "  /Act=Ch                      switch the agent\n"
               "  /Agt=On|Off                  install and start it, or stop and remove it\n"
               "  /Ret=WM:<window>;<message>   the message posted to the window when done\n"
               "  --help                       this text\n"
               "Exit code 0 on success, 1 when the agent could not be switched, 2 for a bad command line.\n",
               stdout);
    return 0;
}

// Any failure, a missing key included, comes back as null, which the callers take as "nothing
// scripted". A caller that gets a handle has to close it.
HKEY OpenControl() {
    HKEY key = nullptr;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kControlKey, 0, KEY_READ, &key) == ERROR_SUCCESS ? key : nullptr;
}

// Gives 0 for a missing key, a missing value or one of another type, so a caller cannot tell these
// from a stored 0.
DWORD ReadDword(const char16_t* name) {
    HKEY key = OpenControl();
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (key != nullptr) {
        // The query may already have copied up to four bytes of a value of another type into the
        // variable, so a type mismatch resets it just as a failure does.
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD) {
            value = 0;
        }
        RegCloseKey(key);
    }
    return value;
}

// Returns at once when the key, the value or the event itself is missing, so a run that no test
// has scripted goes straight on to the switch.
void Hold() {
    HKEY key = OpenControl();
    if (key == nullptr) {
        return;
    }
    WCHAR name[MAX_PATH] = {};
    // The size counts bytes and keeps one character back, which leaves room for the terminator
    // written below.
    DWORD size = sizeof name - sizeof(WCHAR);
    DWORD type = 0;
    const bool named = RegQueryValueExW(key, u"Hold", nullptr, &type, reinterpret_cast<LPBYTE>(name),
                                        &size) == ERROR_SUCCESS &&
                       type == REG_SZ;
    RegCloseKey(key);
    // A registry string may be stored without its terminator, and a value too long for the buffer
    // reports the size it needs. The minimum keeps the index at 259 or less; "AB" stored without a
    // terminator has 4 bytes, so index 2 is cleared.
    name[std::min<DWORD>(size, sizeof name - sizeof(WCHAR)) / sizeof(WCHAR)] = 0;
    if (!named || name[0] == 0) {
        return;
    }
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name);
    if (event != nullptr) {
        WaitForSingleObject(event, kHoldLimitMs);
        CloseHandle(event);
    }
}

// Help returns before the record exists and logs nothing. A bad command line gives exit code 2
// without holding, switching or posting, but still reaches the log at the end.
int WINAPI SetupMain(HINSTANCE, HINSTANCE, LPWSTR lpCmdLine, int) {
    if (ikw::AsksForHelp(lpCmdLine)) {
        return Help();
    }
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    nlohmann::json record = {
        {"program", ikw::ToUtf8(ikw::WideView(program))},
        {"commandLine", ikw::ToUtf8(ikw::WideView(GetCommandLineW()))},
        {"arguments", ikw::ToUtf8(ikw::WideView(lpCmdLine))},
    };
    twapiset::SetupCommand command;
    std::string error;
    int exitCode = 0;
    if (!twapiset::ParseSetupCommand(ikw::WideView(lpCmdLine), command, error)) {
        exitCode = 2;
    } else {
        record["action"] = ikw::ToUtf8(command.action);
        record["agent"] = command.agent;
        record["window"] = command.window;
        record["message"] = command.message;
        Hold();
        // Without an "/Agt=" switch the agent stays as it is, the record gets no "result" and the
        // exit code stays 0, yet the message is still posted.
        if (ikw::EqualNoCase(command.action, u"Ch") && command.agent != -1) {
            DWORD result = 0;
            if (command.agent == 1) {
                result = sagent::Install();
                // Start runs only after a successful install, so the result is that of the first
                // step that failed.
                if (result == 0) {
                    result = sagent::Start(true);
                }
            } else {
                result = sagent::Uninstall();
            }
            record["result"] = result;
            exitCode = result == 0 ? 0 : 1;
        }
        // The message goes out after a failed switch too, and both its parameters are 0, so the
        // window learns that the run is over but not how it went.
        if (command.window != 0 && ReadDword(u"NoReply") == 0) {
            const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(command.window));
            record["posted"] = PostMessageW(window, command.message, 0, 0) != FALSE;
        }
    }
    record["error"] = error;
    record["exitCode"] = exitCode;
    // The replace handler keeps invalid UTF-8 from throwing and losing the record. The line is
    // appended after the post, so whoever receives the message may still have to wait for it.
    ikw::AppendCallRecord(kLogPath, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return exitCode;
}

} // namespace

IKW_WINMAIN(SetupMain)
