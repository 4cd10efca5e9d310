// The texts of start-up entries and tray menu items come from the registry and the driver's
// setup data: any UTF-16 text must give an option file path that lies inside the value, a
// deletion check that never accepts a path outside the temporary folder, and a utility call
// whose library path fits its buffer. The first byte picks which reader gets the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/StartupEntry.h"
#include "ikw/text.h"
#include "tray/CUtyCall.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t pick = data[0];
    std::u16string text((size - 1) / 2, u'\0');
    std::memcpy(text.data(), data + 1, text.size() * 2);
    if (pick % 2 == 0) {
        const std::u16string file = OptionFileOfRunValue(text);
        if (file.size() > text.size() || (!file.empty() && text.find(file) == std::u16string::npos)) {
            std::abort();
        }
        if (IsTempOptionFile(file) && ikw::FoldString(file).rfind(u"c:\\windows\\temp\\ik_", 0) != 0) {
            std::abort();
        }
    } else {
        text.resize(ikw::WideLength(text.c_str()));
        WCHAR library[MAX_PATH] = {};
        int number = -1;
        if (CUtyCall::ParseItemValue(text.c_str(), library, number)) {
            if (ikw::WideLength(library) >= MAX_PATH || number < 0 || text.find(library) != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
