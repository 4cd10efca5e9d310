#include "foundation/CCmdLineInfo.h"

#include <cstdint>

#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/format.h"
#include "win/handle.h"

namespace {

// Each line is formatted into a buffer of this many characters with its terminator.
constexpr std::size_t kLineChars = 276;

using K = CmdSwitchKind;
using I = CCmdLineInfo;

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
    if (GetTempFileNameW(m_szTempPath.c_str(), u"IK_", 0, path) == 0) {
        return FALSE;
    }
    const std::u16string full(path);
    m_szTempName = full.substr(full.find_last_of(u"\\/") + 1);
    return m_szTempName.empty() ? FALSE : TRUE;
}

std::u16string CCmdLineInfo::FormatTextSwitch(LPCWSTR name, const std::u16string& value) {
    if (value.find(u'"') != std::u16string::npos) {
        return ikw::Format(u"/%s%d \"%s\"\n", name, static_cast<int>(value.size()), value.c_str());
    }
    return ikw::Format(u"/%s \"%s\"\n", name, value.c_str());
}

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
        if (line.size() >= kLineChars || !WriteFile(file, line.data(), bytes, &written, nullptr) ||
            written != bytes) {
            ok = FALSE;
            break;
        }
    }
    CloseHandle(file);
    return ok;
}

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
