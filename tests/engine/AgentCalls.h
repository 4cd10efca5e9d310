// The calls the scripted progress agent recorded in its log (one JSON object per line), as the
// job-progress, job-wait and wait-reason tests read them back. Every line must be one.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "testing/TestRoot.h"
#include "win/types.h"

namespace agentcalls {

constexpr char kLog[] = "C:\\ikw-progress.log";

// The calls, oldest first; only those named `call` when it is given.
inline std::vector<nlohmann::json> Calls(const ikw::testing::TestRoot& root, const std::string& log = kLog,
                                         const char* call = nullptr) {
    std::vector<nlohmann::json> calls;
    const std::string text = root.ReadFile(log);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        nlohmann::json record = nlohmann::json::parse(text.substr(at, end - at));
        if (call == nullptr || record["call"] == call) {
            calls.push_back(std::move(record));
        }
        at = end + 1;
    }
    return calls;
}

// The values given to the agent for one job information id, oldest first.
inline std::vector<DWORD> Sets(const ikw::testing::TestRoot& root, DWORD infoId,
                               const std::string& log = kLog) {
    std::vector<DWORD> values;
    for (const nlohmann::json& call : Calls(root, log, "SetJobInfo")) {
        if (call["info"] == infoId) {
            values.push_back(call["value"].get<DWORD>());
        }
    }
    return values;
}

} // namespace agentcalls
