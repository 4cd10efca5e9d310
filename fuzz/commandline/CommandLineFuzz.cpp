// A started program splits whatever command line its starter wrote: any UTF-16 text must give
// a NULL-terminated array of terminated arguments that together are no longer than the line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikw/text.h"
#include "win/heap.h"
#include "win/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string line(size / 2, u'\0');
    std::memcpy(line.data(), data, line.size() * 2);
    line.resize(ikw::WideLength(line.c_str()));
    if (line.empty()) {
        return 0; // an empty line stands for the program's own path
    }
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
    if (argv == nullptr || n < 1 || argv[n] != nullptr) {
        std::abort();
    }
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
        total += ikw::WideLength(argv[i]);
    }
    if (total > line.size()) {
        std::abort();
    }
    LocalFree(argv);
    return 0;
}
