// Everything the layer offers, for code that wants the whole Win32 subset in one include.
// Each area header is included when its area exists.
#pragma once

#include "win/error.h"
#include "win/handle.h"
#include "win/types.h"

#if __has_include("win/string.h")
#include "win/string.h"
#endif
#if __has_include("win/format.h")
#include "win/format.h"
#endif
#if __has_include("win/codepage.h")
#include "win/codepage.h"
#endif
#if __has_include("win/heap.h")
#include "win/heap.h"
#endif
#if __has_include("win/file.h")
#include "win/file.h"
#endif
#if __has_include("win/profile.h")
#include "win/profile.h"
#endif
#if __has_include("win/module.h")
#include "win/module.h"
#endif
#if __has_include("win/sysinfo.h")
#include "win/sysinfo.h"
#endif
#if __has_include("win/time.h")
#include "win/time.h"
#endif
#if __has_include("win/thread.h")
#include "win/thread.h"
#endif
#if __has_include("win/process.h")
#include "win/process.h"
#endif
#if __has_include("win/messagebox.h")
#include "win/messagebox.h"
#endif
#if __has_include("win/sound.h")
#include "win/sound.h"
#endif
#if __has_include("win/registry.h")
#include "win/registry.h"
#endif
#if __has_include("win/spooler.h")
#include "win/spooler.h"
#endif
#if __has_include("win/synch.h")
#include "win/synch.h"
#endif
#if __has_include("win/shell.h")
#include "win/shell.h"
#endif
#if __has_include("win/service.h")
#include "win/service.h"
#endif
#if __has_include("win/security.h")
#include "win/security.h"
#endif
#if __has_include("win/help.h")
#include "win/help.h"
#endif
#if __has_include("win/version.h")
#include "win/version.h"
#endif
#if __has_include("win/window.h")
#include "win/window.h"
#endif
#if __has_include("win/resource.h")
#include "win/resource.h"
#endif
#if __has_include("win/gdi.h")
#include "win/gdi.h"
#endif
