// What the recording program (ikwrec) wrote about the programs started in a test root.
#pragma once

#include <string>
#include <vector>

#include "testing/TestRoot.h"

namespace ikw::testing {

struct ProcessRecord {
    std::u16string program;          // Windows path of the program that ran
    std::u16string commandLine;      // exactly as GetCommandLineW gave it
    std::u16string arguments;        // what wWinMain received
    std::u16string currentDirectory; // Windows path
    int show = 0;                    // nCmdShow
};

// Copies the staged recorder into the root under a Windows path (any name: it stands for the
// program of that name).
void StageRecorder(const TestRoot& root,
                   const std::string& windowsPath = "C:\\Windows\\System32\\ikwrec.exe");
// Every complete record so far, in the order written.
std::vector<ProcessRecord> ReadProcessRecords(const TestRoot& root);
// Waits until at least `count` records exist and returns them; `timeoutMs` (real time) only guards
// against a program that never starts.
std::vector<ProcessRecord> WaitForProcessRecords(const TestRoot& root, std::size_t count,
                                                 int timeoutMs = 90000);

} // namespace ikw::testing
