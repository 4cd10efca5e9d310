// What a substitute records of its calls and data for tests to read: the newest entries within a
// fixed size, so that a substitute that runs as long as the system does not grow without end.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace control {

// The size of a substitute's record of its calls: far more than any test reads back.
constexpr std::size_t kMaxCallRecordBytes = 256 * 1024;

class BoundedRecord {
public:
    explicit BoundedRecord(std::size_t maxBytes) : m_maxBytes(maxBytes) {}

    // Adds an entry and lets the oldest go while the record is over its size; the newest entry
    // always stays, however long.
    void Add(std::string entry) {
        m_bytes += entry.size();
        m_entries.push_back(std::move(entry));
        while (m_bytes > m_maxBytes && m_entries.size() > 1) {
            m_bytes -= m_entries.front().size();
            m_entries.pop_front();
        }
    }

    // The entries oldest first, each followed by `terminator`.
    std::string Joined(std::string_view terminator = "") const {
        std::string out;
        out.reserve(m_bytes + m_entries.size() * terminator.size());
        for (const std::string& entry : m_entries) {
            out += entry;
            out += terminator;
        }
        return out;
    }

    void Clear() {
        m_entries.clear();
        m_bytes = 0;
    }

private:
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    std::deque<std::string> m_entries;
};

} // namespace control
