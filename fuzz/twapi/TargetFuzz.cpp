// A printer's "Target" setting is registry text anyone with the machine hive can write: any text
// gives a target inside the machine root, or a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzRoot.h"
#include "Target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& root = fuzzroot::OwnRoot("twapi-target");
    twapi::Target target;
    if (!twapi::ParseTarget(std::string(reinterpret_cast<const char*>(data), size), target)) {
        return 0;
    }
    if (target.kind == twapi::Target::Kind::Unix && target.path != root &&
        target.path.compare(0, root.size() + 1, root + "/") != 0) {
        __builtin_trap(); // a socket outside the root
    }
    if (target.kind == twapi::Target::Kind::Udp &&
        (target.community.empty() || target.address.sin_port == 0)) {
        __builtin_trap();
    }
    return 0;
}
