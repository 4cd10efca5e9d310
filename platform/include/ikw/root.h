// The machine root (IKW_ROOT) and the mapping of Windows paths onto it.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// The host folder that stands for the machine: drive_c/, registry/, objects.
IKW_API std::string RootDir();
// Points the process (and the processes it starts) at another root.
IKW_API void SetRootDir(const std::string& hostDir);
// The root as a message to a person names it: its folder, and when IKW_ROOT does not choose it,
// that this is the default ("/tmp/ikw-root (the default: IKW_ROOT is not set)").
IKW_API std::string RootDirForPeople();
// For a program's start: whether the machine root is a folder that is there. A missing root is
// most often a mistyped one, and the program is refused before it makes anything in it: FALSE,
// with "<program>: the machine root <root> does not exist" (or "is not a folder") on the error
// stream. Roots are made only by those that mean to (regtool --create, the test helpers).
IKW_API bool RootIsThere(const char* program);

// The process's current directory, a Windows path ending without a backslash ("C:\" for the root).
IKW_API std::u16string CurrentDirectory();
// Sets the current directory (no check that it exists; the file layer checks).
IKW_API void SetCurrentDirectoryPath(std::u16string_view windowsPath);

// A path from a drive's root ("C:\..." or "C:/..."): it names one file whatever the current
// folder.
IKW_API bool IsDrivePath(std::u16string_view path);

// Makes a Windows path absolute and canonical: "\" separators, "." and ".." resolved (".."
// stops at the drive), drive letter in capitals. Fails with a Windows error code for UNC paths
// (ERROR_BAD_NETPATH), over-long paths (ERROR_FILENAME_EXCED_RANGE) and bad characters
// (ERROR_INVALID_NAME).
IKW_API bool NormalizePath(std::u16string_view path, std::u16string& full, DWORD& error);

// Maps a Windows path to a host path inside the root. Each component is matched without case
// when the exact name does not exist; components that do not exist are kept as written (so a
// file can be created). Unmapped drives fail with ERROR_PATH_NOT_FOUND. Symbolic links are
// followed as ResolveInRoot follows them, so the host path holds none.
IKW_API bool MapPath(std::u16string_view path, std::string& hostPath, DWORD& error);

// Resolves a "/"-separated path below the root ("drive_c/Windows", "sim/local.sock") one
// component at a time, matching names as MapPath does and following symbolic links. A link, or
// a "..", that leads out of the root fails with ERROR_ACCESS_DENIED; too many links with
// ERROR_CANT_RESOLVE_FILENAME.
IKW_API bool ResolveInRoot(std::string_view relative, std::string& hostPath, DWORD& error);

// The Windows path of a host path inside the root ("" when it lies outside).
IKW_API std::u16string HostToWindowsPath(const std::string& hostPath);

} // namespace ikw
