// The test program's own operator new and delete, with two probes on them: one allocation of a
// given size made to fail on this thread, and the blocks of a given size kept when they are
// freed, filled with a pattern, to tell whether anything wrote into them afterwards.
#pragma once

#include <cstddef>

namespace probe {

// The next allocation of `size` bytes on this thread fails: new throws std::bad_alloc, and the
// nothrow forms answer null.
void FailNextAllocationOf(std::size_t size);
// Whether the armed failure is still waiting for its allocation.
bool FailureArmed();

// From now on, blocks of `size` bytes freed by delete stay allocated, filled with the pattern.
void KeepFreedBlocksOf(std::size_t size);
// How many blocks were kept, and whether every one still holds the pattern whole.
std::size_t KeptBlocks();
bool KeptBlocksUntouched();
// Frees the kept blocks and keeps no more.
void ReleaseKeptBlocks();

} // namespace probe
