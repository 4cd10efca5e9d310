// Share modes of open files, kept by all processes of a root: each handle holds shared record
// locks (open-file-description locks, released with the handle or its process) on a few bytes
// far beyond any file's data, one byte per access it has and per share it refuses. An open or a
// delete asks the kernel whether another handle holds a byte that conflicts with it.
#pragma once

#include <string>

#include "win/types.h"

namespace ikw::file {

class ShareLocks {
public:
    ShareLocks() = default;
    ShareLocks(const ShareLocks&) = delete;
    ShareLocks& operator=(const ShareLocks&) = delete;
    ShareLocks(ShareLocks&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    ShareLocks& operator=(ShareLocks&&) = delete;
    ~ShareLocks();

    // Takes the locks of a handle with this access (read, write, delete) and share mode on the
    // file at `host`; false with ERROR_SHARING_VIOLATION when an open handle conflicts.
    bool Take(const std::string& host, bool read, bool write, bool remove, DWORD shareMode);

    // Whether a delete or rename of `host` is refused by a handle opened without FILE_SHARE_DELETE.
    static bool DeleteRefused(const std::string& host);

private:
    int m_fd{-1};
};

} // namespace ikw::file
