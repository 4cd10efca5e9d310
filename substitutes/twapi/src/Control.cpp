/*
 * Holds one process-wide script and record, guarded by a single mutex, for all exported entry
 * points. Control lines split into words set results, throws and forced codes; an entry point
 * consults Enter before doing its own work, and sends, drops and call counts are noted as they
 * happen. Query turns those notes back into text. The control file has to be loaded before Enter
 * is asked, or its lines miss the first call.
 */
#include "Control.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "ikw/machine.h"

namespace twapi {
namespace {

using control::Words;

// Base 0 lets strtol read 0x10 as 16 and 010 as 8. Empty text needs its own test, since strtol
// would stop at the terminator and give 0. `out` is written only on success.
bool Int(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || v < -2147483647L - 1 || v > 2147483647L) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

constexpr const char* kEntries[] = {"TWInitialize",          "TWRelease",     "TWGetDeviceID",
                                    "TWGetAvailableChannel", "TWOpenChannel", "TWCloseChannel",
                                    "TWSetOption",           "TWGetOption",   "TWReceiveCancel",
                                    "TWGetStatus",           "TWReceive",     "TWSend"};

// The match is exact and case-sensitive, so a misspelt entry makes the control line fail instead
// of scripting a call that never comes.
bool KnownEntry(const std::string& name) {
    for (const char* e : kEntries) {
        if (name == e) {
            return true;
        }
    }
    return false;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    // Unsigned, because a negative char would widen to eight hex digits and no longer fit the
    // two-digit buffer.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

// "times N" at words[at], or nothing there; -1 = unlimited.
bool Times(const std::vector<std::string>& w, std::size_t at, int& times) {
    times = -1;
    if (w.size() == at) {
        return true;
    }
    // The size is tested before either word is indexed. Zero and negative counts are refused, so
    // -1 can only come from leaving the count out.
    return w.size() == at + 2 && w[at] == "times" && Int(w[at + 1], times) && times > 0;
}

} // namespace

IKW_POLL_PATH Control& Control::Instance() {
    static Control control;
    return control;
}

// A line is checked in full before anything is stored, so a refused line changes nothing. A line
// without words counts as understood.
bool Control::Apply(std::string_view line) {
    const std::vector<std::string> w = Words(line);
    if (w.empty()) {
        return true;
    }
    std::lock_guard guard(m_lock);
    int v = 0;
    // Only the script and the records are reset; open channels and their handles stay as they are.
    if (w[0] == "reset" && w.size() == 1) {
        m_initializeResult = 0;
        m_releaseResult = 0;
        m_initializeCount = 0;
        m_releaseCount = 0;
        m_statusFirstSize = false;
        m_throws.clear();
        m_forced.clear();
        m_sent.clear();
        m_lastSent.clear();
        m_dropped.Clear();
    } else if (w[0] == "initialize-result" && w.size() == 2 && Int(w[1], v)) {
        m_initializeResult = v;
    } else if (w[0] == "release-result" && w.size() == 2 && Int(w[1], v)) {
        m_releaseResult = v;
    } else if (w[0] == "status-first" && w.size() == 2 && (w[1] == "size" || w[1] == "-4")) {
        m_statusFirstSize = w[1] == "size";
    } else if (w[0] == "throw" && w.size() >= 2 && KnownEntry(w[1])) {
        int times = -1;
        if (!Times(w, 2, times)) {
            return false;
        }
        // A second throw line for the same entry replaces the first, and its count starts afresh.
        m_throws[w[1]] = times;
    } else if (w[0] == "force" && w.size() >= 4 && KnownEntry(w[1]) &&
               (w[2] == "any" || w[2] == "first" || w[2] == "second") && Int(w[3], v)) {
        // For example, "force TWReceive second -4 times 2" stores call 2, code -4 and times 2,
        // which covers the next two calls made with a buffer.
        Forced f;
        f.call = w[2] == "any" ? 0 : w[2] == "first" ? 1 : 2;
        f.code = v;
        if (!Times(w, 4, f.times)) {
            return false;
        }
        m_forced[w[1]] = f;
    } else if (w[0] == "clear" && w.size() == 2 && KnownEntry(w[1])) {
        m_throws.erase(w[1]);
        m_forced.erase(w[1]);
    } else {
        return false;
    }
    return true;
}

// m_lock must not be held here: Apply takes it for each line, and a std::mutex cannot be locked
// twice by one thread.
IKW_POLL_PATH void Control::LoadFileOnce() {
    m_file.LoadOnce([this](const std::string& line) { Apply(line); });
}

// An empty string means a valid question with nothing recorded, such as a handle that has sent
// nothing; nullopt means the question was not understood.
std::optional<std::string> Control::Query(std::string_view question) {
    const std::vector<std::string> w = Words(question);
    std::lock_guard guard(m_lock);
    int handle = 0;
    if (w.size() == 1 && w[0] == "initialize-count") {
        return std::to_string(m_initializeCount);
    }
    if (w.size() == 1 && w[0] == "release-count") {
        return std::to_string(m_releaseCount);
    }
    if (w.size() == 1 && w[0] == "dropped") {
        return m_dropped.Joined("\n");
    }
    if (w.size() == 2 && (w[0] == "sent" || w[0] == "sent-last") && Int(w[1], handle)) {
        if (w[0] == "sent") {
            const auto it = m_sent.find(handle);
            return it == m_sent.end() ? std::string() : Hex(it->second.Joined());
        }
        const auto it = m_lastSent.find(handle);
        return it == m_lastSent.end() ? std::string() : Hex(it->second);
    }
    return std::nullopt;
}

IKW_POLL_PATH std::optional<int> Control::Enter(const char* entry, bool second) {
    std::lock_guard guard(m_lock);
    if (m_throws.empty() && m_forced.empty()) {
        return std::nullopt; // nothing scripted: no look-up by the entry's name
    }
    // A throw outranks a forced result for the same entry. With times 2 the count goes to 1, then
    // to 0, where the script is erased; -1 is never counted down.
    if (const auto it = m_throws.find(entry); it != m_throws.end()) {
        if (it->second > 0 && --it->second == 0) {
            m_throws.erase(it);
        }
        throw std::runtime_error(std::string("scripted failure in ") + entry);
    }
    const auto it = m_forced.find(entry);
    // A call of the kind not asked for passes through without using up one of the scripted times.
    if (it == m_forced.end() || (it->second.call == 1 && second) || (it->second.call == 2 && !second)) {
        return std::nullopt;
    }
    // Copied out first, because the erase below invalidates the iterator.
    const int code = it->second.code;
    if (it->second.times > 0 && --it->second.times == 0) {
        m_forced.erase(it);
    }
    return code;
}

// Counts only calls that got past Enter; a forced result or a scripted throw ends the call before
// this point.
int Control::OnInitialize() {
    std::lock_guard guard(m_lock);
    ++m_initializeCount;
    return m_initializeResult;
}

int Control::OnRelease() {
    std::lock_guard guard(m_lock);
    ++m_releaseCount;
    return m_releaseResult;
}

IKW_POLL_PATH bool Control::StatusFirstAnswersSize() {
    std::lock_guard guard(m_lock);
    return m_statusFirstSize;
}

void Control::RecordSend(int handle, std::string_view bytes) {
    std::lock_guard guard(m_lock);
    // The bounded record is built on a handle's first send only; later sends are added to it.
    m_sent.try_emplace(handle, kMaxSentBytes).first->second.Add(std::string(bytes));
    m_lastSent[handle].assign(bytes);
}

void Control::RecordDropped(std::string line) {
    std::lock_guard guard(m_lock);
    m_dropped.Add(std::move(line));
}

// Has to run after the handle has left the channel table. TWSend records while it holds the table
// lock, so no later send can bring the entries back.
void Control::ForgetHandle(int handle) {
    std::lock_guard guard(m_lock);
    m_sent.erase(handle);
    m_lastSent.erase(handle);
}

} // namespace twapi
