// The window table is written by every process of the user, so its image is outside input:
// any bytes as the records, walked for one name and kind. Every walk stays inside the
// records, and a name once registered is found again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzRoot.h"
#include "foundation/MapPrinterTable.h"

namespace {

// Window handles in the image are looked up in a root of the fuzzer's own.
void UseOwnRoot() {
    (void)fuzzroot::OwnRoot("window-table");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UseOwnRoot();
    if (size < 2) {
        return 0;
    }
    // First byte: the kind (4 is no kind); then a name of up to 16 characters; then the records.
    const int kind = data[0] % 5;
    const std::size_t nameChars = std::min<std::size_t>(data[1] % 17, (size - 2) / 2);
    std::u16string name(nameChars, u'\0');
    std::memcpy(name.data(), data + 2, nameChars * 2);
    name = name.c_str(); // up to its first NUL, as a caller's string
    const std::uint8_t* image = data + 2 + nameChars * 2;
    const std::size_t imageSize = size - 2 - nameChars * 2;
    const std::size_t count =
        std::min<std::size_t>(imageSize / sizeof(MapPrinterRecord), MAP_PRINTER_RECORD_COUNT);
    // Exactly the records given, so that a walk past them is caught.
    auto records = std::make_unique<MapPrinterRecord[]>(count);
    std::memcpy(static_cast<void*>(records.get()), image, count * sizeof(MapPrinterRecord));

    const HWND own = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF0001u));
    HWND running = nullptr;
    const int first = CheckMapRecords(records.get(), count, name.c_str(), kind, own, &running);
    if (first < MAP_CHECK_REGISTERED || first > MAP_CHECK_ERROR) {
        std::abort();
    }
    const bool stored = kind < 4 && !name.empty() && name[0] != MAP_PRINTER_END_MARK;
    if (first == MAP_CHECK_REGISTERED && stored &&
        CheckMapRecords(records.get(), count, name.c_str(), kind, own, &running) == MAP_CHECK_ERROR) {
        std::abort(); // registered, then not found
    }
    ClearMapRecords(records.get(), count, name.c_str(), kind);
    ClearMapRecords(records.get(), count, name.c_str(), kind);
    return 0;
}
