/*
 * Builds indented trace lines and appends them to a UTF-16 log file, which is opened anew for each
 * line. Whether a scope object logs is settled once, in its constructor: a non-empty path marks it
 * as tracing, and printing, dumping and the destructor test that path instead of the global
 * switch. Print and the dumps run through PrintArgs, which adds prefix and indentation and hands
 * the line to AppendLine, where one lock covers the process. The nesting depth is shared between
 * objects, so each tracing constructor must be matched by its destructor.
 */
#include "foundation/CTraceLog.h"

#include <memory>
#include <mutex>
#include <new>

#include "win/file.h"
#include "win/handle.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/sysinfo.h"
#include "win/time.h"

std::atomic<BOOL> g_bTraceEnable{FALSE};

namespace {

// Bounds the depth array; the constructor maps a category outside it to 0, so the index stays in
// range.
constexpr int kCategoryCount = 3;
// Open scopes per category, shared by every thread, so indentation shows all threads' nesting.
std::atomic<int> g_nTraceDepth[kCategoryCount]{};

// Lines of this process's threads are written one at a time: the file is opened without write
// sharing, and a writer that met another's open file would lose its line.
std::mutex g_logWriteLock;

constexpr WCHAR kLogFolderFile[] = u"\\NORVA\\IKW3\\IKW4.LOG";
constexpr WCHAR kFallbackLogPath[] = u"C:\\IKW4.LOG";
constexpr WCHAR kStatusReplyLabel[] = u"Binary Status Reply:";
constexpr BYTE kByteOrderMark[] = {0xFF, 0xFE};
constexpr WCHAR kHexDigits[] = u"0123456789ABCDEF";

// The result is never empty, which the class relies on, since an empty path means that tracing is
// off.
std::u16string ResolveLogPath() {
    WCHAR folder[MAX_PATH]{};
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
        return kFallbackLogPath;
    }
    return std::u16string(folder) + kLogFolderFile;
}

// "%04X;%04X;%5u:%02u.%03u; " with the up-time as minutes (not wrapped at 60), seconds, ms.
std::u16string LinePrefix(DWORD processId, DWORD threadId) {
    // An up-time of 3725042 ms gives 62 minutes, 5 seconds and 42 ms, printed as "   62:05.042".
    const DWORD ticks = GetTickCount();
    WCHAR prefix[64]{};
    swprintf(prefix, 64, u"%04X;%04X;%5u:%02u.%03u; ", processId, threadId, ticks / 60000, ticks / 1000 % 60,
             ticks % 1000);
    return prefix;
}

void AppendLine(const std::u16string& path, const std::u16string& line) {
    std::lock_guard<std::mutex> hold(g_logWriteLock);
    // OPEN_ALWAYS creates a missing file but not a missing folder; when the open fails, the line
    // is dropped.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    // Only an empty file gets the mark, so later lines and later runs do not repeat it.
    if (GetFileSize(file, nullptr) == 0) {
        WriteFile(file, kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
    }
    if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
        CloseHandle(file);
        return;
    }
    // WCHAR is UTF-16 in the host's order, which is little-endian as the file wants.
    WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(WCHAR)), &written, nullptr);
    CloseHandle(file);
}

} // namespace

void SetTraceEnable(BOOL enable) {
    g_bTraceEnable = enable;
}

// Reports the setting without storing it in g_bTraceEnable.
BOOL ReadTraceSwitch() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Norva\\IKW3", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    const LSTATUS result =
        RegQueryValueExW(key, u"log", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // A value of another type or length counts as off, even when the query itself succeeds.
    return (result == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(value) && value != 0) ? TRUE
                                                                                                 : FALSE;
}

IKW_POLL_PATH CTraceLog::CTraceLog(LPCWSTR name, int category) {
    if (!g_bTraceEnable) {
        return;
    }
    m_strLogPath = ResolveLogPath();
    m_dwProcessId = GetCurrentProcessId();
    m_dwThreadId = GetCurrentThreadId();
    m_nCategory = (category >= 0 && category < kCategoryCount) ? category : 0;
    Print(u"\n");
    Print(u"---\n");
    if (name != nullptr) {
        Print(u"%s\n", name);
    }
    // Raised only after the header lines, so these stand at the outer scope's indentation and what
    // follows is two blanks deeper.
    ++g_nTraceDepth[m_nCategory];
}

IKW_POLL_PATH CTraceLog::~CTraceLog() {
    // The path tells whether the constructor raised the depth, so a switch changed meanwhile
    // cannot unbalance the count.
    if (!m_strLogPath.empty()) {
        --g_nTraceDepth[m_nCategory];
    }
}

int CTraceLog::PrintArgs(LPCWSTR format, ikw::FormatArgs args) {
    if (m_strLogPath.empty() || format == nullptr) {
        return 0;
    }
    const std::u16string text = ikw::FormatWide(format, args);
    const int depth = g_nTraceDepth[m_nCategory].load();
    std::u16string line = LinePrefix(m_dwProcessId, m_dwThreadId);
    line.append(static_cast<size_t>(depth > 0 ? depth * 2 : 0), u' ');
    line += text;
    AppendLine(m_strLogPath, line);
    return static_cast<int>(text.size());
}

void CTraceLog::DumpBinary(const void* bytes, int length, LPCWSTR label) {
    if (m_strLogPath.empty() || bytes == nullptr || length <= 0 || label == nullptr || label[0] == 0) {
        return;
    }
    size_t labelLength = 0;
    while (label[labelLength] != 0) {
        ++labelLength;
    }
    // Each byte takes two digits and a separator, and the last separator is the LF. A label of 3
    // characters with 2 bytes gives 6 + 3 + 2 = 11 places: 9 are filled and the zeros left by the
    // initialization end the text.
    const size_t size = 3 * static_cast<size_t>(length) + labelLength + 2;
    std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[size]());
    if (!buffer) {
        return;
    }
    WCHAR* out = buffer.get();
    for (size_t i = 0; i < labelLength; ++i) {
        *out++ = label[i];
    }
    const auto* data = static_cast<const BYTE*>(bytes);
    for (int i = 0; i < length; ++i) {
        *out++ = kHexDigits[data[i] >> 4];
        *out++ = kHexDigits[data[i] & 0x0F];
        *out++ = (i + 1 < length) ? u' ' : u'\n';
    }
    // The bytes are data, not a format: "%" in a label must reach the log as it is.
    Print(u"%s", buffer.get());
}

IKW_POLL_PATH void CTraceLog::DumpStatusReply(const void* bytes, int length) {
    DumpBinary(bytes, length, kStatusReplyLabel);
}
