// What the tray programs of a test root wrote into their own log ("IKWLOG1.LOG" in the common
// application data folder, on while the user's "IKWLG" switch is set): per process, the command
// text it was given and the options it read from it; and the option files lying in the root's
// temporary folder.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CRegistryKey.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"

namespace tray_log {

inline const std::string kTempFolder = "C:\\Windows\\Temp";
inline const std::string kLogFolder = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3";
inline const std::string kLogFile = kLogFolder + "\\IKWLOG1.LOG";

// Switches the tray programs' log on for the user (the folder it goes to included).
inline void EnableTrayLog(const ikw::testing::TestRoot& root) {
    std::filesystem::create_directories(root.Host(kLogFolder));
    CRegistryKey key(HKEY_CURRENT_USER, u"SOFTWARE\\NORVA\\IKW3", TRUE);
    key.SetDword(u"IKWLG", 1);
}

struct TrayStart {
    unsigned long process{0};
    std::vector<std::u16string> lines; // without the process and time prefix
    std::u16string commandText;        // what the program was given after its own path
    bool optionsRead{false};           // it got as far as logging the options it read
    bool ended{false};
    // The logged option ("cmdInfo.m_szPrinterName" ...), empty when it was not logged.
    std::u16string Option(const std::u16string& member) const {
        const auto it = options.find(member);
        return it == options.end() ? std::u16string() : it->second;
    }
    std::map<std::u16string, std::u16string> options;
};

// One entry per process, in the order their first lines were written. The log is 8-bit text in
// the ANSI code page; the names the tests use are ASCII.
inline std::vector<TrayStart> ReadTrayStarts(const ikw::testing::TestRoot& root) {
    std::vector<TrayStart> starts;
    std::ifstream in(root.Host(kLogFile), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) {
            break; // a line still being written
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "PID;  m:ss.mmm; text"
        const std::size_t first = line.find(';');
        const std::size_t second = first == std::string::npos ? first : line.find("; ", first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const unsigned long process = std::strtoul(line.substr(0, first).c_str(), nullptr, 16);
        const std::u16string text = ikw::FromUtf8(line.substr(second + 2));
        TrayStart* start = nullptr;
        for (TrayStart& s : starts) {
            if (s.process == process && !s.ended) {
                start = &s;
            }
        }
        if (start == nullptr) {
            starts.push_back(TrayStart{});
            start = &starts.back();
            start->process = process;
        }
        start->lines.push_back(text);
        const std::size_t colon = text.find(u" : ");
        const std::u16string label = colon == std::u16string::npos ? text : text.substr(0, colon);
        const std::u16string value = colon == std::u16string::npos ? u"" : text.substr(colon + 3);
        if (label == u"CmdLine") {
            start->commandText = value;
        } else if (label.rfind(u"cmdInfo.", 0) == 0) {
            start->options[label] = value;
            start->optionsRead = start->optionsRead || label == u"cmdInfo.m_fIconInstall";
        } else if (label == u"***** LOG END ******") {
            start->ended = true;
        }
    }
    return starts;
}

// Waits until `count` programs logged the options they read (or ended); returns every start.
inline std::vector<TrayStart> WaitForTrayStarts(const ikw::testing::TestRoot& root, std::size_t count,
                                                int timeoutMs = 90000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto starts = ReadTrayStarts(root);
        std::size_t done = 0;
        for (const TrayStart& s : starts) {
            done += (s.optionsRead || s.ended) ? 1 : 0;
        }
        if (done >= count || std::chrono::steady_clock::now() >= deadline) {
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

} // namespace tray_log
