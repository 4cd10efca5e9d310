// A printer's reply reaches the system through the two-way library's two-call read, which says
// how large the reply is and then how much it wrote: whatever the library says, a reply is read
// into a buffer no larger than the largest a printer can send (a larger size is refused, never
// allocated), its count never reaches past the buffer, and a print server's reply is taken from
// its decoded packet within its bytes. The command encoders write into buffers of any size given
// and never past them. Input: a mode byte; then the library's two results and sizes (i32 each)
// and the reply's bytes, or the encoder's flags, kind, buffer size and data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "engine/CTwApiEx2.h"
#include "engine/CTwStatChannel.h"
#include "engine/PrinterCommands.h"

namespace {

struct Library {
    int firstResult = 0;
    int firstSize = 0;
    int secondResult = 0;
    int secondSize = 0;
    std::string bytes;
    int capacity = -1; // what the second call was given
};
Library g_library;

// The library's "no data" answer, once the reply has been read: a wait for a matching reply
// ends at once.
constexpr int kNoData = -10;

int FakeReceive(int, char* buffer, int* size, int) {
    if (buffer == nullptr) {
        if (g_library.capacity >= 0) {
            *size = 0;
            return kNoData;
        }
        *size = g_library.firstSize;
        return g_library.firstResult;
    }
    // The library writes no more than the buffer it is given, whatever it then says.
    g_library.capacity = *size;
    std::memcpy(buffer, g_library.bytes.data(),
                std::min<std::size_t>(g_library.bytes.size(), *size > 0 ? *size : 0));
    *size = g_library.secondSize;
    return g_library.secondResult;
}

int FakeSend(int, const char*, int length) {
    return length;
}

// A channel on the fake library: selected, open, local or the print server's.
class Channel : public CTwApiEx2 {
public:
    explicit Channel(bool snmp) : CTwApiEx2(TW_NAME_PRINTER, u"Fuzz Printer", snmp ? kSnmpChannel : 2) {
        m_pTWReceive = FakeReceive;
        m_pTWSend = FakeSend;
        m_bSelected = TRUE;
        m_dwChannel = snmp ? kSnmpChannel : 2;
        m_wMode = snmp ? TW_MODE_NETWORK : 0;
        m_hChannel = 1;
    }
    ~Channel() override { m_hChannel = -1; }
};

std::int32_t I32(const std::uint8_t* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void ReadReply(const std::uint8_t* data, std::size_t size, bool snmp) {
    if (size < 16) {
        return;
    }
    g_library = Library{I32(data), I32(data + 4), I32(data + 8), I32(data + 12),
                        std::string(reinterpret_cast<const char*>(data + 16), size - 16)};
    Channel channel(snmp);
    char* reply = nullptr;
    const int n = channel.GetPrinterReply(&reply);
    if (g_library.capacity > kMaxStatusReplySize) {
        __builtin_trap(); // a buffer beyond the largest reply was asked for
    }
    if (n > 0) {
        FUZZ_CHECK(reply != nullptr);
        FUZZ_CHECK(n <= static_cast<int>(g_library.bytes.size()) || n <= g_library.capacity);
        FUZZ_CHECK(reply[n] == 0); // the terminator lies inside the buffer
        volatile char last = reply[n - 1];
        (void)last;
    } else {
        FUZZ_CHECK(reply == nullptr);
    }
    CTwApiEx::FreeReply(reply);
}

void Encode(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return;
    }
    DWORD flags = 0;
    std::memcpy(&flags, data, 4);
    const BYTE kind = data[4];
    const int outSize = data[5] | ((data[6] & 1) << 8);
    const int pick = data[7] % 6;
    const std::string payload(reinterpret_cast<const char*>(data + 8), size - 8);
    const int dataLength = static_cast<int>(payload.size());
    // Exactly the size given, so that a write past it is caught.
    std::vector<BYTE> out(static_cast<std::size_t>(std::max(outSize, 1)));
    int length = -1;
    BOOL built = FALSE;
    switch (pick) {
    case 0:
        built = CTwApiEx2::BuildLocalRJcommand(flags, kind, payload.data(), dataLength, out.data(), outSize,
                                               &length);
        break;
    case 1:
        built = CTwApiEx2::BuildNetWkRJcommand(flags, kind, payload.data(), dataLength, out.data(), outSize,
                                               &length);
        break;
    case 2:
        built = CTwApiEx2::BuildNetWkRJcommandMibD4(flags, kind, payload.data(), dataLength, out.data(),
                                                    outSize, &length);
        break;
    case 3:
        length = CTwApiEx2::MakeSnmpPacket(payload.data(), dataLength, out.data(), outSize);
        built = length > 0;
        break;
    case 4:
        length = CTwApiEx2::EscapeCommand(payload.data(), dataLength, out.data(), outSize);
        built = length >= 0;
        break;
    default:
        length = CTwApiEx2::WrapCommand(payload.data(), dataLength, out.data(), outSize);
        built = length > 0;
        break;
    }
    if (built) {
        FUZZ_CHECK(length >= 0 && length <= outSize);
    } else if (pick <= 2) {
        FUZZ_CHECK(length == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
        ReadReply(data + 1, size - 1, false);
        break;
    case 1:
        ReadReply(data + 1, size - 1, true);
        break;
    default:
        Encode(data + 1, size - 1);
        break;
    }
    return 0;
}
