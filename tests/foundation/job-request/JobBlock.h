// Job request blocks as a printing program lays them out, for the tests of their readers.
#pragma once

#include "foundation/JobRequestBlock.h"
