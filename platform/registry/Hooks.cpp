/*
 * Holds in one process-wide HookState the failures registry calls are to report, two change
 * callbacks and a log of writes. FailCall and FailValueCall add rules whose paths went through
 * CanonicalFolded; InjectedFailure folds a call's path the same way and uses up the first rule
 * that fits. Rules and log share a mutex, while `armed` and the callbacks are atomics, so a call
 * with no rules set does not wait for the lock. Records are taken between StartWriteLog and
 * StopWriteLog, and ResetHooks returns it all to idle. The last two functions turn root names into
 * handles and back.
 */
#include "Hooks.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "ikw/machine.h"
#include "ikw/text.h"

namespace ikw::registry {
namespace {

struct Rule {
    Call call;
    std::u16string path;                 // folded
    std::optional<std::u16string> value; // folded; any value when empty
    LONG error;
    int remaining; // negative: for ever
};

// `lock` covers `rules`, `logging` and `log`; the atomics are read without it.
struct HookState {
    std::mutex lock;
    std::vector<Rule> rules;
    // Whether there are rules, read without the lock by every registry call.
    std::atomic<bool> armed{false};
    std::atomic<void (*)()> looked{nullptr};
    std::atomic<void (*)()> published{nullptr};
    bool logging = false;
    std::vector<WriteRecord> log;
};

// Built on first use and not deleted, so the reference stays valid until the process ends.
IKW_POLL_PATH HookState& State() {
    static auto* state = new HookState; // used from static destructors of the system
    return *state;
}

struct RootAlias {
    std::u16string_view name;
    std::u16string_view canonical;
};
// HKEY_CLASSES_ROOT is kept as the machine's SOFTWARE\Classes, so both spellings meet.
constexpr RootAlias kRootAliases[] = {
    {u"HKEY_LOCAL_MACHINE", u"HKEY_LOCAL_MACHINE"},
    {u"HKLM", u"HKEY_LOCAL_MACHINE"},
    {u"HKEY_CURRENT_USER", u"HKEY_CURRENT_USER"},
    {u"HKCU", u"HKEY_CURRENT_USER"},
    {u"HKEY_CLASSES_ROOT", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"},
    {u"HKCR", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes"},
};

std::u16string CanonicalFolded(std::u16string_view path) {
    while (!path.empty() && path.back() == u'\\') {
        path.remove_suffix(1);
    }
    const std::size_t cut = path.find(u'\\');
    const std::u16string_view head = path.substr(0, cut);
    for (const RootAlias& a : kRootAliases) {
        if (EqualNoCase(head, a.name)) {
            return FoldString(std::u16string(a.canonical) +
                              std::u16string(cut == std::u16string_view::npos ? u"" : path.substr(cut)));
        }
    }
    return FoldString(path);
}

void AddRule(Call call, std::u16string_view keyPath, std::optional<std::u16string> value, LONG error,
             int times) {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    s.rules.push_back(Rule{call, CanonicalFolded(keyPath), std::move(value), error, times});
    // Stored under the lock, as in ClearFailures, so that the flag and the list cannot end up
    // disagreeing.
    s.armed.store(true, std::memory_order_release);
}

} // namespace

void FailCall(Call call, std::u16string_view keyPath, LONG error, int times) {
    AddRule(call, keyPath, std::nullopt, error, times);
}

void FailValueCall(Call call, std::u16string_view keyPath, std::u16string_view valueName, LONG error,
                   int times) {
    AddRule(call, keyPath, FoldString(valueName), error, times);
}

void ClearFailures() {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    s.rules.clear();
    s.armed.store(false, std::memory_order_release);
}

// Stays true once a counted rule is used up, since the rule remains in the list until
// ClearFailures.
IKW_POLL_PATH bool AnyInjectedFailure() {
    return State().armed.load(std::memory_order_acquire);
}

LONG InjectedFailure(Call call, std::u16string_view keyPath, std::u16string_view valueName) {
    HookState& s = State();
    if (!s.armed.load(std::memory_order_acquire)) {
        return 0;
    }
    std::lock_guard guard(s.lock);
    const std::u16string path = CanonicalFolded(keyPath);
    // The oldest rule that fits wins and spent ones are passed over, so rules can be chained:
    // error 5 once, then error 2 with a negative count, gives 5 to the first call and 2 to those
    // after it.
    for (Rule& r : s.rules) {
        if (r.call != call || r.remaining == 0 || r.path != path ||
            (r.value.has_value() && *r.value != FoldString(valueName))) {
            continue;
        }
        if (r.remaining > 0) {
            --r.remaining;
        }
        return r.error;
    }
    return 0;
}

void SetChangeHooks(void (*looked)(), void (*published)()) {
    HookState& s = State();
    s.looked.store(looked, std::memory_order_release);
    s.published.store(published, std::memory_order_release);
}

void RunLookedHook() {
    if (void (*hook)() = State().looked.load(std::memory_order_acquire); hook != nullptr) {
        hook();
    }
}

void RunPublishedHook() {
    if (void (*hook)() = State().published.load(std::memory_order_acquire); hook != nullptr) {
        hook();
    }
}

void LogWrite(Call call, std::u16string_view keyPath, std::u16string_view valueName, DWORD type,
              const BYTE* data, DWORD size) {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    if (!s.logging) {
        return;
    }
    WriteRecord r{call, std::u16string(keyPath), std::u16string(valueName), type, {}};
    if (data != nullptr) {
        r.data.assign(data, data + size);
    }
    s.log.push_back(std::move(r));
}

void StartWriteLog() {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    s.logging = true;
    s.log.clear();
}

std::vector<WriteRecord> TakeWriteLog() {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    // Moving out leaves an empty log behind and `logging` as it was, so recording goes on.
    return std::move(s.log);
}

void StopWriteLog() {
    HookState& s = State();
    std::lock_guard guard(s.lock);
    s.logging = false;
    s.log.clear();
}

namespace {

void ResetHooks() {
    ClearFailures();
    StopWriteLog();
    SetChangeHooks(nullptr, nullptr);
}

// The comma expression registers ResetHooks during static initialisation; the bool is there only
// to carry it.
[[maybe_unused]] const bool g_resetHooks = (AddMachineReset(&ResetHooks), true);

} // namespace

HKEY RootFromName(std::u16string_view name) {
    constexpr std::pair<std::u16string_view, ULONG_PTR> kRoots[] = {
        {u"HKEY_LOCAL_MACHINE", 0x80000002}, {u"HKLM", 0x80000002},
        {u"HKEY_CURRENT_USER", 0x80000001},  {u"HKCU", 0x80000001},
        {u"HKEY_CLASSES_ROOT", 0x80000000},  {u"HKCR", 0x80000000},
    };
    for (const auto& [n, v] : kRoots) {
        if (EqualNoCase(name, n)) {
            // Going through LONG extends the sign: on 64 bits 0x80000002 becomes
            // 0xFFFFFFFF80000002, the value HKEY_LOCAL_MACHINE has there. Without it the handle
            // would not compare equal to the system's constant.
            return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(v)));
        }
    }
    return nullptr;
}

std::u16string RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) {
        return u"HKEY_LOCAL_MACHINE";
    }
    if (root == HKEY_CURRENT_USER) {
        return u"HKEY_CURRENT_USER";
    }
    if (root == HKEY_CLASSES_ROOT) {
        return u"HKEY_CLASSES_ROOT";
    }
    return {};
}

} // namespace ikw::registry
