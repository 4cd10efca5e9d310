// A fresh machine for the binding and channel tests: the sample driver installed, a local and a
// network printer served by the printer simulator and mapped for the two-way library, and the
// library's control interface held open (so its settings outlive the system's loads).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/CTwApiBase.h"
#include "foundation/CMonitorContext.h"
#include "ikw/machine.h"
#include "ikw/text.h"
#include "printersim/Simulator.h"
#include "regtool/RegTool.h"
#include "testing/TestRoot.h"

namespace twtest {

constexpr char16_t kLocal[] = u"NORVA Quillon Q7";
constexpr char16_t kNet[] = u"NORVA Quillon Q7 (Network)";
constexpr char kSystemLibrary[] = "C:\\Windows\\System32\\TWAPI.DLL";
constexpr char kInstallFolder[] = "C:\\Program Files\\NORVA\\Quillon Q7\\";
constexpr char kDrivers[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\";
constexpr char kLogPath[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\IKW4.LOG";
constexpr char kNetDeviceId[] = "MFG:NORVA;MDL:Quillon Q7 Net;CMD:NVPL,BDC;CLS:PRINTER;";

inline std::string Mapping(const std::string& kind, const std::string& name, const std::string& target) {
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Inkwatch\\TwoWay\\" + kind + "\\" + name + "]\r\n\"Target\"=\"" +
           target + "\"\r\n\r\n";
}

inline void ImportReg(const std::string& body) {
    ikw::regtool::RegError error;
    ASSERT_EQ(ikw::regtool::ImportText("Windows Registry Editor Version 5.00\r\n\r\n" + body, &error), 0)
        << error.line << ": " << error.message;
}

struct MachineOptions {
    bool installFolder = true;    // the model's install folder (and profile) exists
    std::string extraPrinters;    // more scenario printers, each starting with ','
    std::string systemLibrary;    // a staged build put in place of the system folder's library
    std::string timeScale = "20"; // the clock's speed (fixed for a test program by its first test)
};

class TwApiMachine {
public:
    explicit TwApiMachine(const MachineOptions& options = MachineOptions()) {
        ikw::SetSetting("IKW_TIME_SCALE", options.timeScale);
        m_root.CopyFromStage(kSystemLibrary);
        m_fullLibrary = m_root.ReadFile(kSystemLibrary);
        if (!options.systemLibrary.empty()) {
            // A library once loaded stays known by its path, so the file is replaced before.
            m_root.CopyFromStage(options.systemLibrary);
            m_root.WriteFile(kSystemLibrary, m_root.ReadFile(options.systemLibrary));
        }
        m_root.CopyFromStage(std::string(kDrivers) + "NQQ7DATA.INI");
        m_root.CopyFromStage(std::string(kDrivers) + "NQQ7SETUP.DAT");
        if (options.installFolder) {
            m_root.CopyFromStage(std::string(kInstallFolder) + "NQQ7.INI");
        }
        for (const char* reg : {"C:\\IkwSamples\\local-printer.reg", "C:\\IkwSamples\\network-printer.reg"}) {
            m_root.CopyFromStage(reg);
            ikw::regtool::RegError error;
            if (ikw::regtool::ImportFile(m_root.Host(reg), &error) != 0) {
                throw std::runtime_error(std::string(reg) + ": " + error.message);
            }
        }
        printersim::Scenario scenario;
        std::string error;
        const std::string json = std::string(R"({"printers": [
            {"name": "local", "socket": "sim-q7.sock"},
            {"name": "net", "udp_port": 0, "device_id": ")") +
                                 kNetDeviceId + "\"}" + options.extraPrinters + "]}";
        if (!printersim::ParseScenario(json, scenario, error) || !m_sim.Start(scenario, error)) {
            throw std::runtime_error(error);
        }
        const std::string udp = "udp:127.0.0.1:" + std::to_string(m_sim.UdpPort("net"));
        ImportReg(Mapping("Printers", ikw::ToUtf8(kLocal), "unix:sim-q7.sock") +
                  Mapping("Ports", "USB001", "unix:sim-q7.sock") +
                  Mapping("Printers", ikw::ToUtf8(kNet), udp) + Mapping("Ports", "IP_127.0.0.1", udp));
        HoldLibrary(kSystemLibrary);
    }
    ~TwApiMachine() {
        g_MonitorContext.m_BaseInfo.m_strPrinterName.clear();
        g_MonitorContext.m_BaseInfo.m_strDriverName.clear();
        if (m_module != nullptr) {
            ::dlclose(m_module);
        }
    }
    TwApiMachine(const TwApiMachine&) = delete;
    TwApiMachine& operator=(const TwApiMachine&) = delete;

    // Holds the library file at a Windows path open for the control interface.
    void HoldLibrary(const std::string& windowsPath) {
        if (m_module != nullptr) {
            ::dlclose(m_module);
        }
        m_module = ::dlopen(m_root.Host(windowsPath).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_module == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        m_control = reinterpret_cast<int (*)(const char*)>(::dlsym(m_module, "TWSimControl"));
        m_query = reinterpret_cast<int (*)(const char*, char*, int)>(::dlsym(m_module, "TWSimQuery"));
    }
    void Control(const std::string& line) const { ASSERT_EQ(m_control(line.c_str()), 0) << line; }
    std::string Query(const std::string& question) const {
        std::string out(4096, '\0');
        const int n = m_query(question.c_str(), out.data(), static_cast<int>(out.size()));
        return n >= 0 ? std::string(out.c_str()) : std::string("?");
    }
    int Count(const char* question) const {
        char out[64] = {};
        return m_query(question, out, sizeof out) >= 0 ? std::stoi(out) : -1000;
    }
    // The sample printer as the current printer of the monitoring context.
    static void UseSamplePrinter() {
        g_MonitorContext.m_BaseInfo.m_strPrinterName = kLocal;
        g_MonitorContext.m_BaseInfo.m_strDriverName = kLocal;
    }
    // The trace log as UTF-8 (empty when there is none). The log is only appended to, so only what
    // was added since the last call is read: a test that asks after each step, or again and again
    // while it waits, does not read and convert the whole log each time.
    std::string LogText() const {
        std::lock_guard hold(m_log.lock);
        const std::string path = m_root.Host(kLogPath);
        // The file read so far is held open, so a log removed and written again is a file of
        // another number, never taken for the one read.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0) {
            m_log.Restart(-1);
            return {};
        }
        if (m_log.fd < 0 || named.st_ino != m_log.inode) {
            m_log.Restart(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        }
        struct stat st {};
        if (m_log.fd < 0 || ::fstat(m_log.fd, &st) != 0) {
            m_log.Restart(-1);
            return {};
        }
        if (static_cast<std::uint64_t>(st.st_size) < m_log.offset) {
            m_log.Restart(m_log.Release()); // cut: read again from its start
        }
        m_log.inode = st.st_ino;
        // `bytes` starts where the text read so far ends in the file.
        const std::uint64_t start = m_log.offset - m_log.pending.size();
        std::string bytes = std::move(m_log.pending);
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::pread(m_log.fd, chunk, sizeof chunk, static_cast<off_t>(m_log.offset));
            if (n <= 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(n));
            m_log.offset += static_cast<std::uint64_t>(n);
        }
        // The byte-order mark is not text.
        std::size_t at = start < 2 ? std::min<std::size_t>(2 - start, bytes.size()) : 0;
        std::u16string units;
        for (; at + 1 < bytes.size(); at += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                  (static_cast<unsigned char>(bytes[at + 1]) << 8)));
        }
        // A pair's first half waits for its second, which a line being written may not have given yet.
        if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
            units.pop_back();
            at -= 2;
        }
        m_log.pending = bytes.substr(at);
        m_log.text += ikw::ToUtf8(units);
        return m_log.text;
    }

    ikw::testing::TestRoot m_root;
    printersim::Simulator m_sim;
    std::string m_fullLibrary; // the complete library's bytes

private:
    // What LogText read of the trace log so far.
    struct LogRead {
        std::mutex lock;
        int fd = -1;
        ino_t inode = 0;
        std::uint64_t offset = 0; // bytes of the file read
        std::string pending;      // read bytes not yet text (half a unit or of a pair)
        std::string text;
        LogRead() = default;
        LogRead(const LogRead&) = delete;
        LogRead& operator=(const LogRead&) = delete;
        ~LogRead() { Restart(-1); }
        int Release() { return std::exchange(fd, -1); }
        // Reads `file` (or nothing, for -1) from its start.
        void Restart(int file) {
            if (fd >= 0 && fd != file) {
                ::close(fd);
            }
            fd = file;
            inode = 0;
            offset = 0;
            pending.clear();
            text.clear();
        }
    };

    mutable LogRead m_log;
    void* m_module{nullptr};
    int (*m_control)(const char*){nullptr};
    int (*m_query)(const char*, char*, int){nullptr};
};

} // namespace twtest
