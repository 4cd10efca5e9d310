// The image library has no code of its own; its resources are compiled from BmpRes.rc.
#include "win/types.h"

extern "C" IKW_API int IkwBmpResVersion() {
    return 1;
}
