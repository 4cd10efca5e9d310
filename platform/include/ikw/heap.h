// Layer-internal view of the heap: where a block handed out by HeapAlloc, GlobalAlloc or
// LocalAlloc ends, so that a call given a pointer into one reads no further than the block.
#pragma once

#include <cstddef>

#include "win/types.h"

namespace ikw {

// The bytes from `p` to the end of the live heap or global block it lies in (0 at the very end);
// SIZE_MAX for an address that lies in no such block.
IKW_API std::size_t HeapBytesFrom(const void* p);

} // namespace ikw
