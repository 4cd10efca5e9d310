#include "printersim/SocketFile.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ikw/root.h"

namespace printersim {
namespace fs = std::filesystem;
namespace {

bool Inside(const fs::path& root, const fs::path& path) {
    const fs::path rel = path.lexically_relative(root);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// True when connecting is refused: no program listens on the socket any more.
bool IsStaleSocket(const sockaddr_un& addr) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool refused =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

} // namespace

std::string ResolveSocketPath(const std::string& path) {
    if (path.empty()) {
        return std::string();
    }
    const fs::path root = fs::path(ikw::RootDir() + "/").lexically_normal().parent_path();
    const fs::path given(path);
    const fs::path full = (given.is_absolute() ? given : root / given).lexically_normal();
    return Inside(root, full) ? full.string() : std::string();
}

bool SocketFile::Listen(const std::string& path, int backlog, std::string& error) {
    Close();
    const std::string full = ResolveSocketPath(path);
    sockaddr_un addr{};
    if (full.empty()) {
        error = "socket path \"" + path + "\" is not inside the machine root " + ikw::RootDir();
        return false;
    }
    if (full.size() >= sizeof addr.sun_path) {
        error =
            "socket path " + full + " is longer than " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
        return false;
    }
    // The root must be there already (a missing one is a mistyped one, never made here); the
    // folders are made inside it, and a link among them must not lead out of it.
    const std::string rootDir = ikw::RootDir();
    struct stat rootStat {};
    if (::stat(rootDir.c_str(), &rootStat) != 0) {
        const int why = errno;
        error = "the machine root " + ikw::RootDirForPeople() +
                (why == ENOENT || why == ENOTDIR ? std::string(" does not exist")
                                                 : std::string(" cannot be read: ") + std::strerror(why));
        return false;
    }
    if (!S_ISDIR(rootStat.st_mode)) {
        error = "the machine root " + ikw::RootDirForPeople() + " is not a folder";
        return false;
    }
    if (::access(rootDir.c_str(), R_OK | W_OK | X_OK) != 0) {
        const int why = errno;
        error = "the machine root " + ikw::RootDirForPeople() + " cannot be read: " + std::strerror(why);
        return false;
    }
    std::error_code ec;
    const fs::path parent = fs::path(full).parent_path();
    if (!fs::create_directories(parent, ec) && ec) {
        error = "cannot make the socket folder " + parent.string() + ": " + ec.message();
        return false;
    }
    const fs::path realRoot = fs::weakly_canonical(rootDir, ec);
    const fs::path realParent = fs::weakly_canonical(parent, ec);
    if (ec || (realParent != realRoot && !Inside(realRoot, realParent))) {
        error = "socket folder " + parent.string() + " leads out of the machine root";
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0) {
        // A socket that nobody listens on is what a killed simulator leaves behind: it is taken
        // over. A live socket, or anything that is not a socket, stays as it is.
        if (!S_ISSOCK(st.st_mode)) {
            error = full + " already exists and is not a socket";
            return false;
        }
        if (!IsStaleSocket(addr) || ::unlink(full.c_str()) != 0) {
            error = full + " is a socket in use by another program";
            return false;
        }
    }
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot make the socket " + full + ": " + std::strerror(errno);
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
        return false;
    }
    // From here on the file is ours, whatever fails next.
    if (::lstat(full.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_path = full;
    if (::listen(m_fd, backlog) != 0) {
        error = "cannot listen on " + full + ": " + std::strerror(errno);
        Close();
        return false;
    }
    return true;
}

void SocketFile::Close() {
    if (m_fd < 0) {
        return;
    }
    ::close(m_fd);
    m_fd = -1;
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == m_device &&
        st.st_ino == m_inode) {
        ::unlink(m_path.c_str());
    }
    m_path.clear();
}

} // namespace printersim
