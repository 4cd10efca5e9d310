// The "Language" section of a model's profile, read whole: one entry per supported language,
// "section name=primary,sub-language[,more]" with the numbers in hexadecimal.
#pragma once

#include <string_view>

#include "win/types.h"

// Views into the section text held by CLanguageSection.
struct LanguageEntry {
    std::u16string_view strSection;
    std::u16string_view strPrimary;
    std::u16string_view strSubLanguage;
};

class CLanguageSection {
public:
    CLanguageSection() = default;
    virtual ~CLanguageSection();
    CLanguageSection(const CLanguageSection&) = delete;
    CLanguageSection& operator=(const CLanguageSection&) = delete;

    // Reads the section of the profile, growing the buffer until it fits. 0 (also for a missing
    // or empty section, which gives no entries), -3 out of memory.
    int Read(LPCWSTR profilePath);
    // Splits section text in the profile reader's form ("line\0line\0", `length` characters
    // without the list's last NUL). 0, or -3 out of memory.
    int Parse(const WCHAR* text, DWORD length);

    int GetCount() const { return m_nCount; }
    const LanguageEntry* GetEntries() const { return m_pEntries; }

private:
    void Free();

    LPWSTR m_pszText{nullptr};
    LanguageEntry* m_pEntries{nullptr};
    int m_nCount{0};
};

// Only 0-9, A-F and a-f count; every other character is skipped; 16 bits are kept.
WORD ParseLanguageNumber(std::u16string_view text);
