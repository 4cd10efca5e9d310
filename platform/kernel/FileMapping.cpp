#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "NamedObject.h"
#include "win/error.h"
#include "win/synch.h"

namespace {

// Views must be a multiple of this far into a mapping, as on Windows.
constexpr ULONGLONG kAllocationGranularity = 0x10000;

// A view keeps its mapping alive after the handle is closed, as on Windows.
struct View {
    std::shared_ptr<ikw::ObjectNamespace> ns;
    ikw::ObjectRef ref;
    std::size_t length = 0;
};

struct ViewTable {
    std::mutex lock;
    std::map<const void*, View> views;
};

ViewTable& Views() {
    static auto* table = new ViewTable; // views outlive static destruction, as handles do
    return *table;
}

bool ProtectAllowsWrite(DWORD protect) {
    return (protect & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0;
}

} // namespace

HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
    if (hFile != INVALID_HANDLE_VALUE) {
        // The system maps only memory backed by the paging file.
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const DWORD protect = flProtect & 0xFFu;
    const ULONGLONG size = (static_cast<ULONGLONG>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    if (size == 0 || (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ikw::ObjectCreateParams params;
    params.mappingSize = size;
    params.protect = protect;
    return ikw::CreateNamedObject(ikw::ObjectType::Mapping, lpName, params);
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR lpName) {
    return ikw::OpenNamedObject(ikw::ObjectType::Mapping, lpName);
}

LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                     DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
    const auto object = ikw::LookupNamedObject(hFileMappingObject, ikw::ObjectType::Mapping);
    if (!object) {
        return nullptr;
    }
    ikw::ObjectNamespace& ns = object->Namespace();
    const ULONGLONG size = ns.MappingSize(object->Ref());
    const ULONGLONG offset = (static_cast<ULONGLONG>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    if (offset % kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= size || dwNumberOfBytesToMap > size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // FILE_MAP_COPY's bit is part of FILE_MAP_ALL_ACCESS too; only on its own does it ask for a
    // copy-on-write view, which any mapping allows.
    const bool copy = dwDesiredAccess == FILE_MAP_COPY;
    const bool write = copy || (dwDesiredAccess & FILE_MAP_WRITE) != 0;
    if (write && !copy && !ProtectAllowsWrite(ns.MappingProtect(object->Ref()))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const std::size_t length =
        dwNumberOfBytesToMap != 0 ? dwNumberOfBytesToMap : static_cast<std::size_t>(size - offset);
    const int fd =
        ::open(ns.MappingFile(object->Ref()).c_str(), (write && !copy ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // The backing file is as long as the mapping the layer made; a shorter one (cut by another
    // process of the root) would fault on the first read of its missing pages.
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || static_cast<ULONGLONG>(st.st_size) < offset + length)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const int prot = PROT_READ | (write ? PROT_WRITE : 0);
    // A copy-on-write view keeps its changes to itself.
    const int flags = copy ? MAP_PRIVATE : MAP_SHARED;
    void* address = ::mmap(nullptr, length, prot, flags, fd, static_cast<off_t>(offset));
    ::close(fd);
    if (address == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ns.AddRef(object->Ref());
    ViewTable& table = Views();
    std::lock_guard guard(table.lock);
    table.views[address] = View{object->SharedNamespace(), object->Ref(), length};
    return address;
}

BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
    View view;
    {
        ViewTable& table = Views();
        std::lock_guard guard(table.lock);
        const auto it = table.views.find(lpBaseAddress);
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        table.views.erase(it);
    }
    ::munmap(const_cast<void*>(lpBaseAddress), view.length);
    view.ns->Release(view.ref);
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T) {
    ViewTable& table = Views();
    std::lock_guard guard(table.lock);
    if (table.views.find(lpBaseAddress) == table.views.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    return TRUE; // every process sees the same pages; there is nothing to write back
}
