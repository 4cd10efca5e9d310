/*
 * Checks module loading from start to finish: search order, reference counts, entry lookup,
 * start-up and shut-down hooks, load errors and exceptions that leave a module. Place copies a
 * built library to a Windows path inside the test's root, the test loads it by a Windows name, and
 * Entry or InfoOf then calls into it. The alpha library's start-up hook loads and frees the
 * library itself, so the call counts include more than the calls written in the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "fixtures/Alpha.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/windows.h"

namespace {
namespace fs = std::filesystem;

using ikw::testing::TestRoot;

// Maps the Windows path to its host path and creates the folders on the way. The target name is
// free, so one library can stand under several names, and an existing file is replaced.
void Place(const TestRoot& root, const char* built, const std::string& windowsPath) {
    const fs::path to = root.Host(windowsPath);
    fs::create_directories(to.parent_path());
    fs::copy_file(built, to, fs::copy_options::overwrite_existing);
}

// Casts whatever the lookup returns. The caller must give the entry's true signature as F, and the
// name must exist if the result is called, since null is passed through.
template <class F>
F Entry(HMODULE module, const char* name) {
    return reinterpret_cast<F>(GetProcAddress(module, name));
}

// Calls the entry without a null check, so the module must be loaded and export AlphaInfo.
const AlphaAttachInfo* InfoOf(HMODULE module) {
    return Entry<const AlphaAttachInfo* (*)()>(module, "AlphaInfo")();
}

// Collects what the shut-down hook reported; count tells a hook that has not run from one that ran
// more than once.
struct DetachSeen {
    HINSTANCE self = nullptr;
    bool staticsAlive = false;
    int count = 0;
};
// Global because the observer is a plain function that gets no context pointer. The count is not
// reset between uses, so another test that shared it would start from the earlier total.
DetachSeen g_detach;
void OnDetach(HINSTANCE self, bool staticsAlive, bool /*atExit*/) {
    g_detach.self = self;
    g_detach.staticsAlive = staticsAlive;
    ++g_detach.count;
}

TEST(Module, SameFileGivesSameModuleWhateverTheSpellingAndIsCounted) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\IKWALPHA.DLL");
    const HMODULE a = LoadLibraryW(u"c:\\WINDOWS\\system32\\ikwalpha.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(LoadLibraryW(u"IKWALPHA"), a);
    EXPECT_EQ(LoadLibraryW(u"ikwAlpha.Dll"), a);
    EXPECT_EQ(GetModuleHandleW(u"ikwalpha"), a);
    EXPECT_LE(reinterpret_cast<ULONG_PTR>(a), 0xFFFFFFFFu);
    // The hook's own re-entrant load counts as well.
    EXPECT_EQ(ikw::ModuleCallCounts(u"ikwalpha.dll").loads, 4);

    // The test holds three references. Two frees leave one, so the entry can still be called; the
    // third free unloads the module.
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(Entry<int (*)(int, int)>(a, "AlphaAdd")(2, 3), 5);
    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_FALSE(ikw::IsModuleLoaded(u"IKWALPHA.DLL"));
    EXPECT_EQ(GetModuleHandleW(u"ikwalpha"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    const HMODULE again = LoadLibraryW(u"IKWALPHA.DLL");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, a); // a freed module's handle is never given out again
    // Three frees here, one inside each start-up hook.
    EXPECT_EQ(ikw::ModuleCallCounts(u"IKWALPHA.DLL").frees, 5);
    FreeLibrary(again);
}

TEST(Module, EntryPointsByNameAndOrdinalAndOnlyTheModulesOwn) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Program Files\\Norva\\ALPHA.IKW"); // the extension means nothing
    const HMODULE m = LoadLibraryW(u"C:\\Program Files\\Norva\\alpha.ikw");
    ASSERT_NE(m, nullptr);
    // An ordinal and a name for the same entry must give the same address.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), GetProcAddress(m, "AlphaAdd"));
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(7)), GetProcAddress(m, "AlphaInfo"));
    EXPECT_NE(GetProcAddress(m, "AlphaAdd"), nullptr);
    EXPECT_EQ(ikw::ModuleFromAddress(reinterpret_cast<const void*>(GetProcAddress(m, "AlphaAdd"))), m);

    // Missing entries, and names that only a library the module links against defines.
    const LPCSTR missingNames[] = {"AlphaMissing", MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(0), "LoadLibraryW"};
    for (LPCSTR missing : missingNames) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(m, missing), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    // Hiding goes by name but also covers the entry's ordinal, while the module's other entries
    // stay visible.
    ikw::SetExportHidden(u"alpha.ikw", "AlphaAdd", true);
    EXPECT_EQ(GetProcAddress(m, "AlphaAdd"), nullptr);
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_NE(GetProcAddress(m, "AlphaInfo"), nullptr);
    ikw::SetExportHidden(u"alpha.ikw", "AlphaAdd", false);
    EXPECT_NE(GetProcAddress(m, "AlphaAdd"), nullptr);

    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(m, path, MAX_PATH), 0u);
    // The path has the spelling of the placed file, not the lower-case one used in the load.
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\Norva\\ALPHA.IKW");
    WCHAR small[6];
    // Six units hold five characters and the terminator. A cut path returns the buffer size, here
    // 6, and not the length of the copied text.
    EXPECT_EQ(GetModuleFileNameW(m, small, 6), 6u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), u"C:\\Pr");
    FreeLibrary(m);
}

TEST(Module, StartUpHookRunsAfterStaticsWithOwnHandleAndShutDownBeforeTheyGo) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\IKWALPHA.DLL");
    const HMODULE m = LoadLibraryW(u"IKWALPHA.DLL");
    ASSERT_NE(m, nullptr);
    const AlphaAttachInfo* info = InfoOf(m);
    EXPECT_TRUE(info->staticsBuiltFirst);
    EXPECT_EQ(info->self, m);
    // The load made from inside the hook must give the handle of the module that is still
    // starting.
    EXPECT_EQ(info->reloaded, m);
    EXPECT_EQ(info->attaches, 1);
    // A repeated load adds a reference but does not run the start-up hook again. It is also why
    // the first free below detaches nothing and the second one does.
    EXPECT_EQ(LoadLibraryW(u"IKWALPHA.DLL"), m);
    EXPECT_EQ(InfoOf(m)->attaches, 1);

    Entry<void (*)(AlphaDetachObserver)>(m, "AlphaObserveDetach")(OnDetach);
    FreeLibrary(m);
    EXPECT_EQ(g_detach.count, 0);
    FreeLibrary(m);
    EXPECT_EQ(g_detach.count, 1);
    EXPECT_EQ(g_detach.self, m);
    EXPECT_TRUE(g_detach.staticsAlive);
}

// Writes to standard error because a death test matches the child's error output; a global set in
// the child would not reach the parent.
void ReportExitDetach(HINSTANCE /*self*/, bool staticsAlive, bool atExit) {
    std::fprintf(stderr, "detached: statics %s, at exit %s\n", staticsAlive ? "alive" : "gone",
                 atExit ? "yes" : "no");
}

// Leaves the module loaded on purpose, so that its shut-down hook has to run at process end. A
// failed load leaves with 99 through _Exit, which runs no exit handlers and cannot pass for the
// expected codes 0 and 3.
void LoadObservedAlpha() {
    const HMODULE m = LoadLibraryW(u"IKWALPHA.DLL");
    if (m == nullptr) {
        std::_Exit(99);
    }
    Entry<void (*)(AlphaDetachObserver)>(m, "AlphaObserveDetach")(ReportExitDetach);
}

TEST(ModuleDeathTest, ShutDownHooksRunAtProcessEndBeforeTheStaticsGo) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\IKWALPHA.DLL");
    EXPECT_EXIT(
        {
            LoadObservedAlpha();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "detached: statics alive, at exit yes");
    // ExitProcess must run the same hooks as std::exit and still pass its code on.
    EXPECT_EXIT(
        {
            LoadObservedAlpha();
            ExitProcess(3);
        },
        ::testing::ExitedWithCode(3), "detached: statics alive, at exit yes");
}

TEST(Module, LoadFailuresAnswerWindowsCodes) {
    TestRoot root;
    Place(root, TM_REFUSES, "C:\\Windows\\System32\\REFUSES.DLL");
    // This is a loadable module, so its failure comes from the setting below alone. The setting is
    // made in lower case and cleared in upper case, and both must reach the same module.
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\TWAPI.DLL");
    root.WriteFile("C:\\Windows\\System32\\TEXT.DLL", "not a module");
    ikw::SetModuleLoadFails(u"twapi.dll", true);
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    const Case cases[] = {
        {u"REFUSES.DLL", ERROR_DLL_INIT_FAILED}, {u"TEXT.DLL", ERROR_BAD_EXE_FORMAT},
        {u"NOWHERE.DLL", ERROR_MOD_NOT_FOUND},   {u"D:\\X.DLL", ERROR_MOD_NOT_FOUND},
        {u"TWAPI", ERROR_MOD_NOT_FOUND},         {u"", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ikw::ToUtf8(c.name));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A module that refuses to start must not stay behind as loaded.
    EXPECT_FALSE(ikw::IsModuleLoaded(u"REFUSES.DLL"));
    ikw::SetModuleLoadFails(u"TWAPI.DLL", false);
    const HMODULE m = LoadLibraryW(u"TWAPI");
    EXPECT_NE(m, nullptr);
    FreeLibrary(m);
}

// A module file cut short, empty, a folder, or with a segment beyond its end is refused with the
// bad-format code before the system loader maps it (a mapping past the end would fault).
TEST(Module, MalformedModuleFilesAnswerBadFormat) {
    TestRoot root;
    // A module that refuses to start: the loader gets as far as starting it only when the file
    // passed the check.
    Place(root, TM_REFUSES, "C:\\Windows\\System32\\WHOLE.DLL");
    const std::string whole = root.ReadFile("C:\\Windows\\System32\\WHOLE.DLL");
    // Makes sure that the cuts to 20 and 64 bytes below really shorten the file.
    ASSERT_GT(whole.size(), 4096u);
    // Where the load segments' file contents end; the first one made larger than the file.
    std::string beyond = whole;
    std::uint64_t tableOffset = 0;
    // These are offsets in a 64-bit ELF header: 0x20 holds the position of the program header
    // table, 0x36 the size of one entry and 0x38 their number. The bytes are copied out because
    // the string's data need not be aligned for wider reads.
    std::memcpy(&tableOffset, beyond.data() + 0x20, 8);
    std::uint16_t entrySize = 0;
    std::uint16_t count = 0;
    std::memcpy(&entrySize, beyond.data() + 0x36, 2);
    std::memcpy(&count, beyond.data() + 0x38, 2);
    std::uint64_t loadEnd = 0;
    bool grown = false;
    for (std::size_t i = 0, at = tableOffset; i < count; ++i, at += entrySize) {
        std::uint32_t type = 0;
        std::uint64_t offset = 0;
        std::uint64_t fileBytes = 0;
        std::memcpy(&type, beyond.data() + at, 4);
        std::memcpy(&offset, beyond.data() + at + 0x08, 8);
        std::memcpy(&fileBytes, beyond.data() + at + 0x20, 8);
        // Type 1 is a segment that is loaded into memory; the other entries do not count towards
        // the end.
        if (type != 1) {
            continue;
        }
        // Uses the sizes read before the entry is changed, so it describes the whole file.
        // Segments ending at 3000 and 9000 would give 9000, and the cuts below would then be at
        // 4500 and 8999.
        loadEnd = std::max(loadEnd, offset + fileBytes);
        if (!grown) {
            // Twice the file size is past the end at any segment offset. The size in memory at
            // 0x28 grows with the size in the file at 0x20, as it may not be the smaller one.
            const std::uint64_t huge = whole.size() * 2;
            std::memcpy(beyond.data() + at + 0x20, &huge, 8);
            std::memcpy(beyond.data() + at + 0x28, &huge, 8);
            grown = true;
        }
    }
    ASSERT_TRUE(grown);
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"EMPTY.DLL", ""},
        {"MAGIC.DLL", whole.substr(0, 20)},
        {"HEADER.DLL", whole.substr(0, 64)},
        {"HALF.DLL", whole.substr(0, loadEnd / 2)},
        {"LASTBYTE.DLL", whole.substr(0, loadEnd - 1)},
        {"BEYOND.DLL", beyond},
    };
    for (const auto& c : cases) {
        root.WriteFile(std::string("C:\\Windows\\System32\\") + c.file, c.bytes);
    }
    fs::create_directories(root.Host("C:\\Windows\\System32\\FOLDER.DLL"));
    for (const char* file :
         {"EMPTY.DLL", "MAGIC.DLL", "HEADER.DLL", "HALF.DLL", "LASTBYTE.DLL", "BEYOND.DLL", "FOLDER.DLL"}) {
        SCOPED_TRACE(file);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(ikw::FromUtf8(file).c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    }
    EXPECT_EQ(LoadLibraryW(u"WHOLE.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
}

TEST(Module, SearchOrderIsExecutableFolderSystemThenWindowsAndNeverTheCurrentDirectory) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Work\\CWDONLY.DLL");
    ikw::SetCurrentDirectoryPath(u"C:\\Work");
    EXPECT_EQ(LoadLibraryW(u"CWDONLY.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryW(u".\\CWDONLY.DLL"), nullptr);
    ikw::SetCurrentDirectoryPath(u"C:\\");
    EXPECT_EQ(LoadLibraryW(u"Work\\CWDONLY.DLL"), nullptr);

    // Each name lies in two folders: the good copy where the search must stop first.
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\PICK.DLL");
    Place(root, TM_REFUSES, "C:\\Windows\\PICK.DLL");
    Place(root, TM_ALPHA, "C:\\Windows\\LAST.DLL");
    Place(root, TM_ALPHA, "C:\\App\\FIRST.DLL");
    Place(root, TM_REFUSES, "C:\\Windows\\System32\\FIRST.DLL");
    // Makes C:\App the executable's folder. FIRST must then come from there and not from System32,
    // PICK from System32 and not from Windows, and LAST from Windows, the only folder that has it.
    // A wrong choice loads the library that refuses to start and gives null.
    ikw::SetExecutablePath(u"C:\\App\\PROG.EXE");
    for (const char16_t* name : {u"PICK", u"LAST.DLL", u"FIRST.DLL"}) {
        SCOPED_TRACE(ikw::ToUtf8(name));
        const HMODULE m = LoadLibraryW(name);
        EXPECT_NE(m, nullptr);
        FreeLibrary(m);
    }
    WCHAR exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(std::u16string(exe), u"C:\\App\\PROG.EXE");
    EXPECT_EQ(GetModuleHandleW(u"prog.exe"), GetModuleHandleW(nullptr));
}

TEST(Module, LayerNamesAndIsWow64ProcessBySetting) {
    TestRoot root;
    const HMODULE kernel = GetModuleHandleW(u"kernel32");
    ASSERT_NE(kernel, nullptr);
    // Other system library names answer with the same handle as kernel32, and asking for an entry
    // gives the address of the function linked into this program.
    EXPECT_EQ(LoadLibraryW(u"RichEd32.Dll"), kernel);
    EXPECT_EQ(GetModuleHandleW(u"Shell32.dll"), kernel);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetLastError")),
              reinterpret_cast<void*>(&GetLastError));

    using IsWow64 = BOOL (*)(HANDLE, PBOOL);
    struct Case {
        const char* setting;
        bool present;
        BOOL answer;
    };
    for (const Case& c : {Case{"", true, FALSE}, Case{"1", true, TRUE}, Case{"absent", false, FALSE}}) {
        SCOPED_TRACE(c.setting);
        ikw::SetSetting("IKW_WOW64", c.setting);
        // Looked up again for each row, because the setting decides whether the entry exists at
        // all as well as what it answers.
        const auto fn =
            reinterpret_cast<IsWow64>(GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process"));
        ASSERT_EQ(fn != nullptr, c.present);
        if (fn != nullptr) {
            // 2 is neither TRUE nor FALSE, so a call that left the value alone would fail the
            // check.
            BOOL wow = 2;
            EXPECT_TRUE(fn(GetCurrentProcess(), &wow));
            EXPECT_EQ(wow, c.answer);
        }
    }
}

TEST(Module, GuardedCallTurnsAnOutsideExceptionIntoTheFailureValue) {
    TestRoot root;
    Place(root, TM_ALPHA, "C:\\Windows\\System32\\IKWALPHA.DLL");
    const HMODULE m = LoadLibraryW(u"IKWALPHA.DLL");
    ASSERT_NE(m, nullptr);
    // With 0 the entry returns 5; with 1 it throws, and the guard gives back its first argument,
    // -99, instead of letting the exception through.
    const auto fn = Entry<int (*)(int)>(m, "AlphaThrow");
    EXPECT_EQ(ikw::GuardedCall(-99, fn, 0), 5);
    EXPECT_EQ(ikw::GuardedCall(-99, fn, 1), -99);
    FreeLibrary(m);
}

} // namespace
