// Option texts come from command lines and option files that any program may write: the switch
// reader must keep every name and value inside the text and its buffers, and a chain of option
// files that name further files (or themselves) must end. The first byte picks the road: the
// text alone, read switch by switch into buffers of the sizes the next two bytes give; or a
// command text and up to five option files, split at U+FFFF, in the temporary folder of a root
// of the target's own.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzRoot.h"
#include "foundation/CCmdLineInfo.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/file.h"
#include "win/handle.h"

namespace {

constexpr int kFiles = 5;

void UseOwnRoot() {
    static const bool once = [] {
        std::filesystem::create_directories(fuzzroot::OwnRoot("option-text") + "/drive_c/Windows/Temp");
        return true;
    }();
    (void)once;
}

std::u16string FileName(int i) {
    return u"C:\\Windows\\Temp\\IK_F" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".TMP";
}

bool Inside(const std::u16string& text, const WCHAR* part) {
    return text.find(ikw::WideView(part)) != std::u16string::npos;
}

// What the reader stored stays within the reader's value buffer, whatever the texts held.
void CheckMembers(const CCmdLineInfo& options) {
    for (const CmdSwitch& row : CCmdLineInfo::Switches()) {
        if (row.pText != nullptr && (options.*row.pText).size() > CCmdLineInfo::kMaxValueChars) {
            std::abort();
        }
    }
    if (options.m_IconFrom < 0 || options.m_IconFrom > 2) {
        std::abort();
    }
}

void ReadSwitches(const std::u16string& text, int nameSize, int valueSize) {
    CCmdLineInfo reader;
    reader.SetCommandText(text.c_str());
    const auto slashes = static_cast<int>(std::count(text.begin(), text.end(), u'/'));
    // Buffers of exactly the sizes given, so that a write past one is caught.
    std::vector<WCHAR> name(static_cast<std::size_t>(std::max(nameSize, 1)));
    std::vector<WCHAR> value(static_cast<std::size_t>(std::max(valueSize, 1)));
    for (int n = 0; n <= slashes + 1; ++n) {
        name[0] = u'x';
        value[0] = u'x';
        const int result = reader.GetParam(n, name.data(), nameSize, value.data(), valueSize);
        // A buffer of no size is not written; it holds no text for the checks below.
        name[0] = nameSize > 0 ? name[0] : u'\0';
        value[0] = valueSize > 0 ? value[0] : u'\0';
        if (result == -1) {
            if (name[0] != 0 || value[0] != 0) {
                std::abort();
            }
            continue;
        }
        // Every switch starts at a "/", and its name and value are taken from the text.
        if (n >= slashes || result < 0 || nameSize <= 0) {
            std::abort();
        }
        const std::size_t nameLength = ikw::WideLength(name.data());
        if (nameLength >= static_cast<std::size_t>(std::min(nameSize, 80)) || !Inside(text, name.data())) {
            std::abort();
        }
        if (valueSize > 0 && value[0] != 0) {
            const std::size_t valueLength = ikw::WideLength(value.data());
            if (valueLength >= static_cast<std::size_t>(valueSize) ||
                valueLength != static_cast<std::size_t>(result) || !Inside(text, value.data())) {
                std::abort();
            }
        }
        reader.ParseParam(name.data(), value.data());
    }
    CheckMembers(reader);
    // The length scan moves forward only, and never past the text's end.
    const int length = static_cast<int>(text.size());
    for (int start = 0; start < std::min(length, 512); ++start) {
        int scan = start;
        if (CCmdLineInfo::GetParamLength(text.c_str(), scan) < 0 || scan < start ||
            (scan > start && scan >= length)) {
            std::abort();
        }
    }
    CheckMembers(CCmdLineInfo(text.c_str()));
}

void ReadOptionFiles(const std::u16string& input) {
    std::vector<std::u16string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = input.find(u'\uFFFF', from);
        pieces.push_back(input.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
        if (at == std::u16string::npos || pieces.size() > kFiles) {
            break;
        }
        from = at + 1;
    }
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::u16string path = FileName(static_cast<int>(i));
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::abort();
        }
        DWORD written = 0;
        WriteFile(file, pieces[i].data(), static_cast<DWORD>(pieces[i].size() * sizeof(char16_t)), &written,
                  nullptr);
        CloseHandle(file);
    }
    pieces[0].resize(ikw::WideLength(pieces[0].c_str()));
    CheckMembers(CCmdLineInfo(pieces[0].c_str()));
    for (int i = 1; i <= kFiles; ++i) {
        DeleteFileW(FileName(i).c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    UseOwnRoot();
    std::u16string text((size - 3) / 2, u'\0');
    std::memcpy(text.data(), data + 3, text.size() * 2);
    if (data[0] % 2 == 0) {
        text.resize(ikw::WideLength(text.c_str()));
        ReadSwitches(text, data[1] % 96, (data[2] * 2) % 300);
    } else {
        ReadOptionFiles(text);
    }
    return 0;
}
