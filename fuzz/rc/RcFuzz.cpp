// Feeds arbitrary text to the resource compiler (no files are read): it must compile or report
// an error, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RcCompiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ikw::rc::LexerOptions options;
    options.allowFiles = false;
    ikw::rc::RcCompiler rc(options);
    if (rc.CompileText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.rc")) {
        (void)rc.EmitCpp("fuzz.rc");
    }
    return 0;
}
