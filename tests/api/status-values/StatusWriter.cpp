// Stores a status reply, its channel and "ComStatus" 1 for a printer (argv[1], port argv[2]) on
// the machine root of IKW_ROOT, as the monitoring exports of another process would.
#include <cstdio>
#include <string>

#include "api/StatusValues.h"
#include "ikw/text.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: status-writer <printer> <port>\n");
        return 2;
    }
    const std::u16string printer = ikw::FromUtf8(argv[1]);
    const std::u16string port = ikw::FromUtf8(argv[2]);
    const std::string reply("@BDC ST\r\nST:04;\0\x7f", 17);
    const int written = WritePrinterStatus(printer.c_str(), port.c_str(), reply.data(),
                                           static_cast<DWORD>(reply.size()), 0x02000001);
    WriteComStatus(printer.c_str(), port.c_str(), COMSTATUS_STORED);
    std::printf("WritePrinterStatus -> %d\n", written);
    return written == 0 ? 0 : 1;
}
