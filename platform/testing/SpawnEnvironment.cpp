/*
 * Collects pointers into the copied strings only once that vector is complete, so none dangles.
 */
#include "SpawnEnvironment.h"

#include "ikw/machine.h"

namespace ikw::testing {

SpawnEnvironment::SpawnEnvironment() : m_entries(ikw::EnvironmentCopy()) {
    for (std::string& e : m_entries) {
        m_pointers.push_back(e.data());
    }
    m_pointers.push_back(nullptr);
}

} // namespace ikw::testing
