/*
 * Reads 64-bit little-endian ELF files through a caller's read callback, picking header fields out
 * of raw bytes instead of mapping or loading the file. One entry point walks the program headers
 * to check that a shared object's segments lie inside the file; the other walks the section
 * headers to find a section by name and copy its contents. Both start from the same file header
 * check, limit the table's entry count, and test each range against the file size before it is
 * read. Failure is a plain false, with no reason given.
 */
#include <cstring>
#include <string>

#include "ikw/elfsection.h"

namespace ikw {

namespace {

// The fields of the ELF64 file and section headers that are read, at their fixed offsets.
constexpr std::size_t kFileHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::uint16_t kMaxSections = 4096;
constexpr std::uint64_t kMaxSectionBytes = 16u << 20;
constexpr std::size_t kSegmentHeaderSize = 56;
constexpr std::uint16_t kMaxSegments = 1024;
constexpr std::uint16_t kSharedObject = 3; // ET_DYN
constexpr std::uint32_t kLoadSegment = 1;  // PT_LOAD

// Copies the bytes because a field may lie at any alignment in the buffer. They are taken in the
// host's byte order, and the caller must make sure the whole field lies inside the buffer.
template <typename T>
T Field(const unsigned char* p, std::size_t at) {
    T v{};
    std::memcpy(&v, p + at, sizeof v);
    return v;
}

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Subtracting after the first test cannot wrap, whereas offset + length could. With a file of 100
// bytes, offset 90 and length 20 fail because only 10 bytes remain; offset 100 with length 0 fits.
bool Fits(std::uint64_t offset, std::uint64_t length, std::uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

bool ReadChecked(const FileReader& read, std::uint64_t fileSize, std::uint64_t offset, void* into,
                 std::size_t length) {
    return Fits(offset, length, fileSize) && read(offset, into, length);
}

// The file header of a 64-bit little-endian ELF file.
bool ReadFileHeader(const FileReader& read, std::uint64_t fileSize,
                    unsigned char (&header)[kFileHeaderSize]) {
    // The order matters: the bytes are compared only once the full 64 have been read, so a shorter
    // file fails first. The magic is split into two literals because the E would otherwise be
    // taken as another hex digit.
    return ReadChecked(read, fileSize, 0, header, sizeof header) &&
           std::memcmp(header,
                       "\x7f"
                       "ELF",
                       4) == 0 &&
           header[4] == 2 /* 64-bit */ && header[5] == 1 /* little-endian */;
}

} // namespace

bool ElfImageFits(const FileReader& read, std::uint64_t fileSize) {
    unsigned char header[kFileHeaderSize];
    if (!ReadFileHeader(read, fileSize, header) || Field<std::uint16_t>(header, 0x10) != kSharedObject) {
        return false;
    }
    const auto tableOffset = Field<std::uint64_t>(header, 0x20);
    const auto entrySize = Field<std::uint16_t>(header, 0x36);
    const auto count = Field<std::uint16_t>(header, 0x38);
    if (entrySize < kSegmentHeaderSize || count == 0 || count > kMaxSegments ||
        !Fits(tableOffset, std::uint64_t{entrySize} * count, fileSize)) {
        return false;
    }
    bool loads = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        unsigned char raw[kSegmentHeaderSize];
        if (!ReadChecked(read, fileSize, tableOffset + std::uint64_t{entrySize} * i, raw, sizeof raw)) {
            return false;
        }
        const auto type = Field<std::uint32_t>(raw, 0);
        const auto offset = Field<std::uint64_t>(raw, 0x08);
        const auto fileBytes = Field<std::uint64_t>(raw, 0x20);
        const auto memoryBytes = Field<std::uint64_t>(raw, 0x28);
        // The file range is checked for every segment type, the memory size just for loadable
        // ones. Memory may exceed file bytes, as the rest is zero-filled: 0x100 in the file and
        // 0x180 in memory passes, the reverse fails.
        if (!Fits(offset, fileBytes, fileSize) || (type == kLoadSegment && fileBytes > memoryBytes)) {
            return false;
        }
        loads = loads || type == kLoadSegment;
    }
    return loads;
}

bool ReadElfSection(const FileReader& read, std::uint64_t fileSize, std::string_view name,
                    std::vector<unsigned char>& out) {
    unsigned char header[kFileHeaderSize];
    if (!ReadFileHeader(read, fileSize, header)) {
        return false;
    }
    const auto tableOffset = Field<std::uint64_t>(header, 0x28);
    const auto entrySize = Field<std::uint16_t>(header, 0x3A);
    const auto count = Field<std::uint16_t>(header, 0x3C);
    const auto namesIndex = Field<std::uint16_t>(header, 0x3E);
    // The product is widened to 64 bits before multiplying. Requiring namesIndex below count is
    // what makes the index into sections valid further down.
    if (entrySize < kSectionHeaderSize || count == 0 || count > kMaxSections || namesIndex >= count ||
        !Fits(tableOffset, std::uint64_t{entrySize} * count, fileSize)) {
        return false;
    }
    std::vector<Section> sections(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        unsigned char raw[kSectionHeaderSize];
        if (!ReadChecked(read, fileSize, tableOffset + std::uint64_t{entrySize} * i, raw, sizeof raw)) {
            return false;
        }
        sections[i] = {Field<std::uint32_t>(raw, 0), Field<std::uint32_t>(raw, 4),
                       Field<std::uint64_t>(raw, 0x18), Field<std::uint64_t>(raw, 0x20)};
    }
    const Section& names = sections[namesIndex];
    if (names.size > kMaxSectionBytes || !Fits(names.offset, names.size, fileSize)) {
        return false;
    }
    std::string table(static_cast<std::size_t>(names.size), '\0');
    if (!table.empty() && !read(names.offset, table.data(), table.size())) {
        return false;
    }
    for (const Section& s : sections) {
        if (s.name >= table.size()) {
            continue;
        }
        // A name must end with a zero inside the table, and it is compared whole. If the table
        // holds a zero, then .text, then a zero, name offset 1 gives end 6 and a name of 5
        // characters.
        const std::size_t end = table.find('\0', s.name);
        if (end == std::string::npos || std::string_view(table).substr(s.name, end - s.name) != name) {
            continue;
        }
        // A section without file contents (SHT_NOBITS) holds nothing to read.
        if (s.type == 8 || s.size > kMaxSectionBytes || !Fits(s.offset, s.size, fileSize)) {
            // The first section with the name decides; a later one of the same name is not tried.
            return false;
        }
        out.resize(static_cast<std::size_t>(s.size));
        // An empty section is a success with an empty out and no read. If the read fails, out
        // keeps its new size, so its contents count only when the result is true.
        return out.empty() || read(s.offset, out.data(), out.size());
    }
    return false;
}

} // namespace ikw
