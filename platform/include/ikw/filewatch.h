// Tells a process that files and folders it looked at are still as they were, without looking at
// them again: a look at a full path walks every folder on its way, which after the process slept
// costs more than all the rest of a status poll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

namespace ikw {

class IKW_API FileWatch {
public:
    // What a set of watches had seen when it was taken; empty when no watch could be had.
    struct Mark {
        struct Watched {
            std::uint32_t slot = 0; // where the watch's changes are counted
            unsigned kinds = 0;     // which of them count
        };
        std::uint64_t instance = 0;
        std::uint64_t changes = 0;
        std::vector<Watched> watched;

        bool Empty() const { return watched.empty(); }
    };

    // Adds a host path (a file or a folder) to `mark`: what it holds and its attributes, the
    // entries of its folder (and its own, for a folder), and every folder above it moved or
    // removed. Taken before the path is looked at, so that any change after it tells; a path added
    // later to the same mark counts from when it was added. False, with `mark` emptied, when the
    // path cannot be watched (it is missing, or the process has no watches to spare): the caller
    // then looks at it each time.
    static bool Watch(const std::string& hostPath, Mark& mark);

    // Nothing `mark` watches changed since it was taken, in this process or another: a change made
    // before this call is seen. False for an empty mark.
    static bool Unchanged(const Mark& mark);
};

} // namespace ikw
