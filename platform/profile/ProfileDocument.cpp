/*
 * Turns the bytes of an INI-style profile into a list of lines, answers lookups from it, edits it
 * and writes it back. Parse decodes the text and gives each line its raw text plus a kind, name
 * and value; lookups use those parsed fields, while Serialize writes only the raw text, so
 * comments, blank lines and unparsed lines survive. Both halves must therefore agree on any new
 * line, which is why edits build lines through EntryLine and SectionLine. Readers and editors
 * locate a section through Range, and its indexes hold only until m_lines next changes size.
 */
#include "ikw/codepage.h"
#include "ikw/profile.h"
#include "ikw/text.h"

namespace ikw {
namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Returns a view into the caller's characters, so the result must not outlive them. Text made up
// of blanks alone comes back empty.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The byte order mark alone picks the encoding, and it is left out of the returned text. Serialize
// puts it back from the recorded encoding.
std::u16string DecodeText(std::string_view bytes, ProfileEncoding& encoding) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        encoding = ProfileEncoding::Utf16;
        std::u16string text;
        text.reserve((bytes.size() - 2) / 2);
        // An odd last byte is dropped, since a code unit needs two.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            // Low byte first: 0x41 0x30 gives 0x3041. The unsigned casts stop a byte such as 0xE9
            // from being sign-extended into the high half.
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return text;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding = ProfileEncoding::Utf8;
        return FromUtf8(bytes.substr(3));
    }
    encoding = ProfileEncoding::Ansi;
    return AnsiToWide(bytes);
}

} // namespace

ProfileDocument ProfileDocument::Parse(std::string_view bytes) {
    ProfileDocument doc;
    const std::u16string text = DecodeText(bytes, doc.m_encoding);
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        Line line;
        line.text = text.substr(start, end - start);
        // This views line.text, so name and value are copied out of it before the line is moved
        // into m_lines.
        const std::u16string_view body = Trim(line.text);
        // A line opening with '[' but lacking ']' stays plain text, even if it holds '=', and the
        // current section goes on. Text after the ']' is ignored for the name but kept in
        // line.text.
        if (!body.empty() && body.front() == u'[') {
            const std::size_t close = body.find(u']');
            if (close != std::u16string_view::npos) {
                line.kind = Line::Kind::Section;
                line.name = std::u16string(Trim(body.substr(1, close - 1)));
                inSection = true;
            }
        } else if (inSection && !body.empty() && body.front() != u';') {
            const std::size_t eq = body.find(u'=');
            // The first '=' splits the line: "a = b=c" gives name "a" and value "b=c". "=x" has no
            // name and is no entry, while "a=" is one with an empty value.
            if (eq != std::u16string_view::npos && !Trim(body.substr(0, eq)).empty()) {
                line.kind = Line::Kind::Entry;
                line.name = std::u16string(Trim(body.substr(0, eq)));
                line.value = std::u16string(Trim(body.substr(eq + 1)));
            }
        }
        doc.m_lines.push_back(std::move(line));
        // CR LF, LF and a lone CR each end a line.
        start = end;
        if (start < text.size() && text[start] == u'\r') {
            ++start;
        }
        if (start < text.size() && text[start] == u'\n') {
            ++start;
        }
    }
    return doc;
}

// Each line gets CR LF, whatever ended it when read, and so does a last line that had no ending.
std::string ProfileDocument::Serialize() const {
    std::u16string text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += u"\r\n";
    }
    switch (m_encoding) {
    case ProfileEncoding::Utf16: {
        std::string out = "\xFF\xFE";
        for (char16_t c : text) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
        return out;
    }
    case ProfileEncoding::Utf8:
        return "\xEF\xBB\xBF" + ToUtf8(text);
    default:
        return WideToAnsi(text);
    }
}

// On success, first is the header's index and last is one past the section's final line, so the
// body is first + 1 up to last. The first matching header wins; a later section of the same name
// is not merged in.
bool ProfileDocument::Range(std::u16string_view section, std::size_t& first, std::size_t& last) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Kind::Section && EqualNoCase(m_lines[i].name, section)) {
            first = i;
            last = i + 1;
            while (last < m_lines.size() && m_lines[last].kind != Line::Kind::Section) {
                ++last;
            }
            return true;
        }
    }
    return false;
}

std::vector<std::u16string> ProfileDocument::SectionNames() const {
    std::vector<std::u16string> names;
    for (const Line& line : m_lines) {
        if (line.kind != Line::Kind::Section) {
            continue;
        }
        // A repeated name is listed once, in its first spelling and position.
        bool seen = false;
        for (const auto& n : names) {
            seen = seen || EqualNoCase(n, line.name);
        }
        if (!seen) {
            names.push_back(line.name);
        }
    }
    return names;
}

bool ProfileDocument::HasSection(std::u16string_view section) const {
    std::size_t first = 0;
    std::size_t last = 0;
    return Range(section, first, last);
}

std::vector<ProfileDocument::Entry> ProfileDocument::Entries(std::u16string_view section) const {
    std::vector<Entry> entries;
    std::size_t first = 0;
    std::size_t last = 0;
    if (!Range(section, first, last)) {
        return entries;
    }
    for (std::size_t i = first + 1; i < last; ++i) {
        if (m_lines[i].kind != Line::Kind::Entry) {
            continue;
        }
        // The first of several equal keys wins, as in Find, but values here keep their quotes.
        bool seen = false;
        for (const auto& e : entries) {
            seen = seen || EqualNoCase(e.first, m_lines[i].name);
        }
        if (!seen) {
            entries.emplace_back(m_lines[i].name, m_lines[i].value);
        }
    }
    return entries;
}

bool ProfileDocument::Find(std::u16string_view section, std::u16string_view key,
                           std::u16string& value) const {
    std::size_t first = 0;
    std::size_t last = 0;
    if (!Range(section, first, last)) {
        return false;
    }
    for (std::size_t i = first + 1; i < last; ++i) {
        if (m_lines[i].kind == Line::Kind::Entry && EqualNoCase(m_lines[i].name, key)) {
            std::u16string_view v = m_lines[i].value;
            // One matching pair of quotes is removed: "'a b'" gives "a b". The size check keeps a
            // value that is a single quote character intact.
            if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
                v = v.substr(1, v.size() - 2);
            }
            value = std::u16string(v);
            return true;
        }
    }
    return false;
}

// The text keeps the value's outer blanks while the parsed value drops them, as Parse would: key
// "k" with " 5 " gives text "k= 5 " and value "5".
ProfileDocument::Line ProfileDocument::EntryLine(std::u16string_view key, std::u16string_view value) {
    Line line;
    line.kind = Line::Kind::Entry;
    line.name = std::u16string(key);
    line.value = std::u16string(Trim(value));
    line.text = line.name + u"=" + std::u16string(value);
    return line;
}

ProfileDocument::Line ProfileDocument::SectionLine(std::u16string_view section) {
    Line header;
    header.kind = Line::Kind::Section;
    header.name = std::u16string(section);
    header.text = u"[" + header.name + u"]";
    return header;
}

void ProfileDocument::Set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    std::size_t first = 0;
    std::size_t last = 0;
    if (!Range(section, first, last)) {
        m_lines.push_back(SectionLine(section));
        m_lines.push_back(EntryLine(key, value));
        return;
    }
    // A new key goes after the section's last entry, ahead of trailing blank lines or comments.
    // With the header at 0, entries at 1 and 2 and a blank line at 3, it lands at 3; with no
    // entries it follows the header.
    std::size_t insertAt = first + 1;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (m_lines[i].kind == Line::Kind::Entry) {
            if (EqualNoCase(m_lines[i].name, key)) {
                // Keeps the key's existing spelling. The new line is fully built before the
                // assignment replaces the name it was copied from.
                m_lines[i] = EntryLine(m_lines[i].name, value);
                return;
            }
            insertAt = i + 1;
        }
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), EntryLine(key, value));
}

void ProfileDocument::DeleteKey(std::u16string_view section, std::u16string_view key) {
    std::size_t first = 0;
    std::size_t last = 0;
    if (!Range(section, first, last)) {
        return;
    }
    // Walks backwards so that an erase shifts only lines already visited, and goes on after a
    // match to remove duplicates. With first 2 and last 5 it visits 4, then 3.
    for (std::size_t i = last; i-- > first + 1;) {
        if (m_lines[i].kind == Line::Kind::Entry && EqualNoCase(m_lines[i].name, key)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void ProfileDocument::DeleteSection(std::u16string_view section) {
    std::size_t first = 0;
    std::size_t last = 0;
    // Range finds one section at a time, so this repeats until no section of that name is left.
    // Each pass removes at least a header, so it ends.
    while (Range(section, first, last)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(first),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(last));
    }
}

void ProfileDocument::ReplaceSection(std::u16string_view section, const std::vector<Entry>& entries) {
    std::size_t first = 0;
    std::size_t last = 0;
    if (!Range(section, first, last)) {
        m_lines.push_back(SectionLine(section));
        // Describes the new header as a section with an empty body, so the erase below removes
        // nothing.
        first = m_lines.size() - 1;
        last = m_lines.size();
    }
    // The header line stays as written, but the whole body goes, comments and blank lines
    // included.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(first + 1),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(last));
    std::vector<Line> lines;
    for (const auto& [key, value] : entries) {
        lines.push_back(EntryLine(key, value));
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(first + 1), lines.begin(), lines.end());
}

} // namespace ikw
