// What a worker calls in place of posting to a notify window when its owner has none: the
// same message and parameters, called on the worker's thread.
#pragma once

#include "win/types.h"

using TwNotifyProc = void (*)(void* pUserData, UINT message, WPARAM wParam, LPARAM lParam);
