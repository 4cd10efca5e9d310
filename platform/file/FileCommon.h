// Shared pieces of the file area: mapping a Windows path with the last-error set, the errno to
// Windows error translation and the file handle object.
#pragma once

#include <sys/stat.h>

#include <string>

#include "ShareLocks.h"
#include "ikw/handles.h"
#include "win/types.h"

namespace ikw::file {

// Maps a Windows path into the root; on failure sets the last error and answers false.
bool MapOrFail(LPCWSTR path, std::string& host);
// The Windows error for an errno of a call on `host` (ENOENT distinguishes a missing file from a
// missing folder).
DWORD ErrorFromErrno(int error, const std::string& host);
// FILETIME units (100 ns since 1601) from a host time and back.
ULONGLONG FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(ULONGLONG ft);
inline FILETIME ToFileTime(ULONGLONG v) {
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}
inline ULONGLONG FromFileTime(const FILETIME& f) {
    return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}
DWORD AttributesOf(const struct stat& st);

class FileObject : public KernelObject {
public:
    FileObject(int fd, std::string hostPath, bool deleteOnClose, ShareLocks share = {})
        : m_fd(fd), m_hostPath(std::move(hostPath)), m_deleteOnClose(deleteOnClose),
          m_share(std::move(share)) {}
    ~FileObject() override;
    int fd() const { return m_fd; }
    const std::string& hostPath() const { return m_hostPath; }

private:
    int m_fd{-1};
    std::string m_hostPath;
    bool m_deleteOnClose{false};
    ShareLocks m_share; // released with the handle
};

} // namespace ikw::file
