#include "foundation/LanguageChoice.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CLmwUiResModule.h"
#include "foundation/DriverPaths.h"
#include "foundation/HelperLog.h"
#include "ikw/filestamp.h"
#include "ikw/filewatch.h"
#include "ikw/machine.h"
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

// A library named by a bare file name exists or not by the entries of the profile's folder alone.
bool IsBareFileName(std::u16string_view file) {
    return !file.empty() && file.find_first_of(u"\\/:*?\"<>|") == std::u16string_view::npos &&
           file.back() != u'.' && file.back() != u' ';
}

// `bare` turns false when the file is named by more than a bare file name.
bool HasResDllBeside(const LanguageEntry* entry, const std::u16string& folder, LPCWSTR profilePath,
                     bool& bare) {
    if (entry == nullptr || folder.empty() || entry->strSection.empty()) {
        return false;
    }
    const std::u16string section(entry->strSection);
    WCHAR file[kPathChars] = {};
    GetPrivateProfileStringW(section.c_str(), kResDllKey, u"", file, kPathChars, profilePath);
    if (file[0] == 0) {
        return false;
    }
    bare = bare && IsBareFileName(ikw::WideView(file));
    const std::u16string path = folder + std::u16string(ikw::WideView(file));
    return FileExists(path.c_str()) != FALSE;
}

const LanguageEntry* ChooseEntry(const CLanguageSection& list, LPCWSTR profilePath, bool& bare) {
    const std::u16string folder = FolderOf(profilePath);
    const LanguageEntry* entries = list.GetEntries();
    const int count = list.GetCount();
    if (const LanguageEntry* user = PickLanguageEntry(entries, count, GetUserDefaultLangID());
        HasResDllBeside(user, folder, profilePath, bare)) {
        return user;
    }
    if (const LanguageEntry* english = PickLanguageEntry(entries, count, kEnglishUnitedStates);
        HasResDllBeside(english, folder, profilePath, bare)) {
        return english;
    }
    for (int i = 0; i < count; ++i) {
        if (HasResDllBeside(&entries[i], folder, profilePath, bare)) {
            return &entries[i];
        }
    }
    return nullptr;
}

// What a choice depends on beyond the user's language and the code page: the profile's text and
// the entries of its folder.
struct ChoiceStamps {
    ikw::FileStamp profile;
    ikw::FileStamp folder;

    bool operator==(const ChoiceStamps& o) const { return profile == o.profile && folder == o.folder; }
    bool Settled() const { return profile.Settled() && folder.Settled(); }
};

// The stamps and the host paths they were taken of.
struct StampedChoice {
    ChoiceStamps stamps;
    std::string profileHost;
    std::string folderHost;
};

bool StampsOf(LPCWSTR profilePath, const std::u16string& folder, StampedChoice& out) {
    bool profileExists = false;
    bool folderExists = false;
    DWORD error = 0;
    return !folder.empty() &&
           ikw::StampPath(ikw::WideView(profilePath), out.profileHost, out.stamps.profile, profileExists,
                          error) &&
           profileExists && ikw::StampPath(folder, out.folderHost, out.stamps.folder, folderExists, error) &&
           folderExists;
}

// A drive and its root: the language module's answer must not resolve against the current folder.
bool IsFullPath(LPCWSTR path) {
    const std::u16string_view view = ikw::WideView(path);
    return view.size() >= 3 &&
           ((view[0] >= u'A' && view[0] <= u'Z') || (view[0] >= u'a' && view[0] <= u'z')) &&
           view[1] == u':' && view[2] == u'\\';
}

// The file or folder a host path names is still the one stamped, unchanged.
bool StillAt(const std::string& host, const ikw::FileStamp& stamp) {
    ikw::FileStamp now;
    return ikw::StampHost(host, now) && now == stamp;
}

// Choices made in this process, kept while the profile and its folder stay as they were: a poll
// asks for the section several times, and choosing reads the profile again and searches the
// folder for each language's library. A choice of a profile named by its full path holds while
// a watch over the profile and its folder tells nothing changed, or else while a look at the host
// paths they were found at finds them as they were, and no setting of the machine (its root among
// them) changed.
class KeptChoices {
public:
    bool Find(LPCWSTR profilePath, const ChoiceStamps& stamps, std::u16string& section) {
        std::lock_guard guard(m_lock);
        for (const Choice& choice : m_choices) {
            if (choice.profile == ikw::WideView(profilePath) && choice.language == GetUserDefaultLangID() &&
                choice.codePage == ikw::AnsiCodePage() && choice.stamps == stamps) {
                section = choice.section;
                return true;
            }
        }
        return false;
    }
    // The kept section of a profile whose file and folder are still as they were, copied into
    // `out` (at most `chars` characters with its NUL); its length, -1 when none is kept or it
    // does not fit.
    int FindStill(LPCWSTR profilePath, LPWSTR out, std::size_t chars) {
        std::lock_guard guard(m_lock);
        const Choice* choice = Still(profilePath);
        if (choice == nullptr || choice->section.size() >= chars || choice->section.size() >= kPathChars) {
            return -1;
        }
        choice->section.copy(out, choice->section.size());
        out[choice->section.size()] = 0;
        return static_cast<int>(choice->section.size());
    }
    // The integer kept for `key` (asked for with `defaultValue`) in the chosen section of a
    // profile still as it was; false when none is kept.
    bool FindInt(LPCWSTR profilePath, std::u16string_view key, int defaultValue, int& value) {
        std::lock_guard guard(m_lock);
        if (const Choice* choice = Still(profilePath); choice != nullptr) {
            for (const KeptInt& kept : choice->ints) {
                if (kept.key == key && kept.defaultValue == defaultValue) {
                    value = kept.value;
                    return true;
                }
            }
        }
        return false;
    }
    // Keeps an integer read from `section` with the choice that chose it.
    void KeepInt(LPCWSTR profilePath, std::u16string_view section, std::u16string_view key, int defaultValue,
                 int value) {
        std::lock_guard guard(m_lock);
        for (Choice& choice : m_choices) {
            if (choice.profile == ikw::WideView(profilePath) && choice.section == section &&
                choice.ints.size() < kMaxInts) {
                choice.ints.push_back({std::u16string(key), defaultValue, value});
                return;
            }
        }
    }
    // Stamps taken before the choice read anything; a change since then leaves other stamps.
    void Keep(LPCWSTR profilePath, const StampedChoice& stamped, std::uint64_t settings,
              std::u16string_view section) {
        std::lock_guard guard(m_lock);
        std::erase_if(m_choices, [&](const Choice& c) { return c.profile == ikw::WideView(profilePath); });
        if (m_choices.size() >= kMaxChoices) {
            m_choices.erase(m_choices.begin());
        }
        const bool full = IsFullPath(profilePath);
        m_choices.push_back({std::u16string(ikw::WideView(profilePath)),
                             GetUserDefaultLangID(),
                             ikw::AnsiCodePage(),
                             stamped.stamps,
                             std::u16string(section),
                             settings,
                             full ? stamped.profileHost : std::string(),
                             full ? stamped.folderHost : std::string(),
                             {}});
        if (full) {
            WatchStill(m_choices.back());
        }
    }

private:
    static constexpr std::size_t kMaxChoices = 16;
    static constexpr std::size_t kMaxInts = 16;
    struct Choice;
    // The choice kept for a profile named by its full path, while it holds; the lock is held.
    Choice* Still(LPCWSTR profilePath) {
        const std::uint64_t settings = ikw::SettingsGeneration();
        const LANGID language = GetUserDefaultLangID();
        const UINT codePage = ikw::AnsiCodePage();
        for (Choice& choice : m_choices) {
            if (choice.settings == settings && !choice.profileHost.empty() &&
                choice.profile == ikw::WideView(profilePath) && choice.language == language &&
                choice.codePage == codePage) {
                return ikw::FileWatch::Unchanged(choice.watch) || WatchStill(choice) ? &choice : nullptr;
            }
        }
        return nullptr;
    }
    // Watches the profile and its folder again and tells whether they are still as stamped: a
    // watch that told of a change elsewhere (another file beside the profile, say) is taken again
    // while the stamps still hold.
    static bool WatchStill(Choice& choice) {
        ikw::FileWatch::Mark mark;
        const bool watched =
            ikw::FileWatch::Watch(choice.profileHost, mark) && ikw::FileWatch::Watch(choice.folderHost, mark);
        if (!StillAt(choice.profileHost, choice.stamps.profile) ||
            !StillAt(choice.folderHost, choice.stamps.folder)) {
            choice.watch = {};
            return false;
        }
        choice.watch = watched ? std::move(mark) : ikw::FileWatch::Mark{};
        return true;
    }
    struct KeptInt {
        std::u16string key;
        int defaultValue = 0;
        int value = 0;
    };
    struct Choice {
        std::u16string profile;
        LANGID language = 0;
        UINT codePage = 0; // an 8-bit profile's names read in it
        ChoiceStamps stamps;
        std::u16string section; // empty: no language's library lies beside the profile
        std::uint64_t settings = 0;
        std::string profileHost; // empty: the paths are mapped again
        std::string folderHost;
        ikw::FileWatch::Mark watch; // over the profile and its folder, taken before their stamps held
        std::vector<KeptInt> ints;  // read from the chosen section of the profile as it was
    };
    std::mutex m_lock;
    std::vector<Choice> m_choices;
};

// Built before (and so destroyed after) every object of default priority, whose destructors may
// still ask for a section; an object rather than a pointer, so that unloading the library that
// holds it frees the choices too.
KeptChoices g_keptChoices __attribute__((init_priority(200)));

KeptChoices& Kept() {
    return g_keptChoices;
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
    const std::size_t chars = *size / sizeof(WCHAR);
    if (const int length = Kept().FindStill(profilePath, out, chars); length > 0) {
        return length;
    } else if (length == 0) {
        WriteHelperLogString(u"GetLanguageSectionName : error : no language library beside", profilePath);
        return 0;
    }
    const std::uint64_t settings = ikw::SettingsGeneration();
    StampedChoice stamped;
    const bool hasStamps = StampsOf(profilePath, FolderOf(profilePath), stamped);
    std::u16string name;
    if (!hasStamps || !Kept().Find(profilePath, stamped.stamps, name)) {
        CLanguageSection list;
        if (const int read = list.Read(profilePath); read < 0) {
            return read;
        }
        bool bare = true;
        const LanguageEntry* chosen = ChooseEntry(list, profilePath, bare);
        name = chosen != nullptr ? chosen->strSection : std::u16string_view();
        if (hasStamps && bare && stamped.stamps.Settled()) {
            Kept().Keep(profilePath, stamped, settings, name);
        }
    }
    if (name.empty()) {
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

IKW_POLL_PATH int GetCurLangInt(LPCWSTR key, int defaultValue, LPCWSTR profilePath) {
    // A poll asks for the same switch of its profile every time.
    const bool keep = key != nullptr && !IsEmpty(profilePath);
    if (int kept = 0; keep && Kept().FindInt(profilePath, ikw::WideView(key), defaultValue, kept)) {
        return kept;
    }
    WCHAR section[kPathChars] = {};
    if (ChosenSection(section, profilePath) < 0) {
        return -1;
    }
    const int value = section[0] == 0
                          ? defaultValue
                          : static_cast<int>(GetPrivateProfileIntW(section, key, defaultValue, profilePath));
    if (keep) {
        Kept().KeepInt(profilePath, ikw::WideView(section), ikw::WideView(key), defaultValue, value);
    }
    return value;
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
