// Any bytes as a job request block, given with its true length: every read stays inside the
// copy, and a loaded block's entries and flag area agree with its header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/CDataBlockReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CDataBlockReader reader;
    if (!reader.Load(data, size)) {
        if (reader.IsLoaded() || reader.GetEntryInfo(0, nullptr, nullptr) != -1) {
            std::abort();
        }
        return 0;
    }
    std::vector<BYTE> flags(reader.GetFlagSize() + 1);
    if (!reader.GetTrailingData(flags.data(), static_cast<DWORD>(flags.size())) ||
        (reader.GetFlagSize() != 0 && reader.GetTrailingData(flags.data(), reader.GetFlagSize() - 1))) {
        std::abort();
    }
    reader.HasFlag(JOBREQ_FLAG_NOACTION);
    // A count can claim far more entries than a small block could hold only when the table
    // size backs it, so walking all of them is bounded by the input's length.
    for (DWORD i = 0; i < reader.GetEntryCount(); ++i) {
        DWORD entrySize = 0;
        DWORD type = 0;
        if (reader.GetEntryInfo(i, &entrySize, &type) != 1) {
            std::abort();
        }
        if (entrySize <= size) {
            std::vector<BYTE> buffer(entrySize + 1);
            reader.GetEntryData(i, buffer.data(), entrySize);
        }
        DWORD value = 0;
        reader.GetEntryNumber(i, &value);
    }
    return 0;
}
