// What tests script into the substitute and what it records for them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "control/BoundedRecord.h"
#include "control/ControlLines.h"

namespace twapi {

class Control {
public:
    static Control& Instance();

    // Applies one control line; false when it is not understood.
    bool Apply(std::string_view line);
    // Applies the lines of the file named by IKW_TWAPI_CONTROL, once per process.
    void LoadFileOnce();
    std::optional<std::string> Query(std::string_view question);

    // Called on entry to each entry point: throws when a throw is scripted, and gives the
    // scripted result when one is forced for this call (second = called with a buffer).
    std::optional<int> Enter(const char* entry, bool second);

    int OnInitialize();
    int OnRelease();
    bool StatusFirstAnswersSize();
    void RecordSend(int handle, std::string_view bytes);
    // A line for a reply the library dropped rather than hand to its caller.
    void RecordDropped(std::string line);
    // Lets the records of a closed handle go.
    void ForgetHandle(int handle);

private:
    struct Forced {
        int call = 0; // 0 any call, 1 the first (no buffer), 2 the second (with a buffer)
        int code = 0;
        int times = -1;
    };

    std::mutex m_lock;
    control::ControlFile m_file{"IKW_TWAPI_CONTROL"};
    int m_initializeResult = 0;
    int m_releaseResult = 0;
    int m_initializeCount = 0;
    int m_releaseCount = 0;
    bool m_statusFirstSize = false;
    std::map<std::string, int> m_throws; // entry -> remaining (-1 = always)
    std::map<std::string, Forced> m_forced;
    // The bytes sent on each open handle, newest sends within this size.
    static constexpr std::size_t kMaxSentBytes = 64 * 1024;
    std::map<int, control::BoundedRecord> m_sent;
    std::map<int, std::string> m_lastSent;
    control::BoundedRecord m_dropped{control::kMaxCallRecordBytes};
};

} // namespace twapi
