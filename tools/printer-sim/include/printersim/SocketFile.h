// A listening Unix socket at a path inside the machine root. The file is made by this object
// and removed at the end only while the path still holds the very socket it made: whatever
// else lies at the path (a file, a folder, a socket of another run) is left alone and refused.
#pragma once

#include <sys/types.h>

#include <string>

namespace printersim {

// The host path of a socket path: relative paths lie in the machine root (IKW_ROOT), and any
// path must stay inside it. Empty when it does not.
std::string ResolveSocketPath(const std::string& path);

class SocketFile {
public:
    SocketFile() = default;
    ~SocketFile() { Close(); }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

    // Makes and listens on the socket; false with a reason naming the path.
    bool Listen(const std::string& path, int backlog, std::string& error);
    // Closes it and removes the file when it is still this socket.
    void Close();
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace printersim
