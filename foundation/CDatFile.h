// A setup data file held whole in memory, read line by line: sections, key lines and the
// comma-separated fields of a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

class CDatFile {
public:
    // Reads the whole file; FALSE (and an empty image) when it cannot be opened or read completely.
    BOOL Open(LPCWSTR path);
    // Takes the image from bytes already in memory.
    void Load(std::string_view bytes);
    DWORD GetSize() const { return static_cast<DWORD>(m_text.size()); }

    // Moves to the line after "[name]" (searched from the top, without case); FALSE when the
    // file has no such section, and FindKey then finds nothing.
    BOOL FindSection(std::u16string_view name);
    // The value of the next line of the section whose key equals `key` (without case), going
    // on from where the last call stopped; FALSE at the end of the section.
    BOOL FindKey(std::u16string_view key, std::u16string& value);

    // The fields of a value. Indexes past the last field stand for empty fields (see Field).
    static std::vector<std::u16string> SplitFields(std::u16string_view value);
    static std::u16string Field(const std::vector<std::u16string>& fields, std::size_t index);

private:
    // The next non-empty line, comment cut and trimmed; FALSE at the end of the image.
    bool NextLine(std::u16string_view& line);
    static bool IsSectionLine(std::u16string_view line);

    std::u16string m_text;
    std::size_t m_pos{0};
    bool m_inSection{false};
};
