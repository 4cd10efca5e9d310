// What the staged tray program recorded about its starts in a test root (C:\ikw-tray.log), and
// the option files lying in the root's temporary folder.
#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace tray_start {

inline const std::string kTempFolder = "C:\\Windows\\Temp";

struct TrayStart {
    std::u16string program;
    std::u16string commandLine;
    std::vector<std::u16string> arguments;
    std::u16string optionFile; // where the program found it; empty when it found none
    std::u16string options;    // the file's text
};

inline std::vector<TrayStart> ReadTrayStarts(const ikw::testing::TestRoot& root) {
    std::vector<TrayStart> starts;
    std::ifstream in(root.Host("C:\\ikw-tray.log"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            break; // a line still being written
        }
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            continue;
        }
        TrayStart s;
        s.program = ikw::FromUtf8(j.value("program", ""));
        s.commandLine = ikw::FromUtf8(j.value("commandLine", ""));
        for (const std::string& a : j.value("arguments", std::vector<std::string>{})) {
            s.arguments.push_back(ikw::FromUtf8(a));
        }
        s.optionFile = ikw::FromUtf8(j.value("optionFile", ""));
        s.options = ikw::FromUtf8(j.value("options", ""));
        starts.push_back(std::move(s));
    }
    return starts;
}

inline std::vector<TrayStart> WaitForTrayStarts(const ikw::testing::TestRoot& root, std::size_t count,
                                                int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto starts = ReadTrayStarts(root);
        if (starts.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return starts;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The names of the "IK_" files in the temporary folder.
inline std::vector<std::string> OptionFilesInTemp(const ikw::testing::TestRoot& root) {
    std::vector<std::string> names;
    const std::filesystem::path folder = root.Host(kTempFolder);
    if (!std::filesystem::exists(folder)) {
        return names;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("IK_", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// A file's bytes as UTF-16 text (an odd last byte is dropped).
inline std::u16string ReadUtf16(const ikw::testing::TestRoot& root, const std::string& windowsPath) {
    const std::string bytes = root.ReadFile(windowsPath);
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

} // namespace tray_start
