/*
 * Answers version queries for module files: the given path is mapped to a host path, the version
 * section is copied out of the ELF file, and the caller then looks up values in that block by
 * path. Asking for the size and asking for the data each open and read the file again, as nothing
 * is kept between calls. A lookup works on the caller's buffer alone, going down one level of
 * nodes per path part, with each child bounded by its parent's end. Node offsets count from the
 * start of the block.
 */
#include "win/version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ikw/elfsection.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/error.h"

namespace {

// The section the resource compiler puts a module's version block in, so that it can be read
// from the file as data: programs cannot be loaded to look, and libraries would run start-up code.
constexpr std::string_view kVersionSection = ".ikw.version";

std::uint16_t Word(const unsigned char* p);

// The version resource of a module file, copied out of it.
bool ReadVersionResource(LPCWSTR file, std::vector<unsigned char>& out, DWORD& error) {
    std::string host;
    if (file == nullptr || !ikw::MapPath(ikw::WideView(file), host, error)) {
        error = file == nullptr ? ERROR_INVALID_PARAMETER : error;
        return false;
    }
    const int fd =
        ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a pipe is refused below, not waited on
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        // A file that cannot be opened is reported as not found, whatever the cause; one that
        // opens but is no regular file is reported as having no version resource.
        error = fd < 0 ? ERROR_FILE_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    const ikw::FileReader read = [fd](std::uint64_t offset, void* into, std::size_t length) {
        auto* to = static_cast<char*>(into);
        while (length > 0) {
            // pread may return fewer bytes than asked for, so the loop goes on until the length is
            // used up. End of file before that counts as a failure, like a read error.
            const ssize_t n = ::pread(fd, to, length, static_cast<off_t>(offset));
            if (n <= 0) {
                return false;
            }
            to += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::size_t>(n);
        }
        return true;
    };
    const bool found =
        ikw::ReadElfSection(read, static_cast<std::uint64_t>(st.st_size), kVersionSection, out);
    ::close(fd);
    // The section holds one block; its own length word says where it ends.
    if (!found || out.size() < 6 || Word(out.data()) < 6 || Word(out.data()) > out.size()) {
        out.clear();
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    // Drops whatever follows the block: a 512-byte section whose first word is 400 leaves 400
    // bytes. The size reported to callers is therefore at most 65535.
    out.resize(Word(out.data()));
    return true;
}

std::uint16_t Word(const unsigned char* p) {
    std::uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}

std::size_t Align4(std::size_t n) {
    // Rounds up to a multiple of 4: 10 becomes 12, and 12 stays 12.
    return (n + 3) & ~static_cast<std::size_t>(3);
}

// One node of a version block: {wLength, wValueLength, wType, key, padding, value, padding,
// children}, checked against the bytes that are there.
struct Node {
    std::size_t start = 0;
    std::size_t end = 0;
    std::u16string key;
    std::size_t value = 0;
    std::size_t valueBytes = 0;
    std::uint16_t valueLength = 0;
    bool text = false;
    std::size_t children = 0;
};

// Parses the node at offset `at`, which must end at or before limit. On false, node may be partly
// filled in and must not be used.
bool ReadNode(const unsigned char* block, std::size_t limit, std::size_t at, Node& node) {
    if (at + 6 > limit) {
        return false;
    }
    const std::size_t length = Word(block + at);
    if (length < 6 || at + length > limit) {
        return false;
    }
    node.start = at;
    node.end = at + length;
    node.valueLength = Word(block + at + 2);
    node.text = Word(block + at + 4) == 1;
    node.key.clear();
    std::size_t p = at + 6;
    for (;; p += 2) {
        if (p + 2 > node.end) {
            return false;
        }
        const char16_t c = Word(block + p);
        if (c == 0) {
            p += 2;
            break;
        }
        node.key.push_back(c);
    }
    node.value = Align4(p);
    // Text values give their length in UTF-16 units, others in bytes, so a text length of 5 means
    // 10 bytes. After a one-character key the value starts at Align4(10) = 12, ends at 22, and the
    // children start at 24.
    node.valueBytes = node.text ? node.valueLength * 2u : node.valueLength;
    if (node.value > node.end || node.valueBytes > node.end - node.value) {
        // A key that fills its node has no value.
        if (node.valueLength != 0) {
            return false;
        }
        node.value = node.end;
    }
    node.children = Align4(node.value + node.valueBytes);
    return true;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
    if (lpdwHandle != nullptr) {
        *lpdwHandle = 0;
    }
    std::vector<unsigned char> data;
    DWORD error = 0;
    if (!ReadVersionResource(lptstrFilename, data, error)) {
        SetLastError(error);
        return 0;
    }
    return static_cast<DWORD>(data.size());
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
    std::vector<unsigned char> data;
    DWORD error = 0;
    if (lpData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ReadVersionResource(lptstrFilename, data, error)) {
        SetLastError(error);
        return FALSE;
    }
    // A short buffer gets what fits, as on Windows; the lengths inside then keep readers in it.
    const std::size_t n = std::min<std::size_t>(dwLen, data.size());
    std::memcpy(lpData, data.data(), n);
    if (n >= 2 && n < data.size()) {
        // The root's length word is lowered to the bytes copied: with 100 bytes of a 400-byte
        // block it becomes 100, and a lookup rejects nodes that reach past it. The cast loses
        // nothing, because n is below a size that itself came from a 16-bit word.
        const auto length = static_cast<std::uint16_t>(n);
        std::memcpy(lpData, &length, 2);
    }
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* block = static_cast<const unsigned char*>(pBlock);
    Node node;
    // No buffer size is passed in, so the block's own length word is the limit for the whole
    // lookup.
    if (!ReadNode(block, Word(block), 0, node)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    const std::u16string_view path = ikw::WideView(lpSubBlock);
    std::size_t at = 0;
    while (at < path.size()) {
        // Runs of backslashes count as one separator, so an empty path or a lone backslash selects
        // the root node itself.
        while (at < path.size() && path[at] == u'\\') {
            ++at;
        }
        if (at == path.size()) {
            break;
        }
        std::size_t stop = path.find(u'\\', at);
        if (stop == std::u16string_view::npos) {
            stop = path.size();
        }
        const std::u16string_view want = path.substr(at, stop - at);
        at = stop;
        bool found = false;
        Node child;
        // Children start on 4-byte boundaries. Each is at least 6 bytes long, so the search moves
        // forward; a malformed child ends it, as the place of the next one is then unknown.
        for (std::size_t p = node.children; p < node.end; p = Align4(child.end)) {
            if (!ReadNode(block, node.end, p, child)) {
                break;
            }
            if (ikw::EqualNoCase(child.key, want)) {
                found = true;
                break;
            }
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = child;
    }
    *lplpBuffer = const_cast<unsigned char*>(block + node.value);
    if (puLen != nullptr) {
        *puLen = node.text ? node.valueLength : static_cast<UINT>(node.valueBytes);
    }
    // An empty value gives FALSE although the node was found; the pointer and length have been set
    // by then, and the last error is left as it was.
    return node.valueBytes > 0 ? TRUE : FALSE;
}
