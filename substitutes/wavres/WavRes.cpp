// The sound library has no code of its own; its resources are compiled from WavRes.rc.
#include "win/types.h"

extern "C" IKW_API int IkwWavResVersion() {
    return 1;
}
