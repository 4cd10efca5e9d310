// The ink order dialog for an outside ordering program's record, with the printer of the
// record made the context's printer for the time the dialog runs.
#pragma once

#include "win/types.h"
#include "windows/InkOrderExpInfo.h"

// 2 when either argument is NULL; else the dialog's result. The context's resource and image
// modules are what they were before when it returns.
int ExpInkOrderDoModal(HMODULE resource, const InkOrderExpInfo* info);
