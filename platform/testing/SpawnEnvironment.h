// The environment for a child that a test starts with posix_spawn or execve: the layer's copy,
// which carries the clock's epoch (so that the child's tick counts agree with the test's) and is
// taken under the settings' lock. Made before a fork, as the child may not allocate.
#pragma once

#include <string>
#include <vector>

namespace ikw::testing {

class SpawnEnvironment {
public:
    SpawnEnvironment();
    SpawnEnvironment(const SpawnEnvironment&) = delete;
    SpawnEnvironment& operator=(const SpawnEnvironment&) = delete;

    // The null-terminated array; valid while this object lives.
    char* const* Get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

} // namespace ikw::testing
