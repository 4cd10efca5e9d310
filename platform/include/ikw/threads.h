// Layer-internal side of threads: thread ids, and the failure injection tests use.
#pragma once

#include "win/types.h"

namespace ikw {

// Makes the next `count` critical-section initialisations fail (0 stops it).
IKW_API void FailNextCriticalSectionInits(int count);

// Thread ids are the layer's own: the first thread to ask gets IKW_THREAD_ID (default the host
// process id) and each further thread the next number, so a test sees fixed, distinct values.
IKW_API DWORD NewThreadId();
IKW_API void BindCurrentThreadId(DWORD id);
IKW_API DWORD WinThreadId();

} // namespace ikw
