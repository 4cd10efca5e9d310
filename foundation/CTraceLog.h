// The monitoring library's trace log: scope objects that indent the lines written while they
// live, appended to IKW4.LOG when the current user has switched tracing on.
#pragma once

#include <atomic>
#include <string>

#include "win/format.h"
#include "win/types.h"

// Process-wide trace switch; tested by code that would build costly trace text.
extern std::atomic<BOOL> g_bTraceEnable;

void SetTraceEnable(BOOL enable);
// The current user's switch, the DWORD value "log" under "Software\Norva\IKW3" (missing: off).
BOOL ReadTraceSwitch();

class CTraceLog {
public:
    // Writes an empty line, "---" and the name (when given) and opens a nesting level of the
    // category (0 to 2; any other counts as 0).
    explicit CTraceLog(LPCWSTR name = nullptr, int category = 0);
    ~CTraceLog();
    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

    // printf-style with the wide rules ("%s" is UTF-16); the text carries its own "\n".
    // The number of characters of the formatted text (a line the file refuses is lost quietly),
    // 0 while tracing is off.
    template <class... A>
    int Print(LPCWSTR format, const A&... args) {
        if (m_strLogPath.empty()) {
            return 0;
        }
        IKW_FORMAT_ARGS(args);
        return PrintArgs(format, ikwArgs);
    }
    int PrintArgs(LPCWSTR format, ikw::FormatArgs args);

    // One line: the label, then each byte as two upper-case hex digits, blank-separated, then LF.
    void DumpBinary(const void* bytes, int length, LPCWSTR label);
    void DumpStatusReply(const void* bytes, int length);

private:
    std::u16string m_strLogPath; // empty while tracing is off
    int m_nCategory{0};
    DWORD m_dwProcessId{0};
    DWORD m_dwThreadId{0};
};
