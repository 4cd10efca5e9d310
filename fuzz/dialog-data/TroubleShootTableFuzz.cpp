// The troubleshooting wizard's step tables, from any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "windows/CTroubleShootDlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x20000) {
        return 0;
    }
    // Exactly as long as the table, so that any read past its end shows.
    const std::vector<BYTE> table(data, data + size);
    int count = -1;
    const BYTE* rows = nullptr;
    std::u16string title = u"before";
    if (!CTroubleShootDlg::ParseTable(table.data(), table.size(), &count, &rows, &title)) {
        FUZZ_CHECK(count == -1 && rows == nullptr && title == u"before");
        return 0;
    }
    FUZZ_CHECK(count >= 1 && rows == table.data() + 2);
    FUZZ_CHECK(2 + static_cast<size_t>(count) * 8 <= size);
    FUZZ_CHECK(title.size() <= size - 2 - static_cast<size_t>(count) * 8);
    // Every page the table counts can be read.
    unsigned sum = 0;
    for (int i = 0; i < count * 8; ++i) {
        sum += rows[i];
    }
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
