// What the status window tests and their second process share: the printer's names and the
// monitoring context set up for it as the window export does.
#pragma once

#include "foundation/CMonitorContext.h"
#include "win/module.h"

namespace statuswin {

inline constexpr char16_t kPrinter[] = u"NORVA Quillon Q7";
inline constexpr char16_t kDriver[] = u"NORVA Quillon Q7";
inline constexpr char16_t kPort[] = u"USB001";
inline constexpr char16_t kModel[] = u"NQ-Q7";
inline constexpr char16_t kProfile[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\NQQ7.INI";
inline constexpr char kResDll[] = "C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
inline constexpr char16_t kResDllW[] = u"C:\\Program Files\\NORVA\\Quillon Q7\\IKWRES01.DLL";
inline constexpr char16_t kCaption[] = u"NORVA Inkwatch 3 : NORVA Quillon Q7";
inline constexpr DWORD kJobId = 12;

// The printer a status window is opened for.
struct WindowPrinter {
    const char16_t* name;
    const char16_t* port;
};
inline constexpr WindowPrinter kLocalPrinter{kPrinter, kPort};
// The sample printer on the network, reached over the simulator's SNMP agent.
inline constexpr WindowPrinter kNetworkPrinter{u"NORVA Quillon Q7 (Network)", u"IP_127.0.0.1"};

// The printer's information in the context and the language library loaded as its resource
// module: NULL when either fails.
inline HMODULE UsePrinter(LPCWSTR printer = kPrinter, LPCWSTR port = kPort) {
    if (g_MonitorContext.m_BaseInfo.SetPrinterInformation(printer, kDriver, port, kModel, nullptr, kResDllW) <
        0) {
        return nullptr;
    }
    HMODULE res = LoadLibraryW(kResDllW);
    g_MonitorContext.SetResourceInstance(res);
    g_MonitorContext.ReadViewSettings(kModel, nullptr);
    return res;
}

} // namespace statuswin
