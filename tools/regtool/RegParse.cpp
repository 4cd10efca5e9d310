// The .reg reader: every line is checked before anything is written, so a bad line anywhere
// leaves the registry untouched.
#include <cstring>

#include "RegTool.h"
#include "ikw/registry.h"
#include "ikw/text.h"

namespace ikw::regtool {
namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";
constexpr std::size_t kMaxKeyNameChars = 255;

std::u16string Decode(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            (static_cast<unsigned char>(bytes[3 + 2 * i]) << 8));
        }
        return text;
    }
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) {
        bytes.remove_prefix(3);
    }
    return FromUtf8(bytes);
}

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

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// A hex number of 1 to `maxDigits` digits that is the whole of `s`.
bool ParseHex(std::u16string_view s, std::size_t maxDigits, DWORD& value) {
    if (s.empty() || s.size() > maxDigits) {
        return false;
    }
    value = 0;
    for (const char16_t c : s) {
        const int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        value = (value << 4) | static_cast<DWORD>(d);
    }
    return true;
}

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// A quoted string at the start of `s` (escapes \\ and \"); `s` is left after the closing quote.
bool ParseQuoted(std::u16string_view& s, std::u16string& out, std::string& why) {
    if (s.empty() || s.front() != u'"') {
        why = "a quoted name or string was expected";
        return false;
    }
    out.clear();
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'"') {
            s.remove_prefix(i + 1);
            return true;
        }
        if (c == u'\\') {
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
    while (!s.empty()) {
        const std::size_t comma = s.find(u',');
        const std::u16string_view item = TrimRight(TrimLeft(s.substr(0, comma)));
        DWORD b = 0;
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
        if (TrimLeft(s).empty()) {
            return true;
        }
    }
    return true;
}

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
    while (!sub.empty() && sub.back() == u'\\') {
        sub.remove_suffix(1);
    }
    for (std::u16string_view rest = sub; !rest.empty();) {
        const std::size_t next = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, next);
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

bool ParseValueLine(std::u16string_view s, RegOp& op, std::string& why) {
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
        if (!TrimLeft(s).empty()) {
            why = "text after the closing quote";
            return false;
        }
        op.type = REG_SZ;
        text.push_back(0);
        op.data.resize(text.size() * 2);
        for (std::size_t i = 0; i < text.size(); ++i) {
            op.data[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            op.data[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
        }
        return true;
    }
    if (StartsWithNoCase(s, u"dword:")) {
        DWORD v = 0;
        if (!ParseHex(s.substr(6), 8, v)) {
            why = "dword: needs 1 to 8 hex digits";
            return false;
        }
        op.type = REG_DWORD;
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
        if (close == std::u16string_view::npos || close + 1 >= s.size() || s[close + 1] != u':' ||
            !ParseHex(s.substr(4, close - 4), 8, op.type)) {
            why = "hex(type): expected";
            return false;
        }
        return ParseBytes(s.substr(close + 2), op.data, why);
    }
    why = "unknown value form";
    return false;
}

} // namespace

bool ParseRegText(std::string_view bytes, std::vector<RegOp>& ops, RegError& error) {
    const std::u16string text = Decode(bytes);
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
    const auto fail = [&](std::size_t index, std::string why) {
        error.line = static_cast<int>(index + 1);
        error.message = std::move(why);
        ops.clear();
        return false;
    };

    bool header = false;
    bool inKey = false;
    HKEY root = nullptr;
    std::u16string subKey;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::u16string_view line = TrimLeft(lines[i]);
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
            continue;
        }
        RegOp op;
        op.line = static_cast<int>(i + 1);
        std::string why;
        if (line.front() == u'[') {
            if (!ParseKeyLine(line, op, why)) {
                return fail(i, why);
            }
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
        if (!ParseValueLine(logical, op, why)) {
            return fail(first, why);
        }
        if (inKey) { // values under a deleted key are dropped, as editors do
            op.root = root;
            op.subKey = subKey;
            ops.push_back(std::move(op));
        }
    }
    if (!header) {
        return fail(0, "empty file");
    }
    return true;
}

} // namespace ikw::regtool
