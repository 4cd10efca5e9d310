#include "foundation/CLanguageSection.h"

#include <cstring>
#include <new>

#include "foundation/ProcessHeap.h"
#include "foundation/TextHelpers.h"
#include "ikw/text.h"
#include "win/profile.h"

namespace {

constexpr WCHAR kLanguageSection[] = u"Language";
// The first read and each growth step, in bytes.
constexpr DWORD kReadStepBytes = 260;
// A section that has not fitted by this size is not a language list (and would not fit the
// profile reader's DWORD counts much longer).
constexpr DWORD kMaxReadBytes = 0x40000000;

} // namespace

WORD ParseLanguageNumber(std::u16string_view text) {
    unsigned value = 0;
    for (const char16_t c : text) {
        if (const int digit = ikw::HexDigitValue(c); digit >= 0) {
            value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFFF;
        }
    }
    return static_cast<WORD>(value);
}

CLanguageSection::~CLanguageSection() {
    Free();
}

void CLanguageSection::Free() {
    HeapFreeBlock(m_pEntries);
    HeapFreeBlock(m_pszText);
    m_pEntries = nullptr;
    m_pszText = nullptr;
    m_nCount = 0;
}

int CLanguageSection::Read(LPCWSTR profilePath) {
    Free();
    // The reader answers size - 2 when the section was cut. The buffer grows by at least one
    // step and doubles beyond it, so a long section costs a few reads, not one per step.
    DWORD bytes = kReadStepBytes;
    for (;;) {
        const DWORD chars = bytes / sizeof(WCHAR);
        auto* buffer = static_cast<LPWSTR>(HeapAllocZeroed(bytes));
        if (buffer == nullptr) {
            return -3;
        }
        const DWORD length = GetPrivateProfileSectionW(kLanguageSection, buffer, chars, profilePath);
        if (length != chars - 2) {
            m_pszText = buffer;
            return Parse(buffer, length);
        }
        HeapFreeBlock(buffer);
        if (bytes > kMaxReadBytes) {
            return -3;
        }
        bytes += bytes > kReadStepBytes ? bytes : kReadStepBytes;
    }
}

int CLanguageSection::Parse(const WCHAR* text, DWORD length) {
    HeapFreeBlock(m_pEntries);
    m_pEntries = nullptr;
    m_nCount = 0;
    if (text == nullptr || length == 0) {
        return 0;
    }
    int lines = 0;
    for (DWORD i = 0; i < length; ++i) {
        lines += text[i] == 0 ? 1 : 0;
    }
    // A last line without its NUL still counts.
    if (text[length - 1] != 0) {
        ++lines;
    }
    auto* entries = static_cast<LanguageEntry*>(HeapAllocZeroed(sizeof(LanguageEntry) * lines));
    if (entries == nullptr) {
        return -3;
    }
    for (int i = 0; i < lines; ++i) {
        new (&entries[i]) LanguageEntry();
    }
    m_pEntries = entries;
    const std::u16string_view all(text, length);
    std::size_t start = 0;
    while (start < all.size() && m_nCount < lines) {
        std::size_t end = all.find(u'\0', start);
        if (end == std::u16string_view::npos) {
            end = all.size();
        }
        const std::u16string_view line = all.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        LanguageEntry& entry = m_pEntries[m_nCount++];
        const std::size_t equals = line.find(u'=');
        entry.strSection = line.substr(0, equals);
        if (equals == std::u16string_view::npos) {
            continue;
        }
        const std::u16string_view numbers = line.substr(equals + 1);
        const std::size_t comma = numbers.find(u',');
        entry.strPrimary = numbers.substr(0, comma);
        if (comma != std::u16string_view::npos) {
            const std::u16string_view rest = numbers.substr(comma + 1);
            entry.strSubLanguage = rest.substr(0, rest.find(u','));
        }
    }
    return 0;
}
