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
    // The folders are made inside the root; a link among them must not lead out of it.
    std::error_code ec;
    const fs::path parent = fs::path(full).parent_path();
    fs::create_directories(parent, ec);
    const fs::path realRoot = fs::weakly_canonical(ikw::RootDir(), ec);
    const fs::path realParent = fs::weakly_canonical(parent, ec);
    if (ec || (realParent != realRoot && !Inside(realRoot, realParent))) {
        error = "socket folder " + parent.string() + " leads out of the machine root";
        return false;
    }
    struct stat st {};
    if (::lstat(full.c_str(), &st) == 0) {
        error = full + (S_ISSOCK(st.st_mode)
                            ? " is a socket this simulator did not make (remove it if it is left "
                              "over from an earlier run)"
                            : " already exists and is not a socket");
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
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
