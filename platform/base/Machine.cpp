/*
 * Holds the machine's settings, which live in the process environment, and the list of functions
 * that reset its state. Reads and writes here go through one lock, and each write raises a
 * generation counter. Cached values remember the generation they were read at and are read again
 * only when it has moved. A direct setenv elsewhere would not raise the counter and would leave
 * them stale.
 */
#include "ikw/machine.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "ikw/clock.h"

extern char** environ;

namespace ikw {
namespace {

std::mutex& EnvLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::uint64_t> g_settingsGeneration{0};

// Base 0 takes the C prefixes: "1251" is decimal, "0x419" hexadecimal, and "010" is 8. Text left
// over after the number, as in "12x", gives the fallback.
unsigned long ParseNumber(const std::string& text, unsigned long fallback) {
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    return (end != nullptr && *end == 0) ? value : fallback;
}

// A number setting as last read, read again only once a setting changed: the language and the
// code page are asked for by every lookup of a profile's language section.
struct NumberSetting {
    std::mutex lock;
    // All ones, so the first read does not match the counter, which starts at 0.
    std::uint64_t generation = ~std::uint64_t{0};
    unsigned long value = 0;
};

IKW_POLL_PATH unsigned long ReadNumberSetting(NumberSetting& kept, const char* name, unsigned long fallback) {
    // Loaded before the text is read: a change in between leaves the new value under the old
    // generation, and the next call merely reads it again. The other order could keep an old value
    // as current.
    const std::uint64_t now = g_settingsGeneration.load(std::memory_order_acquire);
    std::lock_guard guard(kept.lock);
    if (kept.generation != now) {
        kept.value = ParseNumber(Setting(name), fallback);
        kept.generation = now;
    }
    return kept.value;
}

struct Resets {
    std::mutex lock;
    std::vector<void (*)()> resets;
};

Resets& TheResets() {
    static auto* resets = new Resets; // registered from other files' static initialisers
    return *resets;
}

} // namespace

void AddMachineReset(void (*reset)()) {
    std::lock_guard guard(TheResets().lock);
    TheResets().resets.push_back(reset);
}

void ResetMachineState() {
    std::vector<void (*)()> resets;
    {
        std::lock_guard guard(TheResets().lock);
        // Copied so that the functions run with no lock held; one that calls AddMachineReset would
        // otherwise deadlock.
        resets = TheResets().resets;
    }
    for (void (*reset)() : resets) {
        reset();
    }
}

std::string Setting(const char* name, const std::string& fallback) {
    std::lock_guard guard(EnvLock());
    const char* value = std::getenv(name);
    // Copied under the lock, since a later setenv may free or overwrite what getenv points to.
    return value != nullptr ? std::string(value) : fallback;
}

void SetSetting(const char* name, const std::string& value) {
    std::lock_guard guard(EnvLock());
    ::setenv(name, value.c_str(), 1);
    g_settingsGeneration.fetch_add(1, std::memory_order_release);
}

void ClearSetting(const char* name) {
    std::lock_guard guard(EnvLock());
    ::unsetenv(name);
    g_settingsGeneration.fetch_add(1, std::memory_order_release);
}

IKW_POLL_PATH std::uint64_t SettingsGeneration() {
    return g_settingsGeneration.load(std::memory_order_acquire);
}

std::vector<std::string> EnvironmentCopy() {
    std::string epoch = ClockEpochEntry();
    std::lock_guard guard(EnvLock());
    std::vector<std::string> copy;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // When there is an epoch entry to add, an inherited one is left out, so the name stands in
        // the copy once.
        if (epoch.empty() || std::string_view(*e).rfind("IKW_CLOCK_EPOCH=", 0) != 0) {
            copy.emplace_back(*e);
        }
    }
    if (!epoch.empty()) {
        copy.push_back(std::move(epoch));
    }
    return copy;
}

std::string OsName() {
    return Setting("IKW_OS", "xp");
}

IKW_POLL_PATH UINT AnsiCodePage() {
    static auto* kept = new NumberSetting; // asked for by static destructors too
    return static_cast<UINT>(ReadNumberSetting(*kept, "IKW_ACP", 1251));
}

IKW_POLL_PATH LANGID UserLanguage() {
    static auto* kept = new NumberSetting; // asked for by static destructors too
    return static_cast<LANGID>(ReadNumberSetting(*kept, "IKW_LANG", 0x0419));
}

LANGID SystemLanguage() {
    return static_cast<LANGID>(ParseNumber(Setting("IKW_SYSLANG"), UserLanguage()));
}

std::string ComputerName() {
    return Setting("IKW_COMPUTER", "IKWHOST");
}

std::string UserName() {
    return Setting("IKW_USER", "user");
}

} // namespace ikw
