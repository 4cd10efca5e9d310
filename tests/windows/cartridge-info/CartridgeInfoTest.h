// What the cartridge information tests share: a fresh machine whose simulated printers carry
// cartridge chips (a local one, a print server and a network interface on SNMP), the language
// library as the context's resource module, and the sample driver's image library as the image
// module.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../../engine/TwApiMachine.h"
#include "foundation/CMonitorContext.h"
#include "foundation/CTraceLog.h"
#include "win/module.h"

namespace cartinfo {

constexpr char kResDll[] = "C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char16_t kResDllW[] = u"C:\\Windows\\System32\\spool\\drivers\\w32x86\\3\\IKWRES01.DLL";
constexpr char kIconDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kIconDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7BMP.DLL";
constexpr char16_t kProfile[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
constexpr char kLogFolder[] = "C:\\Documents and Settings\\All Users\\Application Data\\NORVA\\IKW3\\";

// Slot 0 and 1 carry the sample profile's black and cyan cartridges with the two genuine vendor
// texts; slot 2 the magenta one of another maker with an unknown month; slot 3 codes the
// profile does not list, a vendor text that differs from the genuine one by case only, and an
// unknown year.
constexpr char kChips[] = R"("chips": [
    {"version": 1, "year": 10, "month": 5, "ic1": 6699, "ic2": 3, "log": "NORVA"},
    {"version": 1, "year": 21, "month": 12, "ic1": 6700, "ic2": 4, "log": "NORVA CORP"},
    {"version": 1, "year": 19, "month": 255, "ic1": 6701, "ic2": 5, "log": "ACME"},
    {"version": 0, "year": 255, "month": 7, "ic1": 1, "ic2": 2, "log": "norva"}])";

inline twtest::MachineOptions ChipPrinterOptions() {
    twtest::MachineOptions o;
    o.extraPrinters = std::string(R"(,
    {"name": "chips", "socket": "sim-chips.sock", )") +
                      kChips + R"(},
    {"name": "ps", "udp_port": 0, "device_id": "MFG:NORVA;MDL:Q7;CMD:NVPL,D4;CLS:PRINTER;", "print_server": 1, )" +
                      kChips + R"(},
    {"name": "nic", "udp_port": 0, "device_id": "MFG:NORVA;CMD:NVPL,BDC,D4;MDL:Q7;", "print_server": 0, )" +
                      kChips + "}";
    return o;
}

class CartridgeInfoTest : public ::testing::Test {
protected:
    CartridgeInfoTest() : m(ChipPrinterOptions()) {
        twtest::ImportReg(twtest::Mapping("Printers", "chips", "unix:sim-chips.sock"));
        for (const char* name : {"ps", "nic"}) {
            twtest::ImportReg(
                twtest::Mapping("Printers", name, "udp:127.0.0.1:" + std::to_string(m.m_sim.UdpPort(name))));
        }
        m.m_root.CopyFromStage(kResDll);
        m.m_root.CopyFromStage(kIconDll);
        m_res = LoadLibraryW(kResDllW);
        m_icons = LoadLibraryW(kIconDllW);
        g_MonitorContext.SetResourceInstance(m_res);
        g_MonitorContext.SetImageResourceInstance(m_icons);
    }
    ~CartridgeInfoTest() override {
        SetTraceEnable(FALSE);
        g_MonitorContext.SetResourceInstance(nullptr);
        g_MonitorContext.SetImageResourceInstance(nullptr);
        for (HMODULE module : {m_res, m_icons}) {
            if (module != nullptr) {
                FreeLibrary(module);
            }
        }
    }
    void SetUp() override {
        ASSERT_NE(m_res, nullptr);
        ASSERT_NE(m_icons, nullptr);
    }

    void EnableTrace() const {
        m.m_root.WriteFile(std::string(kLogFolder) + "keep", "");
        SetTraceEnable(TRUE);
    }
    bool Logged(const std::string& line) const { return m.LogText().find(line) != std::string::npos; }
    std::string Control(const char* printer, const std::string& line) {
        return m.m_sim.Find(printer)->Control(line);
    }

    twtest::TwApiMachine m;
    HMODULE m_res{nullptr};
    HMODULE m_icons{nullptr};
};

} // namespace cartinfo
