// A system library the layer loads on its first use instead of linking it, so a process that
// never needs it maps none of its pages and runs none of its start-up code (the drawing
// libraries, the X display library). Its entry points are looked up by name into a table of
// the caller's; the library stays loaded for the life of the process.
#pragma once

#include <string>

#include "win/types.h"

namespace ikw {

class IKW_API LateLibrary {
public:
    // Loads the library by its run-time name (its soname), binding all of it at once.
    explicit LateLibrary(const char* soname);
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // The entry point, looked up in the library and the libraries it depends on; nullptr when
    // it or the library is missing (and Why() then names the first that was).
    void* Entry(const char* name);
    // Entry() into a typed slot of the caller's table (null when missing).
    template <class Function>
    void Bind(Function& slot, const char* name) {
        slot = reinterpret_cast<Function>(Entry(name));
    }
    // Whether the library and every entry asked for so far were found.
    bool Ok() const { return m_why.empty(); }
    const std::string& Why() const { return m_why; }

private:
    void* m_handle{nullptr};
    std::string m_why;
};

} // namespace ikw
