#include "DesktopOpener.h"

#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "ikw/root.h"
#include "ikw/text.h"

extern char** environ;

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

} // namespace

std::string DesktopTarget(const std::u16string& argument, std::string& why) {
    const std::string text = ikw::ToUtf8(argument);
    const std::string lower = Lower(text);
    for (const char* scheme : {"http://", "https://"}) {
        if (lower.rfind(scheme, 0) == 0) {
            if (text.size() == std::char_traits<char>::length(scheme)) {
                why = "an address with no host";
                return {};
            }
            return text;
        }
    }
    // Any other scheme; a drive's path has its colon second.
    const std::size_t colon = lower.find(':');
    if (colon != std::string::npos && colon != 1) {
        why = "not an http or https address";
        return {};
    }
    std::string host;
    DWORD error = 0;
    if (!ikw::IsDrivePath(argument) || !ikw::MapPath(argument, host, error)) {
        why = "not a file of the machine";
        return {};
    }
    const std::string file = Resolved(host);
    const std::string root = Resolved(ikw::RootDir());
    struct stat info {};
    if (file.empty()) {
        why = "no such file";
        return {};
    }
    if (root.empty() || file.rfind(root + "/", 0) != 0) {
        why = "not a file inside the machine root";
        return {};
    }
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "not a file";
        return {};
    }
    const std::string name = Lower(file);
    if (!EndsWith(name, ".htm") && !EndsWith(name, ".html")) {
        why = "not an .htm or .html file";
        return {};
    }
    return file;
}

bool OpenOnDesktop(const std::string& target) {
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        std::fprintf(stderr, "browser: xdg-open cannot be started\n");
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
