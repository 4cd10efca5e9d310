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
#include <cstring>
#include <string_view>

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

// Browsers take addresses of about this many characters; a longer one is no address a driver
// gives for its shop or its support.
constexpr std::size_t kMaxAddress = 2048;

// Characters an address never holds as they are (it holds them %-escaped): controls, spaces,
// quotes and back quotes, marks that turn the text's direction or hide in it, and what stands
// for no text (the replacement character that bytes of no UTF-8 arrive as, noncharacters).
// Surrogates here are lone ones: a pair is one character beyond them.
constexpr struct {
    char32_t first;
    char32_t last;
} kRefused[] = {
    {0x00, 0x20},     {u'"', u'"'},     {u'\'', u'\''},   {u'`', u'`'},     {0x7F, 0xA0},
    {0x1680, 0x1680}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000},
    {0xD800, 0xDFFF}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFF},
};

bool IsAddressText(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        for (const auto& range : kRefused) {
            if (c >= range.first && c <= range.last) {
                return false;
            }
        }
    }
    return true;
}

// Whether the part of an address after its scheme names a host: its authority runs to the path,
// query or fragment (a browser ends it at a backslash too), without the user part and the port.
bool HasHost(std::string_view rest) {
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    const std::string_view host =
        !authority.empty() && authority.front() == '[' ? authority : authority.substr(0, authority.find(':'));
    return !host.empty() && host != "[]";
}

} // namespace

std::string DesktopTarget(const std::u16string& argument, std::string& why) {
    const std::string text = ikw::ToUtf8(argument);
    const std::string lower = Lower(text);
    for (const char* scheme : {"http://", "https://"}) {
        if (lower.rfind(scheme, 0) == 0) {
            if (argument.size() > kMaxAddress) {
                why = "an address longer than " + std::to_string(kMaxAddress) + " characters";
                return {};
            }
            if (!IsAddressText(argument)) {
                why = "an address with a space, a control character, a quote or no valid text";
                return {};
            }
            if (!HasHost(std::string_view(text).substr(std::char_traits<char>::length(scheme)))) {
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
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) {
        // Its end is not known (with SIGCHLD ignored the system collects it unseen): no success.
        std::fprintf(stderr, "browser: xdg-open cannot be waited for: %s\n", std::strerror(errno));
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
