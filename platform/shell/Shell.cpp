/*
 * Answers shell calls from a fixed table of folders, CreateProcessW and a small GDI drawing. Both
 * folder calls go through SpecialFolder and differ only in how they report its error.
 * ShellExecuteW and ShellExecuteExW share Execute, which picks a program or the browser, builds
 * one command line, starts it and records the call. Printer commands print nothing here: they are
 * recorded and succeed unless a setting lists their action. A stock icon is either drawn, for the
 * shield, or named by file and resource number.
 */
#include "win/shell.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ikw/calllog.h"
#include "ikw/machine.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/gdi.h"
#include "win/handle.h"
#include "win/process.h"
#include "win/window.h"

namespace {

using nlohmann::json;

struct FolderRow {
    int csidl;
    const char16_t* path; // "%USER%" stands for the user's profile folder
};

// The XP layout, which the staged root and the test roots lay out.
constexpr std::array<FolderRow, 11> kFolders = {{
    {CSIDL_DESKTOP, u"%USER%\\Desktop"},
    {CSIDL_PROGRAMS, u"%USER%\\Start Menu\\Programs"},
    {CSIDL_PERSONAL, u"%USER%\\My Documents"},
    {CSIDL_STARTUP, u"%USER%\\Start Menu\\Programs\\Startup"},
    {CSIDL_APPDATA, u"%USER%\\Application Data"},
    {CSIDL_LOCAL_APPDATA, u"%USER%\\Local Settings\\Application Data"},
    {CSIDL_COMMON_APPDATA, u"C:\\Documents and Settings\\All Users\\Application Data"},
    {CSIDL_WINDOWS, u"C:\\Windows"},
    {CSIDL_SYSTEM, u"C:\\Windows\\System32"},
    {CSIDL_PROGRAM_FILES, u"C:\\Program Files"},
    {CSIDL_PROFILE, u"%USER%"},
}};

// FolderPath replaces the mark only where it begins a row's path, so a new row must put it first.
constexpr std::u16string_view kUserMark = u"%USER%";

bool FolderPath(int csidl, std::u16string& path) {
    const auto row = std::find_if(kFolders.begin(), kFolders.end(), [csidl](const FolderRow& r) {
        // Callers may pass flags such as CSIDL_FLAG_CREATE in the same integer. They are masked
        // off, or CSIDL_APPDATA with that flag would match no row.
        return r.csidl == (csidl & ~CSIDL_FLAG_MASK);
    });
    if (row == kFolders.end()) {
        return false;
    }
    path = row->path;
    if (path.compare(0, kUserMark.size(), kUserMark) == 0) {
        // For a user named "ann", the desktop row becomes "C:\Documents and Settings\ann\Desktop".
        path.replace(0, kUserMark.size(), u"C:\\Documents and Settings\\" + ikw::FromUtf8(ikw::UserName()));
    }
    return true;
}

bool IsFolder(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolders(const std::u16string& path) {
    // The search starts after "C:\", so the drive itself is never created. "C:\Windows\System32"
    // gives "C:\Windows" first and then, when no further backslash is found, the whole path.
    for (std::size_t at = path.find(u'\\', 3);; at = path.find(u'\\', at + 1)) {
        const std::u16string part = path.substr(0, at);
        // A file that stands where a folder should be ends the walk, since CreateDirectoryW fails
        // on it. Folders made before a failure stay.
        if (!IsFolder(part) && !CreateDirectoryW(part.c_str(), nullptr)) {
            return false;
        }
        if (at == std::u16string::npos) {
            return true;
        }
    }
}

// The folder, created on request; a Windows error code when unknown or missing.
DWORD SpecialFolder(int csidl, bool create, LPWSTR out) {
    std::u16string path;
    // ERROR_INVALID_PARAMETER is kept for these two cases, as SHGetFolderPathW turns it into
    // E_INVALIDARG.
    if (out == nullptr || !FolderPath(csidl, path)) {
        return ERROR_INVALID_PARAMETER;
    }
    // A folder that cannot be created is reported just like a missing one.
    if (!IsFolder(path) && !(create && CreateFolders(path))) {
        return ERROR_FILE_NOT_FOUND;
    }
    // No length is passed in, so the caller's buffer must have room for the path and its closing
    // zero.
    std::copy(path.begin(), path.end(), out);
    out[path.size()] = 0;
    return ERROR_SUCCESS;
}

std::string Utf8(LPCWSTR text) {
    // A null text is logged as an empty one, so the record does not tell the two apart.
    return text != nullptr ? ikw::ToUtf8(ikw::WideView(text)) : std::string();
}

void Record(const json& record) {
    // The record stays on one line, and invalid UTF-8 is written as a replacement character where
    // the default handler would throw.
    ikw::AppendCallRecord(ikw::kShellLog, record.dump(-1, ' ', false, json::error_handler_t::replace));
}

// One argument of a command line by the Windows rules, so that an address or a path with
// quotes or blanks reaches the program as one argument and cannot add others.
std::u16string QuoteArgument(std::u16string_view arg) {
    std::u16string out = u"\"";
    // Backslashes are held back until the next character is known, because they need doubling only
    // before a quote.
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // One backslash followed by a quote becomes three backslashes and the quote: two that
            // read as one, and one that escapes the quote.
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes stand before the closing quote and would escape it if left single, so a
    // folder ending in "\" gets "\\" there.
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

bool IsAddress(std::u16string_view file) {
    // A scheme is two letters or more before ':' (one letter is a drive).
    std::size_t i = 0;
    while (i < file.size() && ((file[i] >= u'a' && file[i] <= u'z') || (file[i] >= u'A' && file[i] <= u'Z') ||
                               (i > 0 && (file[i] == u'+' || file[i] == u'-' || file[i] == u'.')))) {
        ++i;
    }
    // "mailto:x" stops at 6 and is an address, while "C:\x" stops at 1 and goes on to be handled
    // as a path.
    if (i >= 2 && i < file.size() && file[i] == u':') {
        return true;
    }
    return ikw::FoldString(file.substr(0, 4)) == u"www.";
}

bool IsProgram(std::u16string_view file) {
    const auto dot = file.rfind(u'.');
    // A backslash after the last dot means that the dot belongs to a folder, as in
    // "C:\tools.exe\readme".
    if (dot == std::u16string_view::npos || file.find(u'\\', dot) != std::u16string_view::npos) {
        return false;
    }
    const std::u16string ext = ikw::FoldString(file.substr(dot));
    return ext == u".exe" || ext == u".com" || ext == u".bat" || ext == u".cmd";
}

// These results are all 32 or less, the range in which callers of ShellExecuteW expect a failure.
int ErrorToShellResult(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
        return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
        return SE_ERR_OOM;
    default:
        return SE_ERR_NOASSOC;
    }
}

// Starts out as a failure, so a path through Execute that starts nothing needs to set only a more
// exact error. A process handle kept here belongs to the caller.
struct Execution {
    int result = SE_ERR_NOASSOC;
    DWORD error = ERROR_NO_ASSOCIATION;
    HANDLE process = nullptr;
};

Execution Execute(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show,
                  bool keepProcess) {
    Execution e;
    const std::u16string_view target = ikw::WideView(file);
    // An empty verb counts as "open". "runas" is accepted only for a program and then takes the
    // same path as "open", with no step that raises rights.
    const std::u16string action = ikw::FoldString(ikw::WideView(verb));
    std::u16string commandLine;
    if (target.empty()) {
        e.error = ERROR_FILE_NOT_FOUND;
    } else if (!action.empty() && action != u"open" && !(action == u"runas" && IsProgram(target))) {
        e.error = ERROR_NO_ASSOCIATION; // the browser and the programs know only "open"
    } else if (IsAddress(target)) {
        // The address is quoted as one argument, and the caller's parameters are not passed on.
        commandLine = QuoteArgument(ikw::FromUtf8(
                          ikw::Setting("IKW_BROWSER", "C:\\Program Files\\Browser\\browser.exe"))) +
                      u" " + QuoteArgument(target);
    } else {
        std::u16string full;
        DWORD error = 0;
        if (!ikw::NormalizePath(target, full, error)) {
            e.error = error;
        } else if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) {
            e.error = GetLastError() == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        } else if (IsProgram(full)) {
            commandLine = QuoteArgument(full);
            if (parameters != nullptr && *parameters != 0) {
                // Parameters are already the tail of a command line with their own quoting.
                // Quoting them again would join them into one argument.
                commandLine += u" " + std::u16string(ikw::WideView(parameters));
            }
        } else {
            // A file that is not a program opens in the browser by its full path, again without
            // the parameters.
            commandLine = QuoteArgument(ikw::FromUtf8(
                              ikw::Setting("IKW_BROWSER", "C:\\Program Files\\Browser\\browser.exe"))) +
                          u" " + QuoteArgument(full);
        }
    }
    // An empty command line means that a branch above has already settled the error.
    if (!commandLine.empty()) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
        PROCESS_INFORMATION info{};
        const LPCWSTR folder = directory != nullptr && *directory != 0 ? directory : nullptr;
        // With no application name given, Windows takes the program from the quoted start of the
        // command line. It may write to that buffer, hence the mutable data().
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup,
                           &info)) {
            CloseHandle(info.hThread);
            if (keepProcess) {
                e.process = info.hProcess;
            } else {
                CloseHandle(info.hProcess);
            }
            // A value above 32 tells the caller of ShellExecuteW that it worked.
            e.result = 42;
            e.error = ERROR_SUCCESS;
        } else {
            e.error = GetLastError();
        }
    }
    if (e.error != ERROR_SUCCESS) {
        e.result = ErrorToShellResult(e.error);
    }
    // Failed calls are recorded too, and calls through ShellExecuteExW carry the same "api" name.
    Record(json{{"api", "ShellExecuteW"},
                {"verb", Utf8(verb)},
                {"file", Utf8(file)},
                {"parameters", Utf8(parameters)},
                {"directory", Utf8(directory)},
                {"show", show},
                {"commandLine", ikw::ToUtf8(commandLine)},
                {"result", e.result}});
    return e;
}

} // namespace

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR lpszPath, int csidl, BOOL fCreate) {
    // Creation can be asked for by the argument or by the flag inside csidl; either is enough.
    const DWORD error = SpecialFolder(csidl, fCreate != FALSE || (csidl & CSIDL_FLAG_CREATE) != 0, lpszPath);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// The token is ignored, so the answer is for the one user that FolderPath knows.
HRESULT SHGetFolderPathW(HWND, int nFolder, HANDLE, DWORD, LPWSTR pszPath) {
    const DWORD error = SpecialFolder(nFolder, (nFolder & CSIDL_FLAG_CREATE) != 0, pszPath);
    if (error == ERROR_INVALID_PARAMETER) {
        return E_INVALIDARG;
    }
    return error == ERROR_SUCCESS ? S_OK : IKW_HRESULT_FROM_WIN32(error);
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR lpDirectory,
                        INT nShowCmd) {
    const Execution e = Execute(lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd, false);
    if (e.error != ERROR_SUCCESS) {
        // Set here from the saved code, since logging inside Execute may have changed the last
        // error.
        SetLastError(e.error);
    }
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(e.result));
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
    if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Execution e =
        Execute(pExecInfo->lpVerb, pExecInfo->lpFile, pExecInfo->lpParameters, pExecInfo->lpDirectory,
                pExecInfo->nShow, (pExecInfo->fMask & SEE_MASK_NOCLOSEPROCESS) != 0);
    pExecInfo->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(e.result));
    // Null on failure or without SEE_MASK_NOCLOSEPROCESS; otherwise the caller must close it.
    pExecInfo->hProcess = e.process;
    if (e.error != ERROR_SUCCESS) {
        SetLastError(e.error);
        return FALSE;
    }
    return TRUE;
}

BOOL SHInvokePrinterCommandW(HWND, UINT uAction, LPCWSTR lpBuf1, LPCWSTR lpBuf2, BOOL fModal) {
    bool fails = false;
    std::istringstream list(ikw::Setting("IKW_PRINTCMD_FAIL"));
    for (std::string item; std::getline(list, item, ',');) {
        // Items are compared as text: "3,5" fails action 5, but "3, 5" does not, because the blank
        // stays in the item.
        fails = fails || item == std::to_string(uAction);
    }
    Record(json{{"api", "SHInvokePrinterCommandW"},
                {"action", uAction},
                {"printer", Utf8(lpBuf1)},
                {"extra", Utf8(lpBuf2)},
                {"modal", fModal != FALSE},
                {"result", !fails}});
    if (fails) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    return TRUE;
}

namespace {

// The shield of a step that asks for more rights: its quarters blue and yellow inside a dark
// outline, square at the top and cut to a point at the bottom.
HICON ShieldIcon(int size) {
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);
    // Deleting a null handle only returns a failure, so one clean-up serves whichever creation
    // failed.
    if (dc == nullptr || colour == nullptr || mask == nullptr) {
        DeleteDC(dc);
        DeleteObject(colour);
        DeleteObject(mask);
        return nullptr;
    }
    const int half = size / 2;
    const HGDIOBJ old = SelectObject(dc, colour);
    const struct {
        RECT area;
        COLORREF colour;
    } quarters[] = {{{0, 0, half, half}, RGB(0x20, 0x50, 0xC8)},
                    {{half, 0, size, half}, RGB(0xF8, 0xD0, 0x20)},
                    {{0, half, half, size}, RGB(0xF8, 0xD0, 0x20)},
                    {{half, half, size, size}, RGB(0x20, 0x50, 0xC8)}};
    for (const auto& q : quarters) {
        const HBRUSH brush = CreateSolidBrush(q.colour);
        FillRect(dc, &q.area, brush);
        DeleteObject(brush);
    }
    const HBRUSH outline = CreateSolidBrush(RGB(0x20, 0x20, 0x40));
    const RECT all{0, 0, size, size};
    FrameRect(dc, &all, outline);
    DeleteObject(outline);
    // The mask: shown (0) inside the shield, the lower corners cut away along the diagonals.
    SelectObject(dc, mask);
    PatBlt(dc, 0, 0, size, size, BLACKNESS);
    for (int y = half; y < size; ++y) {
        // The cut grows from 0 at the middle row. At size 32 the last row has (31 - 16) * 16 / 16
        // = 15 pixels hidden on each side, which leaves a point 2 pixels wide.
        const int cut = (y - half) * half / (size - half);
        PatBlt(dc, 0, y, cut, 1, WHITENESS);
        PatBlt(dc, size - cut, y, cut, 1, WHITENESS);
    }
    // Both bitmaps must be out of the device context before they are used for the icon and
    // deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    ICONINFO info{TRUE, 0, 0, mask, colour};
    const HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect makes its own copies, so the two bitmaps are still owned here.
    DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

} // namespace

HRESULT SHGetStockIconInfo(SHSTOCKICONID siid, UINT uFlags, SHSTOCKICONINFO* psii) {
    if (psii == nullptr || psii->cbSize != sizeof(SHSTOCKICONINFO) || static_cast<int>(siid) < 0 ||
        static_cast<int>(siid) > 180) {
        return E_INVALIDARG;
    }
    if ((uFlags & SHGSI_ICON) != 0) {
        // Only the shield has a picture of its own; the caller destroys the icon.
        psii->hIcon = siid == SIID_SHIELD ? ShieldIcon((uFlags & SHGSI_SMALLICON) != 0 ? 16 : 32) : nullptr;
        // An icon request ends here and leaves the path and index fields as the caller had them.
        return psii->hIcon != nullptr ? S_OK : E_NOTIMPL;
    }
    constexpr std::u16string_view kIconFile = u"C:\\Windows\\System32\\imageres.dll";
    std::copy(kIconFile.begin(), kIconFile.end(), psii->szPath);
    psii->szPath[kIconFile.size()] = 0;
    // A negative index names a resource rather than a position. Taking one more off keeps id 0
    // negative: 0 gives -1 and 77 gives -78.
    psii->iIcon = -static_cast<int>(siid) - 1;
    psii->iSysImageIndex = static_cast<int>(siid);
    psii->hIcon = nullptr;
    return S_OK;
}
