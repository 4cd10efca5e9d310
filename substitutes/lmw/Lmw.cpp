// The language module library. Each instance keeps the driver name and data file it was
// initialised with; a path is the library's own folder joined with the data file's value.
#include "lmw/Lmw.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/BoundedRecord.h"
#include "control/ControlLines.h"
#include "ikw/machine.h"
#include "ikw/modules.h"
#include "ikw/text.h"
#include "win/module.h"
#include "win/profile.h"

namespace {

// Holds its own copies of both strings, so the caller may free its LmwInitInfo once LMWInitialize
// has returned.
struct Instance {
    std::u16string driverName;
    std::u16string dataFile;
};

// Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8. The whole word must
// be a number, so "12x" is refused because parsing stops at the x. `out` is written only on
// success.
bool Int(const std::string& text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != 0) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// The single state that all the entry points share. An empty optional means the normal behaviour
// applies; a set one overrides it until a reset line clears it.
struct State {
    std::mutex lock;
    control::ControlFile file{"IKW_LMW_CONTROL"};
    std::optional<int> initializeResult;
    std::optional<int> pathResult;
    std::optional<std::u16string> path;
    std::map<int, Instance> instances;
    // Raised before use, so the first instance is 1 and 0 is not handed out first. Neither a reset
    // nor a release lowers it, which keeps a stale number from naming a newer instance.
    int lastInstance = 0;
    int initializeCount = 0;
    int uninitializeCount = 0;
    control::BoundedRecord calls{control::kMaxCallRecordBytes};

    static State& Get() {
        static State state;
        return state;
    }

    // Takes the lock itself, and the mutex is not recursive, so a caller must not already hold it.
    // Blank lines are accepted and change nothing.
    bool Apply(const std::string& line) {
        const std::vector<std::string> w = control::Words(line);
        std::lock_guard guard(lock);
        int v = 0;
        if (w.empty()) {
            return true;
        }
        // Live instances and the last number stay, so a caller that initialised before the reset
        // can still ask for paths and release its instance.
        if (w.size() == 1 && w[0] == "reset") {
            initializeResult.reset();
            pathResult.reset();
            path.reset();
            initializeCount = 0;
            uninitializeCount = 0;
            calls.Clear();
        } else if (w.size() == 2 && w[0] == "initialize-result" && Int(w[1], v)) {
            initializeResult = v;
        } else if (w.size() == 2 && w[0] == "path-result" && Int(w[1], v)) {
            pathResult = v;
        } else if (w[0] == "path" && line.find("path ") != std::string::npos) {
            // Cut from the raw line instead of the split words, so spaces inside the path survive:
            // "path C:\My Dir" gives "C:\My Dir".
            path = ikw::FromUtf8(line.substr(line.find("path ") + 5));
        } else {
            return false;
        }
        return true;
    }

    // The lines of the file IKW_LMW_CONTROL names, once per load.
    void LoadFileOnce() {
        // Entry points call this before they lock, because each line goes through Apply, which
        // would otherwise wait on a mutex its own thread holds.
        file.LoadOnce([this](const std::string& line) { Apply(line); });
    }
};

// The address of this very function identifies the module that contains it, so the answer is the
// library's folder and not the host program's. The last backslash is kept, ready for a file name:
// "C:\a\b.dll" gives "C:\a\".
std::u16string OwnFolder() {
    WCHAR path[MAX_PATH] = {};
    const HMODULE self = ikw::ModuleFromAddress(reinterpret_cast<const void*>(&OwnFolder));
    if (self == nullptr || GetModuleFileNameW(self, path, MAX_PATH) == 0) {
        return {};
    }
    const std::u16string_view view = ikw::WideView(path);
    return std::u16string(view.substr(0, view.rfind(u'\\') + 1));
}

std::string Narrow(LPCWSTR text) {
    return text == nullptr ? std::string("-") : ikw::ToUtf8(ikw::WideView(text));
}

} // namespace

extern "C" {

IKW_API int LMWInitialize(int version, const LmwInitInfo* info, int* instance) {
    State& s = State::Get();
    s.LoadFileOnce();
    std::lock_guard guard(s.lock);
    // Counted and recorded ahead of every check, so refused and forced calls show up in the
    // answers of LMWSimQuery too.
    ++s.initializeCount;
    s.calls.Add("LMWInitialize " + std::to_string(version) + " " +
                (info != nullptr ? Narrow(info->pDriverName) + " " + Narrow(info->pDataFile) + " " +
                                       std::to_string(info->wReserved)
                                 : std::string("-")));
    // A forced result returns before an instance is made: even a forced 1 leaves *instance
    // unwritten and adds nothing to the live instances.
    if (s.initializeResult) {
        return *s.initializeResult;
    }
    if (version != 1 || info == nullptr || instance == nullptr || info->pDataFile == nullptr) {
        return 0;
    }
    *instance = ++s.lastInstance;
    s.instances[*instance] = Instance{std::u16string(ikw::WideView(info->pDriverName)),
                                      std::u16string(ikw::WideView(info->pDataFile))};
    return 1;
}

IKW_API int LMWGetLibraryPath(int instance, LPCWSTR section, LPCWSTR key, LPWSTR out, LPDWORD size) {
    State& s = State::Get();
    s.LoadFileOnce();
    std::u16string answer;
    {
        // Held through the profile read, since `it` points into the map and a concurrent
        // LMWUnInitialize could erase that entry. The copy to the caller needs only the local
        // `answer`.
        std::lock_guard guard(s.lock);
        s.calls.Add("LMWGetLibraryPath " + std::to_string(instance) + " " + Narrow(section) + " " +
                    Narrow(key));
        // Comes before the argument checks, so a forced result is given even for an unknown
        // instance, with `out` and *size untouched.
        if (s.pathResult) {
            return *s.pathResult;
        }
        const auto it = s.instances.find(instance);
        if (it == s.instances.end() || section == nullptr || key == nullptr || out == nullptr ||
            size == nullptr) {
            return 0;
        }
        // A forced path replaces only the data file lookup; the instance and the arguments must
        // still have passed the check above.
        if (s.path) {
            answer = *s.path;
        } else {
            WCHAR name[MAX_PATH] = {};
            GetPrivateProfileStringW(section, key, u"", name, MAX_PATH, it->second.dataFile.c_str());
            // The default is empty too, so a missing key and a key with an empty value both end
            // here.
            if (name[0] == 0) {
                return 0;
            }
            answer = OwnFolder() + std::u16string(ikw::WideView(name));
        }
    }
    // On input *size is the room in characters and must cover the terminator; on success it
    // becomes the length without it. A path of 10 characters with *size 10 answers 2 and stores
    // 11; a second call with 11 succeeds and stores 10.
    if (*size < answer.size() + 1) {
        *size = static_cast<DWORD>(answer.size() + 1);
        return 2;
    }
    std::memcpy(out, answer.c_str(), (answer.size() + 1) * sizeof(WCHAR));
    *size = static_cast<DWORD>(answer.size());
    return 1;
}

IKW_API int LMWUnInitialize(int instance) {
    State& s = State::Get();
    std::lock_guard guard(s.lock);
    ++s.uninitializeCount;
    s.calls.Add("LMWUnInitialize " + std::to_string(instance));
    // The erase reports how many entries went, so releasing the same instance twice answers 1,
    // then 0.
    return s.instances.erase(instance) == 1 ? 1 : 0;
}

#ifndef LMW_OMIT_GETINFORMATION
IKW_API int LMWGetInformation(int instance, int what, LPVOID, LPDWORD) {
    State& s = State::Get();
    std::lock_guard guard(s.lock);
    s.calls.Add("LMWGetInformation " + std::to_string(instance) + " " + std::to_string(what));
    return 0;
}
#endif

IKW_API int LMWSimControl(const char* line) {
    return line != nullptr && State::Get().Apply(line) ? 0 : -1;
}

IKW_API int LMWSimQuery(const char* question, char* out, int size) {
    if (question == nullptr) {
        return -1;
    }
    State& s = State::Get();
    const std::vector<std::string> w = control::Words(question);
    std::string answer;
    {
        std::lock_guard guard(s.lock);
        if (w.size() != 1) {
            return -1;
        }
        if (w[0] == "calls") {
            answer = s.calls.Joined("\n");
        } else if (w[0] == "initialize-count") {
            answer = std::to_string(s.initializeCount);
        } else if (w[0] == "uninitialize-count") {
            answer = std::to_string(s.uninitializeCount);
        } else if (w[0] == "live-instances") {
            answer = std::to_string(s.instances.size());
        } else {
            return -1;
        }
    }
    // The terminator must fit but is not part of the returned length: the answer "12" needs a size
    // of 3 and returns 2.
    if (out == nullptr || size <= 0 || answer.size() + 1 > static_cast<std::size_t>(size)) {
        return -2;
    }
    std::memcpy(out, answer.c_str(), answer.size() + 1);
    return static_cast<int>(answer.size());
}

} // extern "C"
