// Any bytes as a driver's setup data file: parsing and every lookup must stay in bounds, and a
// successful load always holds both kinds of declaration.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/CDatFile.h"
#include "foundation/CDatRegTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    constexpr SetupOsVersion kSystems[] = {{1, 4, 10}, {2, 5, 1}};
    for (const auto& os : kSystems) {
        CDatFile file;
        file.Load(bytes);
        CDatRegTable table;
        const BOOL ok = table.LoadFromFile(file, u"C:\\DRV", u"C:\\WINDOWS\\System32", os);
        if (ok != (!table.RegPaths().empty() && !table.RegEnters().empty())) {
            std::abort();
        }
        // A bounded cross-check keeps large inputs fast.
        const std::size_t paths = std::min<std::size_t>(table.RegPaths().size(), 8);
        const std::size_t enters = std::min<std::size_t>(table.RegEnters().size(), 16);
        for (std::size_t p = 0; p < paths; ++p) {
            const auto& path = table.RegPaths()[p];
            for (std::size_t e = 0; e < enters; ++e) {
                const auto& enter = table.RegEnters()[e];
                const bool isString = !table.GetString(path.strKeyPath, enter.strValueName).empty();
                const bool isNumber = table.GetDword(path.strKeyPath, enter.strValueName) != kDatMissingDword;
                if (isString && isNumber) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
