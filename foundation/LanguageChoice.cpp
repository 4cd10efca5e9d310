#include "foundation/LanguageChoice.h"

#include <string>

#include "foundation/CLmwUiResModule.h"
#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "ikw/text.h"
#include "win/profile.h"
#include "win/sysinfo.h"

namespace {

constexpr WCHAR kResDllKey[] = u"ResDll";
constexpr LANGID kEnglishUnitedStates = 0x0409;
constexpr WORD kPrimaryEnglish = 9;
// Section names, keys and paths are read into buffers of this many characters.
constexpr DWORD kPathChars = 260;

bool IsEmpty(LPCWSTR text) {
    return text == nullptr || text[0] == 0;
}

// The folder part of the profile path with its backslash; empty for a bare file name.
std::u16string FolderOf(LPCWSTR path) {
    const std::u16string_view view = ikw::WideView(path);
    const std::size_t slash = view.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(view.substr(0, slash + 1));
}

bool HasResDllBeside(const LanguageEntry* entry, const std::u16string& folder, LPCWSTR profilePath) {
    if (entry == nullptr || folder.empty() || entry->strSection.empty()) {
        return false;
    }
    const std::u16string section(entry->strSection);
    WCHAR file[kPathChars] = {};
    GetPrivateProfileStringW(section.c_str(), kResDllKey, u"", file, kPathChars, profilePath);
    if (file[0] == 0) {
        return false;
    }
    const std::u16string path = folder + std::u16string(ikw::WideView(file));
    return FileExists(path.c_str()) != FALSE;
}

const LanguageEntry* ChooseEntry(const CLanguageSection& list, LPCWSTR profilePath) {
    const std::u16string folder = FolderOf(profilePath);
    const LanguageEntry* entries = list.GetEntries();
    const int count = list.GetCount();
    if (const LanguageEntry* user = PickLanguageEntry(entries, count, GetUserDefaultLangID());
        HasResDllBeside(user, folder, profilePath)) {
        return user;
    }
    if (const LanguageEntry* english = PickLanguageEntry(entries, count, kEnglishUnitedStates);
        HasResDllBeside(english, folder, profilePath)) {
        return english;
    }
    for (int i = 0; i < count; ++i) {
        if (HasResDllBeside(&entries[i], folder, profilePath)) {
            return &entries[i];
        }
    }
    return nullptr;
}

// The chosen section's name; a negative result of the choice, else 0.
int ChosenSection(WCHAR (&section)[kPathChars], LPCWSTR profilePath) {
    DWORD bytes = sizeof section;
    const int result = GetLanguageSectionName(section, &bytes, profilePath);
    if (result < 0) {
        section[0] = 0;
    }
    return result < 0 ? result : 0;
}

// A drive and its root: the language module's answer must not resolve against the current folder.
bool IsFullPath(LPCWSTR path) {
    const std::u16string_view view = ikw::WideView(path);
    return view.size() >= 3 &&
           ((view[0] >= u'A' && view[0] <= u'Z') || (view[0] >= u'a' && view[0] <= u'z')) &&
           view[1] == u':' && view[2] == u'\\';
}

void Clear(LPWSTR out, DWORD chars) {
    if (out != nullptr && chars > 0) {
        out[0] = 0;
    }
}

} // namespace

const LanguageEntry* PickLanguageEntry(const LanguageEntry* entries, int count, LANGID languageId) {
    if (entries == nullptr || count <= 0) {
        return nullptr;
    }
    const WORD primary = languageId & 0x3FF;
    const WORD subLanguage = languageId >> 10;
    const LanguageEntry* samePrimary = nullptr;
    const LanguageEntry* english = nullptr;
    for (int i = 0; i < count; ++i) {
        const WORD entryPrimary = ParseLanguageNumber(entries[i].strPrimary);
        if (entryPrimary == primary && ParseLanguageNumber(entries[i].strSubLanguage) == subLanguage) {
            return &entries[i];
        }
        if (samePrimary == nullptr && entryPrimary == primary) {
            samePrimary = &entries[i];
        }
        if (english == nullptr && entryPrimary == kPrimaryEnglish) {
            english = &entries[i];
        }
    }
    if (samePrimary != nullptr) {
        return samePrimary;
    }
    return english != nullptr ? english : &entries[0];
}

int GetLanguageSectionName(LPWSTR out, LPDWORD size, LPCWSTR profilePath) {
    if (out == nullptr || size == nullptr || IsEmpty(profilePath)) {
        return -1;
    }
    CLanguageSection list;
    if (const int read = list.Read(profilePath); read < 0) {
        return read;
    }
    const LanguageEntry* chosen = ChooseEntry(list, profilePath);
    const std::u16string_view name = chosen != nullptr ? chosen->strSection : std::u16string_view();
    if (chosen == nullptr) {
        WriteHelperLogString(u"GetLanguageSectionName : error : no language library beside", profilePath);
    }
    if (name.size() >= kPathChars) {
        WriteHelperLogInt(u"GetLanguageSectionName : error : section name too long",
                          static_cast<int>(name.size()));
        return -1;
    }
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (*size / sizeof(WCHAR) < needed) {
        *size = needed;
        return -4;
    }
    name.copy(out, name.size());
    out[name.size()] = 0;
    return static_cast<int>(name.size());
}

int GetLanguageString(LPCWSTR key, LPWSTR out, LPDWORD size, LPCWSTR profilePath) {
    if (out == nullptr || size == nullptr || *size < sizeof(WCHAR)) {
        return -1;
    }
    const DWORD chars = *size / sizeof(WCHAR);
    Clear(out, chars);
    WCHAR section[kPathChars] = {};
    if (ChosenSection(section, profilePath) < 0 || section[0] == 0) {
        return -1;
    }
    GetPrivateProfileStringW(section, key, u"", out, chars, profilePath);
    return out[0] != 0 ? 0 : -1;
}

int GetLanguageStringChecked(LPCWSTR key, LPWSTR out, LPDWORD size, LPCWSTR profilePath) {
    if (key == nullptr || out == nullptr || size == nullptr || profilePath == nullptr) {
        return -1;
    }
    return GetLanguageString(key, out, size, profilePath);
}

int GetCurLangInt(LPCWSTR key, int defaultValue, LPCWSTR profilePath) {
    WCHAR section[kPathChars] = {};
    if (ChosenSection(section, profilePath) < 0) {
        return -1;
    }
    if (section[0] == 0) {
        return defaultValue;
    }
    return static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, profilePath));
}

BOOL GetResPath(LPWSTR out, DWORD size, LPCWSTR driverName, LPCWSTR modelId, LPCWSTR printerName) {
    WriteHelperLog(u"GetResPath()");
    Clear(out, size);
    if (out == nullptr || size == 0) {
        return FALSE;
    }
    {
        CLmwUiResModule module(printerName, driverName, modelId);
        DWORD chars = size;
        if (module.IsLoaded() && module.GetUiResourcePath(out, &chars)) {
            WriteHelperLogString(u"GetUiResourcePath", out);
            if (IsFullPath(out) && FileExists(out)) {
                return TRUE;
            }
            WriteHelperLog(u"error : UiResourcePath is not exist");
        }
        Clear(out, size);
    }
    WCHAR profile[kPathChars] = {};
    if (!GetProfilePath(profile, kPathChars, driverName, modelId, printerName)) {
        return FALSE;
    }
    WCHAR file[kPathChars] = {};
    DWORD fileBytes = sizeof file;
    if (GetLanguageString(kResDllKey, file, &fileBytes, profile) != 0) {
        return FALSE;
    }
    WCHAR folder[kPathChars] = {};
    if (!GetInstallPath(folder, kPathChars, driverName, modelId, printerName)) {
        return FALSE;
    }
    const std::u16string path = std::u16string(ikw::WideView(folder)) + std::u16string(ikw::WideView(file));
    if (path.size() >= size) {
        return FALSE;
    }
    path.copy(out, path.size());
    out[path.size()] = 0;
    return TRUE;
}
