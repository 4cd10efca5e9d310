/*
 * Widens the bytes of a setup data file into one string and walks it with a single cursor, m_pos.
 * Open or Load fills the string, FindSection puts the cursor behind a section header, and repeated
 * FindKey calls then hand out the matching lines one after another until the section ends. Looking
 * for another key of the same section needs a new FindSection first, because FindKey has already
 * passed over the lines in between. SplitFields and Field work on a value alone and touch no
 * state.
 */
#include "foundation/CDatFile.h"

#include <cstdint>

#include "foundation/CTraceLog.h"
#include "foundation/SetupDataValues.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/file.h"
#include "win/handle.h"

BOOL CDatFile::Open(LPCWSTR path) {
    // Emptied first, so that each failure below leaves no text and no section from an earlier
    // file.
    Load({});
    if (path == nullptr || path[0] == 0) {
        return FALSE;
    }
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Read before the trace object exists, since its calls could change the last error. A
        // missing file or folder is reported to the caller without a trace.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            CTraceLog trace(u"CDatFile::Open");
            trace.Print(u"setup data not read (not a file or no access) : %s (error %u)\n", path,
                        static_cast<unsigned>(error));
        }
        return FALSE;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    BOOL ok = FALSE;
    // Sizes that need the high half are refused, as the buffer is sized by the low DWORD alone.
    if (size != INVALID_FILE_SIZE && high == 0) {
        std::string bytes(size, '\0');
        DWORD read = 0;
        // An empty file skips the read and still succeeds, with read and size both 0; a short read
        // fails.
        ok = (size == 0 || ReadFile(file, bytes.data(), size, &read, nullptr)) && read == size ? TRUE : FALSE;
        if (ok) {
            Load(bytes);
        }
    }
    CloseHandle(file);
    return ok;
}

void CDatFile::Load(std::string_view bytes) {
    m_text.clear();
    m_text.reserve(bytes.size());
    // Each byte is one character with no code-page conversion; bytes of 0x80 and above carry
    // their sign into the high byte, so only 7-bit text is meaningful.
    for (const char byte : bytes) {
        // Byte 0x41 becomes 0x0041, but 0xE9 becomes 0xFFE9.
        m_text.push_back(static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte))));
    }
    m_pos = 0;
    m_inSection = false;
}

bool CDatFile::NextLine(std::u16string_view& line) {
    const std::u16string_view text(m_text);
    while (m_pos < text.size()) {
        std::size_t end = text.find(u'\n', m_pos);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        std::u16string_view raw = text.substr(m_pos, end - m_pos);
        // Steps over the LF; a last line without one puts the cursor at the end, which stops the
        // next call.
        m_pos = end < text.size() ? end + 1 : end;
        // A semicolon starts a comment even inside quotes.
        if (const std::size_t semi = raw.find(u';'); semi != std::u16string_view::npos) {
            raw = raw.substr(0, semi);
        }
        raw = TrimSetupBlanks(raw);
        if (!raw.empty()) {
            // The view points into m_text and is good until the next Load.
            line = raw;
            return true;
        }
    }
    return false;
}

bool CDatFile::IsSectionLine(std::u16string_view line) {
    return !line.empty() && line.front() == u'[' && line.back() == u']';
}

BOOL CDatFile::FindSection(std::u16string_view name) {
    m_pos = 0;
    m_inSection = false;
    std::u16string_view line;
    while (NextLine(line)) {
        if (IsSectionLine(line) && line.size() >= 2 &&
            ikw::EqualNoCase(line.substr(1, line.size() - 2), name)) {
            m_inSection = true;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CDatFile::FindKey(std::u16string_view key, std::u16string& value) {
    value.clear();
    if (!m_inSection) {
        return FALSE;
    }
    std::u16string_view line;
    while (true) {
        // Kept so that the cursor can go back in front of the next section's header.
        const std::size_t lineStart = m_pos;
        if (!NextLine(line)) {
            m_inSection = false;
            return FALSE;
        }
        if (IsSectionLine(line)) {
            // Stay at the end of the section for every later call.
            m_pos = lineStart;
            m_inSection = false;
            return FALSE;
        }
        // The first "=" splits the line, so the value may hold more of them.
        const std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) {
            continue;
        }
        const std::u16string_view lineKey = TrimSetupBlanks(line.substr(0, eq));
        const std::u16string_view lineValue = TrimSetupBlanks(line.substr(eq + 1));
        if (lineKey.empty() || lineValue.empty() || !ikw::EqualNoCase(lineKey, key)) {
            continue;
        }
        value.assign(lineValue);
        return TRUE;
    }
}

namespace {

// Two double quotes in a row stand for one; the enclosing quotes of a quoted field are kept.
std::u16string CollapseQuotes(std::u16string_view field) {
    std::u16string_view head;
    std::u16string_view tail;
    // The outer pair is set aside first, so that an empty quoted field stays "" instead of
    // collapsing to a single quote; "a""b" becomes "a"b".
    if (IsQuoted(field)) {
        head = field.substr(0, 1);
        tail = field.substr(field.size() - 1);
        field = field.substr(1, field.size() - 2);
    }
    std::u16string out(head);
    for (std::size_t i = 0; i < field.size(); ++i) {
        out.push_back(field[i]);
        if (field[i] == u'"' && i + 1 < field.size() && field[i + 1] == u'"') {
            ++i;
        }
    }
    out.append(tail);
    return out;
}

} // namespace

// Commas inside a leading quoted part do not cut: A,"x,y",1 gives A, "x,y" and 1. An empty value
// gives one empty field, and a trailing comma adds an empty last field.
std::vector<std::u16string> CDatFile::SplitFields(std::u16string_view value) {
    std::vector<std::u16string> fields;
    std::size_t pos = 0;
    while (true) {
        std::size_t first = pos;
        while (first < value.size() && IsSetupBlank(value[first])) {
            ++first;
        }
        std::size_t comma;
        if (first < value.size() && value[first] == u'"') {
            const std::size_t close = value.find(u'"', first + 1);
            if (close == std::u16string_view::npos) {
                // An unclosed quote empties this field and every one after it.
                break;
            }
            comma = value.find(u',', close + 1);
        } else {
            comma = value.find(u',', pos);
        }
        const std::size_t end = comma == std::u16string_view::npos ? value.size() : comma;
        fields.push_back(CollapseQuotes(TrimSetupBlanks(value.substr(pos, end - pos))));
        if (comma == std::u16string_view::npos) {
            break;
        }
        pos = comma + 1;
    }
    return fields;
}

std::u16string CDatFile::Field(const std::vector<std::u16string>& fields, std::size_t index) {
    return index < fields.size() ? fields[index] : std::u16string();
}
