/*
 * Provides the wide-character C run-time file calls on top of POSIX descriptors and glibc streams.
 * _wfopen wraps a descriptor in a FILE whose reads, writes, seeks and close go through the Cookie
 * functions, and records the FILE with its Stream in a map guarded by one lock. fputws and fgetws
 * look the Stream up there to choose the encoding; a FILE that is not in the map is treated as
 * ANSI text. Line ends are translated in the cookie for the byte encodings, but in Encode and
 * fgetws for UTF-16. The calls that take a path turn it into a host path first and report failure
 * through errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "FileCommon.h"
#include "ikw/codepage.h"
#include "ikw/text.h"
#include "win/codepage.h"
#include "win/error.h"
#include "win/file.h"

namespace {

enum class Encoding { Ansi, Utf8, Utf16 };

// One stream opened by _wfopen: the file descriptor under a FILE made with fopencookie, with the
// text-mode translation of line ends in the cookie.
struct Stream {
    // Belongs to the Stream once the FILE exists; CookieClose closes it.
    int fd = -1;
    bool text = true;
    Encoding encoding = Encoding::Ansi;
    bool pendingCr = false; // a CR read at the end of a chunk, not yet known to start CR LF
};

std::mutex& StreamsLock() {
    static std::mutex lock;
    return lock;
}

// The map is deliberately left undestroyed, so a stream closed during program exit still finds it.
// Callers must hold StreamsLock.
std::map<FILE*, Stream*>& Streams() {
    static auto* streams = new std::map<FILE*, Stream*>;
    return *streams;
}

// The lock covers the lookup only. The returned Stream lives until its FILE is closed, so the
// caller must not let the stream be closed while using it.
Stream* StreamOf(FILE* f) {
    std::lock_guard guard(StreamsLock());
    const auto it = Streams().find(f);
    return it == Streams().end() ? nullptr : it->second;
}

// A write may take only part of the data, so this goes on until all is out. On false, some of the
// bytes may already be in the file.
bool WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// On success the count returned is that of the bytes handed in, not of those written: "a\nb" puts
// four bytes in the file and returns 3. Stdio measures the result against its own buffer and would
// be misled by the larger number.
ssize_t CookieWrite(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<Stream*>(cookie);
    if (!s->text) {
        return WriteAll(s->fd, data, size) ? static_cast<ssize_t>(size) : -1;
    }
    std::string out;
    out.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            // Encode has already put a whole CR unit before this one. A single 0D byte added here
            // would shift every later unit by one byte.
            if (s->encoding == Encoding::Utf16) {
                // Wide streams carry UTF-16 units; the LF unit is the byte pair 0A 00.
                out.push_back(data[i]);
                continue;
            }
            out.push_back('\r');
        }
        out.push_back(data[i]);
    }
    return WriteAll(s->fd, out.data(), out.size()) ? static_cast<ssize_t>(size) : -1;
}

ssize_t CookieRead(void* cookie, char* data, std::size_t size) {
    auto* s = static_cast<Stream*>(cookie);
    // Binary data passes untouched, and so does UTF-16, where a 0D byte may be half of some other
    // unit; fgetws deals with its line ends.
    if (!s->text || s->encoding == Encoding::Utf16) {
        for (;;) {
            const ssize_t n = ::read(s->fd, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return n;
        }
    }
    std::size_t produced = 0;
    // A chunk that holds nothing but a CR yields no output yet. Returning 0 for it would look like
    // the end of the file, so another chunk is read.
    while (produced == 0) {
        char chunk[4096];
        const std::size_t want = std::min(sizeof(chunk), size);
        const ssize_t n = ::read(s->fd, chunk, want);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // No LF can follow any more, so the held CR is delivered as an ordinary character; the
            // end or the error then shows on the next call.
            if (s->pendingCr) {
                s->pendingCr = false;
                data[produced++] = '\r';
            }
            return n < 0 && produced == 0 ? -1 : static_cast<ssize_t>(produced);
        }
        for (ssize_t i = 0; i < n && produced < size; ++i) {
            const char c = chunk[i];
            if (s->pendingCr) {
                s->pendingCr = false;
                if (c == '\n') {
                    data[produced++] = '\n';
                    continue;
                }
                data[produced++] = '\r';
                if (produced == size) {
                    // No room for this byte: give it back to the file.
                    ::lseek(s->fd, static_cast<off_t>(i - n), SEEK_CUR);
                    break;
                }
            }
            if (c == '\r') {
                // Held back until the next byte is known, which may come in a later chunk or call.
                // CR LF comes out as LF, while CR CR LF comes out as CR LF.
                s->pendingCr = true;
            } else {
                data[produced++] = c;
            }
        }
    }
    return static_cast<ssize_t>(produced);
}

// A held CR belongs to the old position and must not appear at the new one. The resulting absolute
// offset goes back through the pointer, as fopencookie requires.
int CookieSeek(void* cookie, off64_t* position, int whence) {
    auto* s = static_cast<Stream*>(cookie);
    s->pendingCr = false;
    const off64_t r = ::lseek64(s->fd, *position, whence);
    if (r < 0) {
        return -1;
    }
    *position = r;
    return 0;
}

// Runs when the FILE is closed and ends the life of the Stream. The cookie does not know its FILE,
// so the map is searched by value. The entry goes before the Stream is deleted, or a later FILE at
// the same address could be matched with freed memory.
int CookieClose(void* cookie) {
    auto* s = static_cast<Stream*>(cookie);
    {
        std::lock_guard guard(StreamsLock());
        for (auto it = Streams().begin(); it != Streams().end(); ++it) {
            if (it->second == s) {
                Streams().erase(it);
                break;
            }
        }
    }
    const int r = ::close(s->fd);
    delete s;
    return r;
}

// Parses a C run-time mode; false for a mode the run-time would refuse.
bool ParseMode(std::u16string_view mode, int& flags, bool& text, Encoding& encoding) {
    // Splits a mode such as "rt, ccs=UTF-8" into "rt" and the encoding request. Without a comma
    // the whole text is the first part.
    const std::size_t comma = mode.find(u',');
    std::u16string_view main = mode.substr(0, comma);
    while (!main.empty() && main.back() == u' ') {
        main.remove_suffix(1);
    }
    if (main.empty()) {
        return false;
    }
    bool plus = false;
    text = true;
    // Starts at 1 because the leading letter is judged separately below. If both b and t occur,
    // the later one wins.
    for (std::size_t i = 1; i < main.size(); ++i) {
        switch (main[i]) {
        case u'+':
            plus = true;
            break;
        case u'b':
            text = false;
            break;
        case u't':
            text = true;
            break;
        // Accepted, but without effect here.
        case u'c':
        case u'n':
        case u'S':
        case u'R':
        case u'T':
        case u'D':
        case u'N':
            break;
        default:
            return false;
        }
    }
    switch (main[0]) {
    case u'r':
        flags = plus ? O_RDWR : O_RDONLY;
        break;
    case u'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case u'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    encoding = Encoding::Ansi;
    if (comma != std::u16string_view::npos) {
        // Folding case and dropping spaces lets " ccs = UTF-8" match the plain spelling below.
        std::u16string rest = ikw::FoldString(mode.substr(comma + 1));
        std::u16string compact;
        for (char16_t c : rest) {
            if (c != u' ') {
                compact += c;
            }
        }
        if (compact == u"ccs=utf-8") {
            encoding = Encoding::Utf8;
        } else if (compact == u"ccs=utf-16le" || compact == u"ccs=unicode") {
            encoding = Encoding::Utf16;
        } else {
            // An unknown encoding refuses the open rather than falling back to ANSI, which would
            // garble the text.
            return false;
        }
    }
    return true;
}

// Covers the codes a failed path mapping is expected to leave; whatever is not listed becomes
// EINVAL.
int ErrnoFromWindows(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EINVAL;
    }
}

// MapOrFail leaves its reason in the Windows last error, while callers of the C run-time look at
// errno, so the code is carried over here.
bool MapForCrt(const WCHAR* path, std::string& host) {
    if (!ikw::file::MapOrFail(path, host)) {
        errno = ErrnoFromWindows(GetLastError());
        return false;
    }
    return true;
}

// Bytes that one wide text becomes on a stream.
std::string Encode(const Stream* s, std::u16string_view text) {
    if (s == nullptr || s->encoding == Encoding::Ansi) {
        if (s != nullptr && !s->text) {
            // Wide text on a binary stream goes out as its UTF-16 units.
            return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        }
        // LF stays single in both byte encodings, because CookieWrite adds the CR later; adding it
        // here would double it.
        return ikw::WideToAnsi(text);
    }
    if (s->encoding == Encoding::Utf8) {
        return ikw::ToUtf8(text);
    }
    // CookieWrite leaves UTF-16 alone, so the CR goes in here as a full unit: "a\n" becomes 61 00
    // 0D 00 0A 00.
    std::u16string units;
    for (char16_t c : text) {
        if (c == u'\n' && s->text) {
            units.push_back(u'\r');
        }
        units.push_back(c);
    }
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
}

} // namespace

// The mode is checked before the disk is touched, so a bad mode can neither create nor truncate a
// file. On success the FILE owns the Stream and the descriptor, and closing it releases both.
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) {
    int flags = 0;
    bool text = true;
    Encoding encoding = Encoding::Ansi;
    if (filename == nullptr || mode == nullptr || !ParseMode(ikw::WideView(mode), flags, text, encoding)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string host;
    if (!MapForCrt(filename, host)) {
        return nullptr;
    }
    // On Linux a directory can be opened for reading, so it has to be turned away explicitly.
    struct stat st {};
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        return nullptr;
    }
    // As with CreateFileW, a pipe, socket or device under the name is refused rather than waited on.
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        // This is what a non-blocking open for writing gives on a pipe without a reader.
        if (errno == ENXIO) {
            errno = EACCES;
        }
        return nullptr;
    }
    // Looks at what was really opened, since a non-blocking open of a pipe for reading succeeds
    // and the name may have changed hands since the stat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto* s = new Stream{fd, text, encoding, false};
    // A Unicode stream opened for writing on an empty file starts with its byte-order mark.
    if (encoding != Encoding::Ansi && (flags & (O_WRONLY | O_RDWR)) != 0 && ::lseek(fd, 0, SEEK_END) == 0) {
        if (encoding == Encoding::Utf16) {
            WriteAll(fd, "\xFF\xFE", 2);
        } else {
            WriteAll(fd, "\xEF\xBB\xBF", 3);
        }
    }
    // The file was already created or truncated by open, so "w+" can pass as "r+". O_RDONLY is
    // zero and cannot be tested as a bit, hence it is the last choice.
    const char* cmode = (flags & O_APPEND) != 0
                            ? ((flags & O_RDWR) != 0 ? "a+" : "a")
                            : ((flags & O_RDWR) != 0 ? "r+" : ((flags & O_WRONLY) != 0 ? "w" : "r"));
    FILE* f =
        ::fopencookie(s, cmode, cookie_io_functions_t{CookieRead, CookieWrite, CookieSeek, CookieClose});
    // CookieClose does not run when no FILE was made, so the descriptor and the Stream are
    // released by hand.
    if (f == nullptr) {
        ::close(fd);
        delete s;
        errno = ENOMEM;
        return nullptr;
    }
    std::lock_guard guard(StreamsLock());
    Streams()[f] = s;
    return f;
}

// On failure *file is null and the reason is both returned and left in errno.
int _wfopen_s(FILE** file, const WCHAR* filename, const WCHAR* mode) {
    if (file == nullptr) {
        return EINVAL;
    }
    *file = _wfopen(filename, mode);
    return *file == nullptr ? errno : 0;
}

int _wremove(const WCHAR* path) {
    std::string host;
    if (!MapForCrt(path, host)) {
        return -1;
    }
    return ::unlink(host.c_str());
}

int _wunlink(const WCHAR* path) {
    return _wremove(path);
}

int _wrename(const WCHAR* oldName, const WCHAR* newName) {
    std::string from;
    std::string to;
    if (!MapForCrt(oldName, from) || !MapForCrt(newName, to)) {
        return -1;
    }
    // POSIX rename would silently replace the target, so an existing one has to be found
    // beforehand.
    struct stat st {};
    if (::stat(to.c_str(), &st) == 0) {
        errno = EACCES; // the run-time's rename never replaces a file
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

int _wmkdir(const WCHAR* path) {
    std::string host;
    if (!MapForCrt(path, host)) {
        return -1;
    }
    return ::mkdir(host.c_str(), 0777);
}

int _waccess(const WCHAR* path, int mode) {
    std::string host;
    if (!MapForCrt(path, host)) {
        return -1;
    }
    // Only the write bit is tested for permission: modes 2 and 6 ask for write access, while 0 and
    // 4 ask just whether the path exists.
    return ::access(host.c_str(), (mode & 2) != 0 ? W_OK : F_OK);
}

// Returns 0 or -1. The bytes go into the stream's buffer first, so a full disk may show only at a
// later flush or close.
int fputws(const WCHAR* text, FILE* stream) {
    if (text == nullptr || stream == nullptr) {
        errno = EINVAL;
        return -1;
    }
    const std::string bytes = Encode(StreamOf(stream), ikw::WideView(text));
    if (bytes.empty()) {
        return 0;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? 0 : -1;
}

int fputwc(WCHAR c, FILE* stream) {
    const WCHAR text[2] = {c, 0};
    return c == 0 ? (std::fputc(0, stream) == EOF ? -1 : 0) : (fputws(text, stream) < 0 ? -1 : c);
}

WCHAR* fgetws(WCHAR* text, int count, FILE* stream) {
    if (text == nullptr || count <= 0 || stream == nullptr) {
        return nullptr;
    }
    const Stream* s = StreamOf(stream);
    // A binary ANSI stream is read as UTF-16 units too, matching what Encode writes to it.
    const bool wide = s != nullptr && (s->encoding == Encoding::Utf16 || !s->text);
    int n = 0;
    if (wide) {
        while (n < count - 1) {
            unsigned char pair[2];
            if (std::fread(pair, 1, 2, stream) != 2) {
                break;
            }
            // Joined low byte first whatever the host's byte order: 3A 04 gives 0x043A.
            const auto c = static_cast<WCHAR>(pair[0] | (pair[1] << 8));
            // The CR before an LF of a Unicode text stream is dropped, as the run-time does.
            if (c == u'\r' && s != nullptr && s->text) {
                continue;
            }
            text[n++] = c;
            if (c == u'\n') {
                break;
            }
        }
    } else {
        // The bytes are gathered first and converted together, since one character may take
        // several. CookieRead has already reduced CR LF to LF.
        std::string line;
        for (int c; line.size() + 1 < static_cast<std::size_t>(count) && (c = std::fgetc(stream)) != EOF;) {
            line.push_back(static_cast<char>(c));
            if (c == '\n') {
                break;
            }
        }
        const std::u16string w =
            s != nullptr && s->encoding == Encoding::Utf8 ? ikw::FromUtf8(line) : ikw::AnsiToWide(line);
        // Leaves room for the terminating zero.
        n = static_cast<int>(std::min<std::size_t>(w.size(), static_cast<std::size_t>(count - 1)));
        std::memcpy(text, w.data(), static_cast<std::size_t>(n) * sizeof(WCHAR));
    }
    // Nothing was stored: the stream is at its end, or count is 1 and has room for the terminator
    // only.
    if (n == 0) {
        return nullptr;
    }
    text[n] = 0;
    return text;
}
