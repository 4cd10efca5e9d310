// A machine root with the log folder, tracing on, and the process and first thread ids fixed so
// that line prefixes are known.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/CTraceLog.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3";
constexpr char kLogPath[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKW4.LOG";

class TraceLog : public ::testing::Test {
protected:
    void SetUp() override {
        ikw::SetSetting("IKW_PROCESS_ID", "6699");    // 0x1A2B
        ikw::SetSetting("IKW_THREAD_ID", "196");      // 0x00C4
        ikw::SetSetting("IKW_TICK_START", "7500000"); // 125 minutes
        m_root.WriteFile(std::string(kLogFolder) + "\\keep", "");
        SetTraceEnable(TRUE);
    }
    // The switch is the process's own: the next case starts with tracing off, as a process does.
    void TearDown() override { SetTraceEnable(FALSE); }

    // The log's text after its byte-order mark, read as UTF-16LE.
    std::u16string LogText(const char* path = kLogPath) const {
        const std::string bytes = m_root.ReadFile(path);
        EXPECT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
        EXPECT_EQ(bytes.size() % 2, 0u);
        std::u16string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return text;
    }
    // The lines with the prefix checked and cut off (the milliseconds run on).
    std::vector<std::string> Lines(const char* prefixPattern = "1A2B;00C4;  125:0\\d\\.\\d{3}; ") const {
        const std::string text = ikw::ToUtf8(LogText());
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::vector<std::string> lines;
        const std::regex prefix(std::string("^") + prefixPattern);
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            std::smatch m;
            EXPECT_TRUE(std::regex_search(line, m, prefix)) << line;
            lines.push_back(m.suffix());
            start = end + 1;
        }
        return lines;
    }

    ikw::testing::TestRoot m_root;
};

inline void SetUserDword(const char16_t* key, const char16_t* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(k);
}

} // namespace
