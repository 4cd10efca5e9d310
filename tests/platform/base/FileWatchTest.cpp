#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ikw/filestamp.h"
#include "ikw/filewatch.h"
#include "testing/TestRoot.h"

namespace {

using ikw::FileWatch;

// A profile in a folder two levels below the drive, with a sibling folder beside its own.
struct WatchedProfile {
    ikw::testing::TestRoot root;
    std::string file;
    std::string folder;

    WatchedProfile() {
        root.WriteFile("C:\\Drv\\Q7\\Q7.INI", "[Q7]\r\nA=1\r\n");
        root.WriteFile("C:\\Drv\\Other\\X.INI", "x");
        file = root.Host("C:\\Drv\\Q7\\Q7.INI");
        folder = root.Host("C:\\Drv\\Q7");
    }
};

// What a stat tells now, to compare the kept stamp with.
ikw::FileStamp Looked(const std::string& host) {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 ? ikw::FileStamp::Of(st) : ikw::FileStamp{};
}

void RunInChild(const std::function<bool()>& work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct Change {
    const char* what;
    bool fileChanged;   // a mark of the profile tells
    bool folderChanged; // a mark of its folder tells
    std::function<void(WatchedProfile&)> make;
};

// Every change a cached read rests on is told at the next look, whoever made it, and nothing else.
TEST(FileWatch, TellsEachChangeOfAFileItsFolderOrTheFoldersAbove) {
    const Change changes[] = {
        {"read", false, false,
         [](WatchedProfile& p) { EXPECT_EQ(p.root.ReadFile("C:\\Drv\\Q7\\Q7.INI").size(), 11u); }},
        {"another folder's entry", false, false,
         [](WatchedProfile& p) { p.root.WriteFile("C:\\Drv\\Other\\Y.INI", "y"); }},
        {"written in place, its time put back", true, false,
         [](WatchedProfile& p) {
             const struct stat before = [&] {
                 struct stat st {};
                 ::stat(p.file.c_str(), &st);
                 return st;
             }();
             const int fd = ::open(p.file.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "[Q7]\r\nA=2\r\n", 11, 0), 11);
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::futimens(fd, times), 0);
             ::close(fd);
         }},
        {"its mode changed", true, false,
         [](WatchedProfile& p) { ASSERT_EQ(::chmod(p.file.c_str(), 0600), 0); }},
        {"another file renamed over it", true, true,
         [](WatchedProfile& p) {
             p.root.WriteFile("C:\\Drv\\Q7\\NEW.TMP", "[Q7]\r\nA=3\r\n");
             ASSERT_EQ(::rename(p.root.Host("C:\\Drv\\Q7\\NEW.TMP").c_str(), p.file.c_str()), 0);
         }},
        {"removed", true, true, [](WatchedProfile& p) { ASSERT_EQ(::unlink(p.file.c_str()), 0); }},
        {"a library put beside it", true, true,
         [](WatchedProfile& p) { p.root.WriteFile("C:\\Drv\\Q7\\RES.DLL", "MZ"); }},
        {"another process writes it", true, false,
         [](WatchedProfile& p) {
             RunInChild([&] {
                 FILE* f = std::fopen(p.file.c_str(), "a");
                 return f != nullptr && std::fputs("B=1\r\n", f) >= 0 && std::fclose(f) == 0;
             });
         }},
        {"the folder above moved and another put in its place", true, true,
         [](WatchedProfile& p) {
             ASSERT_EQ(::rename(p.root.Host("C:\\Drv").c_str(), p.root.Host("C:\\Old").c_str()), 0);
             p.root.WriteFile("C:\\Drv\\Q7\\Q7.INI", "[Q7]\r\nA=1\r\n");
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        WatchedProfile p;
        FileWatch::Mark fileMark;
        FileWatch::Mark folderMark;
        ASSERT_TRUE(FileWatch::Watch(p.file, fileMark));
        ASSERT_TRUE(FileWatch::Watch(p.folder, folderMark));
        ikw::FileStamp stamp;
        ASSERT_TRUE(ikw::StampHost(p.file, stamp));
        ASSERT_TRUE(FileWatch::Unchanged(fileMark));
        ASSERT_TRUE(FileWatch::Unchanged(folderMark));

        change.make(p);
        EXPECT_EQ(FileWatch::Unchanged(fileMark), !change.fileChanged);
        EXPECT_EQ(FileWatch::Unchanged(folderMark), !change.folderChanged);
        // The stamp kept by its watch is what a look tells now.
        const bool exists = ikw::StampHost(p.file, stamp);
        EXPECT_EQ(exists, ::access(p.file.c_str(), F_OK) == 0);
        EXPECT_TRUE(stamp == Looked(p.file));
    }
}

// A path added to a mark later counts from then on; a change of the first path in between tells.
TEST(FileWatch, APathAddedLaterCountsFromWhenItWasAdded) {
    WatchedProfile p;
    FileWatch::Mark mark;
    ASSERT_TRUE(FileWatch::Watch(p.file, mark));
    ASSERT_EQ(::chmod(p.file.c_str(), 0600), 0);
    ASSERT_TRUE(FileWatch::Watch(p.root.Host("C:\\Drv\\Other\\X.INI"), mark));
    EXPECT_FALSE(FileWatch::Unchanged(mark));

    FileWatch::Mark later;
    ASSERT_TRUE(FileWatch::Watch(p.file, later));
    ASSERT_TRUE(FileWatch::Watch(p.root.Host("C:\\Drv\\Other\\X.INI"), later));
    EXPECT_TRUE(FileWatch::Unchanged(later));
}

// A forked child watches on its own: what it reads of its watches takes nothing from its parent's.
TEST(FileWatch, AForkedChildTakesNoChangeFromItsParent) {
    WatchedProfile p;
    FileWatch::Mark mark;
    ASSERT_TRUE(FileWatch::Watch(p.file, mark));
    RunInChild([&] {
        // The parent's mark means nothing here; the child's own watch works.
        FileWatch::Mark own;
        if (FileWatch::Unchanged(mark) || !FileWatch::Watch(p.file, own) || !FileWatch::Unchanged(own)) {
            return false;
        }
        if (::chmod(p.file.c_str(), 0600) != 0) {
            return false;
        }
        return !FileWatch::Unchanged(own);
    });
    EXPECT_FALSE(FileWatch::Unchanged(mark));
}

// What cannot be watched is looked at each time.
TEST(FileWatch, MissingPathsAndLinksAreNotWatched) {
    WatchedProfile p;
    FileWatch::Mark mark;
    EXPECT_FALSE(FileWatch::Watch(p.root.Host("C:\\Drv\\Q7\\NONE.INI"), mark));
    EXPECT_TRUE(mark.Empty());
    EXPECT_FALSE(FileWatch::Unchanged(mark));
    EXPECT_FALSE(FileWatch::Watch("relative/path", mark));

    const std::string link = p.root.Host("C:\\Drv\\LINK.INI");
    ASSERT_EQ(::symlink(p.file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(FileWatch::Watch(link, mark));
    ikw::FileStamp stamp;
    ASSERT_TRUE(ikw::StampHost(link, stamp));
    ASSERT_EQ(::chmod(p.file.c_str(), 0600), 0);
    ASSERT_TRUE(ikw::StampHost(link, stamp));
    EXPECT_TRUE(stamp == Looked(p.file));

    EXPECT_FALSE(ikw::StampHost(p.root.Host("C:\\Drv\\Q7\\NONE.INI"), stamp));
    p.root.WriteFile("C:\\Drv\\Q7\\NONE.INI", "now");
    ASSERT_TRUE(ikw::StampHost(p.root.Host("C:\\Drv\\Q7\\NONE.INI"), stamp));
    EXPECT_EQ(stamp.size, 3);
}

} // namespace
