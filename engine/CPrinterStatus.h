// The result of interpreting one status reply: the parsed record, the status row, the display
// type and the troubleshooting action, fixed at construction.
#pragma once

#include <string>

#include "engine/StatusBuff.h"
#include "engine/StatusTables.h"
#include "win/types.h"

class CPrinterStatus {
public:
    explicit CPrinterStatus(const StatusClassInfo* pStatusClassInfo);
    virtual ~CPrinterStatus() = default;
    CPrinterStatus(const CPrinterStatus&) = delete;
    CPrinterStatus& operator=(const CPrinterStatus&) = delete;

    // 1 and a copy of the parsed record; 0 when the status came without one.
    int GetStatusBuff(StatusBuff* out) const;
    // 0 without a parsed record, 2 while the printer prints, else 1.
    int GetPrintingState() const;
    int GetDispTypeInfo(DispTypeRow* out) const;
    // The action's kind; the whole action copied when out is given.
    DWORD GetTsInfo(TsInfo* out) const;
    // Texts from the context's language resource library; the sub-message names the inks it
    // concerns, for the context's printer. Both read the monitoring context, which nothing
    // locks, so call them on the context's thread; everything else may be read from any.
    void GetMainMessage(std::u16string* out) const;
    int GetSubMessage(std::u16string* out) const;
    BOOL GetStatusJobID(DWORD* out) const;
    // TRUE when the spooler's job of that id has a data type containing "EMF"; the printer is
    // opened by its name, or by its port name when the name is null.
    static BOOL IsEMFSpool(DWORD jobId, LPCWSTR printerName, LPCWSTR portName);

    const StatusInfoRow& GetStatusInfo() const { return m_StatusInfo; }
    int GetStatusNo() const { return m_StatusInfo.StatusNo; }
    BOOL IsValid() const { return m_bValid; }
    BOOL IsReset() const { return m_bReset; }

    // The ink slots (bit i = slot i, 0 to 3) a sub-message id names; 0 for ids without names.
    static unsigned MarkedInkSlots(int subMsgId, const StatusBuff& buff);
    // The sub-message ids whose text is a template opened by the ink names.
    static bool IsInkMessage(int subMsgId);

    // The ink status text appended to ordering addresses: the model's status address format
    // (with the header format in front when asked and the model has one) filled with the first
    // four levels (the low byte of each; 252 to 255 read "NA"). Empty when the model has no
    // format or no levels are given. Reads the monitoring context: call on its thread.
    static std::u16string GetInkStatusURL(const int* levels, int count, BOOL bHeader);
    static std::u16string GetInkStatusURL(const StatusBuff* buff, BOOL bHeader);

private:
    BOOL m_bValid{FALSE};
    StatusBuff m_StatusBuff{};
    StatusInfoRow m_StatusInfo{};
    DispTypeRow m_DispType{};
    TsInfo m_TsInfo;
    BOOL m_bReset{FALSE};
};

// Deletes an object made by the interpretation; null is allowed.
void DeleteStatusObject(CPrinterStatus* pStatus);
