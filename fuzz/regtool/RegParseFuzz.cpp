// The .reg reader takes files from outside: any bytes must give operations or a line error.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "regtool/RegTool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ikw::regtool::RegOp> ops;
    ikw::regtool::RegError error;
    const bool ok =
        ikw::regtool::ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), ops, error);
    if (!ok && (error.line <= 0 || !ops.empty())) {
        __builtin_trap();
    }
    return 0;
}
