#include "ShareLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include "win/error.h"
#include "win/file.h"

namespace ikw::file {

namespace {

// The bytes: three for the accesses a handle has, three for the shares it refuses.
constexpr off_t kBase = 0x7FFFFFFFFFFF0000LL;
enum Byte : off_t { kAccessRead, kAccessWrite, kAccessDelete, kDenyRead, kDenyWrite, kDenyDelete };

// Whether a handle other than those of this descriptor holds a shared lock on the byte.
bool Held(int fd, off_t byte) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kBase + byte;
    probe.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool Hold(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

ShareLocks::~ShareLocks() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ShareLocks::Take(const std::string& host, bool read, bool write, bool remove, DWORD shareMode) {
    // A descriptor of its own, opened for reading (shared locks need that), whatever the
    // handle's access; a file that cannot be read this way takes no part in sharing.
    m_fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        return true;
    }
    const bool shareRead = (shareMode & FILE_SHARE_READ) != 0;
    const bool shareWrite = (shareMode & FILE_SHARE_WRITE) != 0;
    const bool shareDelete = (shareMode & FILE_SHARE_DELETE) != 0;
    const bool conflict = (read && Held(m_fd, kDenyRead)) || (write && Held(m_fd, kDenyWrite)) ||
                          (remove && Held(m_fd, kDenyDelete)) || (!shareRead && Held(m_fd, kAccessRead)) ||
                          (!shareWrite && Held(m_fd, kAccessWrite)) ||
                          (!shareDelete && Held(m_fd, kAccessDelete));
    if (conflict) {
        ::close(m_fd);
        m_fd = -1;
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    const struct {
        bool wanted;
        off_t byte;
    } bytes[] = {{read, kAccessRead},     {write, kAccessWrite},     {remove, kAccessDelete},
                 {!shareRead, kDenyRead}, {!shareWrite, kDenyWrite}, {!shareDelete, kDenyDelete}};
    for (const auto& b : bytes) {
        if (b.wanted) {
            Hold(m_fd, b.byte);
        }
    }
    return true;
}

bool ShareLocks::DeleteRefused(const std::string& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool refused = Held(fd, kDenyDelete);
    ::close(fd);
    return refused;
}

} // namespace ikw::file
