#include "ikw/latelibrary.h"

#include <dlfcn.h>

namespace ikw {

namespace {

std::string LastLoadError(const char* fallback) {
    const char* why = ::dlerror();
    return why != nullptr ? why : fallback;
}

} // namespace

LateLibrary::LateLibrary(const char* soname) {
    // Never closed: such libraries keep caches, types and threads of their own for the process.
    m_handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        m_why = LastLoadError(soname);
    }
}

void* LateLibrary::Entry(const char* name) {
    if (m_handle == nullptr) {
        return nullptr;
    }
    ::dlerror();
    void* entry = ::dlsym(m_handle, name);
    if (entry == nullptr && m_why.empty()) {
        m_why = LastLoadError(name);
    }
    return entry;
}

} // namespace ikw
