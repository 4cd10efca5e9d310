#include "printerwire/LocalStatus.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "ikw/text.h"
#include "printerwire/Wire.h"

namespace printerwire {
namespace {

constexpr std::uint32_t kStatusChannels[] = {0x10000005, 0x10010003, 0x10000003};
constexpr std::uint32_t kSequence = 1;
constexpr std::string_view kCodedHeader = "@BDC ST2\r\n";
constexpr std::string_view kTextHeader = "@BDC ST\r\n";
constexpr unsigned char kStateField = 0x01;

class Connection {
public:
    explicit Connection(const std::string& path) {
        sockaddr_un address{};
        if (path.empty() || path.size() >= sizeof address.sun_path) {
            return;
        }
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends a frame and reads the one that answers it.
    bool Ask(char type, std::string_view payload, char& answer, std::string& body) const {
        return m_fd >= 0 && wire::WriteAll(m_fd, wire::Frame(type, payload)) &&
               wire::ReadFrame(m_fd, answer, body, m_deadline) == wire::ReadResult::Ok;
    }

private:
    int m_fd{-1};
    // The simulator answers each question at once or says that it holds the answer back, so the
    // wait is bounded only against a peer that hangs: a slow answer on a loaded machine is taken.
    std::chrono::steady_clock::time_point m_deadline{std::chrono::steady_clock::now() +
                                                     std::chrono::seconds(20)};
};

} // namespace

bool AskLocalStatus(const std::string& socketPath, std::string& reply) {
    const Connection connection(socketPath);
    char type = 0;
    std::string body;
    bool open = false;
    // A channel the printer does not offer leaves the connection unopened for the next one.
    for (const std::uint32_t channel : kStatusChannels) {
        std::string id;
        wire::PutU32(id, channel);
        if (!connection.Ask('H', id, type, body) || type != 'h' || body.size() != 4) {
            return false;
        }
        if (wire::GetU32(body, 0) == 0) {
            open = true;
            break;
        }
    }
    std::string sequence;
    wire::PutU32(sequence, kSequence);
    // 'q' announces an answer held back: it is not waited for.
    if (!open || !connection.Ask('S', sequence, type, body) || type != 's' || body.size() < 8 ||
        wire::GetU32(body, 0) != kSequence || wire::GetU32(body, 4) != 1) {
        return false;
    }
    reply.assign(body, 8);
    return true;
}

int ReplyState(std::string_view reply) {
    if (reply.substr(0, kCodedHeader.size()) == kCodedHeader) {
        if (reply.size() < kCodedHeader.size() + 2) {
            return -1;
        }
        const std::size_t length =
            static_cast<unsigned char>(reply[10]) | static_cast<unsigned char>(reply[11]) << 8;
        std::string_view fields = reply.substr(12, length);
        while (fields.size() >= 2) {
            const auto code = static_cast<unsigned char>(fields[0]);
            const std::size_t n = static_cast<unsigned char>(fields[1]);
            if (n > fields.size() - 2) {
                return -1;
            }
            if (code == kStateField) {
                return n == 1 ? static_cast<unsigned char>(fields[2]) : -1;
            }
            fields.remove_prefix(2 + n);
        }
        return -1;
    }
    if (reply.substr(0, kTextHeader.size()) == kTextHeader) {
        const std::size_t at = reply.find("ST:", kTextHeader.size());
        if (at == std::string_view::npos || at + 5 > reply.size()) {
            return -1;
        }
        const int high = ikw::HexDigitValue(reply[at + 3]);
        const int low = ikw::HexDigitValue(reply[at + 4]);
        return high < 0 || low < 0 ? -1 : high * 16 + low;
    }
    return -1;
}

} // namespace printerwire
