// A fresh machine root for one test: a new folder with drive_c and the Windows folders the
// system uses, the layer's settings and its process-wide records reset to the machine defaults,
// removed when the test ends.
#pragma once

#include <string>

namespace ikw::testing {

class TestRoot {
public:
    TestRoot();
    ~TestRoot();
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& Path() const { return m_path; }
    // Host path of a Windows path in this root ("C:\X" -> <root>/drive_c/X), no case matching.
    std::string Host(const std::string& windowsPath) const;
    // Writes a file (creating its folders) at a Windows path.
    void WriteFile(const std::string& windowsPath, const std::string& bytes) const;
    std::string ReadFile(const std::string& windowsPath) const;
    // Copies a file of the staged build root (IKW_TEST_STAGE) to the same Windows path here.
    void CopyFromStage(const std::string& windowsPath) const;
    // Host path of the staged build root (empty when unknown).
    static std::string StageRoot();

private:
    std::string m_path;
};

} // namespace ikw::testing
