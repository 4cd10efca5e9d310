/*
 * Turns a registry key and everything below it into the text of a .reg file. ExportKey splits the
 * path into root and subkey, opens the key and has WriteKey build the text in UTF-16, then encodes
 * it. WriteKey emits a key's header and values before descending into its subkeys, and WriteValue
 * picks the notation for each value. The first registry error stops the walk, and the caller's
 * string is assigned only after the walk has succeeded.
 */
#include <cstdio>

#include "RegTool.h"
#include "ikw/registry.h"
#include "ikw/text.h"

namespace ikw::regtool {
namespace {

// Editors break hex data before this column.
constexpr std::size_t kLineWidth = 77;

// Backslashes and quotes get a backslash in front, so C:\x is written as C:\\x. It serves value
// names and string data; key paths in headers are written without it.
std::u16string Escaped(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

std::u16string Ascii(const char* text) {
    return FromUtf8(text);
}

// REG_SZ data that a quoted string gives back exactly: one terminating NUL, no other, and no
// line breaks or other control characters.
bool IsPlainString(const std::vector<BYTE>& data, std::u16string& text) {
    if (data.size() < 2 || data.size() % 2 != 0) {
        return false;
    }
    // The last unit is left out of the text because it must be the terminator: the bytes 41 00 00
    // 00 give "A", and two zero bytes give an empty string.
    text.resize(data.size() / 2 - 1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char16_t c = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (i == text.size()) {
            return c == 0;
        }
        // Also rejects an embedded NUL. Such data is written as hex, which keeps every byte.
        if (c < 0x20) {
            return false;
        }
        text[i] = c;
    }
    return false;
}

void WriteValue(std::u16string& out, std::u16string_view name, DWORD type, const std::vector<BYTE>& data) {
    // The key's default value has an empty name and is written as a bare @, without quotes.
    std::u16string line = name.empty() ? std::u16string(u"@") : u"\"" + Escaped(name) + u"\"";
    line += u'=';
    std::u16string text;
    char buf[32];
    if (type == REG_SZ && IsPlainString(data, text)) {
        out += line + u"\"" + Escaped(text) + u"\"\r\n";
        return;
    }
    // Only four bytes fit this notation; a REG_DWORD of another size falls through to hex(4). The
    // bytes are little-endian, so 01 00 00 00 becomes dword:00000001.
    if (type == REG_DWORD && data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                            (static_cast<unsigned>(data[3]) << 24)));
        out += line + Ascii(buf) + u"\r\n";
        return;
    }
    if (type == REG_BINARY) {
        line += u"hex:";
    } else {
        // The type number is in hexadecimal, so REG_MULTI_SZ gives hex(7) and a REG_SZ that is not
        // plain gives hex(1).
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(type));
        line += Ascii(buf);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        line += Ascii(buf);
        if (i + 1 < data.size()) {
            line += u',';
            // At 73 characters another byte and comma make 76, and the backslash brings the line
            // to 77. The test runs only after a byte, so a long name can still exceed the width.
            if (line.size() >= kLineWidth - 3) {
                out += line + u"\\\r\n";
                line = u"  ";
            }
        }
    }
    out += line + u"\r\n";
}

LONG WriteKey(std::u16string& out, HKEY key, const std::u16string& path) {
    out += u"\r\n[" + path + u"]\r\n";
    DWORD values = 0;
    DWORD maxName = 0;
    DWORD maxData = 0;
    LONG e = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &maxName,
                              &maxData, nullptr, nullptr);
    if (e != ERROR_SUCCESS) {
        return e;
    }
    // The reported maximum leaves out the terminator, which the enumeration needs room for.
    std::vector<WCHAR> name(maxName + 1);
    std::vector<BYTE> data;
    for (DWORD i = 0; i < values; ++i) {
        DWORD cch = static_cast<DWORD>(name.size());
        DWORD type = 0;
        // Restored to full size for every value, because the resize below shrinks it to the
        // previous value's length.
        data.assign(maxData, 0);
        DWORD size = maxData;
        e = RegEnumValueW(key, i, name.data(), &cch, nullptr, &type, data.data(), &size);
        if (e != ERROR_SUCCESS) {
            return e;
        }
        data.resize(size);
        WriteValue(out, std::u16string_view(name.data(), cch), type, data);
    }
    // Key names have at most 255 characters, so with the terminator this is enough.
    WCHAR sub[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = 256;
        e = RegEnumKeyExW(key, i, sub, &cch, nullptr, nullptr, nullptr, nullptr);
        if (e == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        HKEY child = nullptr;
        if (e == ERROR_SUCCESS) {
            e = RegOpenKeyExW(key, sub, 0, KEY_READ, &child);
        }
        // The child handle is closed before the result is examined, so an error deeper in the tree
        // does not leak it.
        if (e == ERROR_SUCCESS) {
            e = WriteKey(out, child, path + u"\\" + std::u16string(sub, cch));
            RegCloseKey(child);
        }
        if (e != ERROR_SUCCESS) {
            return e;
        }
    }
}

} // namespace

LONG ExportKey(std::u16string_view keyPath, std::string& out, Encoding encoding) {
    while (!keyPath.empty() && keyPath.back() == u'\\') {
        keyPath.remove_suffix(1);
    }
    const std::size_t cut = keyPath.find(u'\\');
    const HKEY root = registry::RootFromName(keyPath.substr(0, cut));
    if (root == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // With no backslash in the path the subkey is empty and the root itself is exported.
    const std::u16string sub(cut == std::u16string_view::npos ? u"" : keyPath.substr(cut + 1));
    HKEY key = nullptr;
    LONG e = RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key);
    if (e != ERROR_SUCCESS) {
        return e;
    }
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n";
    // The header uses the name RootName gives for the root, not the spelling the caller passed in.
    e = WriteKey(text, key, registry::RootName(root) + (sub.empty() ? u"" : u"\\" + sub));
    RegCloseKey(key);
    if (e != ERROR_SUCCESS) {
        return e;
    }
    text += u"\r\n";
    if (encoding == Encoding::Utf8) {
        out = ToUtf8(text);
    } else {
        // The byte order mark for UTF-16LE; the loop then writes each unit low byte first to match
        // it.
        out = "\xFF\xFE";
        for (const char16_t c : text) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
    }
    return ERROR_SUCCESS;
}

} // namespace ikw::regtool
