// The .reg reader: every line is checked before anything is written, so a bad line anywhere
// leaves the registry untouched.
#include <cstring>

#include "RegTool.h"
#include "ikw/codepage.h"
#include "ikw/registry.h"
#include "ikw/text.h"
#include "win/codepage.h"

namespace ikw::regtool {
namespace {

// Turns the bytes of a .reg file into a list of RegOp in file order. ParseRegText decodes the
// whole text to UTF-16, splits it into lines, and passes key lines to ParseKeyLine and value lines
// to ParseValueLine. The current root and subkey are locals of ParseRegText, so a value belongs to
// the nearest key line above it. The decoders fill RegError with a line themselves, while the line
// parsers give only a reason and ParseRegText adds the line. A failure at any stage leaves the
// list empty.
constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
// Limits one component of a path, not the whole path, and counts UTF-16 units, so a character
// outside the basic plane takes two.
constexpr std::size_t kMaxKeyNameChars = 255;

// Beyond any registry file a driver package or a test carries; the line decoders count in int.
constexpr std::size_t kMaxFileBytes = 64u << 20;

// The result is false in every case, so a decoder can fill the error and leave in one statement.
bool Fail(RegError& error, int line, std::string why) {
    error.line = line;
    error.message = std::move(why);
    return false;
}

// The first line that is not blank, as bytes (the header is ASCII in every encoding but UTF-16).
std::string_view FirstLine(std::string_view bytes) {
    for (;;) {
        const std::size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // With no newline left the loop ends even on a blank line, so input of nothing but blank
        // lines gives an empty view. For "\r\n REGEDIT4 \r\n" the first pass is blank and the
        // second returns "REGEDIT4".
        if (!line.empty() || nl == std::string_view::npos) {
            return line;
        }
        bytes.remove_prefix(nl + 1);
    }
}

// Takes an unsigned char because a negative char would give a negative index. 0xE9 gives digits 14
// and 9, so "0xE9".
std::string ByteName(unsigned char b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

// 8-bit text in the code page, line by line, so that a byte the code page does not define is
// refused with its line.
bool DecodeBytes(std::string_view bytes, UINT codePage, std::u16string& text, RegError& error) {
    int line = 1;
    for (std::string_view rest = bytes;; ++line) {
        const std::size_t nl = rest.find('\n');
        // The piece keeps its newline, as ParseRegText splits the decoded text at it later. npos +
        // 1 would wrap to 0, so a last line without a newline is a case of its own.
        const std::string_view piece = rest.substr(0, nl == std::string_view::npos ? nl : nl + 1);
        // MultiByteToWideChar fails on a length of 0, so the empty rest after a final newline, or
        // an empty file, must not reach it.
        if (!piece.empty()) {
            const int size = static_cast<int>(piece.size());
            const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece.data(), size, nullptr, 0);
            if (n <= 0) {
                // In UTF-8 a single byte of a valid longer sequence fails on its own, so the byte
                // search below would name the wrong one.
                if (ResolveCodePage(codePage) == CP_UTF8) {
                    return Fail(error, line, "text that is not valid UTF-8");
                }
                for (const char c : piece) {
                    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &c, 1, nullptr, 0) <= 0) {
                        return Fail(error, line,
                                    "byte " + ByteName(static_cast<unsigned char>(c)) +
                                        " is no character of the ANSI code page " +
                                        std::to_string(ResolveCodePage(codePage)));
                    }
                }
                // Reached when each byte converts alone but the line as a whole does not.
                return Fail(error, line, "text the ANSI code page cannot decode");
            }
            const std::size_t at = text.size();
            text.resize(at + static_cast<std::size_t>(n));
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece.data(), size, text.data() + at, n);
        }
        if (nl == std::string_view::npos) {
            return true;
        }
        rest.remove_prefix(nl + 1);
    }
}

// Builds each unit from two bytes, low byte first, whatever the host's byte order: 3F 04 becomes
// 0x043F. Every unit is compared with the one before it, so an unpaired surrogate is found in the
// same pass.
bool DecodeUtf16(std::string_view bytes, std::u16string& text, RegError& error) {
    text.resize(bytes.size() / 2);
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        const char16_t c = text[i];
        // A high surrogate is judged when its successor is read. If that successor is a newline,
        // the line count has not moved yet, so the error names the surrogate's own line.
        if (i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF && (c < 0xDC00 || c > 0xDFFF)) {
            return Fail(error, line, "a UTF-16 surrogate without its pair");
        }
        if (c >= 0xDC00 && c <= 0xDFFF && (i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF)) {
            return Fail(error, line, "a UTF-16 surrogate without its pair");
        }
        if (c == u'\n') {
            ++line;
        }
    }
    // A high surrogate at the very end has no successor to expose it in the loop.
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        return Fail(error, line, "a UTF-16 surrogate without its pair");
    }
    // The division above dropped the odd byte, so the loop never reads past the input; by now the
    // line count stands at the last line.
    if (bytes.size() % 2 != 0) {
        return Fail(error, line, "the file ends inside a UTF-16 character (an odd byte)");
    }
    return true;
}

// A byte-order mark decides the encoding (UTF-16LE or UTF-8); without one a REGEDIT4 file is in
// the machine's ANSI code page, as the editors of that format wrote it, and any other is UTF-8.
bool Decode(std::string_view bytes, std::u16string& text, RegError& error) {
    if (bytes.size() > kMaxFileBytes) {
        return Fail(error, 1, "a registry file is at most " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    }
    // The mark is cut off before decoding. Left in, it would stand as U+FEFF before the header,
    // which TrimLeft does not remove, and the header comparison would fail.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return DecodeUtf16(bytes.substr(2), text, error);
    }
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) {
        return DecodeBytes(bytes.substr(3), CP_UTF8, text, error);
    }
    return DecodeBytes(bytes, FirstLine(bytes) == "REGEDIT4" ? CP_ACP : CP_UTF8, text, error);
}

// A carriage return is not a space here; ParseRegText removes the one before a newline itself.
bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view TrimLeft(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::u16string_view TrimRight(std::u16string_view s) {
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// A hex number of 1 to `maxDigits` digits that is the whole of `s`.
bool ParseHex(std::u16string_view s, std::size_t maxDigits, DWORD& value) {
    // Besides refusing empty input, the length limit keeps the shift from losing digits: 8 digits
    // fill a DWORD exactly. After a bad digit `value` holds a partial number, so it counts only
    // when the result is true.
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    value = 0;
    for (const char16_t c : s) {
        const int d = ikw::HexDigitValue(c);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | static_cast<DWORD>(d);
    }
    return true;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    // The length test comes first, so a short text such as "he" is never taken for "hex:".
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// A quoted string at the start of `s` (escapes \\ and \"); `s` is left after the closing quote.
bool ParseQuoted(std::u16string_view& s, std::u16string& out, std::string& why) {
    // On failure `s` keeps its old start, while `out` may hold the part read so far.
    if (s.empty() || s.front() != u'"') {
        why = "a quoted name or string was expected";
        return false;
    }
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        // An escaped quote never gets here, because the branch below steps over it. From "a\"b"=1
        // the name is a"b and =1 is left in `s`.
        if (c == u'"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
            // A lone backslash is refused, not kept: "C:\temp" fails at \t and must be written
            // "C:\\temp". The bounds test covers a backslash that ends the line.
            if (i + 1 >= s.size() || (s[i + 1] != u'\\' && s[i + 1] != u'"')) {
                why = "unknown escape in a string";
                return false;
            }
            out += s[++i];
        } else {
            out += c;
        }
    }
    why = "a string has no closing quote";
    return false;
}

bool ParseBytes(std::u16string_view s, std::vector<BYTE>& out, std::string& why) {
    s = TrimLeft(s);
    // An empty list is valid and gives a value with no data, so "hex:" alone is accepted.
    while (!s.empty()) {
        const std::size_t comma = s.find(u',');
        const std::u16string_view item = TrimRight(TrimLeft(s.substr(0, comma)));
        DWORD b = 0;
        // An empty item between commas fails: "01,,02" stops at the second item.
        if (!ParseHex(item, 2, b)) {
            // A comma may end the list (an editor's line break came after it).
            if (item.empty() && comma == std::u16string_view::npos && !out.empty()) {
                return true;
            }
            why = "bad byte in hex data";
            return false;
        }
        out.push_back(static_cast<BYTE>(b));
        if (comma == std::u16string_view::npos) {
            return true;
        }
        s.remove_prefix(comma + 1);
        // Accepts a list that ends in a comma, such as "01,02,", with the two bytes it has.
        if (TrimLeft(s).empty()) {
            return true;
        }
    }
    return true;
}

// Writes the low byte first on any host, so "A" becomes 41 00. No terminator is added; a caller
// that needs one puts it into the text.
std::vector<BYTE> LittleEndianBytes(std::u16string_view text) {
    std::vector<BYTE> out(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return out;
}

// REGEDIT4 writes the text of hex(1), hex(2) and hex(7) values in the ANSI code page; the
// registry keeps them in UTF-16.
bool WidenAnsiData(RegOp& op, std::string& why) {
    // Empty data leaves early because MultiByteToWideChar fails on a length of 0. Other types stay
    // as the bytes they were written as.
    if (op.data.empty() || (op.type != REG_SZ && op.type != REG_EXPAND_SZ && op.type != REG_MULTI_SZ)) {
        return true;
    }
    const auto* bytes = reinterpret_cast<const char*>(op.data.data());
    const int size = static_cast<int>(op.data.size());
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    // A failed measurement gives an empty string here; casting a negative count would ask for a
    // huge one. The condition below then stops before the second call.
    std::u16string text(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n <= 0 || MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, size, text.data(), n) != n) {
        why = "hex text data that the ANSI code page cannot decode";
        return false;
    }
    // The length was passed explicitly, so zeros inside or at the end are converted too: 41 00
    // becomes 41 00 00 00. `bytes` points into op.data, so the data is replaced only once the
    // conversion is done.
    op.data = LittleEndianBytes(text);
    return true;
}

// Expects a line that starts with '['. "[-HKEY_CURRENT_USER\Software\X]" gives DeleteKey, the root
// for HKEY_CURRENT_USER and the subkey "Software\X". Only the last ']' closes the line, so a key
// name may contain one.
bool ParseKeyLine(std::u16string_view line, RegOp& op, std::string& why) {
    line = TrimRight(line);
    if (line.size() < 2 || line.back() != u']') {
        why = "a key line must end with ']'";
        return false;
    }
    std::u16string_view path = line.substr(1, line.size() - 2);
    op.kind = RegOp::CreateKey;
    if (!path.empty() && path.front() == u'-') {
        op.kind = RegOp::DeleteKey;
        path.remove_prefix(1);
    }
    const std::size_t cut = path.find(u'\\');
    op.root = registry::RootFromName(path.substr(0, cut));
    if (op.root == nullptr) {
        why = "unknown root key";
        return false;
    }
    std::u16string_view sub = cut == std::u16string_view::npos ? u"" : path.substr(cut + 1);
    // Trailing backslashes are dropped before the check for a bare root, so
    // "[-HKEY_CURRENT_USER\]" counts as deleting the root and is refused.
    while (!sub.empty() && sub.back() == u'\\') {
        sub.remove_suffix(1);
    }
    for (std::u16string_view rest = sub; !rest.empty();) {
        const std::size_t next = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, next);
        // An empty part comes from a doubled or leading backslash inside the path, as in "A\\B".
        if (part.empty() || part.size() > kMaxKeyNameChars) {
            why = part.empty() ? "empty key name in the path" : "key name longer than 255 characters";
            return false;
        }
        rest = next == std::u16string_view::npos ? u"" : rest.substr(next + 1);
    }
    if (sub.empty() && op.kind == RegOp::DeleteKey) {
        why = "a root key cannot be deleted";
        return false;
    }
    op.subKey = std::u16string(sub);
    return true;
}

// Reads s.front() at once, so the line must not be empty; ParseRegText passes only lines that
// start with a quote or '@'.
bool ParseValueLine(std::u16string_view s, bool ansiData, RegOp& op, std::string& why) {
    if (s.front() == u'@') {
        op.valueName.clear();
        s.remove_prefix(1);
    } else if (!ParseQuoted(s, op.valueName, why)) {
        return false;
    }
    s = TrimLeft(s);
    if (s.empty() || s.front() != u'=') {
        why = "'=' expected after the value name";
        return false;
    }
    s = TrimRight(TrimLeft(s.substr(1)));
    // Only a bare minus deletes the value; a quoted "-" is stored as a string.
    if (s == u"-") {
        op.kind = RegOp::DeleteValue;
        return true;
    }
    op.kind = RegOp::SetValue;
    if (!s.empty() && s.front() == u'"') {
        std::u16string text;
        if (!ParseQuoted(s, text, why)) {
            return false;
        }
        // Nothing may follow the string, not even a comment: "a"="b" ; note is refused.
        if (!TrimLeft(s).empty()) {
            why = "text after the closing quote";
            return false;
        }
        op.type = REG_SZ;
        // The terminating zero is part of the stored data, so "ab" takes six bytes: 61 00 62 00 00
        // 00.
        text.push_back(0);
        op.data = LittleEndianBytes(text);
        return true;
    }
    if (StartsWithNoCase(s, u"dword:")) {
        DWORD v = 0;
        if (!ParseHex(s.substr(6), 8, v)) {
            why = "dword: needs 1 to 8 hex digits";
            return false;
        }
        op.type = REG_DWORD;
        // Least significant byte first: dword:0000001f is stored as 1F 00 00 00.
        op.data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                   static_cast<BYTE>(v >> 24)};
        return true;
    }
    if (StartsWithNoCase(s, u"hex:")) {
        op.type = REG_BINARY;
        return ParseBytes(s.substr(4), op.data, why);
    }
    if (StartsWithNoCase(s, u"hex(")) {
        const std::size_t close = s.find(u')');
        // The prefix holds no ')', so `close` is at least 4 and the subtraction cannot wrap. For
        // "hex(2):" it is 5 and the type text is "2"; "hex():" fails because ParseHex refuses
        // empty text.
        if (close == std::u16string_view::npos || close + 1 >= s.size() || s[close + 1] != u':' ||
            !ParseHex(s.substr(4, close - 4), 8, op.type)) {
            why = "hex(type): expected";
            return false;
        }
        // Only this form needs widening: quoted strings were decoded with the file, and "hex:" is
        // plain binary.
        return ParseBytes(s.substr(close + 2), op.data, why) && (!ansiData || WidenAnsiData(op, why));
    }
    // A line with nothing after the '=' ends here too.
    why = "unknown value form";
    return false;
}

} // namespace

bool ParseRegText(std::string_view bytes, std::vector<RegOp>& ops, RegError& error) {
    ops.clear();
    std::u16string text;
    if (!Decode(bytes, text, error)) {
        return false;
    }
    // These are views into `text`, which must stay alive and unchanged until the last line is
    // parsed.
    std::vector<std::u16string_view> lines;
    for (std::u16string_view rest = text;;) {
        const std::size_t nl = rest.find(u'\n');
        std::u16string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == u'\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (nl == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(nl + 1);
    }
    // Takes the zero-based index and reports it one higher. It also drops the operations gathered
    // so far.
    const auto fail = [&](std::size_t index, std::string why) {
        error.line = static_cast<int>(index + 1);
        error.message = std::move(why);
        ops.clear();
        return false;
    };

    bool header = false;
    bool ansiData = false;
    bool inKey = false;
    HKEY root = nullptr;
    std::u16string subKey;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u16string_view line = TrimLeft(lines[i]);
        // Blank lines are skipped anywhere, but comments only after the header; one before it is
        // compared with the header and refused.
        if (TrimRight(line).empty() || (header && line.front() == u';')) {
            continue;
        }
        if (!header) {
            if (TrimRight(line) != kHeader5 && TrimRight(line) != kHeader4) {
                return fail(
                    i,
                    "not a registry file: the first line must be \"Windows Registry Editor Version 5.00\"");
            }
            header = true;
            ansiData = TrimRight(line) == kHeader4;
            continue;
        }
        RegOp op;
        op.line = static_cast<int>(i + 1);
        std::string why;
        if (line.front() == u'[') {
            if (!ParseKeyLine(line, op, why)) {
                return fail(i, why);
            }
            // After a deleted key `root` stays set while `inKey` is false, so the values below it
            // are dropped without being reported as values before any key.
            inKey = op.kind == RegOp::CreateKey;
            root = op.root;
            subKey = op.subKey;
            ops.push_back(std::move(op));
            continue;
        }
        if (line.front() != u'"' && line.front() != u'@') {
            return fail(i, "not a key, value or comment line");
        }
        // Long hex data goes on over lines that end with a backslash.
        std::u16string logical(TrimRight(line));
        const std::size_t first = i;
        while (!logical.empty() && logical.back() == u'\\' && logical.find(u"=hex") != std::u16string::npos &&
               i + 1 < lines.size()) {
            logical.pop_back();
            logical += TrimRight(TrimLeft(lines[++i]));
        }
        if (root == nullptr) {
            return fail(first, "a value before any key");
        }
        // Values under a deleted key are parsed before they are dropped, so a malformed one still
        // fails the whole file.
        if (!ParseValueLine(logical, ansiData, op, why)) {
            return fail(first, why);
        }
        if (inKey) { // values under a deleted key are dropped, as editors do
            op.root = root;
            op.subKey = subKey;
            ops.push_back(std::move(op));
        }
    }
    // Without a header the loop met only blank lines, since any other line would have failed.
    if (!header) {
        return fail(0, "empty file");
    }
    return true;
}

} // namespace ikw::regtool
