/*
 * Turns the Install section of a setup data file into two lists and answers lookups from them.
 * REGPATH lines tie an alias to a key path, REGENTER lines tie an alias and value name to a string
 * or number, and Find joins the two through the alias. The loaders find the file and the driver
 * folder, then LoadFromFile fills the lists in two passes, paths first. After a load either both
 * lists hold entries or both are empty.
 */
#include "foundation/CDatRegTable.h"

#include "foundation/CDatFile.h"
#include "foundation/CDatReader.h"
#include "foundation/CTraceLog.h"
#include "ikw/text.h"

namespace {

constexpr std::u16string_view kInstallSection = u"Install";
constexpr WCHAR kRegPathKey[] = u"REGPATH";
constexpr WCHAR kRegEnterKey[] = u"REGENTER";
constexpr std::u16string_view kMachineRoot = u"HKEY_LOCAL_MACHINE\\";
// Fields 0 to 2 are alias, value name and value; system conditions start here.
constexpr std::size_t kFirstCondition = 3;

// Decides the type from the text alone: "12" in quotes is a string, a bare 12 a number. A
// directory macro makes a string even without quotes.
bool IsStringForm(std::u16string_view value) {
    const std::u16string folded = ikw::FoldString(value);
    return folded.find(ikw::FoldString(u"DRIVERDIR")) != std::u16string::npos ||
           folded.find(ikw::FoldString(u"SYSTEMDIR")) != std::u16string::npos || IsQuoted(value);
}

// A line the driver wrote wrongly (not one conditioned out for this system).
void TraceMalformed(LPCWSTR kind, const std::u16string& value) {
    CTraceLog trace(u"CDatRegTable");
    trace.Print(u"malformed %s line dropped: %s\n", kind, value.c_str());
}

void TraceUnreadable(const std::u16string& path) {
    CTraceLog trace(u"CDatRegTable");
    trace.Print(u"setup data file not found or not read: %s\n", path.c_str());
}

} // namespace

void CDatRegTable::Clear() {
    m_regPaths.clear();
    m_regEnters.clear();
}

BOOL CDatRegTable::LoadByPrinter(LPCWSTR printerName) {
    // Needed here as well as in LoadFromFile, because the failure return below does not get that
    // far.
    Clear();
    std::u16string path;
    CDatFile file;
    if (!CDatReader::GetSetupDataPath(printerName, path) || !file.Open(path.c_str())) {
        TraceUnreadable(path);
        return FALSE;
    }
    std::u16string directory;
    // If this finds no folder, LoadFromFile skips the REGENTER lines and the load fails.
    CDatReader::GetDriverDirectory(printerName, directory);
    return LoadFromFile(file, directory, SystemDirectory(), CurrentSetupOsVersion());
}

BOOL CDatRegTable::LoadByDriver(LPCWSTR driverName) {
    Clear();
    std::u16string path;
    CDatFile file;
    if (!CDatReader::GetSetupDataPathByDriver(driverName, path) || !file.Open(path.c_str())) {
        TraceUnreadable(path);
        return FALSE;
    }
    std::u16string dataFile;
    std::u16string directory;
    CDatReader::GetDriverFilesByName(driverName, dataFile, directory);
    return LoadFromFile(file, directory, SystemDirectory(), CurrentSetupOsVersion());
}

BOOL CDatRegTable::LoadFromFile(CDatFile& file, std::u16string_view driverDir, std::u16string_view systemDir,
                                const SetupOsVersion& os) {
    Clear();
    ParseRegPath(file);
    if (!m_regPaths.empty() && !driverDir.empty()) {
        ParseRegEnter(file, driverDir, systemDir, os);
    }
    if (m_regPaths.empty() || m_regEnters.empty()) {
        Clear();
        return FALSE;
    }
    return TRUE;
}

void CDatRegTable::ParseRegPath(CDatFile& file) {
    if (!file.FindSection(kInstallSection)) {
        return;
    }
    std::u16string value;
    while (file.FindKey(kRegPathKey, value)) {
        const auto fields = CDatFile::SplitFields(value);
        CRegPathEntry entry;
        entry.strAlias = CDatFile::Field(fields, 0);
        const std::u16string key = CDatFile::Field(fields, 1);
        if (!IsQuoted(key)) {
            TraceMalformed(kRegPathKey, value);
            continue;
        }
        const std::u16string_view inside = std::u16string_view(key).substr(1, key.size() - 2);
        // The root is matched with its exact case and what follows it is kept:
        // "HKEY_LOCAL_MACHINE\Software\X" gives Software\X. Without the root the path stays empty
        // and the line is dropped below.
        const std::size_t root = inside.find(kMachineRoot);
        if (root != std::u16string_view::npos) {
            entry.strKeyPath.assign(inside.substr(root + kMachineRoot.size()));
        }
        if (entry.strAlias.empty() || entry.strKeyPath.empty()) {
            TraceMalformed(kRegPathKey, value);
            continue;
        }
        m_regPaths.push_back(std::move(entry));
    }
}

void CDatRegTable::ParseRegEnter(CDatFile& file, std::u16string_view driverDir, std::u16string_view systemDir,
                                 const SetupOsVersion& os) {
    // ParseRegPath has read to the end of the section, so the search must start again from the
    // top.
    if (!file.FindSection(kInstallSection)) {
        return;
    }
    std::u16string line;
    while (file.FindKey(kRegEnterKey, line)) {
        const auto fields = CDatFile::SplitFields(line);
        CRegEnterEntry entry;
        entry.strAlias = CDatFile::Field(fields, 0);
        const std::u16string name = CDatFile::Field(fields, 1);
        const std::u16string value = CDatFile::Field(fields, 2);
        // A size of 2 is a pair of quotes around nothing, so an empty value name is refused.
        if (entry.strAlias.empty() || !IsQuoted(name) || name.size() == 2 || value.empty()) {
            TraceMalformed(kRegEnterKey, line);
            continue;
        }
        entry.strValueName = name.substr(1, name.size() - 2);
        if (IsStringForm(value)) {
            entry.dwType = kRegEnterString;
            entry.strText = ExpandDirMacros(value, driverDir, systemDir);
            if (entry.strText.empty()) {
                TraceMalformed(kRegEnterKey, line);
                continue;
            }
        } else {
            entry.dwType = kRegEnterDword;
            entry.dwNumber = static_cast<DWORD>(ParseNumber(value));
        }
        // One matching condition is enough, and a line without conditions is kept. The list ends
        // at the first empty field, so later ones are not looked at. A line ruled out here is
        // normal and leaves no trace.
        bool anyCondition = false;
        bool conditionHolds = false;
        for (std::size_t i = kFirstCondition; i < fields.size() && !fields[i].empty(); ++i) {
            anyCondition = true;
            conditionHolds = conditionHolds || MatchOsCondition(fields[i], os) != FALSE;
        }
        if (anyCondition && !conditionHolds) {
            continue;
        }
        // A redeclaration replaces only the first entry of the list; a later duplicate
        // elsewhere is kept behind the earlier one, which then answers.
        if (!m_regEnters.empty() && m_regEnters.front().strAlias == entry.strAlias &&
            m_regEnters.front().strValueName == entry.strValueName) {
            // With A/x=1 in front, a new A/x=2 removes it and goes to the end of the list. With
            // B/y in front and A/x=1 behind it, both A/x entries stay and Find returns 1. The
            // comparison minds case, unlike the one in Find.
            m_regEnters.pop_front();
        }
        m_regEnters.push_back(std::move(entry));
    }
}

// The first path that matches settles the alias; values under a second alias for the same path are
// not searched. The returned pointer is good until the next load or Clear.
const CRegEnterEntry* CDatRegTable::Find(std::u16string_view keyPath, std::u16string_view valueName) const {
    const std::u16string* alias = nullptr;
    for (const auto& path : m_regPaths) {
        if (ikw::EqualNoCase(path.strKeyPath, keyPath)) {
            alias = &path.strAlias;
            break;
        }
    }
    if (alias == nullptr) {
        return nullptr;
    }
    for (const auto& enter : m_regEnters) {
        if (ikw::EqualNoCase(enter.strAlias, *alias) && ikw::EqualNoCase(enter.strValueName, valueName)) {
            return &enter;
        }
    }
    return nullptr;
}

// The type must match: a number asked for as a string gives an empty text, with no conversion.
std::u16string CDatRegTable::GetString(std::u16string_view keyPath, std::u16string_view valueName) const {
    const CRegEnterEntry* entry = Find(keyPath, valueName);
    return entry != nullptr && entry->dwType == kRegEnterString ? entry->strText : std::u16string();
}

DWORD CDatRegTable::GetDword(std::u16string_view keyPath, std::u16string_view valueName) const {
    const CRegEnterEntry* entry = Find(keyPath, valueName);
    return entry != nullptr && entry->dwType == kRegEnterDword ? entry->dwNumber : kDatMissingDword;
}
