// The control lines a test scripts into a substitute library: words apart by white space, given
// directly or as the lines of a file a machine setting names (so a child process the test starts
// is scripted too).
#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ikw/machine.h"

namespace control {

inline std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        out.push_back(word);
    }
    return out;
}

// The file the setting names, read on the first call that finds the setting set; blank lines
// and "#" comments are passed over. A setting found unset is looked at again only once a setting
// of the machine changed: every entry point asks.
class ControlFile {
public:
    explicit ControlFile(const char* setting) : m_setting(setting) {}

    template <class Apply>
    void LoadOnce(Apply&& apply) {
        const std::uint64_t settings = ikw::SettingsGeneration();
        {
            std::lock_guard guard(m_lock);
            if (m_loaded || m_unsetAt == settings) {
                return;
            }
        }
        const std::string path = ikw::Setting(m_setting);
        {
            std::lock_guard guard(m_lock);
            if (m_loaded) {
                return;
            }
            if (path.empty()) {
                m_unsetAt = settings;
                return;
            }
            m_loaded = true;
        }
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != '#') {
                apply(line);
            }
        }
    }

private:
    const char* m_setting;
    std::mutex m_lock;
    bool m_loaded = false;
    std::uint64_t m_unsetAt = ~std::uint64_t{0};
};

} // namespace control
