/*
 * Puts the recording program in a test root and reads back what it logged. StageRecorder has to
 * run before the program under that path is started. Each start then shows up as one line of JSON
 * in C:\ikw-recorder.log, which the readers parse from the beginning each time.
 */
#include "testing/ProcessRecords.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "ikw/text.h"

namespace ikw::testing {
namespace fs = std::filesystem;

// An existing file under the target path is overwritten, and missing folders are made.
void StageRecorder(const TestRoot& root, const std::string& windowsPath) {
    const fs::path from = fs::path(TestRoot::StageRoot()) / "drive_c/Windows/System32/ikwrec.exe";
    const fs::path to = root.Host(windowsPath);
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::vector<ProcessRecord> ReadProcessRecords(const TestRoot& root) {
    std::vector<ProcessRecord> records;
    std::istringstream in(root.ReadFile("C:\\ikw-recorder.log"));
    std::string line;
    while (std::getline(in, line)) {
        // getline meets the end of the file only when the last line has no newline yet. That line
        // is left for a later read.
        if (in.eof()) {
            break; // a line still being written
        }
        // With exceptions turned off, bad JSON comes back as a discarded value, so the error
        // thrown can quote the line.
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) {
            throw std::runtime_error("malformed recorder line: " + line);
        }
        ProcessRecord r;
        // A missing key gives an empty string, or 0 for `show`.
        r.program = FromUtf8(j.value("program", ""));
        r.commandLine = FromUtf8(j.value("commandLine", ""));
        r.arguments = FromUtf8(j.value("arguments", ""));
        r.currentDirectory = FromUtf8(j.value("currentDirectory", ""));
        r.show = j.value("show", 0);
        records.push_back(std::move(r));
    }
    return records;
}

// Reads before it looks at the clock, so even a timeout of 0 gives one full read. After the
// deadline fewer than `count` records may come back, and the caller has to check the size.
std::vector<ProcessRecord> WaitForProcessRecords(const TestRoot& root, std::size_t count, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto records = ReadProcessRecords(root);
        if (records.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            return records;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace ikw::testing
