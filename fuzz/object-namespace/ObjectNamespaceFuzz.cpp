// The named kernel objects of a root live in a shared file that every process of the root can
// write: whatever another process left in an entry (its name length, its type, its counts, a
// mapping's size and backing file), opening, waiting on, signalling and mapping the objects of
// that table stays inside the table and the views, and never blocks. The input is the index
// slot and entry of the table's last slots (where a read past an entry leaves the table), the
// first process slot, and a byte of flags.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "FuzzRoot.h"
#include "win/error.h"
#include "win/handle.h"
#include "win/synch.h"
#include "win/windows.h"

namespace {

// The table's layout in the region file (after the region's header): the next backing id, the
// process slots, the index slots and the entries.
constexpr std::size_t kHeaderSpace = 256;
constexpr std::size_t kMaxObjects = 4096;
constexpr std::size_t kProcessSlot = 16;
constexpr std::size_t kIndexSlot = 8;
constexpr std::size_t kEntry = 856;
constexpr std::size_t kMappingSize = 584; // within an entry
constexpr std::size_t kProcesses = 8;
constexpr std::size_t kIndex = kProcesses + 256 * kProcessSlot;
constexpr std::size_t kEntries = kIndex + kMaxObjects * kIndexSlot;
constexpr std::size_t kDataSize = kEntries + kMaxObjects * kEntry;
constexpr std::size_t kSlots[] = {kMaxObjects - 1, kMaxObjects - 2, kMaxObjects - 3};
constexpr std::size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

std::uint32_t NameHash(std::u16string_view name) {
    std::uint32_t h = 2166136261u;
    for (char16_t c : name) {
        h = (h ^ c) * 16777619u;
    }
    return h == 0 ? 1 : h;
}

std::u16string NameOf(std::size_t i) {
    return u"IkwFuzz" + std::u16string(1, static_cast<char16_t>(u'0' + i));
}

// A mapping's backing file that is shorter than an entry may claim (made again for each input:
// dropping the entry that names it removes it).
void MakeShortFile() {
    const int fd = ::open((fuzzroot::OwnRoot("object-namespace") + "/objects/section-4000000000").c_str(),
                          O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    FUZZ_CHECK(fd >= 0 && ::write(fd, "short", 5) == 5);
    ::close(fd);
}

// The table's bytes, mapped as every process of the root maps them.
std::uint8_t* Table() {
    static std::uint8_t* table = [] {
        const std::string root = fuzzroot::OwnRoot("object-namespace");
        const HANDLE first = CreateMutexW(nullptr, FALSE, u"IkwFuzzSetUp");
        FUZZ_CHECK(first != nullptr);
        CloseHandle(first);
        const int fd = ::open((root + "/objects/namespace").c_str(), O_RDWR | O_CLOEXEC);
        struct stat st {};
        FUZZ_CHECK(fd >= 0 && ::fstat(fd, &st) == 0 &&
                   static_cast<std::size_t>(st.st_size) >= kHeaderSpace + kDataSize &&
                   static_cast<std::size_t>(st.st_size) < kHeaderSpace + kDataSize + 8192);
        void* base =
            ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        FUZZ_CHECK(base != MAP_FAILED);
        return static_cast<std::uint8_t*>(base) + kHeaderSpace;
    }();
    return table;
}

// `viewSize`: what a whole view of the object would hold if it is a mapping.
void UseObject(HANDLE h, std::uint8_t flags, std::uint64_t viewSize) {
    (void)WaitForSingleObject(h, 0);
    (void)ReleaseMutex(h);
    (void)SetEvent(h);
    (void)PulseEvent(h);
    (void)ResetEvent(h);
    LONG previous = 0;
    (void)ReleaseSemaphore(h, (flags & 0x10) != 0 ? 0x7FFFFFFF : 1, &previous);
    if (void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0)) {
        // The view's first and last bytes are there to read.
        const auto* bytes = static_cast<const volatile std::uint8_t*>(view);
        (void)bytes[0];
        (void)bytes[viewSize - 1];
        UnmapViewOfFile(view);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* table = Table();
    if (size < 1) {
        return 0;
    }
    MakeShortFile();
    const std::uint8_t flags = data[0];
    std::size_t at = 1;
    const auto take = [&](std::uint8_t* into, std::size_t n) {
        const std::size_t k = std::min(n, size - at);
        std::memcpy(into, data + at, k);
        at += k;
    };
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        take(table + kIndex + kSlots[i] * kIndexSlot, kIndexSlot);
        take(table + kEntries + kSlots[i] * kEntry, kEntry);
        if ((flags >> i) & 1) {
            // The slot answers to its name, whatever its entry says the name is.
            const std::uint32_t hash = NameHash(NameOf(i));
            std::memcpy(table + kIndex + kSlots[i] * kIndexSlot + 4, &hash, 4);
        }
    }
    take(table + kProcesses, kProcessSlot);

    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const std::u16string name = NameOf(i);
        HANDLE opened[] = {OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()),
                           OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()),
                           OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()),
                           OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str())};
        std::uint64_t viewSize = 0;
        std::memcpy(&viewSize, table + kEntries + kSlots[i] * kEntry + kMappingSize, 8);
        for (HANDLE h : opened) {
            if (h != nullptr) {
                UseObject(h, flags, viewSize);
                CloseHandle(h);
            }
        }
        if ((flags & 0x20) != 0) {
            const HANDLE made = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
            if (made != nullptr) {
                UseObject(made, flags, 0);
                CloseHandle(made);
            }
        }
    }
    // A new object still works alongside whatever the table holds.
    const HANDLE fresh =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"IkwFuzzNew");
    if (fresh != nullptr) {
        UseObject(fresh, flags, 4096);
        CloseHandle(fresh);
    }
    // The next input starts from an empty table.
    std::memset(table + kProcesses, 0, kDataSize - kProcesses);
    return 0;
}
