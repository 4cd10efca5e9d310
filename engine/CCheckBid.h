// Which generation (1 to 4) of the two-way module a printer's driver uses, and what the machine
// says about monitoring printers shared from this print server: whether the two-way library
// runs in its shared mode, and whether its agent allows monitoring. A short-lived object built
// for one question.
#pragma once

#include <string>

#include "win/types.h"

class CCheckBid {
public:
    // Both names are kept; the generation is judged at once (1 without both names).
    CCheckBid(LPCWSTR driverName, LPCWSTR printerName);
    virtual ~CCheckBid() = default;

    int GetGeneration() const { return m_nGeneration; }

    // Generation 4: the key "SHARE4" exists; 3: never; 1 and 2: a "TWPnn" router value says
    // "SHARE".
    BOOL IsSharedMonitoring() const;
    // Generation 1: the key "SAgent" exists; 2: its "AllowMonitoring" is non-zero; 3: never;
    // 4: IsSAgent4Allowed.
    BOOL IsAgentMonitoringAllowed() const;
    // A value of the request router named "TWP" and two digits whose text is "SHARE" (case
    // ignored).
    static BOOL IsRouterShared();
    // The agent control library's check reads state 1 or 2; without the library, the DWORD
    // "AllowMonitoring" under "SAgent4".
    BOOL IsSAgent4Allowed() const;

private:
    void JudgementBiDirectionalModule(LPCWSTR driverName, LPCWSTR printerName);

    int m_nGeneration{1};
    std::u16string m_strDriverName;
    std::u16string m_strPrinterName;
};
