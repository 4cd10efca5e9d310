#include "testing/TestRoot.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ikw/machine.h"
#include "ikw/root.h"

namespace ikw::testing {
namespace fs = std::filesystem;

namespace {

// Settings a test must not inherit from the shell or from another test.
constexpr const char* kResetSettings[] = {
    "IKW_OS",         "IKW_ACP",        "IKW_LANG",      "IKW_SYSLANG",      "IKW_CWD",         "IKW_DATE",
    "IKW_TIME_SCALE", "IKW_TICK_START", "IKW_USER",      "IKW_COMPUTER",     "IKW_CLOCK_EPOCH", "IKW_WOW64",
    "IKW_UTC_OFFSET", "IKW_PROCESS_ID", "IKW_THREAD_ID", "IKW_RECORDER_EXIT"};

// The IKW_ settings the program was started with, less those above: what every test's machine
// starts from. Settings that an earlier case set are dropped, whatever their name.
const std::map<std::string, std::string>& OutsideSettings() {
    static const std::map<std::string, std::string> settings = [] {
        std::map<std::string, std::string> out;
        for (const std::string& entry : EnvironmentCopy()) {
            const std::size_t eq = entry.find('=');
            if (entry.rfind("IKW_", 0) == 0 && eq != std::string::npos) {
                out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
            }
        }
        for (const char* name : kResetSettings) {
            out.erase(name);
        }
        return out;
    }();
    return settings;
}

// The PATH the program was started with.
const std::string& OutsidePath() {
    static const std::string path = Setting("PATH", "/usr/bin:/bin");
    return path;
}

// Settings every test's machine starts with, whatever the shell says: a developer's desktop
// (DISPLAY) never shows a test's windows; a test that wants a display starts an Xvfb of its own
// and says so.
constexpr std::pair<const char*, const char*> kTestSettings[] = {{"IKW_DISPLAY", "none"}};

void RestoreOutsideSettings() {
    const auto& outside = OutsideSettings();
    std::vector<std::string> names;
    for (const std::string& entry : EnvironmentCopy()) {
        if (entry.rfind("IKW_", 0) == 0) {
            names.push_back(entry.substr(0, entry.find('=')));
        }
    }
    for (const std::string& name : names) {
        if (outside.count(name) == 0) {
            ClearSetting(name.c_str());
        }
    }
    for (const auto& [name, value] : outside) {
        SetSetting(name.c_str(), value);
    }
    for (const auto& [name, value] : kTestSettings) {
        SetSetting(name, value);
    }
}

std::string HostRelative(const std::string& windowsPath) {
    std::string rel = windowsPath;
    if (rel.size() >= 2 && rel[1] == ':') {
        rel = std::string("drive_") + static_cast<char>(std::tolower(static_cast<unsigned char>(rel[0]))) +
              rel.substr(2);
    }
    for (char& c : rel) {
        if (c == '\\') {
            c = '/';
        }
    }
    return rel;
}

} // namespace

TestRoot::TestRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/ikw-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a test root");
    }
    m_path = pattern;
    for (const char* folder : {"drive_c/Windows/System32", "drive_c/Windows/Temp", "drive_c/Program Files",
                               "drive_c/Documents and Settings/All Users/Application Data", "registry"}) {
        fs::create_directories(fs::path(m_path) / folder);
    }
    RestoreOutsideSettings();
    // A test machine's sound card is ALSA's silent one: a sound the system plays is taken and
    // dropped, on a machine with no card as on a desktop. A test of the sounds themselves names
    // a device of its own.
    SetSetting("IKW_SOUND_DEVICE", "null");
    // Nor does its desktop open what the sample's browser hands on when windows show on a
    // display: its xdg-open, first on PATH, does nothing (a test of the hand-off puts its own
    // before it).
    const fs::path bin = fs::path(m_path) / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    SetSetting("PATH", bin.string() + ":" + OutsidePath());
    SetRootDir(m_path);
    SetCurrentDirectoryPath(u"C:\\");
    ResetMachineState();
}

TestRoot::~TestRoot() {
    std::error_code ec;
    if (std::getenv("IKW_KEEP_TEST_ROOT") == nullptr) {
        fs::remove_all(m_path, ec);
    }
}

std::string TestRoot::Host(const std::string& windowsPath) const {
    return m_path + "/" + HostRelative(windowsPath);
}

void TestRoot::WriteFile(const std::string& windowsPath, const std::string& bytes) const {
    const fs::path p = Host(windowsPath);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestRoot::ReadFile(const std::string& windowsPath) const {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TestRoot::StageRoot() {
    const char* stage = std::getenv("IKW_TEST_STAGE");
    return stage != nullptr ? std::string(stage) : std::string();
}

void TestRoot::CopyFromStage(const std::string& windowsPath) const {
    const fs::path from = fs::path(StageRoot()) / HostRelative(windowsPath);
    const fs::path to = Host(windowsPath);
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

} // namespace ikw::testing
