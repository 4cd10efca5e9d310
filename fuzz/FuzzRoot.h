// A machine root of the fuzz target's own in the temporary folder, made on first use and
// removed when the run ends, so that no run leaves an ikw-fuzz-* folder behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ikw/root.h"

namespace fuzzroot {

// The root's host folder ("/tmp/ikw-fuzz-<name>-XXXXXX"); the layer is pointed at it.
inline const std::string& OwnRoot(const char* name) {
    // Never destroyed, so that the clean-up at exit can still name it.
    static const std::string& root = *new std::string([name] {
        const char* tmp = getenv("TMPDIR");
        std::string folder =
            std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/ikw-fuzz-" + name + "-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            abort();
        }
        return folder;
    }());
    static const bool once = [] {
        ikw::SetRootDir(root);
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        });
        return true;
    }();
    (void)once;
    return root;
}

} // namespace fuzzroot
