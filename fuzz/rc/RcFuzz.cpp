// Feeds arbitrary text to the resource compiler with files on, confined to a scratch folder
// that holds a header, an icon, a bitmap and a data file: it must compile or report an error,
// never crash, read out of bounds or read a file outside the folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "RcCompiler.h"

namespace {

std::string Le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    return s;
}

// A 2x2 32-bit image with its AND mask, as an icon file and as a bitmap file.
std::string Dib() {
    return Le(40, 4) + Le(2, 4) + Le(4, 4) + Le(1, 2) + Le(32, 2) + std::string(24, '\0') +
           std::string(16, '\x7F') + std::string(8, '\0');
}

const std::string& Scratch() {
    // Never destroyed, so the clean-up at exit can still name it.
    static const std::string& dir = *new std::string([] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/ikw-rc-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            abort();
        }
        std::ofstream(pattern + "/ids.h")
            << "#ifndef IDS_H\n#define IDS_H\n#define IDI_MAIN 1\n#define IDB_MARK 200\n"
               "#define IDS_TITLE 1000\n#endif\n";
        std::ofstream(pattern + "/nested.h") << "#include \"ids.h\"\n#define NESTED 1\n";
        const std::string dib = Dib();
        std::ofstream(pattern + "/main.ico", std::ios::binary)
            << Le(0, 2) + Le(1, 2) + Le(1, 2) + std::string("\x02\x02\0\0", 4) + Le(1, 2) + Le(32, 2) +
                   Le(static_cast<std::uint32_t>(dib.size()), 4) + Le(22, 4) + dib;
        std::ofstream(pattern + "/mark.bmp", std::ios::binary)
            << "BM" + Le(static_cast<std::uint32_t>(14 + dib.size()), 4) + Le(0, 4) + Le(54, 4) + dib;
        std::ofstream(pattern + "/data.bin", std::ios::binary) << "RIFF\x04\0\0\0WAVE";
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Scratch(), ec);
        });
        return pattern;
    }());
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ikw::rc::LexerOptions options;
    options.confineTo = Scratch();
    options.includeDirs.push_back(Scratch());
    ikw::rc::RcCompiler rc(options);
    if (rc.CompileText(std::string(reinterpret_cast<const char*>(data), size), Scratch() + "/fuzz.rc")) {
        (void)rc.EmitCpp("fuzz.rc");
    }
    return 0;
}
