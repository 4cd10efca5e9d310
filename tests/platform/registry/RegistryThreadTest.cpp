// Threads of one process share the hive connection: plain calls and a batch at the same time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ikw/registry.h"
#include "testing/TestRoot.h"
#include "win/registry.h"

namespace {

TEST(RegistryThreads, CallsAndBatchesFromManyThreadsKeepEveryWrite) {
    ikw::testing::TestRoot root;
    constexpr int kThreads = 4;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads + 1, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            const std::u16string path =
                u"Software\\Threads\\T" + std::u16string(1, static_cast<char16_t>(u'0' + t));
            for (int i = 0; i < kRounds; ++i) {
                HKEY h = nullptr;
                const DWORD v = static_cast<DWORD>(i);
                DWORD back = 0;
                DWORD size = sizeof back;
                const std::u16string name = u"v" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                            std::u16string(1, static_cast<char16_t>(u'A' + i / 26));
                if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &h, nullptr) != ERROR_SUCCESS ||
                    RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) !=
                        ERROR_SUCCESS ||
                    RegQueryValueExW(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&back),
                                     &size) != ERROR_SUCCESS ||
                    back != v) {
                    ++failures[t];
                }
                RegCloseKey(h);
            }
        });
    }
    threads.emplace_back([&failures] {
        for (int i = 0; i < kRounds / 4; ++i) {
            ikw::registry::Transaction batch;
            HKEY h = nullptr;
            const std::u16string path =
                u"Software\\Threads\\Batch\\B" + std::u16string(1, static_cast<char16_t>(u'A' + i));
            LONG e = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &h, nullptr);
            const DWORD v = 1;
            for (const char16_t* name : {u"a", u"b", u"c"}) {
                e = e == ERROR_SUCCESS
                        ? RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4)
                        : e;
            }
            RegCloseKey(h);
            if (e != ERROR_SUCCESS || batch.Commit() != ERROR_SUCCESS) {
                ++failures[kThreads];
            }
        }
    });
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads + 1, 0));
    HKEY h = nullptr;
    DWORD subKeys = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Threads\\Batch", 0, KEY_READ, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, static_cast<DWORD>(kRounds / 4));
    RegCloseKey(h);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Threads\\T2", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kRounds));
    RegCloseKey(h);
}

} // namespace
