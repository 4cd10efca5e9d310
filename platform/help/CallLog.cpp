#include "ikw/calllog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ikw/root.h"

namespace ikw {
namespace {

// The newest whole lines of `text` within `maxBytes` (the newest line always, however long).
std::string NewestLines(const std::string& text, std::size_t maxBytes) {
    std::size_t start = text.size() > maxBytes ? text.size() - maxBytes : 0;
    if (start > 0 && text[start - 1] != '\n') {
        const std::size_t next = text.find('\n', start);
        start = next == std::string::npos ? text.size() : next + 1;
    }
    if (start >= text.size()) {
        // The newest line alone is over the size: it is kept whole.
        const std::size_t previous = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
        start = previous == std::string::npos ? 0 : previous + 1;
    }
    return text.substr(start);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Once a log passes its size it is cut back to its newest lines within half of it, so that the
// cut is not repeated on every later line. Only its end is read: what stays lies in its last half
// size and its newest line (`newest` bytes, the line just written), and the byte before them
// tells whether a line starts there; so a log larger than memory is cut as well.
void TrimToNewest(int fd, std::size_t newest) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= kMaxCallLogBytes) {
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto tail =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max(kMaxCallLogBytes / 2, newest) + 1));
    std::string text(tail, '\0');
    for (std::size_t done = 0; done < tail;) {
        const ssize_t n =
            ::pread(fd, text.data() + done, tail - done, static_cast<off_t>(size - tail + done));
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    const std::string kept = NewestLines(text, kMaxCallLogBytes / 2);
    // The descriptor appends, so after the truncation the kept lines start the file.
    if (::ftruncate(fd, 0) == 0) {
        WriteAll(fd, kept);
    }
}

} // namespace

void AppendCallRecord(std::u16string_view windowsPath, const std::string& jsonLine) {
    std::string host;
    DWORD error = 0;
    if (!MapPath(windowsPath, host, error)) {
        return;
    }
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return;
    }
    // Writers of other processes wait while a line goes in and the log is cut.
    ::flock(fd, LOCK_EX);
    const std::string line = jsonLine + "\n";
    if (::write(fd, line.data(), line.size()) < 0) {
        // A lost record shows in the test that reads it; nothing else can be done here.
    }
    TrimToNewest(fd, line.size());
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

} // namespace ikw
