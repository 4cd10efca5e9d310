// A profile from a driver package answers the profile calls into callers' buffers of any size:
// a value is cut to the buffer and terminated, a list keeps its double terminator and cuts its
// last string, and each answer is what the file holds. Input: the buffer's size, a pick of the
// section asked for, then the file's bytes (written as C:\fuzz.ini of a root of the target's own).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "ikw/profile.h"
#include "win/profile.h"

namespace {

constexpr const char16_t* kFile = u"C:\\fuzz.ini";

void WriteFile(const std::string& bytes) {
    static const std::string path = [] {
        const std::string root = fuzzroot::OwnRoot("profile-buffers");
        std::filesystem::create_directories(root + "/drive_c");
        return root + "/drive_c/fuzz.ini";
    }();
    // A new file each time, so the layer's cache of parsed files cannot answer from the last.
    const std::string temp = path + ".new";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::rename(temp, path);
}

// A list answer of `n` characters in a buffer of `size`: the list (cut) with two terminators.
void CheckList(const std::vector<char16_t>& buffer, DWORD size, DWORD n,
               const std::vector<std::u16string>& items) {
    std::u16string all;
    for (const auto& item : items) {
        all += item;
        all.push_back(0);
    }
    if (size == 0) {
        FUZZ_CHECK(n == 0);
        return;
    }
    if (all.size() + 1 <= size) {
        FUZZ_CHECK(n == all.size() && std::u16string_view(buffer.data(), n) == all && buffer[n] == 0);
        return;
    }
    FUZZ_CHECK(size < 2 ? n == 0 && buffer[0] == 0 : n == size - 2);
    if (size >= 2) {
        FUZZ_CHECK(std::u16string_view(buffer.data(), n) == std::u16string_view(all).substr(0, n));
        FUZZ_CHECK(buffer[size - 2] == 0 && buffer[size - 1] == 0);
    }
}

void CheckValue(const std::vector<char16_t>& buffer, DWORD size, DWORD n, std::u16string_view value) {
    if (size == 0) {
        FUZZ_CHECK(n == 0);
        return;
    }
    FUZZ_CHECK(n < size && buffer[n] == 0 && n == std::min<std::size_t>(value.size(), size - 1));
    FUZZ_CHECK(std::u16string_view(buffer.data(), n) == value.substr(0, n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const DWORD bufferSize = data[0] % 80;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    WriteFile(bytes);
    const ikw::ProfileDocument doc = ikw::ProfileDocument::Parse(bytes);
    const std::vector<std::u16string> sections = doc.SectionNames();
    // Exactly the characters given (one at least, so that the pointer is a real one).
    std::vector<char16_t> buffer(std::max<DWORD>(bufferSize, 1), u'x');

    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, u"", buffer.data(), bufferSize, kFile);
    CheckList(buffer, bufferSize, n, sections);
    n = GetPrivateProfileSectionNamesW(buffer.data(), bufferSize, kFile);
    CheckList(buffer, bufferSize, n, sections);
    if (sections.empty()) {
        return 0;
    }
    const std::u16string& section = sections[data[1] % sections.size()];
    const auto entries = doc.Entries(section);
    std::vector<std::u16string> keys;
    std::vector<std::u16string> lines;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
        lines.push_back(key + u"=" + value);
    }
    if (section.find(u'\0') != std::u16string::npos) {
        return 0;
    }
    n = GetPrivateProfileStringW(section.c_str(), nullptr, u"", buffer.data(), bufferSize, kFile);
    CheckList(buffer, bufferSize, n, keys);
    n = GetPrivateProfileSectionW(section.c_str(), buffer.data(), bufferSize, kFile);
    CheckList(buffer, bufferSize, n, lines);
    for (std::size_t i = 0; i < entries.size() && i < 8; ++i) {
        std::u16string value;
        // A key with a NUL in it cannot be asked for by a caller's string.
        if (section.empty() || entries[i].first.find(u'\0') != std::u16string::npos ||
            section.find(u'\0') != std::u16string::npos || !doc.Find(section, entries[i].first, value)) {
            continue;
        }
        n = GetPrivateProfileStringW(section.c_str(), entries[i].first.c_str(), u"default  ", buffer.data(),
                                     bufferSize, kFile);
        CheckValue(buffer, bufferSize, n, value);
        (void)GetPrivateProfileIntW(section.c_str(), entries[i].first.c_str(), 7, kFile);
    }
    n = GetPrivateProfileStringW(section.c_str(), u"\x1F no such key", u"default  ", buffer.data(),
                                 bufferSize, kFile);
    std::u16string value;
    CheckValue(buffer, bufferSize, n, doc.Find(section, u"\x1F no such key", value) ? value : u"default");
    return 0;
}
