// The monitoring library's module. Its exports are defined beside this file, one group of
// exports per source.
#include "win/types.h"
