// Interpretation of the printer's status replies: parsing, classification into a status number,
// the status row with its buttons, and the troubleshooting action. The reply parsers need no
// state of the object, so they are static and callable without one.
#pragma once

#include <string>

#include "engine/CPrinterStatus.h"
#include "engine/StatusBuff.h"
#include "engine/StatusTables.h"
#include "win/types.h"

// What an interpretation reads of the monitoring context, taken once per call.
struct StatusEnvironment {
    int nInkColorNum{4};
    int nSetupUtility{0};
    std::u16string strPrinterName;
    std::u16string strDriverName;
    std::u16string strPortName;
    std::u16string strUtilityDllName;
    HMODULE hResInstance{nullptr}; // the language resource library (step tables)
};

class CStatusInfo {
public:
    CStatusInfo() = default;
    virtual ~CStatusInfo() = default;

    // Stores the troubleshooting profile (null clears it); always 1.
    int SetTroubleFile(LPCWSTR profilePath);
    // A new status object for a reply (or a forced status number), or null when the reply is
    // not a status reply of the channel's kind or no row describes the status.
    CPrinterStatus* CreateStatusObject(DWORD channelId, const char* reply, int length, int forcedStatusNo,
                                       BOOL remote, BOOL reset);
    // The same with the context's values given (tests, benchmarks).
    CPrinterStatus* CreateStatusObject(const StatusEnvironment& env, DWORD channelId, const char* reply,
                                       int length, int forcedStatusNo, BOOL remote, BOOL reset);

    // 1 when the spooler holds the printer as working offline.
    static int CheckPrinterOffline(LPCWSTR printerName);
    // The row of the status information table, or -1.
    static int SearchStatusInfo(int kind, int statusNo);
    // The status number of a parsed record by the status code table; 0 when no row matches.
    // The ink count is the profile's, taken as it is: only the first eight slots can count.
    static int GetStatusNo(const StatusBuff* buff, int inkColorNum);
    // Fills dwErrorCondition and dwWarningCondition of a parsed record.
    static void SetConditionBits(StatusBuff* buff, int inkColorNum);
    static DWORD GetLevelConditionBits(const StatusBuff* buff, int inkColorNum);
    static DWORD GetWarningConditionBits(const StatusBuff* buff);
    // The priority warning of a record (0 when it has none).
    static BYTE GetPriorityWarning(const StatusBuff* buff);
    // The button rule for the kind of connection, on a copy of a row.
    static void AdjustButtons(StatusInfoRow* row, DWORD channelId, BOOL remote, BOOL reset,
                              LPCWSTR printerName);
    // The troubleshooting action of a row (needs a troubleshooting profile).
    void SetTroubleDialogInfo(const StatusEnvironment& env, const StatusInfoRow& row, TsInfo* info) const;

    // The monitoring context's values for an interpretation.
    static StatusEnvironment CurrentEnvironment();
    // The same into an environment kept by the caller (its texts' room is used again).
    static void FillEnvironment(StatusEnvironment& env);

    const std::u16string& GetTroubleFile() const { return m_strTroubleFile; }
    // Whether HKEY_CLASSES_ROOT\.HTM opened for a profile given since the last answer, or before.
    BOOL IsHtmAssoc() const;

    // Starts out from the record's initial values and parses a coded ("@BDC ST2") or text
    // ("@BDC ST") reply into it; nonzero when the reply is one of them and parsed.
    static int ConvertStatusInfo(StatusBuff* out, const char* reply, int length);
    // Coded reply: TRUE when it parsed and held at least one state field.
    static BOOL ConvertBinaryStatus(StatusBuff* out, const char* reply, int length);
    // Text reply: the number of "ST:" fields, 0 on failure.
    static int ConvertAsciiStatus(StatusBuff* out, const char* reply, int length);
    // Short reply ("hbm"): 1 and the status number its tag 0xFE carries, else 0.
    static int ConvertHbmStatus(int* statusNo, const char* reply, int length);

private:
    std::u16string m_strTroubleFile; // empty: no troubleshooting
    mutable BOOL bHtmAssoc{FALSE};   // only ever set
    mutable bool m_htmToLook{false}; // a profile was given since the key was last looked for
};
