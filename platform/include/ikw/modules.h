// Layer-internal view of the module list: symbols of a module, the module of an address, guarded
// calls into outside modules, and what tests read about loads.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "win/types.h"

namespace ikw {

// The address of `symbol` defined by the module itself (not by a library it links against);
// nullptr when the module does not define it or the handle is not a module. NULL is the
// executable.
IKW_API void* ModuleSymbol(HMODULE module, const char* symbol);
// The module that contains `address` (NULL when none of the known modules does).
IKW_API HMODULE ModuleFromAddress(const void* address);
// The handle that stands for the layer itself ("kernel32", "user32", ...).
IKW_API HMODULE LayerModule();
// Pretends the executable is this Windows path (GetModuleFileNameW(NULL)); empty restores the
// real one. For this process only.
IKW_API void SetExecutablePath(std::u16string_view windowsPath);

// Runs every loaded module's shut-down hook as at process end (ExitProcess uses it).
IKW_API void RunModuleExitHooks();

// How often LoadLibraryW succeeded for, and FreeLibrary released, a file name (the last path
// component, compared without case).
struct ModuleCounts {
    int loads = 0;
    int frees = 0;
};
IKW_API ModuleCounts ModuleCallCounts(std::u16string_view fileName);
// Makes every LoadLibraryW of this file name fail with ERROR_MOD_NOT_FOUND (false restores it).
IKW_API void SetModuleLoadFails(std::u16string_view fileName, bool fails);
// Makes GetProcAddress answer NULL (ERROR_PROC_NOT_FOUND) for one entry of the modules of this
// file name, by name or through the ordinal table (false restores it): "a library without the
// asked entry point" with a real module.
IKW_API void SetExportHidden(std::u16string_view fileName, const char* entry, bool hidden);
// Whether a module of this file name is loaded now.
IKW_API bool IsModuleLoaded(std::u16string_view fileName);

// Calls into an outside module: a C++ exception thrown inside becomes `fallback` (real faults
// cannot be recovered from, so only exceptions are caught).
template <class R, class F, class... Args>
R GuardedCall(R fallback, F&& fn, Args&&... args) noexcept {
    try {
        return static_cast<R>(std::forward<F>(fn)(std::forward<Args>(args)...));
    } catch (...) {
        return fallback;
    }
}

} // namespace ikw
