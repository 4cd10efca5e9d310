#include "ikw/calllog.h"

#include <fcntl.h>
#include <unistd.h>

#include "ikw/root.h"

namespace ikw {

void AppendCallRecord(std::u16string_view windowsPath, const std::string& jsonLine) {
    std::string host;
    DWORD error = 0;
    if (!MapPath(windowsPath, host, error)) {
        return;
    }
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    const std::string line = jsonLine + "\n";
    if (::write(fd, line.data(), line.size()) < 0) {
        // A lost record shows in the test that reads it; nothing else can be done here.
    }
    ::close(fd);
}

} // namespace ikw
