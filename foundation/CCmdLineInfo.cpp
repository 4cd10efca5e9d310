/*
 * Turns the slash switches of a command line into members and writes the members back as an option
 * file in the same syntax. One table drives reading, writing and clearing. Reading stores the
 * switches one by one, then loads a file named by "/FU", whose text replaces the command line and
 * goes through the same parser, so its values override earlier ones. Driver, port and model still
 * missing are looked up last, the model through the driver.
 */
#include "foundation/CCmdLineInfo.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "foundation/CTempFile.h"
#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "foundation/UserPrinterKeys.h"

#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/handle.h"
#include "win/string.h"

namespace {

// Each line is formatted into a buffer of this many characters with its terminator.
constexpr std::size_t kLineChars = 276;

using K = CmdSwitchKind;
using I = CCmdLineInfo;

// Rows are written in this order. Text rows need pText and flag rows pFlag; HWND has neither, so
// Reset, the writer and the parser handle its member by name. A name must hold no digit, since a
// digit ends it when read.
const std::array<CmdSwitch, 31> g_Switches = {{
    {u"P", K::Text, &I::m_szPrinterName, nullptr},
    {u"D", K::Text, &I::m_szDriverName, nullptr},
    {u"O", K::Text, &I::m_szPortName, nullptr},
    {u"M", K::Text, &I::m_szModelID, nullptr},
    {u"J", K::Text, &I::m_szJob, nullptr},
    {u"S", K::Flag, nullptr, &I::m_fS},
    {u"R", K::Flag, nullptr, &I::m_fRemove},
    {u"E", K::Flag, nullptr, &I::m_fE},
    {u"U", K::Flag, nullptr, &I::m_fU},
    {u"C", K::Flag, nullptr, &I::m_fC},
    {u"NVM", K::Text, &I::m_szNVM, nullptr},
    {u"I", K::Flag, nullptr, &I::m_fIconInstall},
    {u"HWND", K::Window, nullptr, nullptr},
    {u"SPL", K::Flag, nullptr, &I::m_fSPL},
    {u"DP", K::FlagIfOne, nullptr, &I::m_nDP},
    {u"A", K::FlagIfOne, nullptr, &I::m_nA},
    {u"T", K::Text, &I::m_szT, nullptr},
    {u"L", K::Text, &I::m_szL, nullptr},
    {u"N", K::Text, &I::m_szN, nullptr},
    {u"IC", K::Text, &I::m_szIC, nullptr},
    {u"CN", K::Text, &I::m_szCN, nullptr},
    {u"ASMRT", K::FlagIfOne, nullptr, &I::m_nASMRT},
    {u"TC", K::Text, &I::m_szTC, nullptr},
    {u"PPOP", K::FlagIfOne, nullptr, &I::m_nPPOP},
    {u"X", K::Text, &I::m_szX, nullptr},
    {u"PS", K::Text, &I::m_szPS, nullptr},
    {u"BSR", K::FlagIfOne, nullptr, &I::m_nBSR},
    {u"RP", K::Text, &I::m_szRP, nullptr},
    {u"TD", K::FlagIfOne, nullptr, &I::m_nTD},
    {u"EF", K::NotWritten, nullptr, &I::m_IconFrom},
    {u"FU", K::NotWritten, &I::m_szOptionFile, nullptr},
}};

BOOL FileOpens(const std::u16string& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    CloseHandle(file);
    return TRUE;
}

// Ends in a backslash, so a name can be appended. GetTempPathW gives 0 on failure and the size
// needed when the buffer is too small.
std::u16string TempFolder() {
    WCHAR folder[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH) {
        return u".\\";
    }
    return folder;
}

} // namespace

CCmdLineInfo::CCmdLineInfo() = default;

// Parsing here includes reading a "/FU" file and deleting it when no "/EF" value keeps it.
CCmdLineInfo::CCmdLineInfo(LPCWSTR commandText) : CCmdLineBase(commandText) {
    ParseCommandLine();
}

CCmdLineInfo::~CCmdLineInfo() = default;

const std::array<CmdSwitch, 31>& CCmdLineInfo::Switches() {
    return g_Switches;
}

void CCmdLineInfo::Reset() {
    m_szTempPath.clear();
    m_szTempName.clear();
    m_hWndOwner = nullptr;
    for (const CmdSwitch& row : g_Switches) {
        if (row.pText != nullptr) {
            (this->*row.pText).clear();
        }
        if (row.pFlag != nullptr) {
            this->*row.pFlag = 0;
        }
    }
}

BOOL CCmdLineInfo::CreateTempName() {
    m_szTempPath = TempFolder();
    m_szTempName.clear();
    WCHAR path[MAX_PATH] = {};
    // With 0 as its number GetTempFileNameW creates an empty file to reserve the name, so a caller
    // that gives up has to delete it.
    if (GetTempFileNameW(m_szTempPath.c_str(), u"IK_", 0, path) == 0) {
        return FALSE;
    }
    const std::u16string full(path);
    m_szTempName = full.substr(full.find_last_of(u"\\/") + 1);
    return m_szTempName.empty() ? FALSE : TRUE;
}

// A plain value ends at the next quote, so one that contains a quote gets its length after the
// name: a"b for P becomes /P3 "a"b", and the reader counts three characters.
std::u16string CCmdLineInfo::FormatTextSwitch(LPCWSTR name, const std::u16string& value) {
    if (value.find(u'"') != std::u16string::npos) {
        return ikw::Format(u"/%s%d \"%s\"\n", name, static_cast<int>(value.size()), value.c_str());
    }
    return ikw::Format(u"/%s \"%s\"\n", name, value.c_str());
}

// Writes raw UTF-16 without a byte order mark, as ParseText reads it. A failed write can leave a
// partial file, which CreateOptionFile then deletes by name.
BOOL CCmdLineInfo::WriteOptionFile() {
    const std::u16string path = GetOptionFilePath();
    if (path.size() >= MAX_PATH) {
        return FALSE;
    }
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    BOOL ok = TRUE;
    for (const CmdSwitch& row : g_Switches) {
        std::u16string line;
        switch (row.kind) {
        case CmdSwitchKind::Text:
            if (!(this->*row.pText).empty()) {
                line = FormatTextSwitch(row.pszName, this->*row.pText);
            }
            break;
        case CmdSwitchKind::Flag:
            if (this->*row.pFlag != 0) {
                line = ikw::Format(u"/%s\n", row.pszName);
            }
            break;
        case CmdSwitchKind::FlagIfOne:
            if (this->*row.pFlag == 1) {
                line = ikw::Format(u"/%s\n", row.pszName);
            }
            break;
        case CmdSwitchKind::Window:
            if (m_hWndOwner != nullptr) {
                // Quoted, because bare digits after a name would be read as a value length.
                // Windows handles fit in 32 bits.
                const std::u16string number =
                    ikw::Format(u"%u", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_hWndOwner)));
                line = ikw::Format(u"/%s \"%s\"\n", row.pszName, number.c_str());
            }
            break;
        case CmdSwitchKind::NotWritten:
            break;
        }
        if (line.empty()) {
            continue;
        }
        const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(WCHAR));
        DWORD written = 0;
        // At most 275 characters fit. For P that leaves 269 for a value without quotes, since
        // slash, name, blank, two quotes and newline take six.
        if (line.size() >= kLineChars || !WriteFile(file, line.data(), bytes, &written, nullptr) ||
            written != bytes) {
            ok = FALSE;
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

// Switches already set on the object are written along with these three names.
BOOL CCmdLineInfo::CreateOptionFile(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId) {
    if (!CreateTempName()) {
        return FALSE;
    }
    m_szPrinterName.assign(ikw::WideView(printerName));
    m_szPortName.assign(ikw::WideView(portName));
    m_szModelID.assign(ikw::WideView(modelId));
    if (!WriteOptionFile()) {
        DeleteOptionFile(m_szTempName.c_str());
        return FALSE;
    }
    return TRUE;
}

// A name that opens as given wins over one in the temp folder.
BOOL CCmdLineInfo::DeleteOptionFile(LPCWSTR fileName) {
    if (fileName == nullptr || fileName[0] == 0) {
        return FALSE;
    }
    const std::u16string name(fileName);
    if (FileOpens(name)) {
        return DeleteFileW(name.c_str());
    }
    const std::u16string inTemp = (m_szTempPath.empty() ? TempFolder() : m_szTempPath) + name;
    if (inTemp.size() < MAX_PATH && FileOpens(inTemp)) {
        return DeleteFileW(inTemp.c_str());
    }
    return FALSE;
}

namespace {

// The name buffer of a switch: longer names are cut to this many characters.
constexpr int kSwitchNameChars = 80;
constexpr int kParamChars = CCmdLineInfo::kMaxValueChars + 1;

// A digit ends the name because a length may follow directly: /P3 is switch P with length 3.
bool EndsSwitchName(WCHAR c) {
    return (c >= u'0' && c <= u'9') || c == u'"' || c == u'/' || c == u' ' || c == u'\t' || c == u'\r' ||
           c == u'\n';
}

bool CopyOut(LPWSTR out, int outSize, LPCWSTR from, std::size_t count) {
    if (out == nullptr || outSize <= 0 || count >= static_cast<std::size_t>(outSize)) {
        return false;
    }
    std::copy_n(from, count, out);
    out[count] = 0;
    return true;
}

} // namespace

// Reads the digits between a switch name and its value, skipping other characters; 0 when there
// are none. scan comes in at the end of the name and goes out on the last character before the
// quote, slash, newline or end that stopped the search, or unchanged if that came at once. In /P3
// "a"b" it moves from 2 to 3, the blank. Capping at INT_MAX keeps long digit runs from
// overflowing.
int CCmdLineInfo::GetParamLength(LPCWSTR text, int& scan) {
    long long length = 0;
    int i = scan;
    while (text[i] != 0 && text[i] != u'\n' && text[i] != u'"' && text[i] != u'/') {
        if (text[i] >= u'0' && text[i] <= u'9') {
            length = std::min<long long>(length * 10 + (text[i] - u'0'), INT_MAX);
        }
        ++i;
    }
    if (i > scan) {
        scan = i - 1;
    }
    return static_cast<int>(length);
}

int CCmdLineInfo::GetParam(int index, LPWSTR name, int nameSize, LPWSTR value, int valueSize) const {
    return FindParam(index, name, nameSize, value, valueSize, nullptr);
}

// Walks from the start at each call, counting switches up to index. Returns the value's length, 0
// for a switch without a value, and -1 both past the last switch and when the name or value cannot
// be copied. Only the latter fills refused, which lets ParseText tell them apart.
int CCmdLineInfo::FindParam(int index, LPWSTR name, int nameSize, LPWSTR value, int valueSize,
                            std::u16string* refused) const {
    if (name != nullptr && nameSize > 0) {
        name[0] = 0;
    }
    if (value != nullptr && valueSize > 0) {
        value[0] = 0;
    }
    const LPCWSTR text = m_strCommandLine.c_str();
    const long long textLength = static_cast<long long>(ikw::WideLength(text));
    bool outside = true;
    int counter = 0;
    int lastLength = 0;
    for (long long i = 0; i < textLength; ++i) {
        const WCHAR c = text[i];
        // Quotes toggle only after a switch without a length, so the slash in "a/b" starts no
        // switch. After a measured value the walk lands on its closing quote, which must not count
        // as an opening one.
        if (c == u'"' && lastLength == 0) {
            outside = !outside;
            continue;
        }
        if (c != u'/' || !outside) {
            continue;
        }
        long long end = i + 1;
        while (end < textLength && !EndsSwitchName(text[end])) {
            ++end;
        }
        const std::size_t nameLength = std::min<std::size_t>(end - (i + 1), kSwitchNameChars - 1);
        int scan = static_cast<int>(end);
        const int length = GetParamLength(text, scan);
        if (counter == index) {
            long long result = 0;
            bool copied = true;
            if (length > 0) {
                result = length;
                if (scan + static_cast<long long>(length) + 1 < textLength) {
                    long long quote = scan;
                    while (quote < textLength && text[quote] != u'"') {
                        ++quote;
                    }
                    // The value starts after the quote, so it is the quote that must leave room.
                    if (quote == textLength) {
                        copied = false;
                    } else if (quote + static_cast<long long>(length) < textLength) {
                        copied = CopyOut(value, valueSize, text + quote + 1, length);
                    }
                }
            } else {
                long long k = scan;
                // Stopping at a slash or newline keeps a bare flag from taking the next switch's
                // value: in /S /P "x", S gets length 0.
                while (k < textLength && text[k] != u'"' && text[k] != u'\n' && text[k] != u'/') {
                    ++k;
                }
                if (k < textLength && text[k] == u'"') {
                    const long long start = ++k;
                    while (k < textLength && text[k] != u'"' && text[k] != u'\n') {
                        ++k;
                    }
                    result = k - start;
                    if (result > 0 && scan + result + 1 < textLength) {
                        copied = CopyOut(value, valueSize, text + start, static_cast<std::size_t>(result));
                    }
                }
            }
            if (!copied || !CopyOut(name, nameSize, text + i + 1, nameLength)) {
                if (refused != nullptr) {
                    refused->assign(text + i + 1, nameLength);
                }
                if (name != nullptr && nameSize > 0) {
                    name[0] = 0;
                }
                if (value != nullptr && valueSize > 0) {
                    value[0] = 0;
                }
                return -1;
            }
            return static_cast<int>(result);
        }
        ++counter;
        lastLength = length;
        i = scan;
        // Skips a measured value with any quotes or slashes in it. In /P3 "a"b" scan is 3, so i
        // becomes 7, the value's last character, and the loop's ++i reaches the closing quote at
        // 8.
        if (length > 0) {
            i += static_cast<long long>(length) + 1;
        } else if (text[scan] == u'"') {
            // The value's quote stands right after the name ("/p\"Prn\""): it opens the value as a
            // blank-separated one does, so the walk must meet it rather than step over it.
            --i;
        }
    }
    return -1;
}

// Names match in full and without case, so NVM is never taken for N; unknown ones are ignored. A
// repeated text switch keeps its last value, while a flag can only be turned on.
void CCmdLineInfo::ParseParam(LPCWSTR name, LPCWSTR value) {
    if (name == nullptr || value == nullptr) {
        return;
    }
    for (const CmdSwitch& row : g_Switches) {
        if (lstrcmpiW(name, row.pszName) != 0) {
            continue;
        }
        // Caught before the switch on kind, where NotWritten rows do nothing. An unknown value
        // leaves m_IconFrom as it was.
        if (row.pFlag == &CCmdLineInfo::m_IconFrom) {
            if (lstrcmpiW(value, u"HKCU") == 0) {
                m_IconFrom = 1;
            } else if (lstrcmpiW(value, u"HKLM") == 0) {
                m_IconFrom = 2;
            }
            return;
        }
        switch (row.kind) {
        case CmdSwitchKind::Text:
            this->*row.pText = value;
            break;
        case CmdSwitchKind::Flag:
        case CmdSwitchKind::FlagIfOne:
            this->*row.pFlag = 1;
            break;
        case CmdSwitchKind::Window:
            if (value[0] != 0) {
                std::uintptr_t number = 0;
                for (LPCWSTR p = value; *p >= u'0' && *p <= u'9'; ++p) {
                    number = std::min<std::uintptr_t>(number * 10 + (*p - u'0'), UINT32_MAX);
                }
                m_hWndOwner = reinterpret_cast<HWND>(number);
            }
            break;
        case CmdSwitchKind::NotWritten:
            break; // "FU" is the parser's own
        }
        return;
    }
}

// Forgets the files and refusal of an earlier parse, but values already stored stay until
// overwritten or Reset.
int CCmdLineInfo::ParseCommandLine() {
    m_OptionFilesRead.clear();
    m_szRefusedSwitch.clear();
    return ParseText(0);
}

// depth is 0 for the command line and grows by one for each nested option file. Returns 0 when a
// named file cannot be read, skipping the lookups at the end; a nested call's result is not passed
// on.
int CCmdLineInfo::ParseText(int depth) {
    // A file read at an outer level must not be read again for the "/FU" of an inner one.
    m_bOptionFileNamed = FALSE;
    WCHAR name[kParamChars];
    WCHAR value[kParamChars];
    for (int n = 0;; ++n) {
        name[0] = 0;
        value[0] = 0;
        std::u16string refused;
        if (FindParam(n, name, kParamChars, value, kParamChars, &refused) == -1) {
            if (!refused.empty() && m_szRefusedSwitch.empty()) {
                // The switches after it are lost with it: the reader walks no further.
                m_szRefusedSwitch = refused;
                WriteHelperLogString(u"option switch does not fit", refused.c_str());
            }
            break;
        }
        ParseParam(name, value);
        if (lstrcmpiW(name, u"FU") == 0) {
            m_szOptionFile = value;
            m_bOptionFileNamed = TRUE;
        }
    }
    if (m_bOptionFileNamed) {
        m_bOptionFileNamed = FALSE;
        // Copied, because a nested "/FU" overwrites m_szOptionFile while this path is still needed
        // for the deletion.
        std::u16string path = m_szOptionFile;
        bool seen = false;
        for (const std::u16string& read : m_OptionFilesRead) {
            seen = seen || lstrcmpiW(read.c_str(), path.c_str()) == 0;
        }
        if (seen || depth >= kMaxOptionFileDepth) {
            WriteHelperLogString(u"option file not read again", path.c_str());
        } else {
            CTempFile file;
            LPBYTE bytes = nullptr;
            DWORD size = 0;
            if (file.ReadAll(path.c_str(), &bytes, &size) == 0) {
                m_szTempPath = TempFolder();
                path = m_szTempPath + m_szOptionFile;
                if (path.size() >= MAX_PATH) {
                    return 0;
                }
                if (file.ReadAll(path.c_str(), &bytes, &size) == 0) {
                    // A file that could not be read may still be wanted (a start-up entry's, kept
                    // by "/EF", or one too large to take): it is left where it is.
                    WriteHelperLogString(u"option file not read", path.c_str());
                    return 0;
                }
            }
            // Recorded before the nested parse, both as written and as found, so a file that names
            // itself either way is not read twice.
            m_OptionFilesRead.push_back(m_szOptionFile);
            m_OptionFilesRead.push_back(path);
            const auto* chars = reinterpret_cast<const WCHAR*>(bytes);
            // The loop above must be done with the old text before it is replaced. A counted
            // string supplies the terminator that file bytes may lack; an odd last byte is
            // dropped.
            SetCommandText(std::u16string(chars, size / sizeof(WCHAR)).c_str());
            ParseText(depth + 1);
            // The reader's own handle shares reading only: it is closed before the file goes.
            file.CloseFile();
            // Tested after the nested parse, so an "/EF" inside the file counts too.
            if (m_IconFrom == 0) {
                DeleteFileW(path.c_str());
            }
        }
    }
    FillPrinterInfo();
    FillModelID();
    return 1;
}

// When either name is missing both are taken from the printer, so a driver given without a port is
// replaced as well. If the lookup fails, both stay as they were.
int CCmdLineInfo::FillPrinterInfo() {
    if (!m_szDriverName.empty() && !m_szPortName.empty()) {
        return 1;
    }
    if (m_szPrinterName.empty()) {
        return 0;
    }
    WCHAR driver[MAX_PATH] = {};
    WCHAR port[MAX_PATH] = {};
    if (!GetPrinterDriverAndPort(m_szPrinterName.c_str(), driver, MAX_PATH, port, MAX_PATH)) {
        return 0;
    }
    m_szDriverName = driver;
    m_szPortName = port;
    return 1;
}

// Runs after FillPrinterInfo, which may just have supplied the driver name needed here. A model
// given by a switch is kept.
int CCmdLineInfo::FillModelID() {
    if (!m_szModelID.empty()) {
        return 1;
    }
    if (m_szDriverName.empty()) {
        return 0;
    }
    std::u16string model;
    GetModelIDFromDriverKey(m_szPrinterName.c_str(), m_szDriverName.c_str(), model);
    m_szModelID = model;
    return m_szModelID.empty() ? 0 : 1;
}
