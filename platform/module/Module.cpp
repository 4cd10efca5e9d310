/*
 * Implements the Win32 module calls on top of dlopen, dlsym and link maps. Load resolves a Windows
 * name to a host file, registers a Module under a new handle, opens it and runs its start-up hook;
 * FreeLibrary undoes this when the last reference goes. The executable and the layer itself have
 * fixed handles and are never counted or unloaded. All state sits in one Loader behind a recursive
 * mutex, and the helpers that read it directly expect the caller to hold that lock.
 */
#include "win/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ikw/elfsection.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/root.h"
#include "ikw/text.h"
#include "win/codepage.h"
#include "win/error.h"

namespace ikw {
namespace {

// Module handles are their own small integers, apart from the kernel handle table's values,
// and a freed module's value is never given out again.
constexpr DWORD kExecutableHandle = 0x00400000;
constexpr DWORD kLayerHandle = 0x00500000;
constexpr DWORD kFirstModuleHandle = 0x10000000;
// Handles run from 0x10000000 to 0xF0000000 in steps of 0x1000, which leaves room for 917505 loads
// in the life of the process.
constexpr DWORD kModuleHandleStep = 0x1000;
constexpr DWORD kLastModuleHandle = 0xF0000000;

// The names the layer itself answers for (their stems, folded).
constexpr std::array<std::u16string_view, 24> kLayerNames = {
    u"kernel32", u"user32",   u"gdi32",   u"advapi32", u"shell32", u"comctl32", u"comdlg32", u"riched32",
    u"riched20", u"winspool", u"version", u"winmm",    u"ole32",   u"oleaut32", u"shlwapi",  u"rpcrt4",
    u"msvcrt",   u"ntdll",    u"imm32",   u"uxtheme",  u"ws2_32",  u"wsock32",  u"msvcp60",  u"crtdll"};
constexpr std::u16string_view kLayerFileName = u"C:\\Windows\\System32\\kernel32.dll";
constexpr const char* kMainSymbol = "IkwModuleMain";
constexpr const char* kOrdinalSymbol = "IkwOrdinalTable";
// Bounds the scan of an ordinal table that has no terminating entry.
constexpr std::size_t kMaxOrdinalEntries = 65536;

using ModuleMain = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// One loaded library. Device and inode identify the file, so two paths to it share one entry.
// While dlopen is still running the entry is already listed with dl and map null; code that needs
// the library open must check dl first. attached is set once the start-up hook has succeeded, and
// detachedAtExit keeps the exit hook from running twice.
struct Module {
    DWORD handle = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string hostPath;
    std::u16string windowsPath;
    std::u16string fileKey; // folded file name
    void* dl = nullptr;
    link_map* map = nullptr;
    ModuleMain main = nullptr;
    int refs = 0;
    bool attached = false;
    bool detachedAtExit = false;
};

struct Loader {
    // Held across dlopen and the start-up hook, like the Windows loader lock, so a module that
    // loads others (or itself) while it starts finds a consistent list.
    std::recursive_mutex lock;
    std::map<DWORD, std::shared_ptr<Module>> modules;
    std::map<std::u16string, ModuleCounts> counts;
    std::set<std::u16string> failing;
    std::set<std::pair<std::u16string, std::string>> hidden; // (folded file name, entry)
    std::u16string executableOverride;
    DWORD next = kFirstModuleHandle;
};

Loader& TheLoader() {
    static auto* loader = new Loader; // outlives the static objects of every module
    return *loader;
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

std::u16string LastComponent(std::u16string_view path) {
    // The colon counts as a separator too, so "C:foo.dll" yields "foo.dll".
    const auto pos = path.find_last_of(u"\\/:");
    return std::u16string(pos == std::u16string_view::npos ? path : path.substr(pos + 1));
}

std::u16string Stem(std::u16string_view fileName) {
    // Cuts at the first dot, not the last: "kernel32.dll" and "kernel32.x.dll" both give
    // "kernel32". Without a dot, min turns npos into the full length.
    return FoldString(fileName.substr(0, std::min(fileName.find(u'.'), fileName.size())));
}

bool IsLayerName(std::u16string_view fileName) {
    const std::u16string stem = Stem(fileName);
    return std::find(kLayerNames.begin(), kLayerNames.end(), stem) != kLayerNames.end();
}

// The Windows path of a host file, also when the root was named through a symbolic link.
std::u16string WindowsPathOf(const std::string& hostPath) {
    std::u16string path = HostToWindowsPath(hostPath);
    if (!path.empty()) {
        return path;
    }
    // /proc/self/exe gives a path with links resolved, which need not begin with RootDir(). If the
    // root /r links to /data/r, then /data/r/a/b is retried as /r/a/b. The slash at the end of the
    // prefix keeps /data/r2 from matching.
    char root[PATH_MAX];
    if (::realpath(RootDir().c_str(), root) != nullptr) {
        const std::string prefix = std::string(root) + "/";
        if (hostPath.compare(0, prefix.size(), prefix) == 0) {
            return HostToWindowsPath(RootDir() + "/" + hostPath.substr(prefix.size()));
        }
    }
    return {};
}

// The executable's Windows path, and whether it lies in the root (only then is its folder
// searched).
std::u16string ExecutablePath(bool& inRoot) {
    // Reads the override without locking, so the loader lock must be held.
    Loader& l = TheLoader();
    if (!l.executableOverride.empty()) {
        inRoot = true;
        return l.executableOverride;
    }
    char host[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", host, sizeof host - 1);
    std::string exe = n > 0 ? std::string(host, static_cast<std::size_t>(n)) : std::string("program");
    std::u16string path = WindowsPathOf(exe);
    inRoot = !path.empty();
    if (path.empty()) {
        // A program outside the machine (a test) is shown at the top of the drive.
        path = u"C:\\" + FromUtf8(exe.substr(exe.find_last_of('/') + 1));
    }
    return path;
}

bool RegularFile(const std::string& host, struct stat& st) {
    // stat follows symbolic links, so the device and inode are those of the target file.
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Windows names to try for `name`: without an extension ".dll" is tried first; a trailing
// dot means "no extension".
std::vector<std::u16string> Candidates(std::u16string_view name) {
    // Only the last component is checked for a dot: "a.b\foo" still gets ".dll". "foo" gives
    // "foo.dll" then "foo", "foo." gives "foo", and "foo.ocx" stays as it is.
    const std::u16string file = LastComponent(name);
    if (!file.empty() && file.back() == u'.') {
        return {std::u16string(name.substr(0, name.size() - 1))};
    }
    if (file.find(u'.') == std::u16string::npos) {
        return {std::u16string(name) + u".dll", std::u16string(name)};
    }
    return {std::u16string(name)};
}

std::vector<std::u16string> SearchFolders() {
    // The order is the search order: the program's own folder comes before the system folders.
    std::vector<std::u16string> folders;
    bool inRoot = false;
    const std::u16string exe = ExecutablePath(inRoot);
    if (inRoot) {
        folders.push_back(exe.substr(0, exe.find_last_of(u'\\')));
    }
    folders.emplace_back(u"C:\\Windows\\System32");
    folders.emplace_back(u"C:\\Windows");
    return folders;
}

// Whether the system loader can map the file: checked against its own headers first, since a
// file cut short would fault inside the loader rather than fail.
bool LoadableImage(const std::string& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a pipe is refused below
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    const bool fits =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ElfImageFits(
            [fd](std::uint64_t offset, void* into, std::size_t length) {
                // A short read counts as a failure, so headers that run past the end of the file
                // are refused.
                return ::pread(fd, into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
            },
            static_cast<std::uint64_t>(st.st_size));
    ::close(fd);
    return fits;
}

enum class Resolved { File, Layer, Missing, NotAFile };

// Finds the file LoadLibraryW means. The current directory is never part of the search: a
// relative path with folders is looked up under the search folders too.
Resolved ResolveLibrary(std::u16string_view name, std::string& host, struct stat& st) {
    // Either a drive with a separator, as in "C:\x", or a leading separator counts as absolute.
    // Such a name is tried as given, without the search folders.
    const bool absolute = (name.size() >= 3 && name[1] == u':' && IsSeparator(name[2])) ||
                          (!name.empty() && IsSeparator(name[0]));
    std::vector<std::u16string> paths;
    for (const std::u16string& candidate : Candidates(name)) {
        if (absolute) {
            paths.push_back(candidate);
        } else {
            // The candidates form the outer loop, so "foo.dll" is tried in every folder before
            // plain "foo" is tried in the first.
            for (const std::u16string& folder : SearchFolders()) {
                paths.push_back(folder + u"\\" + candidate);
            }
        }
    }
    const bool bare = name.find_first_of(u"\\/:") == std::u16string_view::npos;
    // A bare layer name is settled before the disk is searched, so a file called kernel32.dll
    // beside the program does not replace the layer. With a path in front, the file is looked for
    // first and the layer answers only if there is none.
    if (bare && IsLayerName(name)) {
        return Resolved::Layer;
    }
    bool folder = false;
    for (const std::u16string& path : paths) {
        DWORD error = 0;
        if (!MapPath(path, host, error)) {
            // A path that cannot be mapped is skipped rather than ending the search.
            continue;
        }
        if (RegularFile(host, st)) {
            // host and st describe the library only on this return; with the other results they
            // may hold leftovers from a failed try.
            return Resolved::File;
        }
        // Remembers that some candidate named a directory, so that the caller can report a bad
        // image instead of a missing module.
        folder = folder || (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    if (IsLayerName(LastComponent(name))) {
        return Resolved::Layer;
    }
    return folder ? Resolved::NotAFile : Resolved::Missing;
}

void* LayerDl() {
    static void* dl = [] {
        Dl_info info{};
        // Finds the file that contains LoadLibraryW itself. RTLD_NOLOAD then only fetches a handle
        // to what is already mapped and never loads a second copy.
        if (::dladdr(reinterpret_cast<void*>(&LoadLibraryW), &info) == 0 || info.dli_fname == nullptr) {
            return static_cast<void*>(nullptr);
        }
        return ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }();
    return dl;
}

link_map* MapOf(void* dl) {
    link_map* map = nullptr;
    if (dl == nullptr || ::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0) {
        return nullptr;
    }
    return map;
}

void* ExecutableDl() {
    // A null name gives the main program. Its dlsym also searches other global libraries, which
    // OwnSymbol filters out.
    static void* dl = ::dlopen(nullptr, RTLD_NOW);
    return dl;
}

// The dlopen handle and link map behind a module handle (loader lock held).
bool DlOf(HMODULE module, void*& dl, link_map*& map) {
    const DWORD value = IkwHandleValue(module);
    // A null handle means the executable, as it does in GetModuleHandle and GetModuleFileName.
    if (value == 0 || value == kExecutableHandle) {
        dl = ExecutableDl();
    } else if (value == kLayerHandle) {
        dl = LayerDl();
    } else {
        const auto& modules = TheLoader().modules;
        const auto it = modules.find(value);
        // An entry without dl is still inside dlopen, so there is nothing yet to look symbols up
        // in.
        if (it == modules.end() || it->second->dl == nullptr) {
            return false;
        }
        dl = it->second->dl;
        map = it->second->map;
        return true;
    }
    map = MapOf(dl);
    return dl != nullptr;
}

void* OwnSymbol(void* dl, link_map* map, const char* symbol) {
    void* address = ::dlsym(dl, symbol);
    if (address == nullptr) {
        return nullptr;
    }
    // dlsym also searches the libraries the module links against; only its own definitions count.
    Dl_info info{};
    link_map* owner = nullptr;
    // dladdr1 tells which loaded object contains the address. If that is a dependency rather than
    // this module, the symbol counts as not found.
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != map) {
        return nullptr;
    }
    return address;
}

// Whether a host file is this process's executable (which is never loaded a second time).
bool IsHidden(HMODULE module, const char* entry) {
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    if (l.hidden.empty()) {
        return false;
    }
    // Only entries in the module list can match, so exports of the layer and the executable are
    // never hidden.
    const auto it = l.modules.find(IkwHandleValue(module));
    return it != l.modules.end() && l.hidden.count({it->second->fileKey, entry}) != 0;
}

bool IsExecutableFile(const struct stat& st) {
    struct stat self {};
    // Compares device and inode, so a link or another spelling of the path is recognised as well.
    return ::stat("/proc/self/exe", &self) == 0 && self.st_dev == st.st_dev && self.st_ino == st.st_ino;
}

std::shared_ptr<Module> FindLoaded(dev_t device, ino_t inode) {
    // Also returns an entry that is still inside dlopen; that is how a module loading itself gets
    // its own handle back.
    for (const auto& [value, module] : TheLoader().modules) {
        if (module->device == device && module->inode == inode) {
            return module;
        }
    }
    return nullptr;
}

void DetachAllAtExit() {
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    // Handles only grow, so walking the map backwards detaches the latest loaded module first.
    for (auto it = l.modules.rbegin(); it != l.modules.rend(); ++it) {
        Module& m = *it->second;
        if (m.attached && !m.detachedAtExit && m.main != nullptr) {
            // Set before the hook is called, so a hook that ends up here again is not run a second
            // time.
            m.detachedAtExit = true;
            // Under the Win32 convention a non-null last argument means that the process is
            // ending; FreeLibrary passes null instead.
            m.main(reinterpret_cast<HINSTANCE>(IkwMakeHandle(m.handle)), DLL_PROCESS_DETACH,
                   reinterpret_cast<LPVOID>(1));
        }
    }
}

HMODULE AsModule(DWORD value) {
    return reinterpret_cast<HMODULE>(IkwMakeHandle(value));
}

HMODULE Load(std::u16string_view name) {
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    if (name.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string host;
    struct stat st {};
    const Resolved how = ResolveLibrary(name, host, st);
    if (how == Resolved::Layer) {
        return AsModule(kLayerHandle);
    }
    if (how == Resolved::Missing || how == Resolved::NotAFile) {
        SetLastError(how == Resolved::Missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // The key comes from the file that was found, not from the name asked for, so "foo" and
    // "foo.dll" share their counts and scripted failures.
    const std::u16string fileKey = FoldString(FromUtf8(host.substr(host.find_last_of('/') + 1)));
    // Checked before the list of loaded modules, so a scripted failure also stops a further load
    // of a module that is already open.
    if (l.failing.count(fileKey) != 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (IsExecutableFile(st)) {
        return AsModule(kExecutableHandle);
    }
    // A repeated load only adds a reference and a count; the start-up hook does not run again.
    if (auto loaded = FindLoaded(st.st_dev, st.st_ino)) {
        ++loaded->refs;
        ++l.counts[fileKey].loads;
        return AsModule(loaded->handle);
    }
    // The last value itself may still be given out. After that next is 0xF0001000, which ends up
    // here instead of wrapping round to small values.
    if (l.next > kLastModuleHandle) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!LoadableImage(host)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto module = std::make_shared<Module>();
    module->handle = l.next;
    // Moved on before the load is known to succeed, so a failed load uses up its value too and no
    // stale handle can match a later module.
    l.next += kModuleHandleStep;
    module->device = st.st_dev;
    module->inode = st.st_ino;
    module->hostPath = host;
    module->windowsPath = WindowsPathOf(host);
    module->fileKey = fileKey;
    module->refs = 1;
    // Registered before dlopen: a module that loads itself while its statics are built gets the
    // same handle.
    l.modules.emplace(module->handle, module);
    void* dl = ::dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        // Takes back the early registration; otherwise later loads of the same file would find an
        // entry that never opened.
        l.modules.erase(module->handle);
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    module->dl = dl;
    module->map = MapOf(dl);
    // The hook is optional and must be the module's own definition. Without the OwnSymbol check, a
    // library without a hook could pick up one from a library it links against.
    module->main = reinterpret_cast<ModuleMain>(OwnSymbol(dl, module->map, kMainSymbol));
    const HMODULE self = AsModule(module->handle);
    if (module->main != nullptr) {
        if (!module->main(self, DLL_PROCESS_ATTACH, nullptr)) {
            // A refused start still gets a detach call, as on Windows, so the module can release
            // what it had set up. attached is still false, so the exit hooks skip it.
            module->main(self, DLL_PROCESS_DETACH, nullptr);
            l.modules.erase(module->handle);
            ::dlclose(dl);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        module->attached = true;
        // Registered after the module's own static objects, so it runs before they are destroyed.
        std::atexit(DetachAllAtExit);
    }
    ++l.counts[fileKey].loads;
    return self;
}

// A narrow name in the ANSI code page.
std::u16string Widen(LPCSTR text) {
    // The terminator is part of n and is removed at the end. There is no null check here; the
    // callers make it first.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::u16string wide(n > 0 ? static_cast<std::size_t>(n) : 1, u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    }
    wide.pop_back();
    return wide;
}

} // namespace

void* ModuleSymbol(HMODULE module, const char* symbol) {
    if (symbol == nullptr) {
        return nullptr;
    }
    // The lock covers both the handle lookup and the symbol search, so another thread cannot free
    // the module in between.
    std::lock_guard guard(TheLoader().lock);
    void* dl = nullptr;
    link_map* map = nullptr;
    if (!DlOf(module, dl, map)) {
        return nullptr;
    }
    return OwnSymbol(dl, map, symbol);
}

HMODULE ModuleFromAddress(const void* address) {
    Dl_info info{};
    link_map* owner = nullptr;
    if (address == nullptr ||
        ::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) {
        return nullptr;
    }
    Loader& l = TheLoader();
    std::lock_guard guard(l.lock);
    for (const auto& [value, module] : l.modules) {
        // A module still inside dlopen has no map yet and is not found by this comparison.
        if (module->map == owner) {
            return AsModule(value);
        }
    }
    if (owner == MapOf(LayerDl())) {
        return AsModule(kLayerHandle);
    }
    if (owner == MapOf(ExecutableDl())) {
        return AsModule(kExecutableHandle);
    }
    // The address lies in some other library, such as one that a module links against, and no
    // handle exists for it.
    return nullptr;
}

HMODULE LayerModule() {
    return AsModule(kLayerHandle);
}

void SetExecutablePath(std::u16string_view windowsPath) {
    std::lock_guard guard(TheLoader().lock);
    // An empty path removes the override, because ExecutablePath tests it for emptiness.
    TheLoader().executableOverride = std::u16string(windowsPath);
}

ModuleCounts ModuleCallCounts(std::u16string_view fileName) {
    std::lock_guard guard(TheLoader().lock);
    const auto& counts = TheLoader().counts;
    const auto it = counts.find(FoldString(fileName));
    // A name without recorded calls gives a default ModuleCounts, and the lookup adds no entry.
    return it == counts.end() ? ModuleCounts{} : it->second;
}

void SetModuleLoadFails(std::u16string_view fileName, bool fails) {
    std::lock_guard guard(TheLoader().lock);
    if (fails) {
        TheLoader().failing.insert(FoldString(fileName));
    } else {
        TheLoader().failing.erase(FoldString(fileName));
    }
}

void SetExportHidden(std::u16string_view fileName, const char* entry, bool hidden) {
    if (entry == nullptr) {
        return;
    }
    std::lock_guard guard(TheLoader().lock);
    // The file name is folded but the entry name is kept exactly, since export names are
    // case-sensitive.
    auto key = std::make_pair(FoldString(fileName), std::string(entry));
    if (hidden) {
        TheLoader().hidden.insert(std::move(key));
    } else {
        TheLoader().hidden.erase(key);
    }
}

namespace {

// Counts and scripted failures belong to one test's machine; the modules stay loaded.
void ResetModuleScripts() {
    std::lock_guard guard(TheLoader().lock);
    TheLoader().counts.clear();
    TheLoader().failing.clear();
    TheLoader().hidden.clear();
    TheLoader().executableOverride.clear();
}

// Runs during static initialization and hooks ResetModuleScripts into the machine reset.
[[maybe_unused]] const bool g_resetModules = (AddMachineReset(&ResetModuleScripts), true);

} // namespace

bool IsModuleLoaded(std::u16string_view fileName) {
    std::lock_guard guard(TheLoader().lock);
    // Compares whole file names: "foo" does not find "foo.dll", whereas GetModuleHandleW would try
    // the extension.
    const std::u16string key = FoldString(fileName);
    for (const auto& [value, module] : TheLoader().modules) {
        if (module->fileKey == key) {
            return true;
        }
    }
    return false;
}

// ExitProcess runs the shut-down hooks itself before it ends the process without destructors.
IKW_API void RunModuleExitHooks() {
    // The detachedAtExit flags make this harmless alongside the atexit handler: whichever comes
    // second finds nothing left to detach.
    DetachAllAtExit();
}

} // namespace ikw

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ikw::Load(ikw::WideView(lpLibFileName));
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ikw::Load(ikw::Widen(lpLibFileName));
}

// Every module is code here, so the flags change nothing.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE /*hFile*/, DWORD /*dwFlags*/) {
    return LoadLibraryW(lpLibFileName);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    const DWORD value = IkwHandleValue(hLibModule);
    // These two are never unloaded, so the call succeeds without touching any count.
    if (value == ikw::kLayerHandle || value == ikw::kExecutableHandle) {
        return TRUE;
    }
    ikw::Loader& l = ikw::TheLoader();
    std::lock_guard guard(l.lock);
    const auto it = l.modules.find(value);
    if (it == l.modules.end() || it->second->dl == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // This copy keeps the Module alive past the erase below, because dl is still needed for
    // dlclose.
    const std::shared_ptr<ikw::Module> module = it->second;
    ++l.counts[module->fileKey].frees;
    if (--module->refs > 0) {
        return TRUE;
    }
    // attached implies that main is set. The hook must run while the code is still mapped, and not
    // again if the exit hooks have already run it.
    if (module->attached && !module->detachedAtExit) {
        module->main(hLibModule, DLL_PROCESS_DETACH, nullptr);
    }
    // Removed before dlclose, so destructors that run during the unload no longer find the module
    // in the list.
    l.modules.erase(value);
    ::dlclose(module->dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (lpProcName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const char* name = lpProcName;
    // A pointer value below 65536 is an ordinal, not a string, and must not be read as text.
    if (IS_INTRESOURCE(lpProcName)) {
        const auto ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpProcName));
        const auto* table =
            static_cast<const IkwOrdinalEntry*>(ikw::ModuleSymbol(hModule, ikw::kOrdinalSymbol));
        name = nullptr;
        // The module's table maps ordinals to export names and ends at a null name. If ordinal 5
        // is listed with the name Foo, the rest of the function acts as if Foo had been asked for,
        // hidden exports included. Ordinal 0 never matches.
        for (std::size_t i = 0; table != nullptr && i < ikw::kMaxOrdinalEntries && table[i].name != nullptr;
             ++i) {
            if (ordinal != 0 && table[i].ordinal == ordinal) {
                name = table[i].name;
                break;
            }
        }
        if (name == nullptr) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
    }
    // The setting "absent" imitates a system without this function, for callers that probe for it
    // before use.
    if (IkwHandleValue(hModule) == ikw::kLayerHandle && std::string_view(name) == "IsWow64Process" &&
        ikw::Setting("IKW_WOW64") == "absent") {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    void* address = ikw::IsHidden(hModule, name) ? nullptr : ikw::ModuleSymbol(hModule, name);
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    if (lpModuleName == nullptr) {
        return ikw::AsModule(ikw::kExecutableHandle);
    }
    const std::u16string_view name = ikw::WideView(lpModuleName);
    ikw::Loader& l = ikw::TheLoader();
    std::lock_guard guard(l.lock);
    // Loaded modules are checked before the executable, and the layer last. No branch adds a
    // reference, so the handle stays valid only as long as the module remains loaded for some
    // other reason.
    const bool bare = name.find_first_of(u"\\/:") == std::u16string_view::npos;
    if (bare) {
        for (const std::u16string& candidate : ikw::Candidates(name)) {
            const std::u16string key = ikw::FoldString(candidate);
            for (const auto& [value, module] : l.modules) {
                if (module->fileKey == key && module->dl != nullptr) {
                    return ikw::AsModule(value);
                }
            }
            bool inRoot = false;
            // The executable matches by its full file name: for a program app.exe, "app.exe" finds
            // it, but "app" is tried only as "app.dll" and "app".
            if (ikw::EqualNoCase(ikw::LastComponent(ikw::ExecutablePath(inRoot)), key)) {
                return ikw::AsModule(ikw::kExecutableHandle);
            }
        }
        if (ikw::IsLayerName(name)) {
            return ikw::AsModule(ikw::kLayerHandle);
        }
    } else {
        // A name with a path is matched by file identity and no folders are searched. Nothing gets
        // loaded: a file that exists but is not in the list ends in ERROR_MOD_NOT_FOUND.
        for (const std::u16string& candidate : ikw::Candidates(name)) {
            std::string host;
            DWORD error = 0;
            struct stat st {};
            if (ikw::MapPath(candidate, host, error) && ikw::RegularFile(host, st)) {
                if (ikw::IsExecutableFile(st)) {
                    return ikw::AsModule(ikw::kExecutableHandle);
                }
                if (const auto module = ikw::FindLoaded(st.st_dev, st.st_ino)) {
                    return ikw::AsModule(module->handle);
                }
            }
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
    if (lpModuleName == nullptr) {
        return GetModuleHandleW(nullptr);
    }
    const std::u16string name = ikw::Widen(lpModuleName);
    return GetModuleHandleW(name.c_str());
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    // Copied under the lock, so the module may be freed while the caller's buffer is being filled.
    std::u16string path;
    {
        ikw::Loader& l = ikw::TheLoader();
        std::lock_guard guard(l.lock);
        const DWORD value = IkwHandleValue(hModule);
        if (value == 0 || value == ikw::kExecutableHandle) {
            bool inRoot = false;
            path = ikw::ExecutablePath(inRoot);
        } else if (value == ikw::kLayerHandle) {
            path = ikw::kLayerFileName;
        } else {
            const auto it = l.modules.find(value);
            if (it == l.modules.end()) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return 0;
            }
            path = it->second->windowsPath;
        }
    }
    if (lpFilename == nullptr || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a place too, so a path of exactly nSize characters is already too long.
    // With 10 characters and nSize 5, four characters and a terminator are written and 5 is
    // returned.
    if (path.size() >= nSize) {
        std::copy_n(path.begin(), nSize - 1, lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(path.begin(), path.end(), lpFilename);
    lpFilename[path.size()] = 0;
    // On success the length excludes the terminator, so it is always below nSize; a result equal
    // to nSize means the path was cut.
    return static_cast<DWORD>(path.size());
}

BOOL IsWow64Process(HANDLE /*hProcess*/, PBOOL Wow64Process) {
    // The process handle is ignored: the answer comes from the setting alone and is the same for
    // every process.
    if (Wow64Process == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *Wow64Process = ikw::Setting("IKW_WOW64") == "1" ? TRUE : FALSE;
    return TRUE;
}
