// Reads one named section of an ELF file as data, without loading the file: programs cannot be
// loaded into another process at all, and loading a library would run its start-up code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace ikw {

// Copies `length` bytes at `offset` of the file into `into`; false when they are not there.
using FileReader = std::function<bool(std::uint64_t offset, void* into, std::size_t length)>;

// The contents of the section called `name` of a 64-bit little-endian ELF file of `fileSize`
// bytes. Every offset and size of the headers is checked against the file; false when the file is
// no such ELF file, or has no such section.
IKW_API bool ReadElfSection(const FileReader& read, std::uint64_t fileSize, std::string_view name,
                            std::vector<unsigned char>& out);

// Whether a file of `fileSize` bytes is a shared library the system loader can map without
// touching a byte beyond the file's end: a 64-bit little-endian ELF shared object whose
// program header table and every segment's file contents lie inside the file. A file cut
// short otherwise faults inside the loader instead of failing to load.
IKW_API bool ElfImageFits(const FileReader& read, std::uint64_t fileSize);

} // namespace ikw
