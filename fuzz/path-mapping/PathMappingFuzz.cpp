// Every Windows path the system opens (driver values, option files, "/FU", support files) goes
// through the path mapping, and so do the "/"-separated paths below the root: whatever the text,
// a normalised path is canonical and stays so when normalised again, and a mapped or resolved
// host path lies inside the root and holds no symbolic link, also where the root's own links
// lead out of it, up, in a loop or back in. The first byte picks the road: a Windows path (with
// the current directory the second byte picks) or a path below the root, from the bytes after.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "ikw/root.h"
#include "win/error.h"

namespace {

const std::string& Root() {
    static const std::string& root = *new std::string([] {
        const std::string folder = fuzzroot::OwnRoot("path-mapping");
        const std::filesystem::path c = folder + "/drive_c";
        std::filesystem::create_directories(c / "Windows" / "System32");
        std::filesystem::create_directories(c / "Program Files" / "Ikw");
        std::filesystem::create_directories(folder + "/sim");
        std::filesystem::create_symlink("Windows", c / "in");
        std::filesystem::create_symlink("../..", c / "up");
        std::filesystem::create_symlink("/etc", c / "out");
        std::filesystem::create_symlink(c / "Windows", c / "abs");
        std::filesystem::create_symlink("loop", c / "loop");
        std::filesystem::create_symlink("../../drive_c/Windows/System32", c / "Windows" / "sys");
        std::filesystem::create_symlink("../../../sim", c / "Program Files" / "Ikw" / "sim");
        std::filesystem::create_symlink("../../../..", c / "Program Files" / "Ikw" / "far");
        return folder;
    }());
    return root;
}

bool IsBad(char16_t c) {
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
           c == u'*' || c == u'/';
}

// A canonical Windows path: "X:\" and components without ".", "..", bad characters or trailing
// dots and blanks.
void CheckCanonical(const std::u16string& full) {
    FUZZ_CHECK(full.size() >= 3 && full.size() < MAX_PATH);
    FUZZ_CHECK(full[0] >= u'A' && full[0] <= u'Z' && full[1] == u':' && full[2] == u'\\');
    if (full.size() == 3) {
        return;
    }
    std::size_t i = 3;
    for (;;) {
        const std::size_t j = std::min(full.find(u'\\', i), full.size());
        const std::u16string_view part(full.data() + i, j - i);
        FUZZ_CHECK(!part.empty() && part != u"." && part != u"..");
        FUZZ_CHECK(part.back() != u'.' && part.back() != u' ');
        for (char16_t c : part) {
            FUZZ_CHECK(!IsBad(c));
        }
        if (j == full.size()) {
            break;
        }
        i = j + 1;
    }
}

// A host path inside the root, with no link on its way (what exists of it lies in the root's
// real folder too).
void CheckInside(const std::string& host) {
    const std::string& root = Root();
    FUZZ_CHECK(host == root || host.compare(0, root.size() + 1, root + "/") == 0);
    FUZZ_CHECK(host.find('\0') == std::string::npos);
    std::string walked = root;
    std::size_t i = root.size() + 1;
    while (i <= host.size() && host.size() > root.size()) {
        const std::size_t j = std::min(host.find('/', i), host.size());
        const std::string_view part(host.data() + i, j - i);
        FUZZ_CHECK(!part.empty() && part != "." && part != "..");
        walked += "/";
        walked += part;
        struct stat st {};
        if (::lstat(walked.c_str(), &st) != 0) {
            break; // what follows does not exist either
        }
        FUZZ_CHECK(!S_ISLNK(st.st_mode));
        i = j + 1;
    }
    char realRoot[PATH_MAX];
    char realHost[PATH_MAX];
    FUZZ_CHECK(::realpath(root.c_str(), realRoot) != nullptr);
    if (::realpath(walked.c_str(), realHost) != nullptr) {
        const std::string_view r(realRoot);
        const std::string_view h(realHost);
        FUZZ_CHECK(h == r || (h.size() > r.size() && h.substr(0, r.size()) == r && h[r.size()] == '/'));
    }
}

void WindowsPath(std::uint8_t pick, const std::uint8_t* data, std::size_t size) {
    static const char16_t* const kCurrent[] = {u"C:\\", u"C:\\Windows", u"C:\\in\\System32", u"D:\\Data",
                                               u"C:\\Program Files\\Ikw"};
    ikw::SetCurrentDirectoryPath(kCurrent[pick % 5]);
    std::u16string path(size / 2, u'\0');
    std::memcpy(path.data(), data, path.size() * 2);
    path.resize(std::char_traits<char16_t>::length(path.c_str())); // as a caller's string
    std::u16string full;
    DWORD error = 0;
    if (ikw::NormalizePath(path, full, error)) {
        CheckCanonical(full);
        std::u16string again;
        FUZZ_CHECK(ikw::NormalizePath(full, again, error) && again == full);
    } else {
        FUZZ_CHECK(error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_NETPATH ||
                   error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME);
    }
    std::string host;
    if (ikw::MapPath(path, host, error)) {
        CheckInside(host);
    }
}

void RootPath(const std::uint8_t* data, std::size_t size) {
    std::string relative(reinterpret_cast<const char*>(data), size);
    relative.resize(std::strlen(relative.c_str()));
    std::string host;
    DWORD error = 0;
    if (ikw::ResolveInRoot(relative, host, error)) {
        CheckInside(host);
    } else {
        FUZZ_CHECK(error == ERROR_ACCESS_DENIED || error == ERROR_CANT_RESOLVE_FILENAME);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)Root();
    if (size < 2) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        WindowsPath(data[1], data + 2, size - 2);
    } else {
        RootPath(data + 1, size - 1);
    }
    return 0;
}
