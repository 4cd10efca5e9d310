// A printer's status reply, as the progress agent reads its state from it: any bytes after either
// header give a state of one byte or none, read within the reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "printerwire/LocalStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0x20000) {
        return 0;
    }
    // The first byte picks the header the rest follows: the coded form's, the text form's or none.
    static const char* const kHeaders[] = {"@BDC ST2\r\n", "@BDC ST\r\n", ""};
    // The reply lies in a buffer of its own size, so that a read past its end is seen.
    const std::string reply =
        std::string(kHeaders[data[0] % 3]) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const int state = printerwire::ReplyState(reply);
    FUZZ_CHECK(state >= -1 && state <= 0xFF);
    FUZZ_CHECK(data[0] % 3 != 2 || state == -1 || reply.rfind("@BDC ST", 0) == 0);
    return 0;
}
