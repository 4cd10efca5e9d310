// What the monitoring exports parse from outside: a device ID's model field, a driver value's
// leading number, and a job request block handed over without a byte count (complete here, as
// the caller's block must be). The answers must agree with the input they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/MonitoringExports.h"
#include "api/StatusValues.h"
#include "foundation/JobRequestData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    std::u16string model;
    if (GetDeviceIdModel(text, &model)) {
        const std::size_t at = text.find(u"MDL:");
        if (at == std::u16string::npos || text.compare(at + 4, model.size(), model) != 0 ||
            text.size() <= at + 4 + model.size() || text[at + 4 + model.size()] != u';') {
            std::abort();
        }
    }
    int value = 0;
    ParseDecimal(text, &value);

    // The block's header and declared size are all the export has: a caller's block always holds
    // its header, and is as long as it says.
    if (size >= sizeof(JobRequestData)) {
        std::uint32_t declared = 0;
        std::memcpy(&declared, data, 4);
        if (declared <= size) {
            DWORD jobId = 0;
            IsPrintingPortFile(data, &jobId);
        }
    }
    return 0;
}
