// What a file or folder of the machine is at a moment, as one look at it tells, for caches that
// keep what they read from it while it stays the same.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <string_view>

#include "win/types.h"

namespace ikw {

// Which file it is and when it last changed. The change time moves with every change of a file
// (its contents, a rename over it, a new file in its place) and of a folder (an entry made,
// removed or renamed in it), so equal stamps of a settled file mean the same bytes, and of a
// settled folder the same entries.
struct IKW_API FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};

    static FileStamp Of(const struct stat& st);
    bool SameFile(const FileStamp& o) const { return device == o.device && inode == o.inode; }
    bool operator==(const FileStamp& o) const;
    // The change time lies far enough in the past that a later change cannot leave it as it is,
    // however coarse the file system's clock: a change within the clock's step of the look
    // could, and what was read then must not be kept.
    bool Settled() const;
};

// Looks at what a host path names now, as a stat of it does (following links). A path looked at
// before is told unchanged by a watch over it and its folders, with no look; a missing one is
// looked at each time. False when nothing is there.
IKW_API bool StampHost(const std::string& hostPath, FileStamp& stamp);

// Maps a Windows path as MapPath does and looks at what the host path names (following links,
// of which the host path holds none). An absolute path mapped before is looked at with one stat
// of its host path (StampHost) while that still reaches the same file; otherwise it is mapped again. False
// with the Windows error when the path does not map; `exists` false when nothing is there (the
// host path is still given).
IKW_API bool StampPath(std::u16string_view windowsPath, std::string& hostPath, FileStamp& stamp, bool& exists,
                       DWORD& error);

} // namespace ikw
