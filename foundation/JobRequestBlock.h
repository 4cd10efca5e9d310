// Job request blocks as a printing program lays them out: the monitoring caller hands one to the
// window export for the job it follows, and the tests of the block's readers make theirs so.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "foundation/JobRequestData.h"

namespace jobblock {

struct Item {
    DWORD type;
    std::u16string text; // written without a terminator
    bool noData = false;
};

// Header, entry table, flag area, then the entries' data in order.
inline std::vector<BYTE> MakeBlock(const std::vector<Item>& items, const std::vector<BYTE>& flags) {
    const DWORD tableSize = static_cast<DWORD>(items.size() * sizeof(JobRequestEntry));
    std::vector<BYTE> block(sizeof(JobRequestData) + tableSize + flags.size());
    std::vector<JobRequestEntry> entries;
    for (const auto& item : items) {
        JobRequestEntry entry{};
        entry.dwType = item.type;
        entry.dwDataSize = static_cast<DWORD>(item.text.size() * 2);
        if (!item.noData) {
            entry.dwDataOffset = static_cast<DWORD>(block.size());
            for (char16_t c : item.text) {
                block.push_back(static_cast<BYTE>(c & 0xFF));
                block.push_back(static_cast<BYTE>(c >> 8));
            }
        }
        entries.push_back(entry);
    }
    const JobRequestData header{
        static_cast<DWORD>(block.size()), sizeof(JobRequestData),          tableSize, 0,
        static_cast<DWORD>(items.size()), static_cast<DWORD>(flags.size())};
    std::memcpy(block.data(), &header, sizeof header);
    if (!entries.empty()) {
        std::memcpy(block.data() + sizeof header, entries.data(), tableSize);
    }
    if (!flags.empty()) {
        std::memcpy(block.data() + sizeof header + tableSize, flags.data(), flags.size());
    }
    return block;
}

} // namespace jobblock
