// The status window's poller: a worker that ticks once a second, confirms the printer's model
// once, and on each poll either takes over the status that the job side stored while it
// follows a print job (the file mapping "IKWPRN_" + printer exists) or reads the printer and
// stores the reply in the printer's per-user key, then posts the result to the window. The
// status bytes travel through the registry; the messages carry only results.
#pragma once

#include <atomic>
#include <string>

#include "engine/CTwStatChannel.h"

class CDetailTwStatus : public CTwStatChannel {
public:
    CDetailTwStatus(int nameKind, LPCWSTR name);
    ~CDetailTwStatus() override;

    int GetPrinterStatus() override;
    DWORD EnumChannel(int index) override;

    // FALSE while running; null arguments keep what was stored before.
    BOOL Initialize(LPCWSTR printerName, LPCWSTR portName, LPCWSTR modelId, LPCWSTR mapSuffix);
    // In ticks of one second; 0 keeps the current value.
    void SetIntervals(int localTicks, int networkTicks);
    // TRUE while the job mapping exists.
    BOOL IsPrinting() const;
    // The job side's "ComStatus": 1 a new status is stored, -1 to -4 its error states, else 0.
    int GetComStatusResult() const;
    // GetComStatusResult while the last poll found a job, else 0.
    int GetPrintingStatus() const;
    // The last result of the job mapping test (each tick writes it); the status window sets it
    // itself before the poller's first tick so that its first status sounds.
    BOOL GetPrintingFlag() const { return m_bPrinting.load(); }
    void SetPrintingFlag(BOOL printing) { m_bPrinting = printing; }
    // 1 the device ID names the expected model (A-Z compared without case), -2 another model,
    // -1 no model field.
    int CheckModelIDFromTWAPI();
    // The ticks to the next poll: 1 while a job is followed, else by the open channel's kind.
    int GetNextInterval() const;

    const std::u16string& GetMapName() const { return m_strMapName; }

protected:
    void TwStatusThreadMain() override;

private:
    LPCWSTR PrinterName() const { return m_strPrinterName.c_str(); }
    LPCWSTR PortName() const { return m_strPortName.c_str(); }
    int ReadStoredStatus() const;
    int ReadAndStoreStatus();

    std::atomic<BOOL> m_bPrinting{FALSE};
    std::u16string m_strModelID;
    std::u16string m_strPrinterName;
    std::u16string m_strPortName;
    std::u16string m_strMapName;
    std::atomic<int> m_nLocalInterval{5};
    std::atomic<int> m_nNetworkInterval{30};
};
