// The stored date of the last warning and the debug date, as the registry may hold them: any
// UTF-16 text, read as "year,month,day".
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "windows/CVornWaitDialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) {
        return 0;
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    SYSTEMTIME date{};
    date.wHour = 0x1234;
    CVornWaitDialog::ParseDate(text.c_str(), &date);
    // Only the three fields change.
    FUZZ_CHECK(date.wHour == 0x1234);
    const int day = DayOfYear(date.wMonth, date.wDay);
    FUZZ_CHECK(day >= date.wDay && day <= date.wDay + 334);
    return 0;
}
