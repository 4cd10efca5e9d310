// The profile file model behind the INI calls: every line is kept, so a write changes only the
// lines it must and comments and unknown lines survive.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/types.h"

namespace ikw {

enum class ProfileEncoding { Ansi, Utf8, Utf16 };

class IKW_API ProfileDocument {
public:
    using Entry = std::pair<std::u16string, std::u16string>;

    // 8-bit text is read in the ANSI code page. Malformed lines are kept but mean nothing.
    static ProfileDocument Parse(std::string_view bytes);
    std::string Serialize() const;

    std::vector<std::u16string> SectionNames() const;
    bool HasSection(std::u16string_view section) const;
    // The keys and values of the first section of that name; a key written twice counts once.
    std::vector<Entry> Entries(std::u16string_view section) const;
    // The value with its surrounding quotes removed; false when section or key is missing.
    bool Find(std::u16string_view section, std::u16string_view key, std::u16string& value) const;

    void Set(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void DeleteKey(std::u16string_view section, std::u16string_view key);
    void DeleteSection(std::u16string_view section);
    void ReplaceSection(std::u16string_view section, const std::vector<Entry>& entries);

    ProfileEncoding encoding() const { return m_encoding; }

private:
    struct Line {
        enum class Kind { Other, Section, Entry } kind{Kind::Other};
        std::u16string text;  // as read (for lines that are not rewritten)
        std::u16string name;  // section name or key
        std::u16string value; // raw value (trimmed, quotes kept)
    };
    // [first, last) of the first section of that name, the header included; false when missing.
    bool Range(std::u16string_view section, std::size_t& first, std::size_t& last) const;
    static Line EntryLine(std::u16string_view key, std::u16string_view value);
    static Line SectionLine(std::u16string_view section);

    std::vector<Line> m_lines;
    ProfileEncoding m_encoding{ProfileEncoding::Ansi};
};

} // namespace ikw
