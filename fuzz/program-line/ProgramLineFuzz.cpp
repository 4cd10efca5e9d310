// The Run value, tray menu items and the launcher hand unquoted command lines to the program
// finder, and a started process reads its own line back from its environment: whatever the
// text, a program found is a regular file inside the root reached through no link, and a line
// that decodes is exactly what the text spelled. The first byte picks the road (a command
// line, a program name or an encoded line); the second the current directory.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "ikw/programline.h"
#include "ikw/root.h"

namespace {

const std::string& Root() {
    static const std::string& root = *new std::string([] {
        const std::string folder = fuzzroot::OwnRoot("program-line");
        const std::filesystem::path c = folder + "/drive_c";
        for (const char* dir :
             {"Windows/System32", "Program Files/Ikw", "Program Files/Ikw Tools", "Windows/dir.exe"}) {
            std::filesystem::create_directories(c / dir);
        }
        for (const char* file : {"Windows/System32/notepad.exe", "Program Files/Ikw/IKWTRAY1.EXE",
                                 "Program Files/Ikw Tools/run.exe", "Program Files/Ikw/readme.txt"}) {
            std::ofstream(c / file) << "MZ";
        }
        std::filesystem::create_symlink("/bin/true", c / "Windows" / "out.exe");
        std::filesystem::create_symlink("../../Windows/System32/notepad.exe",
                                        c / "Program Files" / "Ikw" / "pad.exe");
        return folder;
    }());
    return root;
}

void CheckProgram(const std::string& host) {
    const std::string& root = Root();
    FUZZ_CHECK(host.compare(0, root.size() + 1, root + "/") == 0);
    struct stat st {};
    FUZZ_CHECK(::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode));
    for (std::size_t at = host.find('/', root.size() + 1); at != std::string::npos;
         at = host.find('/', at + 1)) {
        FUZZ_CHECK(::lstat(host.substr(0, at).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
}

std::u16string Wide(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size / 2, u'\0');
    std::memcpy(text.data(), data, text.size() * 2);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)Root();
    if (size < 2) {
        return 0;
    }
    static const char16_t* const kCurrent[] = {u"C:\\", u"C:\\Program Files", u"C:\\Windows\\System32"};
    ikw::SetCurrentDirectoryPath(kCurrent[data[1] % 3]);
    std::string host;
    DWORD error = 0;
    switch (data[0] % 3) {
    case 0:
        if (ikw::ProgramOfCommandLine(Wide(data + 2, size - 2), host, error)) {
            CheckProgram(host);
        } else {
            FUZZ_CHECK(error != 0);
        }
        break;
    case 1:
        if (ikw::FindProgram(Wide(data + 2, size - 2), host, error)) {
            CheckProgram(host);
        } else {
            FUZZ_CHECK(error != 0);
        }
        break;
    default: {
        std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
        text.resize(std::strlen(text.c_str()));
        std::u16string line;
        if (ikw::DecodeCommandLine(text.c_str(), line)) {
            static constexpr char kHex[] = "0123456789abcdef";
            FUZZ_CHECK(text.size() == line.size() * 4);
            for (std::size_t i = 0; i < line.size(); ++i) {
                for (int k = 0; k < 4; ++k) {
                    FUZZ_CHECK(text[i * 4 + static_cast<std::size_t>(k)] ==
                               kHex[(line[i] >> (12 - 4 * k)) & 0xF]);
                }
            }
        }
        break;
    }
    }
    return 0;
}
