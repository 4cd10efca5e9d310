// Any bytes as the driver's picture table of the ink package popup (the first byte chooses the
// ink kind looked for), and as the driver's shop address template: a chosen row lies wholly
// inside the table, and an address is only ever a web address.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "foundation/TextHelpers.h"
#include "windows/PackagePopup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int kind = data[0] == 0xFF ? 99 : data[0];
    // A block of exactly the table's size, so a read past it is caught.
    std::vector<std::uint8_t> table(data + 1, data + size);
    bool found = false;
    const int row = SelectPackageInkRow(table.empty() ? nullptr : table.data(), table.size(), kind, &found);
    FUZZ_CHECK(row >= -1);
    if (row >= 0) {
        FUZZ_CHECK(static_cast<std::size_t>(row) * 6 + 6 <= table.size());
    }
    FUZZ_CHECK(!found || row >= 0);

    std::u16string templ((size - 1) / 2, u'\0');
    std::memcpy(templ.data(), data + 1, templ.size() * sizeof(char16_t));
    const std::u16string address = MakeShopAddress(templ, u"NQ-Q7", u"Голубой", u"1234");
    FUZZ_CHECK(address.empty() || IsWebAddress(address));
    return 0;
}
