#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "ikw/machine.h"
#include "ikw/text.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"
#include "twapi/TwApi.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/spooler.h"

using namespace printersim;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDrivers = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
constexpr const char* kInstall = "C:\\Program Files\\NORVA\\Quillon Q7\\";

// The staged package and fixtures in a fresh root, as an installed machine holds them.
struct InstalledSample {
    ikw::testing::TestRoot root;
    // The clock's scale is fixed at its first use, which the import already makes.
    explicit InstalledSample(const char* timeScale = "1") {
        ikw::SetSetting("IKW_TIME_SCALE", timeScale);
        for (const std::string& f :
             {std::string(kDrivers) + "NQQ7DATA.INI", std::string(kDrivers) + "NQQ7SETUP.DAT",
              std::string(kInstall) + "NQQ7.INI", std::string("C:\\IkwSamples\\local-printer.reg"),
              std::string("C:\\IkwSamples\\network-printer.reg"), std::string("C:\\IkwSamples\\demo.json"),
              std::string("C:\\Windows\\System32\\TWAPI.DLL")}) {
            root.CopyFromStage(f);
        }
        for (const char* reg : {"C:\\IkwSamples\\local-printer.reg", "C:\\IkwSamples\\network-printer.reg"}) {
            ikw::regtool::RegError error;
            EXPECT_EQ(ikw::regtool::ImportFile(root.Host(reg), &error), 0)
                << reg << ":" << error.line << " " << error.message;
        }
    }
};

std::u16string Profile(const std::u16string& file, const char16_t* section, const char16_t* key) {
    char16_t buf[260] = {};
    GetPrivateProfileStringW(section, key, u"", buf, 260, file.c_str());
    return buf;
}

// State, error, warnings and ink levels of a coded status reply.
struct Coded {
    int state = -1;
    int error = -1;
    std::string warnings;
    std::string levels;
    bool job = false;
};

Coded Parse(const std::string& r) {
    Coded c;
    if (r.rfind("@BDC ST2\r\n", 0) != 0 || r.size() < 12) {
        return c;
    }
    for (std::size_t at = 12; at + 2 <= r.size();) {
        const auto code = static_cast<unsigned char>(r[at]);
        const std::size_t n = static_cast<unsigned char>(r[at + 1]);
        const std::string data = r.substr(at + 2, n);
        if (code == 0x01) {
            c.state = static_cast<unsigned char>(data.at(0));
        } else if (code == 0x02) {
            c.error = static_cast<unsigned char>(data.at(0));
        } else if (code == 0x04) {
            c.warnings = data;
        } else if (code == 0x0F) {
            for (std::size_t i = 1; i + 3 <= data.size(); i += 3) {
                c.levels.push_back(data[i + 2]);
            }
        } else if (code == 0x19) {
            c.job = true;
        }
        at += 2 + n;
    }
    return c;
}

} // namespace

TEST(SamplePackage, FixturesInstallPrinterDriverAndDataFiles) {
    InstalledSample s;
    for (const char16_t* name : {u"NORVA Quillon Q7", u"NORVA Quillon Q7 (Network)"}) {
        HANDLE h = nullptr;
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) << ikw::ToUtf8(name);
        DWORD needed = 0;
        GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
        std::vector<BYTE> buf(needed);
        ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 3, buf.data(), needed, &needed));
        const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buf.data());
        const std::u16string dataFile = info->pDataFile;
        EXPECT_EQ(ikw::ToUtf8(dataFile), std::string(kDrivers) + "NQQ7DATA.INI");
        ClosePrinter(h);

        // The data file names the setup data file beside it, and the profile names the model's
        // libraries.
        const std::u16string setup = Profile(dataFile, u"User Mode Printer Driver Information", u"SADatI");
        EXPECT_EQ(setup, u"NQQ7SETUP.DAT");
        EXPECT_NE(s.root.ReadFile(std::string(kDrivers) + ikw::ToUtf8(setup))
                      .find("REGENTER = DRVKEY, \"Profile\""),
                  std::string::npos);
    }
    const std::u16string profile = ikw::FromUtf8(std::string(kInstall) + "NQQ7.INI");
    EXPECT_EQ(Profile(profile, u"NQ-Q7", u"PrnDll"), u"IKWMON01.DLL");
    EXPECT_EQ(Profile(profile, u"Russian", u"ResDll"), u"IKWRES01.DLL");
    EXPECT_EQ(Profile(profile, u"Language", u"English"), u"09,01");
}

TEST(SamplePackage, DemoPrinterThroughTheSubstitute) {
    InstalledSample s("25");
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(LoadScenarioFile(s.root.Host("C:\\IkwSamples\\demo.json"), scenario, error)) << error;
    scenario.printers[1].udpPort = 0; // tests run side by side: no fixed port

    void* module = ::dlopen(s.root.Host("C:\\Windows\\System32\\TWAPI.DLL").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto open = reinterpret_cast<decltype(&TWOpenChannel)>(::dlsym(module, "TWOpenChannel"));
    auto status = reinterpret_cast<decltype(&TWGetStatus)>(::dlsym(module, "TWGetStatus"));
    auto send = reinterpret_cast<decltype(&TWSend)>(::dlsym(module, "TWSend"));
    // The timeline starts with the simulator: load the library first, so that its loading time
    // does not eat into the scenario.
    Simulator sim;
    ASSERT_TRUE(sim.Start(scenario, error)) << error;
    const int h = open(1, "NORVA Quillon Q7", 0x10000005);
    ASSERT_GT(h, 0);
    EXPECT_GT(open(0, "USB001", 0x10010003), 0);

    auto read = [&] {
        char buf[512] = {};
        int size = sizeof buf;
        const int n = status(h, buf, &size);
        return Parse(n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string());
    };
    // Printing, the yellow ink runs low, the paper runs out; the user presses Continue.
    bool printing = false;
    bool inkLow = false;
    bool paperOut = false;
    // A guard against a hang only: the timeline moves on its own clock, whatever the load.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!paperOut && std::chrono::steady_clock::now() < deadline) {
        const Coded c = read();
        printing = printing || (c.state == 3 && c.job);
        inkLow = inkLow ||
                 (c.warnings.find('\x11') != std::string::npos && c.levels.size() == 4 && c.levels[1] == 6);
        paperOut = c.state == 0 && c.error == 6;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(printing);
    EXPECT_TRUE(inkLow);
    ASSERT_TRUE(paperOut);
    EXPECT_EQ(send(h, "pe\x01\x00\x01", 5), 5);
    std::this_thread::sleep_for(20ms);
    const Coded cleared = read();
    EXPECT_EQ(cleared.error, -1);
    EXPECT_EQ(cleared.state, 3);

    // The job finishes.
    Coded last;
    while (std::chrono::steady_clock::now() < deadline && (last = read()).job) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(last.job);
    EXPECT_EQ(last.state, 4);
    // The network printer's target on a port that takes datagrams and never answers (the
    // fixture's own port may be served by a demo running beside the tests).
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    ikw::regtool::RegError regError;
    ASSERT_EQ(ikw::regtool::ImportText("Windows Registry Editor Version 5.00\r\n\r\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\Printers\\NORVA "
                                       "Quillon Q7 (Network)]\r\n\"Target\"=\"udp:127.0.0.1:" +
                                           std::to_string(ntohs(addr.sin_port)) + "\"\r\n",
                                       &regError),
              0)
        << regError.message;
    EXPECT_EQ(open(1, "NORVA Quillon Q7 (Network)", 4), TW_ERR_CONNECT);
    ::close(silent);
    ::dlclose(module);
}
