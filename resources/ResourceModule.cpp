// The language resource library holds only resources; the compiled resource scripts are linked
// in beside this file.
#include "win/types.h"
