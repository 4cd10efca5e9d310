// One open channel of the substitute: a connection of its own to the simulated printer, so
// that every handle has its own reply queue.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Target.h"
#include "win/types.h"

namespace twapi {

// Virtual milliseconds the substitute waits for the simulator's answers of its own: at least 500
// real ones for an SNMP get, which an agent may leave unanswered, and at least 20 real seconds for
// the handshake, device ID, channel list and status of a socket, which it always answers or
// announces as held back (a held-back status then waits exactly this on the virtual clock). A
// reply the caller waits for uses the caller's time-out.
constexpr DWORD kQueryTimeoutMs = 2000;

class Channel {
public:
    virtual ~Channel() = default;

    // 1 and the bytes, 0 = no status now, TW_NO_STATUS, TW_NO_DATA, TW_ERR_IO.
    virtual int FetchStatus(std::string& out) = 0;
    // The byte count sent or TW_ERR_IO.
    virtual int Send(std::string_view bytes) = 0;
    // 1 and the reply, TW_NO_DATA (time-out or cancel) or TW_ERR_IO.
    virtual int WaitReply(std::string& out, DWORD timeoutMs) = 0;
    // Drops every reply that has arrived and not been read.
    virtual void Drain() = 0;

    void Cancel() { m_cancel = true; }

    std::mutex lock; // one caller at a time on a handle
    bool hasStatus = false;
    std::string status;
    bool hasReply = false;
    std::string reply;

protected:
    std::atomic<bool> m_cancel{false};
};

// Opens channel `id` on the target: the channel, or nullptr with the failure code.
std::unique_ptr<Channel> OpenChannel(const Target& target, DWORD id, int& error);

// The device ID text or the channel list (8-byte entries) of the target; 0 or a failure code.
int QueryDeviceId(const Target& target, std::string& out);
int QueryChannels(const Target& target, std::string& out);

} // namespace twapi
