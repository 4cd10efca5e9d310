// Resources only: the compiled script is linked in beside this file.
#include "win/types.h"
