// The call log a substitute library writes in the machine root: one JSON object per line,
// read back by tests oldest first. A line that is not an object is skipped.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ikw/root.h"

namespace control {

inline std::vector<nlohmann::json> ReadCallLog(const char16_t* rootPath) {
    std::vector<nlohmann::json> records;
    std::string host;
    DWORD error = 0;
    if (!ikw::MapPath(rootPath, host, error)) {
        return records;
    }
    std::ifstream in(host, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_discarded() && record.is_object()) {
            records.push_back(std::move(record));
        }
    }
    return records;
}

} // namespace control
