#include "printerwire/Target.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"
#include "win/registry.h"

namespace printerwire {
namespace {

// A community travels in every request, whose BER lengths the agent reads; a setting longer than
// any agent would take is refused rather than sent.
constexpr std::size_t kMaxCommunityBytes = 255;

} // namespace

bool ParseTarget(const std::string& text, Target& out) {
    out = Target();
    if (text.rfind("unix:", 0) == 0 && text.size() > 5) {
        // A socket lies in the machine root like every other file: a relative path is taken
        // from the root, an absolute one must name a place inside it, and links stay inside.
        out.kind = Target::Kind::Unix;
        std::string relative = text.substr(5);
        if (relative[0] == '/') {
            const std::string root = ikw::RootDir() + "/";
            if (relative.compare(0, root.size(), root) != 0) {
                return false;
            }
            relative.erase(0, root.size());
        }
        DWORD error = 0;
        return ikw::ResolveInRoot(relative, out.path, error);
    }
    if (text.rfind("udp:", 0) == 0) {
        std::string rest = text.substr(4);
        // A community may hold any character but cannot be empty; the address after it holds no '@'.
        const std::size_t at = rest.rfind('@');
        if (at != std::string::npos) {
            if (at == 0 || at > kMaxCommunityBytes) {
                return false;
            }
            out.community = rest.substr(0, at);
            rest.erase(0, at + 1);
        }
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            return false;
        }
        const std::string host = rest.substr(0, colon);
        const std::string port = rest.substr(colon + 1);
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        out.kind = Target::Kind::Udp;
        out.address.sin_family = AF_INET;
        out.address.sin_port = htons(static_cast<std::uint16_t>(p));
        return !port.empty() && *end == 0 && p > 0 && p < 65536 &&
               ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(),
                           &out.address.sin_addr) == 1;
    }
    return false;
}

bool LookUpTarget(bool printer, const std::u16string& name, Target& out) {
    // A name is one key component: a backslash would reach another key.
    if (name.empty() || name.find(u'\\') != std::u16string::npos) {
        return false;
    }
    const std::u16string keyPath =
        std::u16string(u"SOFTWARE\\Inkwatch\\TwoWay\\") + (printer ? u"Printers\\" : u"Ports\\") + name;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD bytes = 0;
    std::vector<char16_t> value;
    LONG e = ::RegQueryValueExW(key, u"Target", nullptr, &type, nullptr, &bytes);
    if (e == ERROR_SUCCESS && type == REG_SZ && bytes > 0 && bytes < 4096) {
        value.assign(bytes / 2 + 1, u'\0');
        e = ::RegQueryValueExW(key, u"Target", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
    } else {
        e = ERROR_INVALID_DATA;
    }
    ::RegCloseKey(key);
    return e == ERROR_SUCCESS && ParseTarget(ikw::ToUtf8(ikw::WideView(value.data())), out);
}

} // namespace printerwire
